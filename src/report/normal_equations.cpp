// Basis vectors, dot products and the one-pass accumulation of the normal equations.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "report/blocks.h"
#include "report/fit.h"

// The powers and the running sums of A and B go two at a time through vector
// lanes of two doubles where the processor has them; elsewhere one at a time.
#if defined(__SSE2__)
#include <emmintrin.h>
#define POLYFIT_LANES 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define POLYFIT_LANES 1
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define POLYFIT_LANES 1
#else
#define POLYFIT_LANES 0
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

#if POLYFIT_LANES

namespace {

// Two doubles side by side, and what the powers and the sums do with them. Each
// lane gives what the scalar step gives: widening a float is exact, a product or
// a sum of doubles rounds once as in scalar code (a fused multiply-add of a
// product that is exact gives the same double), and narrowing to float rounds to
// nearest like the scalar conversion.
#if defined(__SSE2__)
using Pair = __m128d;
inline Pair splat(double value) { return _mm_set1_pd(value); }
inline Pair load_pair(const double* two) { return _mm_loadu_pd(two); }
inline Pair add(Pair a, Pair b) { return _mm_add_pd(a, b); }
inline Pair multiply(Pair a, Pair b) { return _mm_mul_pd(a, b); }
inline Pair load_widened(const float* two)
{
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(two))));
}
inline void store_narrowed(float* two, Pair value)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(two), _mm_castps_si128(_mm_cvtpd_ps(value)));
}
inline Pair rounded_to_float(Pair value) { return _mm_cvtps_pd(_mm_cvtpd_ps(value)); }
#elif defined(__aarch64__)
using Pair = float64x2_t;
inline Pair splat(double value) { return vdupq_n_f64(value); }
inline Pair load_pair(const double* two) { return vld1q_f64(two); }
inline Pair add(Pair a, Pair b) { return vaddq_f64(a, b); }
inline Pair multiply(Pair a, Pair b) { return vmulq_f64(a, b); }
inline Pair load_widened(const float* two) { return vcvt_f64_f32(vld1_f32(two)); }
inline void store_narrowed(float* two, Pair value) { vst1_f32(two, vcvt_f32_f64(value)); }
inline Pair rounded_to_float(Pair value) { return vcvt_f64_f32(vcvt_f32_f64(value)); }
#else  // __wasm_simd128__
using Pair = v128_t;
inline Pair splat(double value) { return wasm_f64x2_splat(value); }
inline Pair load_pair(const double* two) { return wasm_v128_load(two); }
inline Pair add(Pair a, Pair b) { return wasm_f64x2_add(a, b); }
inline Pair multiply(Pair a, Pair b) { return wasm_f64x2_mul(a, b); }
inline Pair load_widened(const float* two)
{
    return wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(two));
}
// Both lanes narrowed in one f32x4.demote_zero_f64x2. Where the compiler sees
// what is done with the result (widened again, or stored as two floats), it
// splits the narrowing into a scalar conversion for each lane, taking the lanes
// apart and putting them back together; the empty asm statement hides the result
// from it. The conversions are the same either way.
inline v128_t narrowed(Pair value)
{
    v128_t floats = wasm_f32x4_demote_f64x2_zero(value);
    __asm__("" : "+r"(floats));
    return floats;
}
inline void store_narrowed(float* two, Pair value)
{
    wasm_v128_store64_lane(two, narrowed(value), 0);
}
inline Pair rounded_to_float(Pair value) { return wasm_f64x2_promote_low_f32x4(narrowed(value)); }
#endif

}  // namespace

#endif

namespace {

// Powers without pow, and the float pow would give.
//
// The float stored for x^e is pow's double result rounded to float. Outside a
// narrow band around each rounding boundary between two floats (a midpoint), that
// float is fixed by the exact x^e alone, and a cheap approximation decides it:
//
// - y = x^e in double by the binary method (squarings and products with x
//   only), or, where every exponent up to e is wanted, by e-1 products with x
//   one after the other. Every product of two approximations x^a (a-1
//   roundings' worth of error) and x^b (b-1) carries at most a+b-1, so either
//   way |y - x^e| <= g |x^e| with g = (e-1)u / (1 - (e-1)u), u = 2^-53; for
//   e <= kFastExponentLimit that is below e units in the last place of y. There
//   are only multiplications, so no contraction into fused multiply-adds can
//   change y, and x*x is exact. (An approximation that leaves the normal
//   doubles on the way stays outside the normal floats: with |x| < 1 the
//   powers only fall, with |x| > 1 they only rise.)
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
constexpr std::size_t kPowerGroup = 8;       // powers raised side by side in registers
constexpr std::int32_t kPowersACall = 4096;  // powers a call of raise_block raises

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
    // & rather than &&: no branches, so that the loops over a group vectorize
    return clear & (size >= static_cast<double>(FLT_MIN)) & (size <= static_cast<double>(FLT_MAX));
}

// An exponent from 2 to kFastExponentLimit, the place of its highest set bit,
// where the binary method starts, and the guard of its powers, found once for a
// whole vector.
struct Chain {
    explicit Chain(std::int32_t power)
        : exponent(power), top(30), guard(static_cast<std::uint32_t>(power) + 2 * kPowUlps)
    {
        while (!(exponent >> top & 1))
            --top;
    }
    std::int32_t exponent;
    int top;
    std::uint32_t guard;
};

// x^exponent as pow gives it rounded to float, one power at a time: the binary
// method's chain, then pow where its rounding is not certain.
float power_as_pow(float x, const Chain& chain)
{
    const double base = x;
    double y = base;
    for (int bit = chain.top - 1; bit >= 0; --bit) {
        y *= y;
        if (chain.exponent >> bit & 1) y *= base;
    }
    return rounds_as_pow(y, chain.guard) ? static_cast<float>(y) : pow_as_float(x, chain.exponent);
}

#if POLYFIT_LANES

// Four powers y0, y1 (two pairs) rounded to float and stored at out[0 .. 3], and
// a test in lanes that passes only where rounds_as_pow does: the low words of
// the four doubles, gathered into one vector, clear of the midpoints as in
// rounds_as_pow; and the four floats r strictly between FLT_MIN and FLT_MAX in
// size, which, rounding being monotonic, holds only where the doubles lie
// strictly between them too. Where the test fails for some power, its group is
// decided again one power at a time with rounds_as_pow itself, so pow is called
// for exactly the powers for which rounds_as_pow fails.
//
// The test keeps its constants splatted once; a lane passes when all its bits
// are set. kNormalFirst and kNormalWidth: the bit patterns from FLT_MIN's
// successor to FLT_MAX's predecessor.
constexpr std::uint32_t kNormalFirst = 0x00800001u;
constexpr std::uint32_t kNormalWidth = 0x7F7FFFFEu - kNormalFirst + 1;
#if defined(__SSE2__)
// Only signed 32-bit comparisons: each unsigned one is made signed by adding
// 2^31 to both sides.
using Decided = __m128i;
constexpr std::uint32_t kSignBit = 0x80000000u;
struct LaneGuard {
    explicit LaneGuard(std::uint32_t guard)
        : low_bits(_mm_set1_epi32((1 << 29) - 1)),
          clear_offset(_mm_set1_epi32(static_cast<std::int32_t>(kSignBit - ((1u << 28) - guard)))),
          clear_limit(_mm_set1_epi32(static_cast<std::int32_t>(2 * guard) - INT32_MAX - 1)),
          magnitude(_mm_set1_epi32(INT32_MAX)),
          normal_offset(_mm_set1_epi32(static_cast<std::int32_t>(kSignBit - kNormalFirst))),
          normal_limit(_mm_set1_epi32(static_cast<std::int32_t>(kNormalWidth) - INT32_MAX - 1))
    {
    }
    __m128i low_bits, clear_offset, clear_limit, magnitude, normal_offset, normal_limit;
};
inline Decided all_decided() { return _mm_set1_epi32(-1); }
inline Decided store_four(float* out, Pair y0, Pair y1, const LaneGuard& guard, Decided so_far)
{
    const __m128 r = _mm_movelh_ps(_mm_cvtpd_ps(y0), _mm_cvtpd_ps(y1));
    _mm_storeu_ps(out, r);
    const __m128i low =
        _mm_and_si128(_mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(y0), _mm_castpd_ps(y1),
                                                      _MM_SHUFFLE(2, 0, 2, 0))),
                      guard.low_bits);
    // low - (2^28 - guard) > 2 guard, unsigned
    const __m128i clear =
        _mm_cmpgt_epi32(_mm_add_epi32(low, guard.clear_offset), guard.clear_limit);
    // |r| - kNormalFirst < kNormalWidth, unsigned
    const __m128i size = _mm_and_si128(_mm_castps_si128(r), guard.magnitude);
    const __m128i normal =
        _mm_cmpgt_epi32(guard.normal_limit, _mm_add_epi32(size, guard.normal_offset));
    return _mm_and_si128(so_far, _mm_and_si128(clear, normal));
}
inline bool every_lane(Decided decided) { return _mm_movemask_epi8(decided) == 0xFFFF; }
#elif defined(__aarch64__)
using Decided = uint32x4_t;
struct LaneGuard {
    explicit LaneGuard(std::uint32_t guard)
        : low_bits(vdupq_n_u32((1u << 29) - 1)),
          below(vdupq_n_u32((1u << 28) - guard)),
          width(vdupq_n_u32(2 * guard)),
          magnitude(vdupq_n_u32(INT32_MAX)),
          normal_first(vdupq_n_u32(kNormalFirst)),
          normal_width(vdupq_n_u32(kNormalWidth))
    {
    }
    uint32x4_t low_bits, below, width, magnitude, normal_first, normal_width;
};
inline Decided all_decided() { return vdupq_n_u32(UINT32_MAX); }
inline Decided store_four(float* out, Pair y0, Pair y1, const LaneGuard& guard, Decided so_far)
{
    const float32x4_t r = vcombine_f32(vcvt_f32_f64(y0), vcvt_f32_f64(y1));
    vst1q_f32(out, r);
    // vmovn keeps the low word of each double, whatever the order of bytes
    const uint32x4_t low = vandq_u32(
        vcombine_u32(vmovn_u64(vreinterpretq_u64_f64(y0)), vmovn_u64(vreinterpretq_u64_f64(y1))),
        guard.low_bits);
    const uint32x4_t clear = vcgtq_u32(vsubq_u32(low, guard.below), guard.width);
    const uint32x4_t size = vandq_u32(vreinterpretq_u32_f32(r), guard.magnitude);
    const uint32x4_t normal = vcltq_u32(vsubq_u32(size, guard.normal_first), guard.normal_width);
    return vandq_u32(so_far, vandq_u32(clear, normal));
}
inline bool every_lane(Decided decided) { return vminvq_u32(decided) == UINT32_MAX; }
#else  // __wasm_simd128__
using Decided = v128_t;
struct LaneGuard {
    explicit LaneGuard(std::uint32_t guard)
        : low_bits(wasm_i32x4_splat((1 << 29) - 1)),
          below(wasm_i32x4_splat(static_cast<std::int32_t>((1u << 28) - guard))),
          width(wasm_i32x4_splat(static_cast<std::int32_t>(2 * guard))),
          magnitude(wasm_i32x4_splat(INT32_MAX)),
          normal_first(wasm_i32x4_splat(static_cast<std::int32_t>(kNormalFirst))),
          normal_width(wasm_i32x4_splat(static_cast<std::int32_t>(kNormalWidth)))
    {
    }
    v128_t low_bits, below, width, magnitude, normal_first, normal_width;
};
inline Decided all_decided() { return wasm_i32x4_splat(-1); }
inline Decided store_four(float* out, Pair y0, Pair y1, const LaneGuard& guard, Decided so_far)
{
    const v128_t r = wasm_i32x4_shuffle(wasm_f32x4_demote_f64x2_zero(y0),
                                        wasm_f32x4_demote_f64x2_zero(y1), 0, 1, 4, 5);
    wasm_v128_store(out, r);
    // WebAssembly is little-endian: word 0 of a double is its low word
    const v128_t low = wasm_v128_and(wasm_i32x4_shuffle(y0, y1, 0, 2, 4, 6), guard.low_bits);
    const v128_t clear = wasm_u32x4_gt(wasm_i32x4_sub(low, guard.below), guard.width);
    const v128_t size = wasm_v128_and(r, guard.magnitude);
    const v128_t normal =
        wasm_u32x4_lt(wasm_i32x4_sub(size, guard.normal_first), guard.normal_width);
    return wasm_v128_and(so_far, wasm_v128_and(clear, normal));
}
inline bool every_lane(Decided decided) { return wasm_i32x4_all_true(decided); }
#endif

// kPowerGroup bases and powers of them, in four pairs of lanes, all in
// registers: each starts as its base; square() squares every power, and
// next_power() multiplies it by its base once.
struct GroupPowers {
    explicit GroupPowers(const float* x)
        : base{load_widened(x), load_widened(x + 2), load_widened(x + 4), load_widened(x + 6)},
          power{base[0], base[1], base[2], base[3]}
    {
    }
    void square()
    {
        for (int i = 0; i < 4; ++i)
            power[i] = multiply(power[i], power[i]);
    }
    void next_power()
    {
        for (int i = 0; i < 4; ++i)
            power[i] = multiply(power[i], base[i]);
    }
    // Stores the powers rounded to float at out[0 .. kPowerGroup-1]; whether
    // the test in lanes passed for all of them (`chain` is for the plain build).
    bool store(const Chain&, const LaneGuard& guard, float* out) const
    {
        const Decided decided = store_four(out, power[0], power[1], guard, all_decided());
        return every_lane(store_four(out + 4, power[2], power[3], guard, decided));
    }
    Pair base[4];
    Pair power[4];
};

#else

// The same without lanes: the powers side by side in plain loops.
struct LaneGuard {
    explicit LaneGuard(std::uint32_t) {}
};

struct GroupPowers {
    explicit GroupPowers(const float* x)
    {
        for (std::size_t k = 0; k < kPowerGroup; ++k)
            base[k] = power[k] = x[k];
    }
    void square()
    {
        for (std::size_t k = 0; k < kPowerGroup; ++k)
            power[k] *= power[k];
    }
    void next_power()
    {
        for (std::size_t k = 0; k < kPowerGroup; ++k)
            power[k] *= base[k];
    }
    bool store(const Chain& chain, const LaneGuard&, float* out) const
    {
        bool decided = true;
        for (std::size_t k = 0; k < kPowerGroup; ++k) {
            out[k] = static_cast<float>(power[k]);
            decided &= rounds_as_pow(power[k], chain.guard);
        }
        return decided;
    }
    double base[kPowerGroup];
    double power[kPowerGroup];
};

#endif

// out[0 .. kPowerGroup-1] = x[0 .. kPowerGroup-1]^exponent rounded to float, by
// the chain of power_as_pow for the whole group at once. Returns whether the
// test passed for all of them.
bool power_group(const Chain& chain, const LaneGuard& guard, const float* x, float* out)
{
    GroupPowers group(x);
    for (int bit = chain.top - 1; bit >= 0; --bit) {
        group.square();
        if (chain.exponent >> bit & 1) group.next_power();
    }
    return group.store(chain, guard, out);
}

// out[k] = x[k]^exponent as pow gives it rounded to float, for k < count: groups
// of kPowerGroup side by side, each one's powers again one at a time where the
// test in lanes fails, and the last few one at a time.
void power_block(const Chain& chain, const LaneGuard& guard, const float* x, std::size_t count,
                 float* out)
{
    std::size_t k = 0;
    for (; k + kPowerGroup <= count; k += kPowerGroup) {
        if (power_group(chain, guard, x + k, out + k)) continue;
        for (std::size_t j = k; j < k + kPowerGroup; ++j)
            out[j] = power_as_pow(x[j], chain);
    }
    for (; k < count; ++k)
        out[k] = power_as_pow(x[k], chain);
}

// out[first .. end-1] = x[first .. end-1]^exponent: a call for each
// kPowersACall of them (blocks.h).
[[gnu::noinline]] void raise_block(const Chain& chain, const LaneGuard& guard, const float* x,
                                   std::int32_t first, std::int32_t end, float* out)
{
    power_block(chain, guard, x + first, static_cast<std::size_t>(end - first), out + first);
}

// out[e * stride + k] = x[k]^e for e = 2 .. terms-1 and k < count, each as
// raise_powers gives it: all exponents of a group of bases at once, each power
// the last one times its base; a call for each block of the sums (blocks.h).
// chains[e] and guards[e] are those of exponent e, every one of them up to
// kFastExponentLimit (entries 0 and 1 are not used).
[[gnu::noinline]] void raise_every_power(const float* x, std::size_t count, std::size_t terms,
                                         float* out, std::size_t stride, const Chain* chains,
                                         const LaneGuard* guards)
{
    std::size_t k = 0;
    for (; k + kPowerGroup <= count; k += kPowerGroup) {
        GroupPowers group(x + k);
        for (std::size_t e = 2; e < terms; ++e) {
            group.next_power();
            float* powers = out + e * stride + k;
            if (group.store(chains[e], guards[e], powers)) continue;
            for (std::size_t j = 0; j < kPowerGroup; ++j)
                powers[j] = power_as_pow(x[k + j], chains[e]);
        }
    }
    for (; k < count; ++k) {
        for (std::size_t e = 2; e < terms; ++e)
            out[e * stride + k] = power_as_pow(x[k], chains[e]);
    }
}

}  // namespace

void raise_powers(std::int32_t exponent, std::int32_t count, const float* x, float* out)
{
    if (count <= 0) return;
    const auto n = static_cast<std::size_t>(count);
    // pow returns 1 and x itself for these exponents, so they need no call.
    if (exponent == 0) {
        std::fill(out, out + n, 1.0f);
    } else if (exponent == 1) {
        std::copy(x, x + n, out);
    } else if (exponent >= 2 && exponent <= kFastExponentLimit) {
        const Chain chain(exponent);
        const LaneGuard guard(chain.guard);
        in_blocks(count, kPowersACall, [&](std::int32_t first, std::int32_t end) {
            raise_block(chain, guard, x, first, end, out);
        });
    } else {
        for (std::size_t k = 0; k < n; ++k)
            out[k] = pow_as_float(x[k], exponent);
    }
}

std::vector<float> power_vector(std::int32_t exponent, std::int32_t count, const float* x)
{
    std::vector<float> powers(count > 0 ? static_cast<std::size_t>(count) : 0);
    raise_powers(exponent, count, x, powers.data());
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

// Points a call of the loops over the points takes (blocks.h); even, so that
// the lanes' passes of two points never straddle two calls.
constexpr std::int32_t kSumsACall = 1024;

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

// Points first .. end-1 into `sums`, `column` the room for one point's column.
// Widening a float to double is exact, so each point's column is widened once.
template <std::size_t Terms>
[[gnu::noinline]] void add_block(float* sums, const float* const* basis, const float* f,
                                 std::int32_t first, std::int32_t end, std::size_t terms,
                                 double* column)
{
    for (std::int32_t k = first; k < end; ++k) {
        for (std::size_t p = 0; p < terms; ++p)
            column[p] = basis[p][k];
        add_point<Terms>(sums, column, f[k], terms);
    }
}

// All points into `sums`, a call for each kSumsACall of them (blocks.h).
template <std::size_t Terms>
void add_points(float* sums, const float* const* basis, const float* f, std::int32_t count,
                std::size_t t)
{
    const std::size_t terms = Terms != 0 ? Terms : t;
    std::vector<double> column(terms);
    in_blocks(count, kSumsACall, [&](std::int32_t first, std::int32_t end) {
        add_block<Terms>(sums, basis, f, first, end, terms, column.data());
    });
}

// The loops for the usual few terms, unrolled by the compiler for each count.
template <std::size_t... Terms>
bool add_points_unrolled(float* sums, const float* const* basis, const float* f, std::int32_t count,
                         std::size_t t, std::index_sequence<Terms...>)
{
    return ((t == Terms + 1 ? (add_points<Terms + 1>(sums, basis, f, count, t), true) : false) ||
            ...);
}

// The plain running sums, one float for each: A's upper triangle row by row,
// then B, each summed over the points in ascending order.
std::size_t plain_sums_size(std::size_t terms) { return terms * (terms + 1) / 2 + terms; }

// Adds the points 0 .. count-1 of `basis` and f to the plain running sums.
void add_points_plain(float* sums, const float* const* basis, const float* f, std::int32_t count,
                      std::size_t terms)
{
    if (!add_points_unrolled(sums, basis, f, count, terms, std::make_index_sequence<16>())) {
        add_points<0>(sums, basis, f, count, terms);
    }
}

// A and B from the plain running sums.
void take_plain_sums(const float* sums, std::size_t terms, float* A, float* B)
{
    const float* entry = sums;
    for (std::size_t p = 0; p < terms; ++p) {
        for (std::size_t q = p; q < terms; ++q) {
            A[p * terms + q] = *entry;
            A[q * terms + p] = *entry;
            ++entry;
        }
    }
    std::copy(entry, entry + terms, B);
}

}  // namespace

void accumulate_normal_equations_plain(const float* const* basis, std::int32_t terms,
                                       const float* f, std::int32_t count, float* A, float* B)
{
    if (terms <= 0) return;
    const std::size_t t = static_cast<std::size_t>(terms);
    std::vector<float> sums(plain_sums_size(t), 0.0f);
    add_points_plain(sums.data(), basis, f, count, t);
    take_plain_sums(sums.data(), t, A, B);
}

#if POLYFIT_LANES

namespace {

// Two running sums side by side, and the steps of `Points` points one after the
// other: point i's factors are left[i] and the pair at right + i * step. Each
// lane is add_product's step for each point in turn, rounded to float between
// them, so the floats stored are those of add_product applied point by point.
template <std::size_t Points>
[[gnu::always_inline]] inline void add_products(float* sums, const Pair* left, const double* right,
                                                std::size_t step)
{
    Pair sum = add(load_widened(sums), multiply(left[0], load_pair(right)));
    for (std::size_t i = 1; i < Points; ++i)
        sum = add(rounded_to_float(sum), multiply(left[i], load_pair(right + i * step)));
    store_narrowed(sums, sum);
}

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

// The columns of points k .. k + Points - 1 widened to double, `step` doubles
// apart: the basis, f, and the padding's 0. Widening a float is exact, so each
// point's column is widened once.
template <std::size_t Points>
void widen_columns(double* columns, std::size_t step, const float* const* basis, const float* f,
                   std::int32_t k, std::size_t terms)
{
    for (std::size_t p = 0; p < terms; ++p) {
        const float* row = basis[p] + k;
        for (std::size_t i = 0; i < Points; ++i)
            columns[i * step + p] = row[i];
    }
    for (std::size_t i = 0; i < Points; ++i) {
        columns[i * step + terms] = f[k + static_cast<std::int32_t>(i)];
        columns[i * step + terms + 1] = 0.0;
    }
}

// One row of `Points` points, its pairs J written out: row[2j], row[2j + 1] +=
// column[0] * column[2j], column[0] * column[2j + 1], for the column of each
// point in turn, `step` doubles apart.
template <std::size_t Points, std::size_t... J>
[[gnu::always_inline]] inline void add_row_in_lanes(float* row, const double* column,
                                                    std::size_t step, std::index_sequence<J...>)
{
    Pair factor[Points];
    for (std::size_t i = 0; i < Points; ++i)
        factor[i] = splat(column[i * step]);
    (add_products<Points>(row + 2 * J, factor, column + 2 * J, step), ...);
}

// Every row P of `Points` points, whose columns lie Terms + 2 apart, for `Terms`
// terms known at compile time. A call of its own for each pass: inlined into the
// loop over the points, the compiler keeps copies of the sums in other registers
// from one pass to the next, which costs more instructions than the call.
template <std::size_t Terms, std::size_t Points, std::size_t... P>
[[gnu::noinline]] void add_pass_in_lanes(float* sums, const double* columns,
                                         std::index_sequence<P...>)
{
    (add_row_in_lanes<Points>(sums + lane_row_start(Terms, P), columns + P, Terms + 2,
                              std::make_index_sequence<lane_row_length(Terms, P) / 2>()),
     ...);
}

constexpr std::size_t kPassPoints = 2;  // points a pass over the sums takes

// Points first .. end-1 into `sums` (lane_sums_size(Terms) floats), for `Terms`
// terms known at compile time, every row and pair written out: kPassPoints points
// a pass, and the last few one at a time.
template <std::size_t Terms>
[[gnu::noinline]] void add_block_in_lanes(float* sums, const float* const* basis, const float* f,
                                          std::int32_t first, std::int32_t end)
{
    constexpr std::size_t step = Terms + 2;
    double columns[kPassPoints * step];
    const std::int32_t points = static_cast<std::int32_t>(kPassPoints);
    std::int32_t k = first;
    for (; k + points <= end; k += points) {
        widen_columns<kPassPoints>(columns, step, basis, f, k, Terms);
        add_pass_in_lanes<Terms, kPassPoints>(sums, columns, std::make_index_sequence<Terms>());
    }
    for (; k < end; ++k) {
        widen_columns<1>(columns, step, basis, f, k, Terms);
        add_pass_in_lanes<Terms, 1>(sums, columns, std::make_index_sequence<Terms>());
    }
}

// All points into `sums`, for `Terms` terms known at compile time, a call for
// each kSumsACall of them (blocks.h).
template <std::size_t Terms>
void add_points_in_lanes(float* sums, const float* const* basis, const float* f, std::int32_t count)
{
    in_blocks(count, kSumsACall, [&](std::int32_t first, std::int32_t end) {
        add_block_in_lanes<Terms>(sums, basis, f, first, end);
    });
}

// Every row of `Points` points, whose columns lie terms + 2 apart, for `terms`
// terms known only at run time.
template <std::size_t Points>
void add_pass_in_lanes(float* sums, const double* columns, std::size_t terms)
{
    const std::size_t step = terms + 2;
    float* row = sums;
    for (std::size_t p = 0; p < terms; ++p) {
        Pair factor[Points];
        for (std::size_t i = 0; i < Points; ++i)
            factor[i] = splat(columns[i * step + p]);
        for (std::size_t q = p; q <= terms; q += 2, row += 2)
            add_products<Points>(row, factor, columns + q, step);
    }
}

// Points first .. end-1 into `sums`, for `terms` terms known only at run time,
// `columns` the room for the columns of a pass.
[[gnu::noinline]] void add_block_in_lanes(float* sums, const float* const* basis, const float* f,
                                          std::int32_t first, std::int32_t end, std::size_t terms,
                                          double* columns)
{
    const std::size_t step = terms + 2;
    const std::int32_t points = static_cast<std::int32_t>(kPassPoints);
    std::int32_t k = first;
    for (; k + points <= end; k += points) {
        widen_columns<kPassPoints>(columns, step, basis, f, k, terms);
        add_pass_in_lanes<kPassPoints>(sums, columns, terms);
    }
    for (; k < end; ++k) {
        widen_columns<1>(columns, step, basis, f, k, terms);
        add_pass_in_lanes<1>(sums, columns, terms);
    }
}

// All points into `sums`, for `terms` terms known only at run time, a call for
// each kSumsACall of them (blocks.h).
void add_points_in_lanes(float* sums, const float* const* basis, const float* f, std::int32_t count,
                         std::size_t terms)
{
    std::vector<double> columns(kPassPoints * (terms + 2));
    in_blocks(count, kSumsACall, [&](std::int32_t first, std::int32_t end) {
        add_block_in_lanes(sums, basis, f, first, end, terms, columns.data());
    });
}

template <std::size_t... Terms>
bool add_points_in_lanes_unrolled(float* sums, const float* const* basis, const float* f,
                                  std::int32_t count, std::size_t t, std::index_sequence<Terms...>)
{
    return (
        (t == Terms + 1 ? (add_points_in_lanes<Terms + 1>(sums, basis, f, count), true) : false) ||
        ...);
}

// Adds the points 0 .. count-1 of `basis` and f to the sums in lanes, for
// `terms` terms.
void add_all_points_in_lanes(float* sums, const float* const* basis, const float* f,
                             std::int32_t count, std::size_t terms)
{
    if (!add_points_in_lanes_unrolled(sums, basis, f, count, terms,
                                      std::make_index_sequence<16>())) {
        add_points_in_lanes(sums, basis, f, count, terms);
    }
}

// A and B from the sums in lanes.
void take_lane_sums(const float* sums, std::size_t terms, float* A, float* B)
{
    const float* row = sums;
    for (std::size_t p = 0; p < terms; ++p) {
        for (std::size_t q = p; q < terms; ++q) {
            A[p * terms + q] = row[q - p];
            A[q * terms + p] = row[q - p];
        }
        B[p] = row[terms - p];
        row += lane_row_length(terms, p);
    }
}

}  // namespace

#endif

namespace {

// The running sums of A and B, in lanes where the build has them and there are
// more than two terms (one or two terms have three or five sums, which the
// plain loop does as fast), and one at a time elsewhere.
struct RunningSums {
    explicit RunningSums(std::size_t terms)
        : terms(terms), in_lanes(POLYFIT_LANES && terms > 2), sums(sums_size(terms, in_lanes), 0.0f)
    {
    }

    static std::size_t sums_size(std::size_t terms, [[maybe_unused]] bool in_lanes)
    {
#if POLYFIT_LANES
        if (in_lanes) return lane_sums_size(terms);
#endif
        return plain_sums_size(terms);
    }

    // Adds the points 0 .. count-1 of `basis` and f, after those added before.
    void add(const float* const* basis, const float* f, std::int32_t count)
    {
#if POLYFIT_LANES
        if (in_lanes) {
            add_all_points_in_lanes(sums.data(), basis, f, count, terms);
            return;
        }
#endif
        add_points_plain(sums.data(), basis, f, count, terms);
    }

    void take(float* A, float* B) const
    {
#if POLYFIT_LANES
        if (in_lanes) {
            take_lane_sums(sums.data(), terms, A, B);
            return;
        }
#endif
        take_plain_sums(sums.data(), terms, A, B);
    }

    std::size_t terms;
    bool in_lanes;
    std::vector<float> sums;
};

}  // namespace

void accumulate_normal_equations(const float* const* basis, std::int32_t terms, const float* f,
                                 std::int32_t count, float* A, float* B)
{
    if (terms <= 0) return;
    RunningSums sums(static_cast<std::size_t>(terms));
    sums.add(basis, f, count);
    sums.take(A, B);
}

void accumulate_normal_equations_raised(const float* x, std::int32_t terms, const float* f,
                                        std::int32_t count, float* A, float* B)
{
    if (terms <= 0) return;
    const auto t = static_cast<std::size_t>(terms);
    RunningSums sums(t);
    // Each block's basis vectors: row 0 is all ones, raised once; row 1 is x
    // itself; the others are raised for each block into `powers`.
    const std::int32_t block = std::max(std::min(count, kSumsACall), 1);
    const auto length = static_cast<std::size_t>(block);
    std::vector<float> powers(t * length);
    std::vector<const float*> basis(t);
    raise_powers(0, block, x, powers.data());
    for (std::size_t p = 0; p < t; ++p)
        basis[p] = powers.data() + p * length;
    // Up to kFastExponentLimit, all of a block's powers are raised together.
    const bool together = t - 1 <= static_cast<std::size_t>(kFastExponentLimit);
    std::vector<Chain> chains;
    std::vector<LaneGuard> guards;
    for (std::size_t e = 0; together && e < t; ++e) {
        chains.emplace_back(static_cast<std::int32_t>(std::max<std::size_t>(e, 2)));
        guards.emplace_back(chains.back().guard);
    }
    in_blocks(count, kSumsACall, [&](std::int32_t first, std::int32_t end) {
        if (t > 1) basis[1] = x + first;
        if (together) {
            raise_every_power(x + first, static_cast<std::size_t>(end - first), t, powers.data(),
                              length, chains.data(), guards.data());
        } else {
            for (std::size_t p = 2; p < t; ++p) {
                raise_powers(static_cast<std::int32_t>(p), end - first, x + first,
                             powers.data() + p * length);
            }
        }
        sums.add(basis.data(), f + first, end - first);
    });
    sums.take(A, B);
}
