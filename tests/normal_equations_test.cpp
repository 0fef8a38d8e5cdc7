#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "report/fit.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The float nearest to the nine-digit values quoted below.
float nearest(double value) { return static_cast<float>(value); }

TEST(DotProduct, AddsExactProductsAndRoundsEachSumInAscendingOrder)
{
    // Rounding the product first, or summing downwards, gives 1 + 2^-11.
    const float a[] = {std::ldexp(1.0f, -12), 1.0f + std::ldexp(1.0f, -12)};
    EXPECT_EQ(dot_product(a, a, 2), 1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -23));

    // Each 1 + 2^-24 is a tie that rounds to 1; a sum kept in double would not.
    const float small[] = {1.0f, std::ldexp(1.0f, -24), std::ldexp(1.0f, -24)};
    const float ones[] = {1.0f, 1.0f, 1.0f};
    EXPECT_EQ(dot_product(small, ones, 3), 1.0f);
}

TEST(DotProduct, NoTermsGivePositiveZero)
{
    const float a[] = {-0.0f};
    for (std::int32_t count : {0, -1}) {
        const float sum = dot_product(a, a, count);
        EXPECT_EQ(sum, 0.0f);
        EXPECT_FALSE(std::signbit(sum));
    }
}

TEST(PowerVector, SignedPowersAndTheirLimits)
{
    const float x[] = {-2.0f, -0.5f, 0.0f, 3.0f, 1e20f, 1e-30f};
    // exponent, expected vector
    const struct {
        std::int32_t exponent;
        std::vector<float> powers;
    } cases[] = {
        {0, {1, 1, 1, 1, 1, 1}},
        {1, {-2, -0.5f, 0, 3, 1e20f, 1e-30f}},
        {2, {4, 0.25f, 0, 9, kInf, 0}},
        {3, {-8, -0.125f, 0, 27, kInf, 0}},
        {5, {-32, -0.03125f, 0, 243, kInf, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(power_vector(c.exponent, 6, x), c.powers) << "exponent " << c.exponent;
    }
    EXPECT_TRUE(power_vector(0, 0, x).empty());
    EXPECT_TRUE(power_vector(3, -4, x).empty());
}

TEST(PowerVector, TinyPowersBecomeSubnormal)
{
    const float x[] = {1e-20f};
    const float square = power_vector(2, 1, x)[0];
    EXPECT_EQ(std::fpclassify(square), FP_SUBNORMAL);
    EXPECT_EQ(square, static_cast<float>(double(x[0]) * double(x[0])));
}

// The bits of a float, so that NaNs and zeros of either sign compare exactly.
std::uint32_t bits_of(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The float the C library's pow gives for x^exponent.
float pow_float(float x, std::int32_t exponent)
{
    return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(exponent)));
}

TEST(PowerVector, TheFloatOfPowWhereRoundingIsClose)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // base, exponent
    const struct {
        float x;
        std::int32_t exponent;
    } cases[] = {
        // The double product chain lands across a rounding boundary from the exact power.
        {0x1.8e15fp+0f, 34},
        {0x1.9c577ap+0f, 60},
        {-0x1.ecc722p+0f, 79},
        // Exact powers halfway between two floats: 257^3, 29^5, 17^6 and 11^7 round to even.
        {257, 3},
        {-257, 3},
        {29, 5},
        {17, 6},
        {0x1.6p-7f, 7},
        // Halfway between two subnormals: 27^5 * 2^-150.
        {27 * 0x1p-30f, 5},
        // About the largest float and infinity; about the smallest normal and subnormal.
        {0x1.fffffep+31f, 4},
        {0x1p+32f, 4},
        {-0x1.428a3p+42f, 3},
        {0x1p-63f, 2},
        {0x1.fffffep-64f, 2},
        {0x1.6a09e6p-75f, 2},
        {0x1p-75f, 2},
        {0x1.fffffep-76f, 2},
        // Zeros, infinities, NaN.
        {-0.0f, 3},
        {-0.0f, 4},
        {-kInf, 5},
        {nan, 3},
        // High exponents, and those left to pow: beyond the fast range, and negative.
        {1.0000001f, 4096},
        {1.0000001f, 100000},
        {-2.0f, -3},
        {3.0f, -2},
    };
    // Alone, and at every place among ones: powers are raised eight side by side,
    // then the few left over one at a time.
    for (const auto& c : cases) {
        const std::uint32_t expected = bits_of(pow_float(c.x, c.exponent));
        EXPECT_EQ(bits_of(power_vector(c.exponent, 1, &c.x)[0]), expected)
            << c.x << " to the power " << c.exponent;
        for (std::size_t position = 0; position < 13; ++position) {
            std::vector<float> x(13, 1.0f);
            x[position] = c.x;
            const std::vector<float> powers = power_vector(c.exponent, 13, x.data());
            for (std::size_t k = 0; k < x.size(); ++k) {
                EXPECT_EQ(bits_of(powers[k]), k == position ? expected : bits_of(1.0f))
                    << c.x << " to the power " << c.exponent << " at " << position << ", entry "
                    << k;
            }
        }
    }
}

TEST(PowerVector, OneBaseNearARoundingBoundaryAmongOthers)
{
    // 1.55502224 to the power 34 lies so near a midpoint between two floats that
    // the product chain rounds to the float above pow's; the other bases, 1 + k/64,
    // are far from one at that exponent (though exact ties at some lower ones).
    // Only the one entry takes pow's float; each other keeps its own power,
    // wherever the one lies in the vector.
    const float near = 1.55502224f;
    ASSERT_EQ(near, 0x1.8e15fp+0f);
    ASSERT_EQ(pow_float(near, 34), 0x1.935312p+21f);
    for (std::size_t position : {std::size_t{0}, std::size_t{17}, std::size_t{34}}) {
        std::vector<float> x;
        for (int k = 1; k <= 34; ++k)
            x.push_back(1.0f + static_cast<float>(k) / 64.0f);
        x.insert(x.begin() + static_cast<std::ptrdiff_t>(position), near);
        for (std::int32_t exponent = 2; exponent <= 34; ++exponent) {
            const std::vector<float> powers = power_vector(exponent, 35, x.data());
            for (std::size_t k = 0; k < x.size(); ++k) {
                ASSERT_EQ(bits_of(powers[k]), bits_of(pow_float(x[k], exponent)))
                    << x[k] << " to the power " << exponent << " at " << k;
            }
        }
    }
}

TEST(PowerVector, PowersBelowTheNormalFloatsAtHighExponents)
{
    // 0x1.ae160ep-1 to the power 513 is a subnormal float: pow's, not the product
    // chain's rounded (0x1.f5e12p-130), whose rounding grid is the normal one.
    const float x[] = {0x1.ae160ep-1f, 0.5f, -0x1.ae160ep-1f};
    const std::vector<float> powers = power_vector(513, 3, x);
    EXPECT_EQ(powers[0], 0x1.f5e14p-130f);
    EXPECT_EQ(bits_of(powers[0]), bits_of(pow_float(x[0], 513)));
    EXPECT_EQ(bits_of(powers[1]), bits_of(0.0f));
    EXPECT_EQ(bits_of(powers[2]), bits_of(-0x1.f5e14p-130f));
    // The same at every place among ones: eight side by side, then the few after.
    for (std::size_t position = 0; position < 11; ++position) {
        std::vector<float> ones(11, 1.0f);
        ones[position] = x[0];
        EXPECT_EQ(power_vector(513, 11, ones.data())[position], 0x1.f5e14p-130f)
            << "at " << position;
    }
}

TEST(PowerVector, EveryEntryOfALongVectorIsThePowOfItsOwnBase)
{
    // More than one block of points and more than two calls' worth, not a whole
    // number of either, bases of every size.
    std::mt19937 random(16);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> scale(-40, 40);
    std::vector<float> x(9000);
    for (float& value : x)
        value = std::ldexp(unit(random), scale(random));
    for (std::int32_t exponent = 2; exponent <= 12; ++exponent) {
        const std::vector<float> powers =
            power_vector(exponent, static_cast<std::int32_t>(x.size()), x.data());
        ASSERT_EQ(powers.size(), x.size());
        for (std::size_t k = 0; k < x.size(); ++k) {
            ASSERT_EQ(bits_of(powers[k]), bits_of(pow_float(x[k], exponent)))
                << x[k] << " to the power " << exponent << " at " << k;
        }
    }
}

// A and B of a fit to the points, through accumulate_normal_equations.
struct NormalEquations {
    std::vector<float> A;
    std::vector<float> B;
};

NormalEquations normal_equations(const std::vector<float>& x, const std::vector<float>& f,
                                 std::int32_t degree)
{
    const std::int32_t n = static_cast<std::int32_t>(x.size());
    const std::size_t terms = static_cast<std::size_t>(degree) + 1;
    std::vector<std::vector<float>> basis;
    std::vector<const float*> rows;
    for (std::int32_t i = 0; i <= degree; ++i) {
        basis.push_back(power_vector(i, n, x.data()));
    }
    for (const auto& row : basis) {
        rows.push_back(row.data());
    }
    NormalEquations result{std::vector<float>(terms * terms), std::vector<float>(terms)};
    accumulate_normal_equations(rows.data(), degree + 1, f.data(), n, result.A.data(),
                                result.B.data());
    return result;
}

TEST(NormalEquations, EntriesOfTheSameDegreeCanDiffer)
{
    const float x0 = 1.0f + std::ldexp(1.0f, -12);
    const std::vector<float> x = {x0};
    EXPECT_EQ(power_vector(2, 1, x.data())[0], 1.0f + std::ldexp(1.0f, -11));  // a tie, to even
    EXPECT_EQ(power_vector(3, 1, x.data())[0],
              1.0f + 3 * std::ldexp(1.0f, -12) + std::ldexp(1.0f, -22));

    const NormalEquations eq = normal_equations(x, {0.0f}, 3);
    const float a12 = 1.0f + 3 * std::ldexp(1.0f, -12) + std::ldexp(1.0f, -23);
    EXPECT_EQ(eq.A[1 * 4 + 2], a12);
    EXPECT_EQ(eq.A[2 * 4 + 1], a12);
    EXPECT_EQ(eq.A[0 * 4 + 3], nearest(1.00073266));
    EXPECT_EQ(eq.A[3 * 4 + 0], nearest(1.00073266));
}

TEST(NormalEquations, OverflowTravelsIntoAAndB)
{
    const NormalEquations eq = normal_equations({1e20f}, {0.0f}, 2);
    const float big = 1e20f;
    const std::vector<float> expected_A = {1, big, kInf, big, kInf, kInf, kInf, kInf, kInf};
    EXPECT_EQ(eq.A, expected_A);
    EXPECT_EQ(eq.B[0], 0.0f);
    EXPECT_EQ(eq.B[1], 0.0f);
    EXPECT_TRUE(std::isnan(eq.B[2]));  // 0 times infinity
}

TEST(NormalEquations, DegreeZeroAndTheMean)
{
    // f values, B[0], the inverse of A, C[0]
    const struct {
        std::vector<float> f;
        float B0;
        float inverse;
        float C0;
    } cases[] = {
        {{1, 2, 2, 2, 2, 2, 2}, 13.0f, nearest(0.142857149), nearest(1.85714293)},
        {{1, 3, 5}, 9.0f, nearest(0.333333343), 3.0f},
        {{-7.25f}, -7.25f, 1.0f, -7.25f},
    };
    for (const auto& c : cases) {
        const std::vector<float> x(c.f.size(), 4.0f);
        const NormalEquations eq = normal_equations(x, c.f, 0);
        EXPECT_EQ(eq.A[0], static_cast<float>(c.f.size()));
        EXPECT_EQ(eq.B[0], c.B0);
        const auto inverse = invert_matrix(1, eq.A.data());
        ASSERT_TRUE(inverse.has_value());
        EXPECT_EQ((*inverse)[0], c.inverse);
        EXPECT_EQ(dot_product(inverse->data(), eq.B.data(), 1), c.C0);
    }
    EXPECT_NE(nearest(1.85714293), nearest(13.0 / 7.0));
}

TEST(NormalEquations, MoreTermsThanAbscissasGiveASingularMatrix)
{
    const NormalEquations eq = normal_equations({0.0f, 1.0f}, {1.0f, 2.0f}, 2);
    const std::vector<float> expected_A = {2, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(eq.A, expected_A);
    EXPECT_FALSE(invert_matrix(3, eq.A.data()).has_value());
}

TEST(NormalEquations, OnePassGivesEveryValueOfSeparateDotProducts)
{
    std::mt19937 random(20261211);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    for (std::int32_t degree : {0, 1, 4, 9, 15, 16, 20}) {
        std::vector<float> x(257), f(257);
        for (std::size_t k = 0; k < x.size(); ++k) {
            x[k] = value(random);
            f[k] = value(random) * 1000.0f;
        }
        const NormalEquations eq = normal_equations(x, f, degree);
        const std::int32_t n = static_cast<std::int32_t>(x.size());
        for (std::int32_t p = 0; p <= degree; ++p) {
            const std::vector<float> phi_p = power_vector(p, n, x.data());
            EXPECT_EQ(eq.B[p], dot_product(f.data(), phi_p.data(), n));
            for (std::int32_t q = 0; q <= degree; ++q) {
                const std::vector<float> phi_q = power_vector(q, n, x.data());
                EXPECT_EQ(eq.A[p * (degree + 1) + q], dot_product(phi_p.data(), phi_q.data(), n))
                    << "degree " << degree << " entry " << p << "," << q;
            }
        }
    }
}

// Values that stress the rounding of running sums: products that overflow the
// floats (and then infinities of both signs meeting in one sum), products and sums
// below the normal floats, signs that cancel, ties of float rounding.
float stressing_value(std::mt19937& random, int kind)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float u = unit(random);
    switch (kind) {
        case 0:
            return 3.0f * u;  // plain
        case 1:
            return FLT_MAX * (u < 0 ? u - 0.5f : u + 0.5f) / 1.5f;  // near overflow
        case 2:
            return std::sqrt(FLT_MAX) * 2.0f * u;  // products overflow
        case 3:
            return std::numeric_limits<float>::denorm_min() * std::round(u * 64.0f);
        case 4:
            return 1e-22f * u;  // products subnormal
        case 5:
            return std::ldexp(1.0f, -12) * (u < 0 ? -1.0f : 1.0f);  // ties of 1 + 2^-24
        case 6:
            return u < 0 ? -1.0f : 1.0f;  // sums that cancel
        case 7:
            return u < 0 ? -0.0f : 0.0f;
        default:
            return std::ldexp(u, static_cast<int>(random() % 200) - 100);
    }
}

// Each point picks one kind for all its values, or each value its own.
std::vector<std::vector<float>> stressing_rows(std::mt19937& random, std::size_t rows,
                                               std::size_t count)
{
    std::vector<std::vector<float>> values(rows, std::vector<float>(count));
    for (std::size_t k = 0; k < count; ++k) {
        const int point_kind = static_cast<int>(random() % 10);  // 9: mixed
        for (auto& row : values)
            row[k] = stressing_value(random,
                                     point_kind < 9 ? point_kind : static_cast<int>(random() % 9));
    }
    return values;
}

TEST(NormalEquations, LanesAndThePlainStepGiveTheSameFloats)
{
    // Every row length of the lanes, odd and even, with and without its own
    // written-out code (up to 16 terms), and beyond; no point, one, and many,
    // odd counts among them: the points go through two at a time, the last of
    // an odd count alone, and 1024 a call, the last call taking the rest.
    std::mt19937 random(2026);
    for (std::int32_t terms = 1; terms <= 34; terms += terms < 20 ? 1 : 13) {
        for (std::int32_t count : {0, 1, 2, 3, 50, 301, 2048, 2049}) {
            const std::size_t t = static_cast<std::size_t>(terms);
            const auto rows = stressing_rows(random, t + 1, static_cast<std::size_t>(count));
            std::vector<const float*> basis;
            for (std::size_t p = 0; p < t; ++p)
                basis.push_back(rows[p].data());
            const float* f = rows[t].data();
            std::vector<float> A(t * t, -1.0f), B(t, -1.0f);
            std::vector<float> plain_A(t * t, -2.0f), plain_B(t, -2.0f);
            accumulate_normal_equations(basis.data(), terms, f, count, A.data(), B.data());
            accumulate_normal_equations_plain(basis.data(), terms, f, count, plain_A.data(),
                                              plain_B.data());
            for (std::size_t p = 0; p < t; ++p) {
                const float expected_B = dot_product(f, basis[p], count);
                ASSERT_EQ(bits_of(B[p]), bits_of(expected_B))
                    << "B[" << p << "], " << terms << " terms, " << count << " points";
                ASSERT_EQ(bits_of(plain_B[p]), bits_of(expected_B));
                for (std::size_t q = 0; q < t; ++q) {
                    const float expected = dot_product(basis[p], basis[q], count);
                    ASSERT_EQ(bits_of(A[p * t + q]), bits_of(expected))
                        << "A[" << p << "][" << q << "], " << terms << " terms, " << count
                        << " points";
                    ASSERT_EQ(bits_of(plain_A[p * t + q]), bits_of(expected));
                }
            }
        }
    }
}

TEST(NormalEquations, PowersRaisedABlockAtATimeGiveTheFloatsOfStoredOnes)
{
    // Around the 1024 points of a block, with and without a short last block;
    // row 0 (ones) and row 1 (x itself) are not raised, the others are, some
    // of them beyond the written-out code for up to 16 terms. The abscissas
    // include bases whose powers pow decides, and powers that overflow.
    std::mt19937 random(20261213);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (std::int32_t terms : {1, 2, 3, 6, 17, 21}) {
        for (std::int32_t count : {0, 1, 1023, 1024, 1025, 3001}) {
            const std::size_t t = static_cast<std::size_t>(terms);
            const auto n = static_cast<std::size_t>(count);
            std::vector<float> x(n);
            for (std::size_t k = 0; k < n; ++k) {
                x[k] = k % 7 == 3   ? 1.55502224f
                       : k % 7 == 5 ? std::ldexp(unit(random), 40)
                                    : 2.0f * unit(random);
            }
            const std::vector<float> f = stressing_rows(random, 1, n)[0];
            std::vector<std::vector<float>> stored;
            std::vector<const float*> basis;
            for (std::int32_t p = 0; p < terms; ++p)
                stored.push_back(power_vector(p, count, x.data()));
            for (const auto& row : stored)
                basis.push_back(row.data());
            std::vector<float> A(t * t, -1.0f), B(t, -1.0f);
            std::vector<float> raised_A(t * t, -2.0f), raised_B(t, -2.0f);
            accumulate_normal_equations(basis.data(), terms, f.data(), count, A.data(), B.data());
            accumulate_normal_equations_raised(x.data(), terms, f.data(), count, raised_A.data(),
                                               raised_B.data());
            for (std::size_t p = 0; p < t; ++p) {
                ASSERT_EQ(bits_of(raised_B[p]), bits_of(B[p]))
                    << "B[" << p << "], " << terms << " terms, " << count << " points";
                for (std::size_t q = 0; q < t; ++q) {
                    ASSERT_EQ(bits_of(raised_A[p * t + q]), bits_of(A[p * t + q]))
                        << "A[" << p << "][" << q << "], " << terms << " terms, " << count
                        << " points";
                }
            }
        }
    }
}

TEST(NormalEquations, EveryPowerOfABlockIsPowsFloat)
{
    // A block's powers are raised for all exponents at once, each the last one
    // times its base. With f one at point j and zero elsewhere, B[p] is exactly
    // x[j]^p (while every power stays finite), so each power can be held to
    // pow's float: eight bases go through the lanes together, the rest one at
    // a time. Among them bases whose powers lie near a rounding boundary (the
    // 130th of 0x1.81754p-1 and the 136th of 0x1.b9f1ecp-1 rounded from the
    // products are a unit off pow's), one whose 513th power is subnormal,
    // bases just around 1 and tiny ones.
    struct Case {
        std::vector<float> x;
        std::int32_t terms;
    };
    const Case cases[] = {
        {{1.55502224f, -0.9999f, 1.0000001f, 3.0f, -2.5f, 1e-20f, 0.0f, 0.5f, -1.0000001f,
          1.55502224f, 2.75f},
         35},
        {{0x1.ae160ep-1f, -0.9999f, 0x1.81754p-1f, 0.5f, -1.0000001f, 0.999f, 1e-3f, 0.75f,
          0x1.ae160ep-1f, 0x1.b9f1ecp-1f, -0.3f},
         514},
    };
    EXPECT_EQ(bits_of(power_vector(513, 1, &cases[1].x[0])[0]), bits_of(0x1.f5e14p-130f));
    for (const Case& c : cases) {
        const auto n = static_cast<std::int32_t>(c.x.size());
        std::vector<std::vector<float>> expected(c.terms);
        for (std::int32_t p = 0; p < c.terms; ++p) {
            expected[p] = power_vector(p, n, c.x.data());
            for (float power : expected[p])
                ASSERT_TRUE(std::isfinite(power)) << "case with " << c.terms << " terms";
        }
        const auto t = static_cast<std::size_t>(c.terms);
        std::vector<float> A(t * t), B(t);
        for (std::int32_t j = 0; j < n; ++j) {
            std::vector<float> f(c.x.size(), 0.0f);
            f[j] = 1.0f;
            accumulate_normal_equations_raised(c.x.data(), c.terms, f.data(), n, A.data(),
                                               B.data());
            for (std::int32_t p = 0; p < c.terms; ++p) {
                // A zero power's sign is lost in the sum with the other points' zeros.
                const float power = expected[p][j];
                ASSERT_EQ(bits_of(B[p]), bits_of(power == 0.0f ? 0.0f : power))
                    << c.x[j] << " to the power " << p;
            }
        }
    }
}

TEST(CountDistinct, CountsValuesUpToTheLimit)
{
    const std::vector<float> repeated = {1, 1, 2, -0.0f, 0.0f, 2, 1};
    EXPECT_EQ(count_distinct(repeated.data(), 7, 10), 3u);
    EXPECT_EQ(count_distinct(repeated.data(), 7, 2), 2u);
    EXPECT_EQ(count_distinct(repeated.data(), 0, 5), 0u);

    std::vector<float> many(1000);
    for (std::size_t k = 0; k < many.size(); ++k) {
        many[k] = static_cast<float>(k % 40);
    }
    EXPECT_EQ(count_distinct(many.data(), 1000, 100), 40u);  // past the short list
    EXPECT_EQ(count_distinct(many.data(), 1000, 30), 30u);
    EXPECT_EQ(count_distinct(many.data(), 1000, 12), 12u);
}

}  // namespace
