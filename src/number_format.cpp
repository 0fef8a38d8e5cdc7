// Number formatting: a six-digit float formatter in integer arithmetic.
//
// A float is m * 2^e exactly. Its six significant digits are m * 2^e * 10^k
// rounded to a whole number, k chosen so that six digits stand before the point.
// With 10^k = 5^k * 2^k that is a product with a power of five and a shift (k >= 0)
// or a division by one (k < 0), all exact, so the rounding and its ties are
// decided exactly. Most values need 64 bits; values below 1e-12 or from 1e16 up
// need 128, and where the compiler has no 128-bit integers they, like the
// subnormal floats below 1e-39, go to the exact, locale-free std::to_chars, or
// to format_float_exactly where the C++ library lacks it. An exhaustive test
// compares both formatters with std::to_chars on every float.
#include "number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

[[gnu::noinline]] std::size_t write_word(bool negative, const char* word, char* text)
{
    std::size_t length = 0;
    if (negative) text[length++] = '-';
    const std::size_t word_length = std::strlen(word);
    std::memcpy(text + length, word, word_length);
    return length + word_length;
}

// The finite, nonzero values that the fast paths leave.
[[gnu::noinline]] std::size_t format_exact(float value, char* text)
{
#if POLYFIT_HAVE_FLOAT_TO_CHARS
    const auto result = std::to_chars(text, text + kNumberTextSize, static_cast<double>(value),
                                      std::chars_format::general, 6);
    return static_cast<std::size_t>(result.ptr - text);
#else
    return format_float_exactly(value, text);
#endif
}

// "00" .. "99" as 16-bit words, the first character in the low byte.
struct DigitPairs {
    std::uint16_t pair[100];
};
constexpr DigitPairs make_digit_pairs()
{
    DigitPairs pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs.pair[i] = static_cast<std::uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
    }
    return pairs;
}
constexpr DigitPairs kDigitPairs = make_digit_pairs();

// The six digits of 100000 .. 999999 as characters in the low six bytes.
inline std::uint64_t six_characters(std::uint32_t digits)
{
    const std::uint32_t high = digits / 10000;
    const std::uint32_t rest = digits - high * 10000;
    const std::uint32_t middle = rest / 100;
    const std::uint32_t low = rest - middle * 100;
    return std::uint64_t{kDigitPairs.pair[high]} | std::uint64_t{kDigitPairs.pair[middle]} << 16 |
           std::uint64_t{kDigitPairs.pair[low]} << 32;
}

// How many of the six digits are left once trailing zeros are dropped: the
// position of the last byte that is not '0'. The first digit never is.
inline int significant_figures(std::uint64_t characters)
{
    const std::uint64_t nonzero = characters ^ 0x0000303030303030u;
#if defined(__GNUC__)
    return (63 - __builtin_clzll(nonzero)) / 8 + 1;
#else
    int count = 6;
    while (((nonzero >> (8 * (count - 1))) & 0xff) == 0)
        --count;
    return count;
#endif
}

// The furthest each form writes, a sign included: "-0.000" and eight characters;
// "-d." and eight; six figures, a point and eight.
static_assert(1 + 2 + 3 + 8 <= kNumberTextSize, "room for small positional values");
static_assert(1 + 2 + 8 <= kNumberTextSize, "room for scientific values");
static_assert(1 + 6 + 1 + 8 <= kNumberTextSize, "room for positional values");

// Writes the six digits of `digits` (100000 .. 999999) with the decimal exponent
// `exponent` of the first one, trailing zeros dropped, positional or scientific.
// Returns the length; up to kFormatScratch characters past it are overwritten.
[[gnu::always_inline]] inline std::size_t write_digits(std::uint32_t digits, int exponent,
                                                       char* text)
{
    const std::uint64_t figures = six_characters(digits);
    const int count = significant_figures(figures);
    if (exponent < -4 || exponent >= 6) {
        char* out = text;
        *out++ = static_cast<char>(figures);
        if (count > 1) {
            *out++ = '.';
            store_characters(out, figures >> 8);
            out += count - 1;
        }
        const int size = exponent < 0 ? -exponent : exponent;  // below 100 for floats
        out[0] = 'e';
        out[1] = exponent < 0 ? '-' : '+';
        const std::uint16_t pair = kDigitPairs.pair[size];
        out[2] = static_cast<char>(pair);
        out[3] = static_cast<char>(pair >> 8);
        return static_cast<std::size_t>(out + 4 - text);
    }
    if (exponent < 0) {
        // "0.", then -exponent - 1 zeros, then the figures.
        std::memcpy(text, "0.000000", 8);
        const int zeros = -exponent - 1;
        store_characters(text + 2 + zeros, figures);
        return static_cast<std::size_t>(2 + zeros + count);
    }
    const int whole = exponent + 1;  // 1 .. 6 figures before the point
    store_characters(text, figures);
    if (count <= whole) return static_cast<std::size_t>(whole);  // zeros fill the rest
    text[whole] = '.';
    store_characters(text + whole + 1, figures >> (8 * whole));
    return static_cast<std::size_t>(count + 1);
}

// 5^0 .. 5^27, the last power of five below 2^64.
constexpr std::uint64_t kPowersOfFive[] = {
    1ull,
    5ull,
    25ull,
    125ull,
    625ull,
    3125ull,
    15625ull,
    78125ull,
    390625ull,
    1953125ull,
    9765625ull,
    48828125ull,
    244140625ull,
    1220703125ull,
    6103515625ull,
    30517578125ull,
    152587890625ull,
    762939453125ull,
    3814697265625ull,
    19073486328125ull,
    95367431640625ull,
    476837158203125ull,
    2384185791015625ull,
    11920928955078125ull,
    59604644775390625ull,
    298023223876953125ull,
    1490116119384765625ull,
    7450580596923828125ull,
};

// m * 2^e * 10^k rounded to a whole number, ties to even: its whole part and
// whether rounding goes up from it.
struct Scaled {
    std::uint64_t whole;
    bool up;
};

// whole and rest of a division, `rest` measured against `half` of the divisor:
// up when above it, or on it with an odd whole part. rest + 1 cannot overflow.
template <typename Unsigned>
bool rounds_up(Unsigned whole, Unsigned rest, Unsigned half)
{
    return rest + (whole & 1) > half;
}

// product * 2^-shift.
template <typename Unsigned>
Scaled shift_out(Unsigned product, int shift)
{
    if (shift <= 0) return {static_cast<std::uint64_t>(product << -shift), false};
    const Unsigned whole = product >> shift;
    const Unsigned rest = product - (whole << shift);
    return {static_cast<std::uint64_t>(whole), rounds_up(whole, rest, Unsigned{1} << (shift - 1))};
}

// numerator / divisor: the remainder doubled against the divisor, which is odd
// times a power of two, so that a tie is exact.
template <typename Unsigned>
Scaled divide(Unsigned numerator, Unsigned divisor)
{
    const Unsigned whole = numerator / divisor;
    const Unsigned rest = numerator - whole * divisor;
    return {static_cast<std::uint64_t>(whole), rounds_up(whole, 2 * rest, divisor)};
}

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 UInt128;

struct PowersOfFive128 {
    UInt128 power[45];
};

// 5^0 .. 5^44, the last power of five with 5^k * 2^24 below 2^128.
constexpr PowersOfFive128 make_powers_of_five()
{
    PowersOfFive128 powers{};
    powers.power[0] = 1;
    for (int k = 1; k < 45; ++k)
        powers.power[k] = powers.power[k - 1] * 5;
    return powers;
}
constexpr PowersOfFive128 kPowersOfFive128 = make_powers_of_five();
#endif

// The largest k for which m * 5^k fits in 64 bits for every m below 2^24, and in
// 128 bits.
constexpr int kLargestPower64 = 17;
constexpr int kLargestPower128 = 44;
// The largest j for which m * 2^e / 10^j, from 10^6 up to 10^16, has m * 2^(e - j)
// below 2^54: in 64 bits with room to double the remainder.
constexpr int kLargestDivisor64 = 10;

// scale for every k: m * 2^e * 10^k, for m below 2^24 and a k that makes the
// result lie below 10^7. False where that needs integers wider than this build
// has, or more than 128 bits.
[[gnu::noinline]] bool scale_widely(std::uint32_t m, int e, int k, Scaled& scaled)
{
    if (k >= 0) {  // m * 5^k * 2^(e + k)
        if (k <= kLargestPower64) {
            scaled = shift_out(std::uint64_t{m} * kPowersOfFive[k], -(e + k));
            return true;
        }
#ifdef __SIZEOF_INT128__
        if (k <= kLargestPower128) {
            scaled = shift_out(UInt128{m} * kPowersOfFive128.power[k], -(e + k));
            return true;
        }
#endif
        return false;
    }
    const int j = -k;  // m * 2^(e - j) / 5^j
    const int shift = e - j;
    if (j <= kLargestDivisor64) {
        scaled = shift >= 0 ? divide(std::uint64_t{m} << shift, kPowersOfFive[j])
                            : divide(std::uint64_t{m}, kPowersOfFive[j] << -shift);
        return true;
    }
#ifdef __SIZEOF_INT128__
    // Up to the largest float, m * 2^(e - j) stays below 2^128 / 2^j.
    scaled = shift >= 0 ? divide(UInt128{m} << shift, kPowersOfFive128.power[j])
                        : divide(UInt128{m}, kPowersOfFive128.power[j] << -shift);
    return true;
#else
    return false;
#endif
}

// A float as m * 2^e, m below 2^24.
struct Binary {
    std::uint32_t m;
    int e;
    int log2;  // floor(log2(m * 2^e))
};

inline Binary decompose(std::uint32_t bits)
{
    const int field = static_cast<int>((bits >> 23) & 0xff);
    const std::uint32_t fraction = bits & 0x7fffff;
    if (field != 0) return {fraction | 0x800000, field - 150, field - 127};
    int log2 = -150;  // a subnormal float
    for (std::uint32_t rest = fraction; rest != 0; rest >>= 1)
        ++log2;
    return {fraction, -149, log2};
}

// The decimal exponent of the first significant digit, or one less:
// 78913 / 2^18 ~ log10(2).
inline int estimated_exponent(const Binary& binary) { return (binary.log2 * 78913) >> 18; }

// Rounds a scaled value to the six digits, carrying into a seventh digit by
// moving the exponent.
inline std::uint32_t six_digits_of(const Scaled& scaled, int& exponent)
{
    const auto digits = static_cast<std::uint32_t>(scaled.whole) + (scaled.up ? 1 : 0);
    if (digits == 1000000) {
        ++exponent;
        return 100000;
    }
    return digits;
}

// The binades of the floats the quick path takes, from 2^-40 (below 1e-12) to
// 2^20 (above 1e6): their exponent fields.
constexpr int kFirstQuickField = 127 - 40;
constexpr int kQuickFields = 60;

// A binade [2^E, 2^(E+1)) in decimal: the decimal exponent of its lowest value,
// and the smallest mantissa m (m * 2^(E - 23), from 2^23 to 2^24) that reaches
// the next power of ten, or 2^24 when that lies beyond the binade.
struct Binade {
    std::uint32_t next_power_mantissa;
    int exponent;
};

struct QuickBinades {
    Binade binade[kQuickFields];
};

// Exact in 64 bits: 10^13 and 2^63 are the largest numbers compared.
constexpr QuickBinades make_quick_binades()
{
    QuickBinades table{};
    for (int i = 0; i < kQuickFields; ++i) {
        const int E = kFirstQuickField + i - 127;  // -40 .. 19
        // The largest X with 10^X <= 2^E.
        int X = E >= 0 ? 0 : -1;
        if (E >= 0) {
            while (kPowersOfFive[X + 1] << (X + 1) <= std::uint64_t{1} << E)
                ++X;
        } else {  // 10^X <= 2^E  <=>  2^-E <= 10^-X
            while ((std::uint64_t{1} << -E) > (kPowersOfFive[-X] << -X))
                --X;
        }
        // The smallest m with m * 2^(E - 23) >= 10^(X + 1).
        const int next = X + 1;
        std::uint64_t m = 0;
        if (next >= 0) {
            m = (kPowersOfFive[next] << next) << (23 - E);
        } else {
            const std::uint64_t divisor = kPowersOfFive[-next] << -next;
            m = ((std::uint64_t{1} << (23 - E)) + divisor - 1) / divisor;
        }
        const std::uint64_t none = std::uint64_t{1} << 24;
        table.binade[i] = {static_cast<std::uint32_t>(m < none ? m : none), X};
    }
    return table;
}
constexpr QuickBinades kQuickBinades = make_quick_binades();

// The six significant digits of a finite, nonzero float where they come from one
// 64-bit product and a shift (from 1e-12 to below 1e6), with the decimal
// exponent of the first. False elsewhere.
inline bool six_digits_quickly(std::uint32_t bits, std::uint32_t& digits, int& exponent)
{
    const int field = static_cast<int>((bits >> 23) & 0xff);
    if (static_cast<unsigned>(field - kFirstQuickField) >= kQuickFields) return false;
    const std::uint32_t m = (bits & 0x7fffff) | 0x800000;
    const Binade& binade = kQuickBinades.binade[field - kFirstQuickField];
    exponent = binade.exponent + (m >= binade.next_power_mantissa ? 1 : 0);
    const int k = 5 - exponent;
    const int shift = 150 - field - k;
    if (static_cast<unsigned>(k) > kLargestPower64 || shift <= 0) return false;
    // m * 2^(field - 150) * 10^k lies in [10^5, 10^6): rounding may carry to 10^6.
    const std::uint64_t product = std::uint64_t{m} * kPowersOfFive[k];
    const std::uint64_t whole = product >> shift;
    const std::uint64_t rest = product - (whole << shift);
    digits =
        six_digits_of({whole, rounds_up(whole, rest, std::uint64_t{1} << (shift - 1))}, exponent);
    return true;
}

// format_float for the finite, nonzero values six_digits_quickly leaves.
[[gnu::noinline]] std::size_t format_widely(float value, char* text)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const Binary binary = decompose(bits);
    int exponent = estimated_exponent(binary);
    Scaled scaled{};
    if (!scale_widely(binary.m, binary.e, 5 - exponent, scaled)) {
        return format_exact(value, text);
    }
    if (scaled.whole >= 1000000) {
        ++exponent;
        if (!scale_widely(binary.m, binary.e, 5 - exponent, scaled)) {
            return format_exact(value, text);
        }
    }
    const std::uint32_t digits = six_digits_of(scaled, exponent);
    std::size_t length = 0;
    if ((bits >> 31) != 0) text[length++] = '-';
    return length + write_digits(digits, exponent, text + length);
}

// format_float, inlined where it is used.
[[gnu::always_inline]] inline std::size_t format_one(float value, char* text)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t magnitude = bits & 0x7fffffff;
    if (magnitude - 1 >= 0x7f7fffff) {  // zero (wrapping around), an infinity or a NaN
        const char* word = magnitude == 0 ? "0" : magnitude == 0x7f800000 ? "Infinity" : "NaN";
        return write_word(negative, word, text);
    }
    std::uint32_t digits = 0;
    int exponent = 0;
    if (!six_digits_quickly(bits, digits, exponent)) return format_widely(value, text);
    std::size_t length = 0;
    if (negative) text[length++] = '-';
    return length + write_digits(digits, exponent, text + length);
}

// A whole number in 32-bit limbs, the lowest first, with room for m * 5^149 for m
// below 2^24 (under 2^370) and for m * 2^104 (under 2^128): every float times the
// power of ten that makes it whole.
struct BigNumber {
    std::uint32_t limb[12];
    int size;
};

void multiply_in_place(BigNumber& number, std::uint32_t factor)
{
    std::uint64_t carry = 0;
    for (int i = 0; i < number.size; ++i) {
        const std::uint64_t product = std::uint64_t{number.limb[i]} * factor + carry;
        number.limb[i] = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) number.limb[number.size++] = static_cast<std::uint32_t>(carry);
}

// Divides `number` by `divisor` in place and returns the remainder.
std::uint32_t divide_in_place(BigNumber& number, std::uint32_t divisor)
{
    std::uint64_t remainder = 0;
    for (int i = number.size - 1; i >= 0; --i) {
        const std::uint64_t part = remainder << 32 | number.limb[i];
        number.limb[i] = static_cast<std::uint32_t>(part / divisor);
        remainder = part % divisor;
    }
    while (number.size > 0 && number.limb[number.size - 1] == 0)
        --number.size;
    return static_cast<std::uint32_t>(remainder);
}

// Writes the decimal digits of `number`, which is not zero, to `digits`, the
// first one first, and returns how many there are. `number` ends up zero.
int decimal_digits(BigNumber& number, char* digits)
{
    char reversed[12 * 10];  // below 2^384: 116 digits, written in 13 groups of nine
    int length = 0;
    while (number.size > 0) {
        std::uint32_t group = divide_in_place(number, 1000000000);
        for (int i = 0; i < 9; ++i, group /= 10)
            reversed[length++] = static_cast<char>('0' + group % 10);
    }
    while (reversed[length - 1] == '0')  // the last group's leading zeros
        --length;
    for (int i = 0; i < length; ++i)
        digits[i] = reversed[length - 1 - i];
    return length;
}

}  // namespace

std::size_t format_float_exactly(float value, char* text)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 31) != 0;
    const std::uint32_t magnitude = bits & 0x7fffffff;
    if (magnitude == 0 || magnitude >= 0x7f800000) {
        const char* word = magnitude == 0 ? "0" : magnitude == 0x7f800000 ? "Infinity" : "NaN";
        return write_word(negative, word, text);
    }
    // From e = 0 up m * 2^e is a whole number; below, it is m * 5^-e over 10^-e.
    const Binary binary = decompose(bits);
    BigNumber number{{binary.m}, 1};
    if (binary.e < 0) {
        for (int k = -binary.e; k > 0; k -= 13)  // 5^13 is the last power below 2^32
            multiply_in_place(number, static_cast<std::uint32_t>(kPowersOfFive[k < 13 ? k : 13]));
    } else {
        for (int k = binary.e; k > 0; k -= 31)
            multiply_in_place(number, std::uint32_t{1} << (k < 31 ? k : 31));
    }
    char digits[12 * 10];
    const int length = decimal_digits(number, digits);
    int exponent = length - 1 - (binary.e < 0 ? -binary.e : 0);

    // The first six digits, rounded on all the digits after them, ties to even.
    std::uint32_t six = 0;
    for (int i = 0; i < 6; ++i)
        six = six * 10 + static_cast<std::uint32_t>(i < length ? digits[i] - '0' : 0);
    bool up = false;
    if (length > 6) {
        bool rest_is_zero = true;
        for (int i = 7; i < length; ++i)
            rest_is_zero = rest_is_zero && digits[i] == '0';
        up = digits[6] > '5' || (digits[6] == '5' && (!rest_is_zero || (six & 1) != 0));
    }
    six = six_digits_of({six, up}, exponent);
    std::size_t written = 0;
    if (negative) text[written++] = '-';
    return written + write_digits(six, exponent, text + written);
}

std::size_t format_float(float value, char* text) { return format_one(value, text); }

std::size_t format_float_row(const float* values, std::size_t count, char* text)
{
    // Four spaces go down and three stay; the fourth lies in the scratch room.
    static_assert(kFormatScratch >= 4, "room for the fourth space");
    // A value with the same bits as the one before it (the row of ones, repeated
    // data) is copied from the text before it in 16 bytes: its entry and the room
    // after it, which the rest of the row's room always covers.
    static_assert(kRowEntrySize + kFormatScratch >= 16, "room for a 16-byte copy");
    char* end = text;
    std::uint32_t previous_bits = 0;
    std::size_t previous_size = 0;  // the previous entry's length, spaces included
    for (std::size_t k = 0; k < count; ++k) {
        std::uint32_t bits;
        std::memcpy(&bits, &values[k], sizeof bits);
        if (bits == previous_bits && previous_size != 0) {
            char entry[16];
            std::memcpy(entry, end - previous_size, 16);
            std::memcpy(end, entry, 16);
            end += previous_size;
            continue;
        }
        const std::size_t length = format_one(values[k], end);
        std::memcpy(end + length, "    ", 4);
        previous_bits = bits;
        previous_size = length + 3;
        end += previous_size;
    }
    return static_cast<std::size_t>(end - text);
}

std::size_t format_int(std::int32_t value, char* text)
{
    const auto result = std::to_chars(text, text + kNumberTextSize, value);
    return static_cast<std::size_t>(result.ptr - text);
}
