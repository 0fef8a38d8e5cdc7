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
#include "report/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

// The vector lanes rows are formatted in, where the processor has them.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define POLYFIT_ROW_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define POLYFIT_ROW_NEON 1
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define POLYFIT_ROW_SIMD128 1
#endif
#if defined(POLYFIT_ROW_SSE2) || defined(POLYFIT_ROW_NEON) || defined(POLYFIT_ROW_SIMD128)
#define POLYFIT_ROW_LANES 1
#endif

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

// Writes the six digits `figures` (as six_characters gives them) with the
// decimal exponent `exponent` of the first one, trailing zeros dropped,
// positional or scientific. Returns the length; up to kFormatScratch characters
// past it are overwritten.
[[gnu::always_inline]] inline std::size_t write_figures(std::uint64_t figures, int exponent,
                                                        char* text)
{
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

// write_figures for the digits of 100000 .. 999999.
[[gnu::always_inline]] inline std::size_t write_digits(std::uint32_t digits, int exponent,
                                                       char* text)
{
    return write_figures(six_characters(digits), exponent, text);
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

// X for 2^E, exactly in 64-bit integers: 10^X <= 2^E < 10^(X+1).
constexpr int decimal_exponent_of_power_of_two(int E)
{
    int X = E >= 0 ? 0 : -1;
    if (E >= 0) {
        while (kPowersOfFive[X + 1] << (X + 1) <= std::uint64_t{1} << E)
            ++X;
    } else {  // 10^X <= 2^E  <=>  2^-E <= 10^-X
        while ((std::uint64_t{1} << -E) > (kPowersOfFive[-X] << -X))
            --X;
    }
    return X;
}

// Exact in 64 bits: 10^13 and 2^63 are the largest numbers compared.
constexpr QuickBinades make_quick_binades()
{
    QuickBinades table{};
    for (int i = 0; i < kQuickFields; ++i) {
        const int E = kFirstQuickField + i - 127;  // -40 .. 19
        const int X = decimal_exponent_of_power_of_two(E);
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

// Rows: values taken in batches of kRowBatch. Where the values of a batch lie
// in one binade from 2^-56 to 2^16 (the usual case: a column of data or of
// powers changes binade rarely), their digits are found side by side in vector
// lanes (SSE2 on x86, NEON on 64-bit ARM, SIMD128 in WebAssembly); elsewhere,
// and in builds without those lanes, one by one as format_float finds them.
//
// Side by side: for a float v in such a binade [2^E, 2^(E+1)), whose lowest
// value lies in [10^X, 10^(X+1)), the digits are |v| * 10^(5 - X) rounded to a
// whole number, ties to even, or, where that product reaches 10^6, |v| *
// 10^(4 - X) rounded, with the exponent X + 1. Both powers of ten are exact
// doubles (10^k for k <= 22) and |v| is exact in double, so each product is the
// exact one rounded once: the one taken lies below 2^20, so within 2^-33 of the
// exact one. A product whose fraction lies further than kTieBand = 2^-30 from
// one half therefore rounds as the exact product does (one near a whole number N
// rounds to N either way); the others, the ties like 1.015625 among them, go to
// format_one.
// Where the first product reaches 10^6 although the exact one lies below, both
// round to 10^6, whose carry gives 100000 at X + 1, as the second product does.
// The lanes round x to the nearest whole number N, ties to even, and x - N,
// exact, tells the near-ties: |x - N| >= 1/2 - kTieBand. There are no additions
// before that, so contraction into fused multiply-adds cannot change anything.
// A sweep of every float through the rows checks the lanes against
// format_float.

// Values formatted side by side.
constexpr std::size_t kRowBatch = 8;

// The characters and exponents of a batch's digits, for each value whose bit is
// set in `quick`; format_one writes the others.
struct RowDigits {
    std::uint64_t figures[kRowBatch];
    std::int32_t exponent[kRowBatch];
    unsigned quick;
};

#ifdef POLYFIT_ROW_LANES
constexpr double kTieBand = 1.0 / (1u << 30);

// The binades side by side: from 2^-56 (10^(5 - X) up to 10^22, the last exact
// power of ten in double) to 2^16 (X <= 4, so that 10^(4 - X) is whole).
constexpr int kFirstLaneField = 127 - 56;
constexpr int kLaneFields = 56 + 17;

// The scale of each: 10^(5 - X), 10^(4 - X) and X.
struct Scale {
    double power;
    double power_above;
    std::int32_t exponent;
};

struct ScaleTable {
    Scale scale[kLaneFields];
};

constexpr ScaleTable make_scale_table()
{
    double powers_of_ten[23] = {1.0};
    for (int k = 1; k < 23; ++k)
        powers_of_ten[k] = powers_of_ten[k - 1] * 10.0;  // exact up to 10^22
    ScaleTable table{};
    for (int i = 0; i < kLaneFields; ++i) {
        const int exponent = decimal_exponent_of_power_of_two(kFirstLaneField + i - 127);
        table.scale[i] = {powers_of_ten[5 - exponent], powers_of_ten[4 - exponent], exponent};
    }
    return table;
}
constexpr ScaleTable kScaleTable = make_scale_table();
static_assert(kScaleTable.scale[0].exponent == -17, "10^22 the largest power");
static_assert(kScaleTable.scale[kLaneFields - 1].exponent == 4, "a whole second power");

#ifdef POLYFIT_ROW_SSE2
// six_characters of four numbers (100000 .. 999999), one in each 32-bit lane, to
// figures[0 .. 3]. The number over 10^4 (x * 0xD1B71759 >> 45, exact below
// 2^32) and its rest r, as 16-bit lanes [high, r]; r over 100 (x * 5243 >> 19,
// exact below 43699) and its rest; each of the three pairs then in tens
// (x * 6554 >> 16, exact below 16389) and ones, as characters.
inline void six_characters_sse2(__m128i digits, std::uint64_t* figures)
{
    const __m128i magic = _mm_set1_epi32(-776530087);  // 0xD1B71759
    const __m128i even_high = _mm_srli_epi64(_mm_mul_epu32(digits, magic), 45);
    const __m128i odd_high = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(digits, 32), magic), 45);
    const __m128i high = _mm_or_si128(even_high, _mm_slli_epi64(odd_high, 32));
    const __m128i rest = _mm_sub_epi32(digits, _mm_madd_epi16(high, _mm_set1_epi32(10000)));
    // [high, rest] in each 32-bit lane, then [high, rest / 100] and [rest % 100, 0].
    const __m128i parts = _mm_or_si128(high, _mm_slli_epi32(rest, 16));
    const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(parts, _mm_set1_epi32(0x147b0000)), 3);
    const __m128i first_pairs =
        _mm_or_si128(_mm_and_si128(parts, _mm_set1_epi32(0xffff)), hundreds);
    const __m128i last_pairs = _mm_srli_epi32(
        _mm_sub_epi16(parts, _mm_mullo_epi16(hundreds, _mm_set1_epi32(0x00640000))), 16);
    const __m128i ten = _mm_set1_epi16(10);
    const __m128i tenth = _mm_set1_epi16(6554);
    const __m128i first_tens = _mm_mulhi_epu16(first_pairs, tenth);
    const __m128i first_ones = _mm_sub_epi16(first_pairs, _mm_mullo_epi16(first_tens, ten));
    const __m128i first = _mm_add_epi16(_mm_or_si128(first_tens, _mm_slli_epi16(first_ones, 8)),
                                        _mm_set1_epi16(0x3030));
    const __m128i last_tens = _mm_mulhi_epu16(last_pairs, tenth);
    const __m128i last_ones = _mm_sub_epi16(last_pairs, _mm_mullo_epi16(last_tens, ten));
    const __m128i last = _mm_add_epi16(_mm_or_si128(last_tens, _mm_slli_epi16(last_ones, 8)),
                                       _mm_set1_epi32(0x3030));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(figures), _mm_unpacklo_epi32(first, last));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(figures + 2), _mm_unpackhi_epi32(first, last));
}

// The digits of two values (|v| widened to double) scaled by `power`, or by
// `power_above` where that reaches 10^6, as whole numbers in the two low 32-bit
// lanes; -1 in the lanes of `raised` that took the second power; the lanes whose
// product came near a tie set in `ties`.
inline __m128i two_digits_sse2(__m128d size, __m128d power, __m128d power_above, __m128i& raised,
                               int& ties)
{
    const __m128d million = _mm_set1_pd(1e6);
    const __m128d x_low = _mm_mul_pd(size, power);
    const __m128d low = _mm_cmplt_pd(x_low, million);
    const __m128d x =
        _mm_or_pd(_mm_and_pd(low, x_low), _mm_andnot_pd(low, _mm_mul_pd(size, power_above)));
    // Rounded to the nearest whole number, ties to even (the rounding mode the
    // program never changes); off by at most one half, near it only near a tie.
    const __m128i digits = _mm_cvtpd_epi32(x);
    const __m128d off = _mm_sub_pd(x, _mm_cvtepi32_pd(digits));
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    ties = _mm_movemask_pd(_mm_cmpge_pd(_mm_and_pd(off, magnitude), _mm_set1_pd(0.5 - kTieBand)));
    // The 64-bit masks, -1 or 0, to the two low 32-bit lanes.
    raised =
        _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpge_pd(x_low, million)), _MM_SHUFFLE(3, 3, 2, 0));
    return digits;
}

// The digits of four values in one binade: their characters to figures[0 .. 3],
// their exponents, X plus one for the second power and one for a carry to 10^6
// (which gives 100000), to exponent[0 .. 3]. Returns the ties' bits.
inline int four_digits(const std::uint32_t* value_bits, const Scale& scale, std::uint64_t* figures,
                       std::int32_t* exponent)
{
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value_bits));
    const __m128d power = _mm_set1_pd(scale.power);
    const __m128d power_above = _mm_set1_pd(scale.power_above);
    const __m128 sizes =
        _mm_and_ps(_mm_castsi128_ps(bits), _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    __m128i raised_low, raised_high;
    int ties_low = 0, ties_high = 0;
    const __m128i low =
        two_digits_sse2(_mm_cvtps_pd(sizes), power, power_above, raised_low, ties_low);
    const __m128i high = two_digits_sse2(_mm_cvtps_pd(_mm_movehl_ps(sizes, sizes)), power,
                                         power_above, raised_high, ties_high);
    const __m128i digits = _mm_unpacklo_epi64(low, high);
    const __m128i carry = _mm_cmpeq_epi32(digits, _mm_set1_epi32(1000000));
    six_characters_sse2(_mm_sub_epi32(digits, _mm_and_si128(carry, _mm_set1_epi32(900000))),
                        figures);
    const __m128i raised = _mm_unpacklo_epi64(raised_low, raised_high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(exponent),
                     _mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(scale.exponent), raised), carry));
    return ties_low | ties_high << 2;
}

#endif

#ifdef POLYFIT_ROW_NEON
// six_characters of four numbers (100000 .. 999999), one in each 32-bit lane, to
// figures[0 .. 3]: the number over 10^4 (x * 0xD1B71759 >> 45, exact below 2^32),
// its rest over 100 (x * 5243 >> 19, exact below 43699), and each of the three
// pairs in tens (x * 103 >> 10, exact below 179) and ones, as characters.
inline uint32x4_t pair_characters_neon(uint32x4_t pairs)
{
    const uint32x4_t tens = vshrq_n_u32(vmulq_n_u32(pairs, 103), 10);
    return vorrq_u32(tens, vshlq_n_u32(vmlsq_n_u32(pairs, tens, 10), 8));
}

inline void six_characters_neon(uint32x4_t digits, std::uint64_t* figures)
{
    const uint32x4_t magic = vdupq_n_u32(0xd1b71759u);
    const uint32x4_t high = vshrq_n_u32(
        vcombine_u32(vshrn_n_u64(vmull_u32(vget_low_u32(digits), vget_low_u32(magic)), 32),
                     vshrn_n_u64(vmull_high_u32(digits, magic), 32)),
        13);
    const uint32x4_t rest = vmlsq_n_u32(digits, high, 10000);
    const uint32x4_t middle = vshrq_n_u32(vmulq_n_u32(rest, 5243), 19);
    const uint32x4_t low = vmlsq_n_u32(rest, middle, 100);
    const uint32x4_t first = vaddq_u32(
        vorrq_u32(pair_characters_neon(high), vshlq_n_u32(pair_characters_neon(middle), 16)),
        vdupq_n_u32(0x30303030));
    const uint32x4_t last = vaddq_u32(pair_characters_neon(low), vdupq_n_u32(0x3030));
    vst1q_u64(figures, vreinterpretq_u64_u32(vzip1q_u32(first, last)));
    vst1q_u64(figures + 2, vreinterpretq_u64_u32(vzip2q_u32(first, last)));
}

// As two_digits_sse2: the digits of two values in 64-bit lanes, the lanes that
// took the second power in `raised`, and the near-ties in `ties`.
inline int64x2_t two_digits_neon(float64x2_t size, float64x2_t power, float64x2_t power_above,
                                 uint64x2_t& raised, uint64x2_t& ties)
{
    const float64x2_t million = vdupq_n_f64(1e6);
    const float64x2_t x_low = vmulq_f64(size, power);
    const float64x2_t x = vbslq_f64(vcltq_f64(x_low, million), x_low, vmulq_f64(size, power_above));
    const int64x2_t digits = vcvtnq_s64_f64(x);  // to nearest, ties to even
    const float64x2_t off = vsubq_f64(x, vcvtq_f64_s64(digits));
    ties = vcgeq_f64(vabsq_f64(off), vdupq_n_f64(0.5 - kTieBand));
    raised = vcgeq_f64(x_low, million);
    return digits;
}

inline int four_digits(const std::uint32_t* value_bits, const Scale& scale, std::uint64_t* figures,
                       std::int32_t* exponent)
{
    const float64x2_t power = vdupq_n_f64(scale.power);
    const float64x2_t power_above = vdupq_n_f64(scale.power_above);
    const float32x4_t sizes = vabsq_f32(vreinterpretq_f32_u32(vld1q_u32(value_bits)));
    uint64x2_t raised_low, raised_high, ties_low, ties_high;
    const int64x2_t low = two_digits_neon(vcvt_f64_f32(vget_low_f32(sizes)), power, power_above,
                                          raised_low, ties_low);
    const int64x2_t high =
        two_digits_neon(vcvt_high_f64_f32(sizes), power, power_above, raised_high, ties_high);
    const uint32x4_t digits = vreinterpretq_u32_s32(vcombine_s32(vmovn_s64(low), vmovn_s64(high)));
    const uint32x4_t carry = vceqq_u32(digits, vdupq_n_u32(1000000));
    six_characters_neon(vsubq_u32(digits, vandq_u32(carry, vdupq_n_u32(900000))), figures);
    const uint32x4_t raised = vcombine_u32(vmovn_u64(raised_low), vmovn_u64(raised_high));
    const int32x4_t raise = vreinterpretq_s32_u32(vaddq_u32(raised, carry));  // -1 each
    vst1q_s32(exponent, vsubq_s32(vdupq_n_s32(scale.exponent), raise));
    const uint32x4_t ties = vcombine_u32(vmovn_u64(ties_low), vmovn_u64(ties_high));
    const uint32x4_t weights = {1, 2, 4, 8};
    return static_cast<int>(vaddvq_u32(vandq_u32(ties, weights)));
}
#endif

#ifdef POLYFIT_ROW_SIMD128
// As six_characters_neon, in WebAssembly's lanes. A pair below 100 and its
// products here (below 2^14) fit in the low half of its 32-bit lane, whose high
// half stays 0, so the pairs go through 16-bit lanes, whose multiplies are
// cheaper than 32-bit ones.
inline v128_t pair_characters_simd128(v128_t pairs)
{
    const v128_t tens = wasm_u16x8_shr(wasm_i16x8_mul(pairs, wasm_i16x8_splat(103)), 10);
    const v128_t ones = wasm_i16x8_sub(pairs, wasm_i16x8_mul(tens, wasm_i16x8_splat(10)));
    return wasm_v128_or(tens, wasm_i16x8_shl(ones, 8));
}

inline void six_characters_simd128(v128_t digits, std::uint64_t* figures)
{
    // Hidden from the compiler, which would otherwise fold the constant's
    // widening into a 64-bit multiply that the engines emulate in several steps.
    v128_t magic = wasm_i32x4_splat(static_cast<std::int32_t>(0xd1b71759u));
    __asm__("" : "+r"(magic));
    const v128_t even_odd_low = wasm_u64x2_shr(wasm_u64x2_extmul_low_u32x4(digits, magic), 45);
    const v128_t even_odd_high = wasm_u64x2_shr(wasm_u64x2_extmul_high_u32x4(digits, magic), 45);
    const v128_t high = wasm_i32x4_shuffle(even_odd_low, even_odd_high, 0, 2, 4, 6);
    const v128_t rest = wasm_i32x4_sub(digits, wasm_i32x4_mul(high, wasm_i32x4_splat(10000)));
    const v128_t middle = wasm_u32x4_shr(wasm_i32x4_mul(rest, wasm_i32x4_splat(5243)), 19);
    const v128_t low = wasm_i32x4_sub(rest, wasm_i32x4_mul(middle, wasm_i32x4_splat(100)));
    const v128_t first =
        wasm_i32x4_add(wasm_v128_or(pair_characters_simd128(high),
                                    wasm_i32x4_shl(pair_characters_simd128(middle), 16)),
                       wasm_i32x4_splat(0x30303030));
    const v128_t last = wasm_i32x4_add(pair_characters_simd128(low), wasm_i32x4_splat(0x3030));
    wasm_v128_store(figures, wasm_i32x4_shuffle(first, last, 0, 4, 1, 5));
    wasm_v128_store(figures + 2, wasm_i32x4_shuffle(first, last, 2, 6, 3, 7));
}

// As two_digits_sse2, the digits in the two low 32-bit lanes; `raised` and
// `ties` as 64-bit masks.
inline v128_t two_digits_simd128(v128_t size, v128_t power, v128_t power_above, v128_t& raised,
                                 v128_t& ties)
{
    const v128_t million = wasm_f64x2_splat(1e6);
    const v128_t x_low = wasm_f64x2_mul(size, power);
    const v128_t x = wasm_v128_bitselect(x_low, wasm_f64x2_mul(size, power_above),
                                         wasm_f64x2_lt(x_low, million));
    const v128_t rounded = wasm_f64x2_nearest(x);  // ties to even
    const v128_t off = wasm_f64x2_sub(x, rounded);
    ties = wasm_f64x2_ge(wasm_f64x2_abs(off), wasm_f64x2_splat(0.5 - kTieBand));
    raised = wasm_f64x2_ge(x_low, million);
    return wasm_i32x4_trunc_sat_f64x2_zero(rounded);
}

inline int four_digits(const std::uint32_t* value_bits, const Scale& scale, std::uint64_t* figures,
                       std::int32_t* exponent)
{
    const v128_t power = wasm_f64x2_splat(scale.power);
    const v128_t power_above = wasm_f64x2_splat(scale.power_above);
    const v128_t sizes = wasm_f32x4_abs(wasm_v128_load(value_bits));
    v128_t raised_low, raised_high, ties_low, ties_high;
    const v128_t low = two_digits_simd128(wasm_f64x2_promote_low_f32x4(sizes), power, power_above,
                                          raised_low, ties_low);
    const v128_t high = two_digits_simd128(
        wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(sizes, sizes, 2, 3, 2, 3)), power,
        power_above, raised_high, ties_high);
    const v128_t digits = wasm_i32x4_shuffle(low, high, 0, 1, 4, 5);
    const v128_t carry = wasm_i32x4_eq(digits, wasm_i32x4_splat(1000000));
    six_characters_simd128(wasm_i32x4_sub(digits, wasm_v128_and(carry, wasm_i32x4_splat(900000))),
                           figures);
    const v128_t raised = wasm_i32x4_shuffle(raised_low, raised_high, 0, 2, 4, 6);
    wasm_v128_store(
        exponent, wasm_i32x4_sub(wasm_i32x4_sub(wasm_i32x4_splat(scale.exponent), raised), carry));
    return static_cast<int>(wasm_i64x2_bitmask(ties_low) | wasm_i64x2_bitmask(ties_high) << 2);
}
#endif

// The digits of a batch whose values all lie in one quick binade below 10^5,
// side by side. False for any other batch.
inline bool six_digits_in_lanes(const std::uint32_t* bits, RowDigits& batch)
{
    const std::uint32_t field_bits = bits[0] & 0x7f800000;
#ifdef POLYFIT_ROW_SSE2
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + 4));
    const __m128i field_mask = _mm_set1_epi32(0x7f800000);
    const __m128i field = _mm_set1_epi32(static_cast<int>(field_bits));
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(first, field_mask), field),
                                       _mm_cmpeq_epi32(_mm_and_si128(second, field_mask), field));
    const bool one_binade = _mm_movemask_epi8(same) == 0xffff;
#elif defined(POLYFIT_ROW_SIMD128)
    const v128_t field_mask = wasm_i32x4_splat(0x7f800000);
    const v128_t field = wasm_i32x4_splat(static_cast<std::int32_t>(field_bits));
    const bool one_binade = wasm_i32x4_all_true(
        wasm_v128_and(wasm_i32x4_eq(wasm_v128_and(wasm_v128_load(bits), field_mask), field),
                      wasm_i32x4_eq(wasm_v128_and(wasm_v128_load(bits + 4), field_mask), field)));
#else
    std::uint32_t others = 0;
    for (std::size_t j = 1; j < kRowBatch; ++j)
        others |= (bits[j] & 0x7f800000) ^ field_bits;
    const bool one_binade = others == 0;
#endif
    const unsigned index = (field_bits >> 23) - kFirstLaneField;
    if (!one_binade || index >= static_cast<unsigned>(kLaneFields)) return false;
    const Scale& scale = kScaleTable.scale[index];
    const int ties = four_digits(bits, scale, batch.figures, batch.exponent) |
                     four_digits(bits + 4, scale, batch.figures + 4, batch.exponent + 4) << 4;
    batch.quick = ~static_cast<unsigned>(ties) & 0xff;
    return true;
}
#endif

// The values of a batch equal to the one before them, as bits.
inline unsigned repeated_values(const std::uint32_t* bits, std::uint32_t previous_bits)
{
#ifdef POLYFIT_ROW_SSE2
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + 4));
    const __m128i before_first =
        _mm_or_si128(_mm_slli_si128(first, 4), _mm_cvtsi32_si128(static_cast<int>(previous_bits)));
    const __m128i before_second =
        _mm_or_si128(_mm_slli_si128(second, 4), _mm_srli_si128(first, 12));
    return static_cast<unsigned>(
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(first, before_first))) |
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(second, before_second))) << 4);
#elif defined(POLYFIT_ROW_SIMD128)
    const v128_t first = wasm_v128_load(bits);
    const v128_t second = wasm_v128_load(bits + 4);
    const v128_t before_first = wasm_i32x4_shuffle(
        wasm_i32x4_splat(static_cast<std::int32_t>(previous_bits)), first, 3, 4, 5, 6);
    const v128_t before_second = wasm_i32x4_shuffle(first, second, 3, 4, 5, 6);
    return wasm_i32x4_bitmask(wasm_i32x4_eq(first, before_first)) |
           wasm_i32x4_bitmask(wasm_i32x4_eq(second, before_second)) << 4;
#else
    unsigned repeats = bits[0] == previous_bits ? 1 : 0;
    for (std::size_t j = 1; j < kRowBatch; ++j)
        repeats |= (bits[j] == bits[j - 1] ? 1u : 0u) << j;
    return repeats;
#endif
}

// The digits of a batch, one value at a time.
inline void six_digits_one_by_one(const std::uint32_t* bits, RowDigits& batch)
{
    unsigned quick = 0;
    for (std::size_t j = 0; j < kRowBatch; ++j) {
        std::uint32_t digits = 0;
        int exponent = 0;
        const std::uint32_t magnitude = bits[j] & 0x7fffffff;
        if (magnitude - 1 < 0x7f7fffff && six_digits_quickly(bits[j], digits, exponent)) {
            batch.figures[j] = six_characters(digits);
            batch.exponent[j] = exponent;
            quick |= 1u << j;
        }
    }
    batch.quick = quick;
}

// The digits of a batch of kRowBatch values given by their bits.
inline void six_digits_of_batch(const std::uint32_t* bits, RowDigits& batch)
{
#ifdef POLYFIT_ROW_LANES
    if (six_digits_in_lanes(bits, batch)) return;
#endif
    six_digits_one_by_one(bits, batch);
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
    RowDigits digits{};
    for (std::size_t first = 0; first < count; first += kRowBatch) {
        const std::size_t size = count - first < kRowBatch ? count - first : kRowBatch;
        std::uint32_t bits[kRowBatch];
        if (size == kRowBatch) {
            std::memcpy(bits, values + first, sizeof bits);
        } else {  // the row's last values, padded with zeros
            std::memset(bits, 0, sizeof bits);
            std::memcpy(bits, values + first, size * sizeof(float));
        }
        const unsigned repeats =
            repeated_values(bits, previous_bits) & (previous_size != 0 ? 0xff : 0xfe);
        // A batch of nothing but the value before it needs no digits.
        if (repeats != (1u << kRowBatch) - 1) six_digits_of_batch(bits, digits);
        const unsigned slow = repeats | ~digits.quick;
        for (std::size_t j = 0; j < size; ++j) {
            std::size_t length = 0;
            if ((slow >> j & 1) == 0) {
                end[0] = '-';
                length = bits[j] >> 31;
                length += write_figures(digits.figures[j], digits.exponent[j], end + length);
            } else if (repeats >> j & 1) {
                char entry[16];
                std::memcpy(entry, end - previous_size, 16);
                std::memcpy(end, entry, 16);
                end += previous_size;
                continue;
            } else {
                float value;
                std::memcpy(&value, &bits[j], sizeof value);
                length = format_one(value, end);
            }
            std::memcpy(end + length, "    ", 4);
            previous_size = length + 3;
            end += previous_size;
        }
        previous_bits = bits[size - 1];
    }
    return static_cast<std::size_t>(end - text);
}

std::size_t format_int(std::int32_t value, char* text)
{
    const auto result = std::to_chars(text, text + kNumberTextSize, value);
    return static_cast<std::size_t>(result.ptr - text);
}
