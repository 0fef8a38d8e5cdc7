// Writing numbers as the report shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The longest text format_float or format_int writes: "-1.23457e+38".
constexpr std::size_t kLongestNumberText = 12;
// How far past the end of its text format_float may write: its digits are moved
// in fixed-size copies. (format_float_row copies a repeated value's entry in 16
// bytes, which row_text_size's room covers too.)
constexpr std::size_t kFormatScratch = 7;
// The room `text` must have.
constexpr std::size_t kNumberTextSize = kLongestNumberText + kFormatScratch;

// store_characters: stores eight characters, the first from the lowest byte of
// `characters`. Texts are built in 64-bit words and stored whole.
inline void store_characters(char* text, std::uint64_t characters)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(text, &characters, sizeof characters);
#else
    for (int i = 0; i < 8; ++i)
        text[i] = static_cast<char>(characters >> (8 * i));
#endif
}

// format_float: writes `value`, widened exactly to double, in general notation with
// six significant digits (exact ties to even, trailing zeros dropped, scientific
// form for decimal exponents below -4 or from 6 up, an exponent of at least two
// digits), "Infinity" or "NaN" for non-finite values, and a minus sign whenever the
// sign bit is set, "-0" included. Returns the number of characters written to
// `text`, which must hold kNumberTextSize characters. No terminating zero.
std::size_t format_float(float value, char* text);

// format_float_exactly: what format_float writes, worked out from all the decimal
// digits of the value in plain big-integer arithmetic: slow, but simple enough to
// check by eye. format_float takes it for the few values its fast paths leave
// where the C++ library has no std::to_chars for double.
std::size_t format_float_exactly(float value, char* text);

// What a value takes in a row: its text and three spaces.
constexpr std::size_t kRowEntrySize = kLongestNumberText + 3;

// The room `text` must have for a row of `count` values.
constexpr std::size_t row_text_size(std::size_t count)
{
    return count * kRowEntrySize + kFormatScratch;
}

// How many entries of a row surely fit in `room` characters (at least
// row_text_size(1) of them).
constexpr std::size_t row_entries_in(std::size_t room)
{
    return (room - kFormatScratch) / kRowEntrySize;
}

// format_float_row: each of the `count` values as format_float writes it, followed
// by three spaces. Returns the number of characters written to `text`, which must
// hold row_text_size(count) characters.
std::size_t format_float_row(const float* values, std::size_t count, char* text);

// format_int: writes `value` in decimal with a minus sign when negative.
std::size_t format_int(std::int32_t value, char* text);
