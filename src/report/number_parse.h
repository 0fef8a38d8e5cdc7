// Reading numbers as the dialogue accepts them.
//
// An integer is an optional sign and decimal digits. A float is an optional sign,
// decimal digits with at most one point (at least one digit), then optionally e or
// E, an optional sign and digits. Nothing else is a number: no hex, no words for
// infinity or NaN. A number ends at the first character that cannot continue it;
// that character is not part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "report/short_decimal.h"

enum class NumberKind : std::uint8_t { integer, real };

// Where a scanner stands in the text of one number.
enum class ScanState : std::uint8_t {
    start,          // nothing yet
    sign,           // a sign alone
    digits,         // digits, no point yet
    point,          // a point with no digit before it, or a sign and such a point
    fraction,       // digits and a point, the fraction possibly still empty
    exponent_mark,  // e or E after the mantissa
    exponent_sign,  // its sign
    exponent,       // exponent digits
};

// scan_number: takes characters from [first, last) as long as they continue a
// number of `kind` whose text so far led to `state`, and returns how many it took.
// It stops at the first character that cannot continue the number; when it takes
// them all, the number may go on in the text that follows, and a further call
// with the same `state` carries on.
std::size_t scan_number(NumberKind kind, ScanState& state, const char* first, const char* last);

// scan_complete: whether the text so far is a whole number. A sign alone, a point
// without digits, or an exponent mark without digits is not.
bool scan_complete(ScanState state);

// is_separator: the white space that separates numbers, the set of C's isspace
// in the C locale: space, \t, \n, \v, \f, \r.
// One comparison tells the usual character of a number, above the blank, from them.
inline bool is_separator(char c)
{
    // A bit for each of them: the blank is 32, \t \n \v \f \r are 9 .. 13.
    constexpr std::uint64_t kSeparators = std::uint64_t{1} << ' ' | std::uint64_t{0x1f} << '\t';
    const unsigned code = static_cast<unsigned char>(c);
    return code <= ' ' && (kSeparators >> code & 1) != 0;
}

// parse_int32: the value of a complete integer text. False when it lies beyond
// the 32-bit range, and then `value` is left alone.
bool parse_int32(std::string_view text, std::int32_t& value);

// parse_float: the value of a complete float text, converted to the nearest double
// and that rounded to the nearest float. Beyond the float range it gives an
// infinity of its sign; below the smallest subnormal it rounds to a zero of its sign.
float parse_float(std::string_view text);

// parse_float_by_strtod: parse_float through the C library's std::strtod, for
// C++ libraries without std::from_chars for double. The same results: strtod is
// correctly rounded on the C libraries in question and, as the program never
// sets a locale, reads the point of the C locale.
float parse_float_by_strtod(std::string_view text);

// parse_decimal: parse_float_quickly for any text, out of line: Clinger's exact
// fast path where it applies, the conversion of the C++ library elsewhere.
const char* parse_decimal(const char* first, const char* last, float& value);

// parse_float_quickly: the fast path of scanning and parse_float in one. When a
// whole float starts at `first` and ends before `last`, stores its value and
// returns the end of its text. Returns nullptr, and stores nothing, whenever the
// scanner has to decide: when no number or a malformed one starts there, or when
// the number reaches `last` and might go on beyond it.
//
// Most numbers in a file of points are short decimals well inside a block of
// input, read here inline; the rest, and those near the block's end, take the
// general path, parse_decimal, which gives the same for every text.
inline const char* parse_float_quickly(const char* first, const char* last, float& value)
{
    if (last - first >= short_decimal::kShortDecimalReach) {
        if (const char* end = short_decimal::parse_short_decimal(first, value)) return end;
    }
    return parse_decimal(first, last, value);
}
