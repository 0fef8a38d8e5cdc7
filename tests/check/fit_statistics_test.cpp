/*
 * Tests the statistics built on the double-precision fit. The Student t helpers are checked
 * against closed forms and tables; standard errors, residual sd and R² against certified values on
 * disk and against an independent long-double textbook fit; the degree table's PRESS against
 * explicit leave-one-out refits; and predictions, bands and the text and JSON output against each
 * other. Points files are read once as text and converted per test: to floats where the console
 * program's path is meant, to doubles where the decimal data are meant. Random cases come from
 * fixed-seed mt19937 generators.
 */
#include "analysis/fit_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "check_support.h"

namespace {

// SOURCE_DIR comes from the build; every data path below is joined onto it.
const std::string kSourceDir = SOURCE_DIR;
constexpr double kPi = 3.14159265358979323846;

PointsText points_file(const std::string& name)
{
    // A failed read records a non-fatal failure and returns an empty PointsText (n = 0, no
    // values), so the test goes on and fails on its own later checks.
    const auto text = read_points_text(kSourceDir + "/" + name);
    if (!text) ADD_FAILURE() << "cannot read " << name;
    return text.value_or(PointsText{});
}

// The certified values of `dataset` under `key`.
std::vector<double> certified(const std::string& dataset, const std::string& key)
{
    return certified_values(kSourceDir + "/tests/data/nist-strd/certified.json", dataset, key);
}

// Uniform on (0, 1) and standard normal from the generator's raw words, so that
// every C++ library draws the same sets.
double uniform(std::mt19937& generator) { return (generator() + 0.5) / 4294967296.0; }

double normal(std::mt19937& generator)
{
    // uniform never returns 0, because the raw word is offset by 0.5 before division by 2^32 (a
    // raw 0 gives u = 2^-33), so log(u) stays finite. Each call uses two raw words and keeps only
    // the cosine half of the Box–Muller pair.
    const double u = uniform(generator);
    const double v = uniform(generator);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * kPi * v);
}

// (X^T X)^-1 for X the powers of x up to m, and the least-squares coefficients,
// by Gauss-Jordan elimination with partial pivoting on the normal equations in
// long double: the textbook route, apart from everything the fit does.
struct Textbook {
    std::vector<long double> inverse;  // (m + 1)^2, row-major
    // Coefficients lowest power first, c[0] to c[m], in the order the Horner loop below reads
    // them.
    std::vector<long double> c;
    // sqrt(sum of squared residuals / (n − m − 1)), which needs more than m + 1 points.
    long double residual_sd = 0;
};

// Builds the augmented rows [X^T X | I | X^T f], each 2(m + 1) + 1 wide. For m = 1 the width is 5:
// columns 0–1 hold the sums, 2–3 the identity and 4 the right side. Once elimination turns the
// left block into I, the middle block is the inverse and the last column the coefficients.
Textbook textbook_fit(const std::vector<double>& x, const std::vector<double>& f, int m)
{
    const std::size_t terms = static_cast<std::size_t>(m) + 1;
    const std::size_t width = 2 * terms + 1;
    std::vector<long double> a(terms * width, 0);
    for (std::size_t k = 0; k < x.size(); ++k) {
        std::vector<long double> powers(terms);
        long double power = 1;
        for (std::size_t p = 0; p < terms; ++p, power *= x[k])
            powers[p] = power;
        // Each point adds x^(p+q) to entry (p, q) and x^p f to the right side of row p.
        for (std::size_t p = 0; p < terms; ++p) {
            for (std::size_t q = 0; q < terms; ++q)
                a[p * width + q] += powers[p] * powers[q];
            a[p * width + 2 * terms] += powers[p] * f[k];
        }
    }
    for (std::size_t p = 0; p < terms; ++p)
        a[p * width + terms + p] = 1;
    for (std::size_t col = 0; col < terms; ++col) {
        // Partial pivoting picks, from the diagonal down, the row with the largest magnitude in
        // this column; swapping whole rows keeps the three blocks aligned.
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < terms; ++r) {
            if (std::fabs(a[r * width + col]) > std::fabs(a[pivot * width + col])) pivot = r;
        }
        for (std::size_t q = 0; q < width; ++q)
            std::swap(a[col * width + q], a[pivot * width + q]);
        // The pivot row is scaled to a leading 1 and then clears this column from every other row,
        // above as well as below, so no back-substitution pass is needed.
        const long double head = a[col * width + col];
        for (std::size_t q = 0; q < width; ++q)
            a[col * width + q] /= head;
        for (std::size_t r = 0; r < terms; ++r) {
            if (r == col) continue;
            const long double factor = a[r * width + col];
            for (std::size_t q = 0; q < width; ++q)
                a[r * width + q] -= factor * a[col * width + q];
        }
    }
    Textbook result;
    for (std::size_t p = 0; p < terms; ++p) {
        for (std::size_t q = 0; q < terms; ++q)
            result.inverse.push_back(a[p * width + terms + q]);
        result.c.push_back(a[p * width + 2 * terms]);
    }
    long double squares = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        long double value = 0;
        // p is unsigned, so the test p-- > 0 runs the body for p = terms − 1 down to 0 and stops
        // without wrapping.
        for (std::size_t p = terms; p-- > 0;)
            value = value * x[k] + result.c[p];
        squares += (f[k] - value) * (f[k] - value);
    }
    // The divisor is n − (m + 1); for the case of 5 points at degree 1 that is 3.
    result.residual_sd = std::sqrt(squares / static_cast<long double>(x.size() - terms));
    return result;
}

// With b = 1 or a = 1 the incomplete beta has the closed forms below, so no tables are needed; a =
// b = 1 is the uniform case, where I_x = x.
TEST(StudentT, IncompleteBetaAgainstClosedForms)
{
    // I_x(a, 1) = x^a and I_x(1, b) = 1 - (1 - x)^b; a, b, x
    const struct {
        double a, b, x, expected;
    } cases[] = {
        {2.5, 1, 0.3, std::pow(0.3, 2.5)},     {0.5, 1, 0.9, std::sqrt(0.9)},
        {1, 3.5, 0.2, 1 - std::pow(0.8, 3.5)}, {1, 0.5, 0.99, 1 - std::sqrt(0.01)},
        {7, 1, 0.999, std::pow(0.999, 7)},     {1, 1, 0.123, 0.123},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(regularized_incomplete_beta(c.a, c.b, c.x), c.expected, 1e-14)
            << c.a << ", " << c.b << ", " << c.x;
    }
    // A zero shape parameter, or an x outside [0, 1], must give NaN rather than a clamped value.
    EXPECT_TRUE(std::isnan(regularized_incomplete_beta(0, 1, 0.5)));
    EXPECT_TRUE(std::isnan(regularized_incomplete_beta(1, 1, 1.5)));
}

TEST(StudentT, QuantilesAgainstClosedFormsAndTables)
{
    // One degree of freedom is Cauchy's, t = tan(pi (p - 1/2)); two give
    // t = (2p - 1) / sqrt(2 p (1 - p)); very many the normal quantile. And
    // published 97.5% points. p, freedom, t, tolerance
    const auto cauchy = [](double p) { return std::tan(kPi * (p - 0.5)); };
    const auto two = [](double p) { return (2 * p - 1) / std::sqrt(2 * p * (1 - p)); };
    const struct {
        double p, freedom, t, tolerance;
    } cases[] = {
        {0.975, 1, cauchy(0.975), 1e-12},
        {0.6, 1, cauchy(0.6), 1e-14},
        {0.999, 1, cauchy(0.999), 1e-10},
        {0.025, 1, cauchy(0.025), 1e-12},
        {0.975, 2, two(0.975), 1e-13},
        {0.75, 2, two(0.75), 1e-14},
        {0.1, 2, two(0.1), 1e-14},
        {0.975, 1e9, 1.959963984540054, 1e-8},
        {0.995, 1e9, 2.5758293035489, 1e-8},
        {0.975, 5, 2.570582, 1e-6},
        {0.975, 10, 2.228139, 1e-6},
        {0.975, 30, 2.042272, 1e-6},
        {0.975, 37, 2.026192, 1e-6},
        {0.975, 120, 1.979930, 1e-6},
        {0.5, 3, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        // Multiplying by max(1, t) makes the tolerance relative for large positive t. For p =
        // 0.999 with one degree of freedom, t is about 318, so 1e-10 becomes about 3e-8; for
        // negative t it stays absolute.
        EXPECT_NEAR(student_t_quantile(c.p, c.freedom), c.t, c.tolerance * std::max(1.0, c.t))
            << "p " << c.p << ", freedom " << c.freedom;
    }
    // The quantile inverts the distribution function, half degrees of freedom too.
    for (double freedom : {0.5, 1.5, 3.0, 7.0, 25.0, 1000.0}) {
        for (double p : {0.001, 0.05, 0.3, 0.7, 0.95, 0.975, 0.999}) {
            const double t = student_t_quantile(p, freedom);
            // Round trip: the distribution function at the quantile gives p back, and the quantile
            // is odd about p = 1/2, so 1 − p gives −t.
            EXPECT_NEAR(student_t_cdf(t, freedom), p, 1e-13) << p << ", " << freedom;
            EXPECT_NEAR(student_t_quantile(1 - p, freedom), -t, 1e-12 * std::fabs(t));
        }
    }
    // p must lie strictly inside (0, 1); its ends, values outside and NaN all give NaN.
    for (double p : {0.0, 1.0, -0.5, std::nan("")})
        EXPECT_TRUE(std::isnan(student_t_quantile(p, 3))) << p;
    // Zero degrees of freedom also give NaN.
    EXPECT_TRUE(std::isnan(student_t_quantile(0.9, 0)));
}

TEST(FitStatistics, CertifiedStandardErrorsResidualSdAndRSquared)
{
    // dataset, significant digits required of every figure: 6 (Filip 5) would do
    // for any use; this fit gives 13 or more on each, so a loss shows early.
    const struct {
        const char* name;
        double digits;
    } cases[] = {
        {"Pontius", 9}, {"Wampler3", 9}, {"Wampler4", 9}, {"Wampler5", 9}, {"Filip", 8},
    };
    for (const auto& c : cases) {
        const PointsText text = points_file(std::string("tests/data/nist-strd/") + c.name + ".txt");
        const std::vector<double> x = as_doubles(text.x);
        const std::vector<double> f = as_doubles(text.f);
        const DoubleFit fit = fit_in_double(text.n, x.data(), f.data(), text.m);
        // An ASSERT inside the loop ends the whole test at the first dataset whose fit fails,
        // since the figures below would be meaningless.
        ASSERT_EQ(fit.failure, FitFailure::none) << c.name;
        const FitStatistics statistics = fit_statistics(text.n, x.data(), f.data(), fit);
        ASSERT_EQ(statistics.lack, IntervalLack::none) << c.name;
        // These datasets have nonzero certified residuals, so the fit must not be marked exact.
        EXPECT_FALSE(statistics.exact) << c.name;
        // Digits become a tolerance on a ratio: 9 digits means |computed / certified − 1| ≤ 1e-9,
        // which relies on each certified figure being nonzero.
        const double tolerance = std::pow(10.0, -c.digits);
        const std::vector<double> errors = certified(c.name, "standard_deviations");
        // One certified standard deviation per coefficient, m + 1 in all; the count is asserted
        // before indexing.
        ASSERT_EQ(errors.size(), statistics.coefficients.size()) << c.name;
        for (std::size_t j = 0; j < errors.size(); ++j) {
            EXPECT_NEAR(statistics.coefficients[j].standard_error / errors[j], 1.0, tolerance)
                << c.name << ", coefficient " << j;
        }
        // at(0) throws if the key is absent, so a missing figure errors out instead of reading
        // past an empty vector.
        const double sd = certified(c.name, "residual_standard_deviation").at(0);
        EXPECT_NEAR(statistics.residual_sd / sd, 1.0, tolerance) << c.name;
        const double r_squared = certified(c.name, "r_squared").at(0);
        EXPECT_NEAR(statistics.r_squared / r_squared, 1.0, tolerance) << c.name;
    }
}

TEST(FitStatistics, ExactDataGiveZeroWidthBandsAndSaySo)
{
    // Wampler1 and Wampler2 lie exactly on their quintics (certified s = 0, R^2 = 1),
    // read as decimals and as the stored floats; and a line through three floats.
    for (const char* name : {"Wampler1", "Wampler2"}) {
        const PointsText text = points_file(std::string("tests/data/nist-strd/") + name + ".txt");
        const std::vector<double> x = as_doubles(text.x);
        const std::vector<double> f = as_doubles(text.f);
        const DoubleFit fit = fit_in_double(text.n, x.data(), f.data(), text.m);
        const FitStatistics statistics = fit_statistics(text.n, x.data(), f.data(), fit);
        EXPECT_TRUE(statistics.exact) << name;
        EXPECT_EQ(statistics.lack, IntervalLack::none) << name;
        // Exact equality, not near: exact data must give exactly zero spread, R² exactly 1 and
        // zero-width intervals.
        EXPECT_EQ(statistics.residual_sd, 0.0) << name;
        EXPECT_EQ(statistics.r_squared, 1.0) << name;
        for (const CoefficientStatistics& entry : statistics.coefficients) {
            EXPECT_EQ(entry.standard_error, 0.0) << name;
            EXPECT_EQ(entry.low, entry.estimate) << name;
            EXPECT_EQ(entry.high, entry.estimate) << name;
            EXPECT_FALSE(std::isnan(entry.t_value)) << name;
        }
        for (double at : {-5.0, 0.0, 7.5, 20.0, 40.0}) {
            // Both bands must be zero at every listed x, including negative x.
            EXPECT_EQ(confidence_half_width(fit, statistics, at), 0.0) << name << " at " << at;
            EXPECT_EQ(prediction_half_width(fit, statistics, at), 0.0) << name << " at " << at;
        }
        EXPECT_NE(intervals_text(statistics).find("The points lie on the curve"), std::string::npos)
            << name;
    }
    // f = 2x + 1 holds exactly in float for these points, so even the stored floats lie on the
    // line with zero residual.
    const std::vector<float> x = {1, 2, 3}, f = {3, 5, 7};
    const DoubleFit fit = fit_in_double(3, x.data(), f.data(), 1);
    const FitStatistics statistics = fit_statistics(3, x.data(), f.data(), fit);
    EXPECT_TRUE(statistics.exact);
    EXPECT_EQ(prediction_half_width(fit, statistics, 10.0), 0.0);
}

TEST(FitStatistics, TooFewPointsGiveNoIntervalsAndSayWhy)
{
    // points, degree: n = m + 1 leaves no freedom; a failed fit has no figures
    const std::vector<float> x = {0, 1, 2, 4}, f = {1, 0, 2, 5};
    for (std::int32_t m : {0, 1, 2, 3}) {
        // n = m + 1 points fix the m + 1 coefficients exactly and leave n − m − 1 = 0 degrees of
        // freedom; only the first n of the four points are used.
        const std::int32_t n = m + 1;
        const DoubleFit fit = fit_in_double(n, x.data(), f.data(), m);
        const FitStatistics statistics = fit_statistics(n, x.data(), f.data(), fit);
        EXPECT_EQ(statistics.lack, IntervalLack::no_freedom) << m;
        ASSERT_EQ(statistics.coefficients.size(), static_cast<std::size_t>(m) + 1);
        EXPECT_TRUE(std::isnan(statistics.coefficients[0].standard_error));
        EXPECT_TRUE(std::isnan(confidence_half_width(fit, statistics, 1.0)));
        // The text names one more point than the fit uses, m + 2: at degree 2 it must say "at
        // least 4 points".
        EXPECT_NE(intervals_text(statistics).find("at least " + std::to_string(m + 2) + " points"),
                  std::string::npos)
            << intervals_text(statistics);
    }
    const std::vector<float> same = {2, 2, 2};
    // Three equal abscissas cannot fix a line, so the fit fails; the statistics then give no_fit
    // and no coefficients, yet still some explanatory text.
    const DoubleFit failed = fit_in_double(3, same.data(), f.data(), 1);
    const FitStatistics none = fit_statistics(3, same.data(), f.data(), failed);
    EXPECT_EQ(none.lack, IntervalLack::no_fit);
    EXPECT_TRUE(none.coefficients.empty());
    EXPECT_FALSE(intervals_text(none).empty());
}

TEST(FitStatistics, StandardErrorsAndBandsAgreeWithTheTextbookFormula)
{
    // Random sets: points, degree, abscissas on [low, high], noise
    const struct {
        int n, m;
        double low, high, noise;
    } cases[] = {
        {5, 1, 0, 1, 0.1},  {12, 2, -1, 3, 1},     {30, 3, -2, 2, 0.01},   {40, 4, 0, 5, 10},
        {9, 6, -1, 1, 0.5}, {200, 2, 100, 110, 2}, {1000, 5, -3, 1, 1e-3},
    };
    // A fixed seed draws the same sets on every run.
    std::mt19937 generator(2024);
    for (const auto& c : cases) {
        std::vector<double> x, f;
        for (int k = 0; k < c.n; ++k) {
            x.push_back(c.low + (c.high - c.low) * uniform(generator));
            // The abscissas are uniform on [low, high]; the ordinates are sin(x) plus noise scaled
            // by the case's noise level.
            f.push_back(std::sin(x.back()) + c.noise * normal(generator));
        }
        const DoubleFit fit = fit_in_double(c.n, x.data(), f.data(), c.m);
        ASSERT_EQ(fit.failure, FitFailure::none);
        const FitStatistics statistics = fit_statistics(c.n, x.data(), f.data(), fit);
        // The long-double textbook route shares no code with the fit, so agreement checks the
        // whole computation and not just a formula.
        const Textbook book = textbook_fit(x, f, c.m);
        const std::size_t terms = static_cast<std::size_t>(c.m) + 1;
        EXPECT_NEAR(statistics.residual_sd / static_cast<double>(book.residual_sd), 1.0, 1e-9)
            << c.n << ", " << c.m;
        for (std::size_t j = 0; j < terms; ++j) {
            // Standard error of coefficient j is s · sqrt(((X^T X)^-1)_jj), taken from the
            // diagonal of the row-major inverse.
            const long double expected = book.residual_sd * std::sqrt(book.inverse[j * terms + j]);
            EXPECT_NEAR(statistics.coefficients[j].standard_error / static_cast<double>(expected),
                        1.0, 1e-8)
                << c.n << ", " << c.m << ", coefficient " << j;
        }
        // The bands: t s sqrt(v^T (X^T X)^-1 v) and t s sqrt(1 + ...), v the powers of x.
        for (double at : {c.low, 0.5 * (c.low + c.high), c.high + 0.3 * (c.high - c.low)}) {
            // v holds the powers of the evaluation point, 1, at, at² and so on; the last point
            // lies 30% of the range beyond high, which checks extrapolation too.
            std::vector<long double> v(terms);
            long double power = 1;
            for (std::size_t p = 0; p < terms; ++p, power *= at)
                v[p] = power;
            long double quadratic = 0;
            for (std::size_t p = 0; p < terms; ++p) {
                for (std::size_t q = 0; q < terms; ++q)
                    quadratic += v[p] * book.inverse[p * terms + q] * v[q];
            }
            // Both sides use the fit's own t quantile, so this compares only s and the quadratic
            // form with the textbook's.
            const double scale = statistics.t_quantile * static_cast<double>(book.residual_sd);
            EXPECT_NEAR(confidence_half_width(fit, statistics, at) /
                            (scale * std::sqrt(static_cast<double>(quadratic))),
                        1.0, 1e-7)
                << c.n << ", " << c.m << " at " << at;
            // The prediction band adds 1 under the root for the scatter of a new observation about
            // the curve.
            EXPECT_NEAR(prediction_half_width(fit, statistics, at) /
                            (scale * std::sqrt(1.0 + static_cast<double>(quadratic))),
                        1.0, 1e-7)
                << c.n << ", " << c.m << " at " << at;
        }
    }
}

TEST(DegreeTable, PressEqualsExplicitLeaveOneOutRefits)
{
    // Small random sets: points, abscissas repeated (each value taken twice)
    const struct {
        int n;
        bool repeated;
    } cases[] = {{6, false}, {9, false}, {14, false}, {16, true}, {25, false}};
    std::mt19937 generator(77);
    for (const auto& c : cases) {
        std::vector<float> x, f;
        for (int k = 0; k < c.n; ++k) {
            // In the repeated case each odd k reuses the previous abscissa, so n = 16 has only 8
            // distinct values.
            const float at = c.repeated && k % 2 == 1
                                 ? x.back()
                                 : static_cast<float>(-2 + 4 * uniform(generator));
            x.push_back(at);
            f.push_back(static_cast<float>(std::exp(at) + 0.3 * normal(generator)));
        }
        const DegreeTable table = degree_table(c.n, x.data(), f.data());
        const int distinct = c.repeated ? c.n / 2 : c.n;
        // For n = 6 that is 6 rows; for 16 repeated points, 8; for 25 points, 11.
        ASSERT_EQ(table.rows.size(), static_cast<std::size_t>(std::min(11, distinct))) << c.n;
        for (const DegreeRow& row : table.rows) {
            // A leave-one-out refit at this degree needs degree + 2 distinct abscissas. For n = 6,
            // the degree-5 row fails this (5 + 2 > 6), so its PRESS must be NaN; degree 4 passes,
            // and each refit then fits 5 points exactly.
            if (row.degree + 2 > distinct) {
                EXPECT_TRUE(std::isnan(row.press)) << c.n << ", degree " << row.degree;
                continue;
            }
            double press = 0.0;
            // Explicit PRESS: refit without each point in turn, then add the squared error of that
            // refit at the omitted point.
            for (int left = 0; left < c.n; ++left) {
                std::vector<float> rest_x, rest_f;
                for (int k = 0; k < c.n; ++k) {
                    if (k == left) continue;
                    rest_x.push_back(x[k]);
                    rest_f.push_back(f[k]);
                }
                const DoubleFit fit =
                    fit_in_double(c.n - 1, rest_x.data(), rest_f.data(), row.degree);
                const double error = f[left] - evaluate_double_fit(fit, x[left]);
                press += error * error;
            }
            // Refits of high degree on a few random points lose digits: leaving out
            // a point near the end of the range extrapolates the others' fit.
            const double tolerance = row.degree <= 3 ? 1e-9 : 1e-6;
            EXPECT_NEAR(row.press / press, 1.0, tolerance) << c.n << ", degree " << row.degree;
            // press_rms is sqrt(PRESS / n) with the full n, and it is checked relative to its own
            // size.
            EXPECT_NEAR(row.press_rms, std::sqrt(press / c.n), tolerance * row.press_rms);
        }
    }
}

TEST(DegreeTable, SuggestsTheCubicOfANoisyCubic)
{
    // 40 points of a cubic with noise, ten seeds: degree 3 at least 9 times.
    int cubic = 0;
    std::string suggested;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        std::mt19937 generator(seed);
        std::vector<float> x, f;
        // 40 uniform points on [−2, 2] around 1 − 2x + 0.5x² + 0.8x³, with noise of standard
        // deviation 0.5.
        for (int k = 0; k < 40; ++k) {
            const double at = -2 + 4 * uniform(generator);
            x.push_back(static_cast<float>(at));
            f.push_back(static_cast<float>(1 - 2 * at + 0.5 * at * at + 0.8 * at * at * at +
                                           0.5 * normal(generator)));
        }
        const DegreeTable table = degree_table(40, x.data(), f.data());
        // 40 distinct abscissas give 11 rows.
        ASSERT_EQ(table.rows.size(), 11u);
        // The bool comparison adds 1 when degree 3 is suggested; the list of suggestions goes into
        // the failure message.
        cubic += table.suggested == 3;
        suggested += std::to_string(table.suggested) + " ";
    }
    EXPECT_GE(cubic, 9) << suggested;
}

TEST(DegreeTable, MarksTheProgramsOwnVerdictAtEachDegree)
{
    // 2000 ... 2010: the program holds at low degrees only; each row's verdict is
    // judge_fit's on the report's own coefficients at that degree.
    const PointsText text = points_file("tests/data/check/years_2000_2010.txt");
    const std::vector<float> x = as_floats(text.x);
    const std::vector<float> f = as_floats(text.f);
    const DegreeTable table = degree_table(text.n, x.data(), f.data());
    ASSERT_EQ(table.rows.size(), 11u);
    std::string holds;
    for (const DegreeRow& row : table.rows) {
        // The report's own coefficients at each degree: the row must say it fitted exactly when
        // they exist, and must carry the verdict judge_fit gives for them.
        const auto C = program_coefficients(text.n, x.data(), f.data(), row.degree);
        ASSERT_EQ(row.program_fitted, C.has_value()) << row.degree;
        if (C) {
            EXPECT_EQ(row.program_verdict,
                      judge_fit(text.n, x.data(), f.data(), row.degree, C->data()).verdict)
                << row.degree;
        }
        if (row.program_fitted && row.program_verdict == Verdict::holds)
            holds += std::to_string(row.degree) + " ";
    }
    // The file's own degree, 3, is the one the check finds off.
    EXPECT_EQ(holds, "0 1 ");
    // R^2 never falls as the degree rises on the same points.
    for (std::size_t d = 1; d < table.rows.size(); ++d)
        EXPECT_GE(table.rows[d].r_squared, table.rows[d - 1].r_squared - 1e-12) << d;
}

TEST(Predict, ProgramAndDoubleFitWithIntervalAndExtrapolation)
{
    const PointsText text = points_file("tests/data/nist-strd/Pontius.txt");
    const std::vector<float> x = as_floats(text.x);
    const std::vector<float> f = as_floats(text.f);
    const auto C = program_coefficients(text.n, x.data(), f.data(), text.m);
    ASSERT_TRUE(C.has_value());
    const DoubleFit fit = fit_in_double(text.n, x.data(), f.data(), text.m);
    const FitStatistics statistics = fit_statistics(text.n, x.data(), f.data(), fit);
    // x, outside the data's range
    const struct {
        double x;
        bool outside;
    } cases[] = {{150000, false}, {1.5e6, false}, {3e6, false}, {0, true}, {4e6, true}};
    for (const auto& c : cases) {
        const Prediction at = predict(fit, statistics, C->data(), text.m + 1, c.x);
        EXPECT_EQ(at.extrapolated, c.outside) << c.x;
        // Exact equality: predict must evaluate the report's curve the same way
        // evaluate_polynomial does, down to the last bit.
        EXPECT_EQ(at.program, evaluate_polynomial(C->data(), text.m + 1, c.x));
        EXPECT_EQ(at.best, evaluate_double_fit(fit, c.x));
        // The program's curve holds on Pontius: within the band of the curve.
        if (!c.outside) {
            EXPECT_LE(std::fabs(at.program - at.best), at.confidence_half_width) << c.x;
        }
        // The prediction band adds the new observation's scatter, so it is wider than the curve's
        // band, and wider than t · s by that 1 under the root.
        EXPECT_GT(at.prediction_half_width, at.confidence_half_width);
        EXPECT_GT(at.prediction_half_width, statistics.t_quantile * statistics.residual_sd);
    }
}

TEST(StatisticsAsText, ColumnsWithin79AndTheVerdictStaysLast)
{
    for (const char* name :
         {"tests/data/nist-strd/Pontius.txt", "tests/data/nist-strd/Filip.txt",
          "tests/data/nist-strd/Wampler1.txt", "tests/data/check/years_2000_2010.txt",
          "tests/data/check/three_points_degree2.txt"}) {
        const PointsText text = points_file(name);
        const std::vector<float> x = as_floats(text.x);
        const std::vector<float> f = as_floats(text.f);
        const DoubleFit fit = fit_in_double(text.n, x.data(), f.data(), text.m);
        const std::string out = statistics_as_text(fit_statistics(text.n, x.data(), f.data(), fit),
                                                   degree_table(text.n, x.data(), f.data()));
        std::istringstream lines(out);
        std::string line;
        // Every line must fit 79 columns, be non-empty, not start with a space and contain no
        // "nan". This includes three_points_degree2, which has no freedom, so its missing figures
        // must not print as nan.
        while (std::getline(lines, line)) {
            EXPECT_LE(line.size(), 79u) << name << ": " << line;
            EXPECT_FALSE(line.empty() || line[0] == ' ') << name << ": '" << line << "'";
            EXPECT_EQ(line.find("nan"), std::string::npos) << name << ": " << line;
        }
        EXPECT_NE(out.find("C[j] coefficient"), std::string::npos) << name;
        EXPECT_NE(out.find("(suggested)"), std::string::npos) << name;
    }
}

TEST(StatisticsAsJson, KeepsTheCheckAndAddsTheStatistics)
{
    const PointsText text = points_file("tests/data/check/three_points_degree2.txt");
    const std::vector<float> x = as_floats(text.x);
    const std::vector<float> f = as_floats(text.f);
    const auto C = program_coefficients(text.n, x.data(), f.data(), text.m);
    ASSERT_TRUE(C.has_value());
    const FitCheck check = check_fit(text.n, x.data(), f.data(), text.m, C->data());
    const FitStatistics chosen = fit_statistics(text.n, x.data(), f.data(), check.double_fit);
    const DegreeTable table = degree_table(text.n, x.data(), f.data());
    const std::string plain = check_as_json(check);
    const std::string with = check_as_json(check, chosen, table);
    // Every field of the check as before, then "statistics".
    EXPECT_EQ(with.substr(0, plain.size() - 1), plain.substr(0, plain.size() - 1));
    // The 16 characters are the comma, space, quoted "statistics", colon and space that open the
    // added object.
    EXPECT_EQ(with.substr(plain.size() - 1, 16), ", \"statistics\": ");
    // The level 0.95 appears as 0.94999999999999996, the nearest double printed to 17 significant
    // digits.
    for (const char* name :
         {"\"suggested\": 1", "\"reason\": ", "\"rows\": [", "\"program_verdict\": \"holds\"",
          "\"intervals\": \"no_freedom\"", "\"standard_error\": null", "\"inverse_r\": [",
          "\"t_quantile\": null", "\"press\": null", "\"level\": 0.94999999999999996"}) {
        EXPECT_NE(with.find(name), std::string::npos) << name << " in " << with;
    }
    // Without the table, "degrees" is null and the table comes apart, as the
    // same text that the whole object holds.
    const std::string without = check_as_json(check, chosen);
    const std::string degrees = degrees_as_json(table);
    // plain.size() + 15 is plain without its brace (size − 1) plus the 16-character prefix, so
    // both outputs agree up to the statistics object.
    EXPECT_EQ(without.substr(0, plain.size() + 15), with.substr(0, plain.size() + 15));
    // The 18 characters are "{", "degrees", the colon and space, null and the comma and space
    // after it.
    EXPECT_EQ(without.substr(plain.size() + 15, 18), "{\"degrees\": null, ");
    EXPECT_NE(with.find("{\"degrees\": " + degrees + ", "), std::string::npos) << with;
    // After the degrees field, without must continue exactly as with does from its "chosen" key,
    // so the table is the only difference.
    EXPECT_EQ(without.substr(plain.size() + 33), with.substr(with.find(", \"chosen\": ") + 2));
}

}  // namespace
