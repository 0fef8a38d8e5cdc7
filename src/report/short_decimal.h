// The reader's common case, the short decimal, in a few operations on 8-byte
// words of text: inline, so that the loop reading a file of points pays no call
// for it. number_parse.cpp's general path shares the word helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace short_decimal {

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool is_sign(char c) { return c == '+' || c == '-'; }
inline bool is_exponent_mark(char c) { return c == 'e' || c == 'E'; }

// 10^0 .. 10^22, every one exact in double.
inline constexpr double kExactPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

// Eight characters of text as one 64-bit word, the first in the lowest byte
// whatever the machine's byte order, so that the digit arithmetic below reads
// the same text the same way everywhere.
inline std::uint64_t load_eight(const char* p)
{
    std::uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&word, p, sizeof word);
#else
    for (int i = 0; i < 8; ++i)
        word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
#endif
    return word;
}

inline constexpr std::uint64_t kEightZeros = 0x3030303030303030u;  // "00000000"

// The top bit of each byte of `chunk` that is not a digit. A character c is a
// digit when x = c ^ '0' is below 10, that is when neither x nor x + 0x76 has
// its top bit set. Only a byte of x from 0x8A up carries into the next one, so
// the marks are exact up to the first byte that is neither a digit nor a point.
inline std::uint64_t non_digits(std::uint64_t chunk)
{
    const std::uint64_t x = chunk ^ kEightZeros;
    return ((x + 0x7676767676767676u) | x) & 0x8080808080808080u;
}

// The place of the lowest marked byte (0 to 7) in a nonzero `marks`.
inline int first_marked(std::uint64_t marks)
{
#if defined(__GNUC__)
    return __builtin_ctzll(marks) / 8;
#else
    int bytes = 0;
    for (; (marks & 0x80) == 0; marks >>= 8)
        ++bytes;
    return bytes;
#endif
}

// How many of the eight characters in `chunk` (the first in its lowest byte)
// are digits before the first that is not.
inline int leading_digits(std::uint64_t chunk)
{
    const std::uint64_t marks = non_digits(chunk);
    return marks == 0 ? 8 : first_marked(marks);
}

// The value of eight digit bytes less '0' each, the first in the lowest byte:
// pairs, then groups of four, then the whole, by three multiplications.
inline std::uint32_t eight_digits_value(std::uint64_t digits)
{
    digits = digits * 10 + (digits >> 8);
    digits = ((digits & 0x000000FF000000FFu) * (100 + (1000000ull << 32)) +
              ((digits >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32))) >>
             32;
    return static_cast<std::uint32_t>(digits);
}

// The value of the first `count` (1 to 8) digit bytes less '0' in `digits`:
// moved up so that zeros stand in front of them, whatever the bytes above hold.
inline std::uint32_t leading_digits_value(std::uint64_t digits, int count)
{
    return eight_digits_value(digits << (8 * (8 - count)));
}

inline constexpr std::uint64_t kSmallPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                                      100000, 1000000, 10000000, 100000000};

// How far past its start parse_short_decimal looks: a sign and sixteen more.
inline constexpr std::ptrdiff_t kShortDecimalReach = 17;

// The common number, read from one or two eight-character loads with no loop:
// a sign, up to seven digits, and optionally a point and up to fourteen more
// (fifteen characters in all), with no exponent. It has at most 14 digits, an
// integer below 2^53, over at most 10^14, so one IEEE division gives the nearest
// double, the one the general path gives. Where the number stops is found from
// the first load alone whenever it lies within it. Needs kShortDecimalReach
// characters from `first`; nullptr, with nothing stored, for every other text,
// which the general path then decides.
[[gnu::always_inline]] inline const char* parse_short_decimal(const char* first, float& value)
{
    const bool negative = *first == '-';
    const char* p = first + (is_sign(*first) ? 1 : 0);
    const std::uint64_t head = load_eight(p);
    const std::uint64_t head_stops = non_digits(head);
    if (head_stops == 0) return nullptr;  // eight digits or more before any point
    const int whole_count = first_marked(head_stops);
    int length = whole_count;  // of the text from p
    int fraction_count = 0;
    std::uint64_t digits = 0;
    if (static_cast<char>(head >> (8 * whole_count)) != '.') {
        if (whole_count == 0) return nullptr;
        digits = leading_digits_value(head - kEightZeros, whole_count);
    } else {
        // The point taken out: the characters after it moved down one byte.
        const std::uint64_t below_point = (std::uint64_t{1} << (8 * whole_count)) - 1;
        const std::uint64_t joined =
            ((head & below_point) | (head >> 8 & ~below_point)) - kEightZeros;
        const std::uint64_t fraction_stops = head_stops & (head_stops - 1);  // past the point
        if (fraction_stops != 0) {
            length = first_marked(fraction_stops);
            if (length == 1) return nullptr;  // a point and no digits
            fraction_count = length - 1 - whole_count;
            digits = leading_digits_value(joined, length - 1);
        } else {
            // Seven digits and the point fill the first load; the fraction goes on.
            const std::uint64_t tail = load_eight(p + 8);
            const std::uint64_t tail_stops = non_digits(tail);
            if (tail_stops == 0) return nullptr;
            const int tail_count = first_marked(tail_stops);
            length = 8 + tail_count;
            fraction_count = 7 - whole_count + tail_count;
            digits = leading_digits_value(joined, 7);
            if (tail_count != 0) {
                digits = digits * kSmallPowersOfTen[tail_count] +
                         leading_digits_value(tail - kEightZeros, tail_count);
            }
        }
    }
    p += length;
    if (is_exponent_mark(*p)) return nullptr;
    // Below 2^53, the digits convert exactly also as a signed integer (one instruction).
    const double exact =
        static_cast<double>(static_cast<std::int64_t>(digits)) / kExactPowersOfTen[fraction_count];
    value = static_cast<float>(negative ? -exact : exact);
    return p;
}

}  // namespace short_decimal
