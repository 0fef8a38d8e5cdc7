// Basis vectors, dot products and the one-pass accumulation of the normal equations.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "fit.h"

// The running sums of A and B go two at a time through vector lanes of two
// doubles where the processor has them; elsewhere one at a time.
#if defined(__SSE2__)
#include <emmintrin.h>
#define POLYFIT_SUM_LANES 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define POLYFIT_SUM_LANES 1
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define POLYFIT_SUM_LANES 1
#else
#define POLYFIT_SUM_LANES 0
#endif

namespace {

// One step of every running sum in this program: the product of two floats is exact
// in double, the sum is rounded once to double and once more to float on storing.
inline float add_product(float sum, float a, float b)
{
    return static_cast<float>(static_cast<double>(sum) +
                              static_cast<double>(a) * static_cast<double>(b));
}

}  // namespace

namespace {

// Powers without pow, and the float pow would give.
//
// The float stored for x^e is pow's double result rounded to float. Outside a
// narrow band around each rounding boundary between two floats (a midpoint), that
// float is fixed by the exact x^e alone, and a cheap approximation decides it:
//
// - y = x^e by the binary method in double: squarings and products with x only.
//   Every product of two approximations x^a (a-1 roundings' worth of error) and
//   x^b (b-1) carries at most a+b-1, so |y - x^e| <= g |x^e| with
//   g = (e-1)u / (1 - (e-1)u), u = 2^-53; for e <= kFastExponentLimit that is
//   below e units in the last place of y. There are only multiplications, so
//   no contraction into fused multiply-adds can change y, and x*x is exact.
// - A pow whose double result lies within kPowUlps units in the last place of
//   the exact x^e lies within 2*kPowUlps units of y's binade of it (x^e may lie
//   in the binade above y's, whose unit is twice as large).
// - So when no midpoint lies within e + 2*kPowUlps units of y, the exact x^e, y
//   and pow's result all lie strictly between the same two midpoints and round
//   to the same float, which is y rounded to float. In y's binade a midpoint has
//   the 29 low bits of the significand 1000...0, so the distance to the nearest
//   one, in units of y, is |low29 - 2^28| (the midpoints of the binades around
//   are at least 2^27 units away, far beyond the band).
// - Everywhere else pow is called: within the band, and where y is not a normal
//   float (overflow, underflow, subnormals, zero, infinities, NaN), where the
//   rounding grid is another one.
//
// kPowUlps is 1024, far above the error of pow that glibc and musl (below 1
// unit; about half a unit for their current pow), macOS's libm and the Windows
// runtimes (below 1 unit) document: with any of them the program prints what it
// printed when it called pow for every entry. Only the choice between the two
// ways depends on the build, never the float stored.
constexpr std::int32_t kFastExponentLimit = 4096;
constexpr std::uint32_t kPowUlps = 1024;
constexpr std::size_t kPowerBlock = 256;  // points raised to the power together

// x^exponent as pow gives it in double, rounded to float.
float pow_as_float(float x, std::int32_t exponent)
{
    return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(exponent)));
}

// Whether y rounded to float is the float pow gives for the power that y
// approximates, as above: y normal as a float and at least `guard` units of y
// away from every midpoint.
inline bool rounds_as_pow(double y, std::uint32_t guard)
{
    std::uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    const std::uint32_t low = static_cast<std::uint32_t>(bits) & ((1u << 29) - 1);
    // |low - 2^28| > guard, with the wrap of unsigned arithmetic below 2^28 - guard
    const bool clear = low - ((1u << 28) - guard) > 2 * guard;
    const double size = std::fabs(y);
    // & rather than &&: no branches, so that the loops over a block vectorize
    return clear & (size >= static_cast<double>(FLT_MIN)) & (size <= static_cast<double>(FLT_MAX));
}

// out[k] = x[k]^exponent as pow gives it rounded to float, for k < count <=
// kPowerBlock and 2 <= exponent <= kFastExponentLimit.
void power_block(std::int32_t exponent, const float* x, std::size_t count, float* out)
{
    double power[kPowerBlock];
    for (std::size_t k = 0; k < count; ++k)
        power[k] = x[k];
    int bit = 30;
    while (!(exponent >> bit & 1))
        --bit;
    for (--bit; bit >= 0; --bit) {
        for (std::size_t k = 0; k < count; ++k)
            power[k] *= power[k];
        if (exponent >> bit & 1) {
            for (std::size_t k = 0; k < count; ++k)
                power[k] *= static_cast<double>(x[k]);
        }
    }
    const std::uint32_t guard = static_cast<std::uint32_t>(exponent) + 2 * kPowUlps;
    int undecided = 0;
    for (std::size_t k = 0; k < count; ++k) {
        out[k] = static_cast<float>(power[k]);
        undecided |= !rounds_as_pow(power[k], guard);
    }
    if (!undecided) return;
    for (std::size_t k = 0; k < count; ++k) {
        if (!rounds_as_pow(power[k], guard)) out[k] = pow_as_float(x[k], exponent);
    }
}

}  // namespace

std::vector<float> power_vector(std::int32_t exponent, std::int32_t count, const float* x)
{
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::vector<float> powers;
    // pow returns 1 and x itself for these exponents, so they need no call.
    if (exponent == 0) {
        powers.assign(n, 1.0f);
    } else if (exponent == 1) {
        powers.assign(x, x + n);
    } else if (exponent >= 2 && exponent <= kFastExponentLimit) {
        // Each block is written in place: a copy from a block of its own costs
        // a call out of WebAssembly for every block.
        powers.resize(n);
        for (std::size_t start = 0; start < n; start += kPowerBlock) {
            const std::size_t length = std::min(kPowerBlock, n - start);
            power_block(exponent, x + start, length, powers.data() + start);
        }
    } else {
        powers.reserve(n);  // filled once, not zeroed first
        for (std::size_t k = 0; k < n; ++k)
            powers.push_back(pow_as_float(x[k], exponent));
    }
    return powers;
}

float dot_product(const float* a, const float* b, std::int32_t count)
{
    float sum = 0.0f;
    for (std::int32_t k = 0; k < count; ++k) {
        sum = add_product(sum, a[k], b[k]);
    }
    return sum;
}

namespace {

// Adds column[p] * column[q] for q = p .. count-1 to sums[0 .. count-p-1]: one
// step of independent running sums, which the compiler may do several at a time.
void add_row_products(float* __restrict sums, double left, const double* __restrict column,
                      std::size_t count)
{
    for (std::size_t q = 0; q < count; ++q) {
        sums[q] = static_cast<float>(static_cast<double>(sums[q]) + left * column[q]);
    }
}

// The running sums of one point: A's upper triangle row by row, then B. `Terms`
// is the row length; 0 means it is only known at run time as `t`.
template <std::size_t Terms>
void add_point(float* sums, const double* column, double f, std::size_t t)
{
    const std::size_t terms = Terms != 0 ? Terms : t;
    for (std::size_t p = 0; p < terms; ++p) {
        add_row_products(sums, column[p], column + p, terms - p);
        sums += terms - p;
    }
    add_row_products(sums, f, column, terms);
}

// All points into `sums`. Widening a float to double is exact, so each point's
// column is widened once.
template <std::size_t Terms>
void add_points(float* sums, const float* const* basis, const float* f, std::int32_t count,
                std::size_t t)
{
    const std::size_t terms = Terms != 0 ? Terms : t;
    std::vector<double> column(terms);
    for (std::int32_t k = 0; k < count; ++k) {
        for (std::size_t p = 0; p < terms; ++p)
            column[p] = basis[p][k];
        add_point<Terms>(sums, column.data(), f[k], terms);
    }
}

// The loops for the usual few terms, unrolled by the compiler for each count.
template <std::size_t... Terms>
bool add_points_unrolled(float* sums, const float* const* basis, const float* f, std::int32_t count,
                         std::size_t t, std::index_sequence<Terms...>)
{
    return ((t == Terms + 1 ? (add_points<Terms + 1>(sums, basis, f, count, t), true) : false) ||
            ...);
}

}  // namespace

void accumulate_normal_equations_plain(const float* const* basis, std::int32_t terms,
                                       const float* f, std::int32_t count, float* A, float* B)
{
    if (terms <= 0) return;
    const std::size_t t = static_cast<std::size_t>(terms);
    // Upper triangle of A row by row, then B: one float running sum per entry,
    // each summed over the points in ascending order.
    std::vector<float> sums(t * (t + 1) / 2 + t, 0.0f);
    if (!add_points_unrolled(sums.data(), basis, f, count, t, std::make_index_sequence<16>())) {
        add_points<0>(sums.data(), basis, f, count, t);
    }

    const float* entry = sums.data();
    for (std::size_t p = 0; p < t; ++p) {
        for (std::size_t q = p; q < t; ++q) {
            A[p * t + q] = *entry;
            A[q * t + p] = *entry;
            ++entry;
        }
    }
    std::copy(entry, entry + t, B);
}

#if POLYFIT_SUM_LANES

namespace {

// Two running sums side by side: the lanes hold what add_product computes for
// each of them. Widening the stored floats and the products of two floats are
// exact in double, the sum is one double addition (a fused multiply-add gives
// the same double, the product being exact), and narrowing rounds to nearest
// like the scalar conversion: the floats stored are those of add_product.
#if defined(__SSE2__)
using Pair = __m128d;
inline Pair splat(double value) { return _mm_set1_pd(value); }
inline Pair load_pair(const double* two) { return _mm_loadu_pd(two); }
inline void add_products(float* sums, Pair left, Pair right)
{
    const __m128 stored = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums)));
    const __m128d sum = _mm_add_pd(_mm_cvtps_pd(stored), _mm_mul_pd(left, right));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(sums), _mm_castps_si128(_mm_cvtpd_ps(sum)));
}
#elif defined(__aarch64__)
using Pair = float64x2_t;
inline Pair splat(double value) { return vdupq_n_f64(value); }
inline Pair load_pair(const double* two) { return vld1q_f64(two); }
inline void add_products(float* sums, Pair left, Pair right)
{
    const float64x2_t sum = vaddq_f64(vcvt_f64_f32(vld1_f32(sums)), vmulq_f64(left, right));
    vst1_f32(sums, vcvt_f32_f64(sum));
}
#else  // __wasm_simd128__
using Pair = v128_t;
inline Pair splat(double value) { return wasm_f64x2_splat(value); }
inline Pair load_pair(const double* two) { return wasm_v128_load(two); }
inline void add_products(float* sums, Pair left, Pair right)
{
    const v128_t stored = wasm_v128_load64_zero(sums);
    const v128_t sum =
        wasm_f64x2_add(wasm_f64x2_promote_low_f32x4(stored), wasm_f64x2_mul(left, right));
    wasm_v128_store64_lane(sums, wasm_f32x4_demote_f64x2_zero(sum), 0);
}
#endif

// The sums in lanes, for `terms` terms: row p (p < terms) holds the sums of
// column[p] * column[q] for q = p .. terms, where column[terms] is f: A's row p
// from its diagonal, then B[p]. Each row is padded to an even length, so that
// every pair of lanes is a pair of neighbouring sums of one row; the padding
// lane multiplies by column[terms + 1] = 0 and is never read.
constexpr std::size_t lane_row_length(std::size_t terms, std::size_t p)
{
    return (terms + 2 - p) & ~std::size_t{1};
}

// Where row p starts, and the size of all rows.
constexpr std::size_t lane_row_start(std::size_t terms, std::size_t p)
{
    std::size_t start = 0;
    for (std::size_t row = 0; row < p; ++row)
        start += lane_row_length(terms, row);
    return start;
}

constexpr std::size_t lane_sums_size(std::size_t terms) { return lane_row_start(terms, terms); }

// One row of one point, its pairs J written out: row[2j], row[2j + 1] += left *
// column[2j], left * column[2j + 1].
template <std::size_t... J>
inline void add_row_in_lanes(float* row, double left, const double* column,
                             std::index_sequence<J...>)
{
    const Pair factor = splat(left);
    (add_products(row + 2 * J, factor, load_pair(column + 2 * J)), ...);
}

// Every row P of one point, for `Terms` terms known at compile time. A call of
// its own for each point: inlined into the loop over the points, the compiler
// keeps copies of the sums in other registers from one point to the next, which
// costs more instructions than the call.
template <std::size_t Terms, std::size_t... P>
[[gnu::noinline]] void add_point_in_lanes(float* sums, const double* column,
                                          std::index_sequence<P...>)
{
    (add_row_in_lanes(sums + lane_row_start(Terms, P), column[P], column + P,
                      std::make_index_sequence<lane_row_length(Terms, P) / 2>()),
     ...);
}

// All points into `sums` (lane_sums_size(Terms) floats), for `Terms` terms known
// at compile time, every row and pair written out.
template <std::size_t Terms>
void add_points_in_lanes(float* sums, const float* const* basis, const float* f, std::int32_t count)
{
    std::vector<double> widened(Terms + 2, 0.0);
    double* column = widened.data();
    for (std::int32_t k = 0; k < count; ++k) {
        for (std::size_t p = 0; p < Terms; ++p)
            column[p] = basis[p][k];
        column[Terms] = f[k];
        add_point_in_lanes<Terms>(sums, column, std::make_index_sequence<Terms>());
    }
}

// The same for `terms` terms known only at run time.
void add_points_in_lanes(float* sums, const float* const* basis, const float* f, std::int32_t count,
                         std::size_t terms)
{
    std::vector<double> column(terms + 2, 0.0);
    for (std::int32_t k = 0; k < count; ++k) {
        for (std::size_t p = 0; p < terms; ++p)
            column[p] = basis[p][k];
        column[terms] = f[k];
        float* row = sums;
        for (std::size_t p = 0; p < terms; ++p) {
            const Pair left = splat(column[p]);
            for (std::size_t q = p; q <= terms; q += 2, row += 2)
                add_products(row, left, load_pair(column.data() + q));
        }
    }
}

template <std::size_t... Terms>
bool add_points_in_lanes_unrolled(float* sums, const float* const* basis, const float* f,
                                  std::int32_t count, std::size_t t, std::index_sequence<Terms...>)
{
    return (
        (t == Terms + 1 ? (add_points_in_lanes<Terms + 1>(sums, basis, f, count), true) : false) ||
        ...);
}

}  // namespace

void accumulate_normal_equations(const float* const* basis, std::int32_t terms, const float* f,
                                 std::int32_t count, float* A, float* B)
{
    // One or two terms have three or five sums, which the plain loop does as fast.
    if (terms <= 2) {
        accumulate_normal_equations_plain(basis, terms, f, count, A, B);
        return;
    }
    const std::size_t t = static_cast<std::size_t>(terms);
    std::vector<float> sums(lane_sums_size(t), 0.0f);
    if (!add_points_in_lanes_unrolled(sums.data(), basis, f, count, t,
                                      std::make_index_sequence<16>())) {
        add_points_in_lanes(sums.data(), basis, f, count, t);
    }

    const float* row = sums.data();
    for (std::size_t p = 0; p < t; ++p) {
        for (std::size_t q = p; q < t; ++q) {
            A[p * t + q] = row[q - p];
            A[q * t + p] = row[q - p];
        }
        B[p] = row[t - p];
        row += lane_row_length(t, p);
    }
}

#else

void accumulate_normal_equations(const float* const* basis, std::int32_t terms, const float* f,
                                 std::int32_t count, float* A, float* B)
{
    accumulate_normal_equations_plain(basis, terms, f, count, A, B);
}

#endif
