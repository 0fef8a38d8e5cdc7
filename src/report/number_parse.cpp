// The number grammar and exact, locale-free conversions: the usual decimal in one
// step by Clinger's fast path (an exact integer times or over an exact power of
// ten), the rest by std::from_chars, or by std::strtod where the C++ library
// has no from_chars for double.
#include "report/number_parse.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace {

using short_decimal::is_digit;
using short_decimal::is_exponent_mark;
using short_decimal::is_sign;

// The state after c, or start when c cannot continue the number.
inline ScanState real_next(ScanState state, char c)
{
    constexpr ScanState stop = ScanState::start;  // start is never a state to move to
    const bool digit = is_digit(c);
    switch (state) {
        case ScanState::start:
            if (is_sign(c)) return ScanState::sign;
            [[fallthrough]];
        case ScanState::sign:
            if (digit) return ScanState::digits;
            return c == '.' ? ScanState::point : stop;
        case ScanState::digits:
            if (digit) return ScanState::digits;
            if (c == '.') return ScanState::fraction;
            return is_exponent_mark(c) ? ScanState::exponent_mark : stop;
        case ScanState::point:
            return digit ? ScanState::fraction : stop;
        case ScanState::fraction:
            if (digit) return ScanState::fraction;
            return is_exponent_mark(c) ? ScanState::exponent_mark : stop;
        case ScanState::exponent_mark:
            if (is_sign(c)) return ScanState::exponent_sign;
            [[fallthrough]];
        case ScanState::exponent_sign:
        case ScanState::exponent:
            return digit ? ScanState::exponent : stop;
    }
    return stop;
}

}  // namespace

std::size_t scan_number(NumberKind kind, ScanState& state, const char* first, const char* last)
{
    const char* p = first;
    if (kind == NumberKind::integer) {
        if (p < last && state == ScanState::start && is_sign(*p)) {
            state = ScanState::sign;
            ++p;
        }
        while (p < last && is_digit(*p)) {
            state = ScanState::digits;
            ++p;
        }
        return static_cast<std::size_t>(p - first);
    }
    while (p < last) {
        if (state == ScanState::digits || state == ScanState::fraction ||
            state == ScanState::exponent) {
            while (p < last && is_digit(*p))
                ++p;  // the common case: a run of digits
            if (p == last) break;
        }
        const ScanState next = real_next(state, *p);
        if (next == ScanState::start) break;
        state = next;
        ++p;
    }
    return static_cast<std::size_t>(p - first);
}

bool scan_complete(ScanState state)
{
    return state == ScanState::digits || state == ScanState::fraction ||
           state == ScanState::exponent;
}

bool parse_int32(std::string_view text, std::int32_t& value)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);  // from_chars takes a minus sign only
    }
    std::int32_t parsed = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return false;
    }
    value = parsed;
    return true;
}

float parse_float_by_strtod(std::string_view text)
{
    // strtod wants a terminated string; most numbers fit in a small one.
    char small[64];
    std::string large;
    const char* terminated = small;
    if (text.size() < sizeof small) {
        std::memcpy(small, text.data(), text.size());
        small[text.size()] = '\0';
    } else {
        large.assign(text);
        terminated = large.c_str();
    }
    // Beyond the double range strtod gives an infinity of the sign, below it a
    // zero or a subnormal double, which all round to the float from_chars gives.
    return static_cast<float>(std::strtod(terminated, nullptr));
}

#if POLYFIT_HAVE_FLOAT_FROM_CHARS

namespace {

// The decimal exponent of the leading nonzero digit, roughly: enough to tell a
// value beyond the double range from one below it. Saturates instead of overflowing.
long long decimal_magnitude(std::string_view text)
{
    long long magnitude = 0;
    bool seen_point = false;
    bool seen_nonzero = false;
    std::size_t i = 0;
    for (; i < text.size() && !is_exponent_mark(text[i]); ++i) {
        const char c = text[i];
        if (c == '.') {
            seen_point = true;
        } else if (is_digit(c)) {
            if (c != '0') {
                seen_nonzero = true;
            }
            if (seen_nonzero && !seen_point) {
                ++magnitude;
            } else if (!seen_nonzero && seen_point) {
                --magnitude;
            }
        }
    }
    long long exponent = 0;
    bool negative_exponent = false;
    for (++i; i < text.size(); ++i) {
        if (text[i] == '-') {
            negative_exponent = true;
        } else if (is_digit(text[i]) && exponent < 1'000'000'000'000LL) {
            exponent = exponent * 10 + (text[i] - '0');
        }
    }
    return magnitude + (negative_exponent ? -exponent : exponent);
}

// The float from_chars' result stands for: out of the double range, from_chars
// leaves the value alone, and the nearest double is an infinity or a zero,
// whichever side of the range the text lies on.
float nearest_float(std::string_view text, double parsed, std::errc error)
{
    if (error == std::errc::result_out_of_range) {
        parsed = decimal_magnitude(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        if (!text.empty() && text.front() == '-') parsed = -parsed;
    }
    return static_cast<float>(parsed);
}

}  // namespace

float parse_float(std::string_view text)
{
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);  // from_chars takes '-' only
    double parsed = 0.0;
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
    return nearest_float(text, parsed, result.ec);
}

namespace {

// The one-step scan and conversion by from_chars, for what the exact fast path
// leaves: nullptr where the scanner has to decide.
[[gnu::noinline]] const char* parse_float_by_from_chars(const char* first, const char* last,
                                                        float& value)
{
    // One sign at most; from_chars takes '-' only.
    const char* number = first < last && *first == '+' ? first + 1 : first;
    const char* mantissa = first < last && is_sign(*first) ? first + 1 : first;
    // from_chars would also take words for infinity and NaN, and a sign after '+'.
    if (mantissa == last || !(is_digit(*mantissa) || *mantissa == '.')) return nullptr;
    double parsed = 0.0;
    const auto result = std::from_chars(number, last, parsed, std::chars_format::general);
    // An exponent mark that from_chars left has no digits: a malformed number.
    if (result.ec == std::errc::invalid_argument || result.ptr == last ||
        is_exponent_mark(*result.ptr)) {
        return nullptr;
    }
    value = nearest_float(std::string_view(number, result.ptr - number), parsed, result.ec);
    return result.ptr;
}

constexpr auto parse_beyond_fast_path = parse_float_by_from_chars;

}  // namespace

#else

float parse_float(std::string_view text) { return parse_float_by_strtod(text); }

namespace {

// strtod would take hexadecimal and words for infinity: every number the exact
// fast path leaves goes through the scanner first, and from there to parse_float.
const char* leave_to_the_scanner(const char*, const char*, float&) { return nullptr; }

constexpr auto parse_beyond_fast_path = leave_to_the_scanner;

}  // namespace

#endif

namespace {

using short_decimal::kEightZeros;
using short_decimal::kExactPowersOfTen;
using short_decimal::kSmallPowersOfTen;
using short_decimal::leading_digits;
using short_decimal::leading_digits_value;
using short_decimal::load_eight;

constexpr int kLargestExactPower = 22;
constexpr std::uint64_t kLargestExactInteger = std::uint64_t{1} << 53;
// More digits than this could overflow the 64-bit digit count.
constexpr int kMostDigits = 19;

// Appends the run of digits at `p` to `digits` (which wraps around beyond 19
// digits in all) and returns its end. Eight characters are looked at at once
// wherever eight are there before `last`, the rest one at a time.
inline const char* append_digits(const char* p, const char* last, std::uint64_t& digits)
{
    std::uint64_t value = digits;
    while (last - p >= 8) {
        const std::uint64_t chunk = load_eight(p);
        const int count = leading_digits(chunk);
        if (count == 0) break;
        value = value * kSmallPowersOfTen[count] + leading_digits_value(chunk - kEightZeros, count);
        p += count;
        if (count < 8) {
            digits = value;
            return p;
        }
    }
    for (; p < last; ++p) {
        const unsigned digit = static_cast<unsigned char>(*p - '0');
        if (digit > 9) break;
        value = value * 10 + digit;
    }
    digits = value;
    return p;
}

}  // namespace

// The usual decimal, with at most 19 digits, is digits * 10^exponent. While the
// digits make an integer up to 2^53 and the exponent lies within +-22, both are
// exact doubles, and one IEEE multiplication or division rounds their product
// to the nearest double (Clinger's fast path); that is then rounded to float as
// everywhere. Everything else goes to from_chars, or, without it, back to the
// scanner (nullptr).
const char* parse_decimal(const char* first, const char* last, float& value)
{
    const char* p = first;
    const bool negative = p < last && *p == '-';
    if (p < last && is_sign(*p)) ++p;
    std::uint64_t digits = 0;
    const char* whole = p;
    p = append_digits(p, last, digits);
    std::ptrdiff_t count = p - whole;
    int exponent = 0;
    if (p < last && *p == '.') {
        const char* fraction = ++p;
        p = append_digits(p, last, digits);
        count += p - fraction;
        exponent = -static_cast<int>(p - fraction);
    }
    if (count == 0) return nullptr;  // no digits: not a number, or a malformed one
    if (p < last && is_exponent_mark(*p)) {
        ++p;
        const bool negative_exponent = p < last && *p == '-';
        if (p < last && is_sign(*p)) ++p;
        if (p == last || !is_digit(*p)) return nullptr;  // "1e", "1e+" and the like
        int written = 0;
        for (; p < last && is_digit(*p); ++p) {
            if (written < 100000) written = written * 10 + (*p - '0');
        }
        exponent += negative_exponent ? -written : written;
    }
    if (p == last) return nullptr;  // the number may go on beyond `last`
    if (count > kMostDigits || digits > kLargestExactInteger || exponent < -kLargestExactPower ||
        exponent > kLargestExactPower) {
        return parse_beyond_fast_path(first, last, value);
    }
    double exact = static_cast<double>(digits);
    exact =
        exponent < 0 ? exact / kExactPowersOfTen[-exponent] : exact * kExactPowersOfTen[exponent];
    value = static_cast<float>(negative ? -exact : exact);
    return p;
}
