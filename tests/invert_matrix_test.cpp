#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "report/fit.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// The float nearest to a nine-digit value quoted in the cases.
float nearest(double value) { return static_cast<float>(value); }

struct InversionCase {
    const char* name;
    std::int32_t order;
    std::vector<float> matrix;
    std::vector<float> inverse;
};

TEST(InvertMatrix, ExactInversesIncludingRowRotations)
{
    const float t = nearest(0.333333343);
    // name, order, input row by row, expected inverse row by row
    const InversionCase cases[] = {
        {"empty", 0, {}, {}},
        {"one by one", 1, {4}, {0.25f}},
        {"one third", 1, {3}, {nearest(0.333333343)}},
        {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"diagonal", 3, {2, 0, 0, 0, 4, 0, 0, 0, 8}, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}},
        {"two by two", 2, {2, 3, 4, 5}, {-2.5f, 1.5f, 2, -1}},
        {"one rotation", 2, {0, 1, 1, 0}, {0, 1, 1, 0}},
        {"rotation, scaled", 2, {0, 2, 4, 0}, {0, 0.25f, 0.5f, 0}},
        {"two rotations", 3, {0, 1, 0, 0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 1, 0}},
        // A swap of rows 0 and 1 in place of the rotation would give 0.125 at (0, 1).
        {"rotation, not a swap",
         3,
         {0, 3, 6, 4, 2, 8, 1, 3, 5},
         {nearest(-0.583333373), nearest(0.124999985), nearest(0.50000006), nearest(-0.50000006),
          nearest(-0.25000003), nearest(1.00000012), nearest(0.416666687), nearest(0.125000015),
          nearest(-0.50000006)}},
        // The pivot 1 - 3t is -2^-25 because the product 3t is exact in double.
        {"tiny pivot", 2, {1, t, 3, 1}, {-33554432, 11184811, 100663296, -33554432}},
        {"subnormal pivot", 1, {std::numeric_limits<float>::denorm_min()}, {kInf}},
    };
    for (const InversionCase& c : cases) {
        const std::vector<float> input = c.matrix;
        const auto inverse = invert_matrix(c.order, input.data());
        ASSERT_TRUE(inverse.has_value()) << c.name;
        EXPECT_EQ(*inverse, c.inverse) << c.name;
        EXPECT_EQ(input, c.matrix) << c.name;
    }
}

TEST(InvertMatrix, NoInverseWhenAStageHasNoNonzeroPivot)
{
    // name, order, input row by row
    const InversionCase cases[] = {
        {"zero pivot at the last stage", 2, {1, 1, 1, 1}, {}},
        {"zero column", 2, {0, 1, 0, 1}, {}},
        {"zero", 1, {0.0f}, {}},
        {"negative zero", 1, {-0.0f}, {}},
        {"normal matrix of two abscissas, degree 2", 3, {2, 1, 1, 1, 1, 1, 1, 1, 1}, {}},
        {"zero matrix", 4, std::vector<float>(16, 0.0f), {}},
    };
    for (const InversionCase& c : cases) {
        const std::vector<float> input = c.matrix;
        EXPECT_FALSE(invert_matrix(c.order, input.data()).has_value()) << c.name;
        EXPECT_EQ(input, c.matrix) << c.name;
    }
    EXPECT_FALSE(invert_matrix(-1, nullptr).has_value());
}

TEST(InvertMatrix, NonFiniteValuesSpreadWithoutError)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> with_nan = {nan, 1, 1, 1};
    const auto inverse = invert_matrix(2, with_nan.data());  // a NaN pivot is used
    ASSERT_TRUE(inverse.has_value());
    for (float value : *inverse) {
        EXPECT_TRUE(std::isnan(value));
    }
    // An infinity turns into NaNs in the sweeps (infinity minus infinity, zero
    // times infinity), and they reach the rows above it.
    const std::vector<float> with_inf = {1, 0, kInf, 1};
    const auto spread = invert_matrix(2, with_inf.data());
    ASSERT_TRUE(spread.has_value());
    EXPECT_TRUE(std::isnan((*spread)[0]));
}

// What the observer of invert_matrix_traced saw: each step's kind, pivot,
// rotations and a copy of the working matrix.
struct SeenStep {
    bool backward;
    std::int32_t pivot;
    std::int32_t rotations;
    std::vector<float> cells;
};

void keep_step(const InversionStep& step, void* context)
{
    const std::size_t size = 2 * static_cast<std::size_t>(step.order) * step.order;
    static_cast<std::vector<SeenStep>*>(context)->push_back(
        {step.backward, step.pivot, step.rotations,
         std::vector<float>(step.cells, step.cells + size)});
}

// Whether two results are the same bytes: both without a value, or equal in
// every bit (so NaNs and signed zeros count as they are stored).
bool same_bits(const std::optional<std::vector<float>>& a,
               const std::optional<std::vector<float>>& b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    // An empty vector's data() may be null, which memcmp must not be given.
    return a->size() == b->size() &&
           (a->empty() || std::memcmp(a->data(), b->data(), a->size() * sizeof(float)) == 0);
}

TEST(InvertMatrixTraced, SameBitsAsUntracedOnRandomMatrices)
{
    // Orders 0 to 7; entries of wide-ranging magnitude, with zeros (row
    // rotations, singular stages) and repeated rows (no inverse) now and then.
    std::mt19937 random(20250125);
    std::uniform_int_distribution<int> order_of(0, 7);
    std::uniform_int_distribution<int> exponent_of(-20, 20);
    std::uniform_real_distribution<float> mantissa_of(-1.0f, 1.0f);
    std::uniform_int_distribution<int> one_in(0, 9);
    int with_inverse = 0;
    for (int trial = 0; trial < 10000; ++trial) {
        const int order = order_of(random);
        std::vector<float> matrix(static_cast<std::size_t>(order) * order);
        for (float& entry : matrix) {
            entry =
                one_in(random) == 0 ? 0.0f : std::ldexp(mantissa_of(random), exponent_of(random));
        }
        if (order > 1 && one_in(random) == 0) {
            std::copy(matrix.begin(), matrix.begin() + order, matrix.begin() + order);
        }
        const std::vector<float> input = matrix;
        std::vector<SeenStep> seen;
        const auto plain = invert_matrix(order, matrix.data());
        const auto traced = invert_matrix_traced(order, matrix.data(), keep_step, &seen);
        ASSERT_TRUE(same_bits(plain, traced)) << "trial " << trial << ", order " << order;
        EXPECT_TRUE(same_bits(invert_matrix_traced(order, matrix.data(), nullptr, nullptr), plain));
        EXPECT_EQ(matrix, input);
        if (plain && order > 0) {
            ++with_inverse;
            ASSERT_EQ(seen.size(), static_cast<std::size_t>(2 * order - 1)) << "trial " << trial;
            // The last step's right half is the inverse.
            const std::vector<float>& last = seen.back().cells;
            for (int i = 0; i < order; ++i) {
                for (int j = 0; j < order; ++j) {
                    const float a = last[static_cast<std::size_t>(i * 2 * order + order + j)];
                    const float b = (*plain)[static_cast<std::size_t>(i * order + j)];
                    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "trial " << trial;
                }
            }
        }
    }
    EXPECT_GT(with_inverse, 5000);  // the draw reaches the traced path's whole length
}

TEST(InvertMatrixTraced, StepsOfSmallCases)
{
    // The worked example's A: 3 points (0,1), (1,3), (2,5) at degree 1.
    const std::vector<float> a = {3, 3, 3, 5};
    std::vector<SeenStep> seen;
    ASSERT_TRUE(invert_matrix_traced(2, a.data(), keep_step, &seen).has_value());
    ASSERT_EQ(seen.size(), 3u);
    const float third = nearest(0.333333343);
    // [A | I] after pivot 0, after pivot 1, after the backward step at pivot 1.
    const std::vector<std::vector<float>> expected = {
        {1, 1, third, 0, 0, 2, -1, 1},
        {1, 1, third, 0, 0, 1, -0.5f, 0.5f},
        {1, 0, nearest(0.833333373), -0.5f, 0, 1, -0.5f, 0.5f},
    };
    for (std::size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].cells, expected[k]) << "step " << k;
        EXPECT_EQ(seen[k].backward, k == 2) << "step " << k;
        EXPECT_EQ(seen[k].rotations, 0) << "step " << k;
    }
    EXPECT_EQ(seen[2].pivot, 1);

    // A zero pivot: row 0 is rotated to the bottom first.
    const std::vector<float> swap = {0, 1, 1, 0};
    seen.clear();
    ASSERT_TRUE(invert_matrix_traced(2, swap.data(), keep_step, &seen).has_value());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].rotations, 1);
    EXPECT_EQ(seen[0].cells, (std::vector<float>{1, 0, 0, 1, 0, 1, 1, 0}));

    // No pivot at the second stage: one step, then no value.
    const std::vector<float> singular = {1, 1, 1, 1};
    seen.clear();
    EXPECT_FALSE(invert_matrix_traced(2, singular.data(), keep_step, &seen).has_value());
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
