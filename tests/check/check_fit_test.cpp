#include "analysis/check_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "check_support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const std::string kSourceDir = SOURCE_DIR;

// A points file by its path in the source tree.
PointsText points_file(const std::string& name)
{
    const auto text = read_points_text(kSourceDir + "/" + name);
    if (!text) ADD_FAILURE() << "cannot read " << name;
    return text.value_or(PointsText{});
}

// The certified coefficients of one dataset, lowest power first.
std::vector<double> certified_coefficients(const std::string& dataset)
{
    return certified_values(kSourceDir + "/tests/data/nist-strd/certified.json", dataset,
                            "coefficients_lowest_power_first");
}

// The fewest correct significant digits over all coefficients: -log10 of the
// largest relative error, 15 for an exact match.
double correct_digits(const std::vector<double>& values, const std::vector<double>& reference)
{
    double digits = 15.0;
    for (std::size_t j = 0; j < reference.size(); ++j) {
        const double error = std::fabs(values.at(j) - reference[j]) / std::fabs(reference[j]);
        if (error > 0.0) digits = std::min(digits, -std::log10(error));
        if (std::isnan(error)) digits = 0.0;
    }
    return digits;
}

TEST(FitInDouble, MatchesCertifiedValuesOfReferenceDatasets)
{
    // dataset, correct digits at least: numpy's Polynomial.fit reaches 13.8, 12.0,
    // 9.3, 12.3, 9.0, 9.2 and 7.8 on them; this fit 13.7, 12.1, 9.6, 13.2, 10.5,
    // 9.6 and 8.5, or 13.6, 12.1, 9.7, 13.0, 9.7, 9.2 and 8.7 with fused
    // multiply-adds, which round differently
    const struct {
        const char* name;
        double digits;
    } cases[] = {
        {"Filip", 13},   {"Pontius", 11.5}, {"Wampler1", 9}, {"Wampler2", 12.5},
        {"Wampler3", 9}, {"Wampler4", 8.5}, {"Wampler5", 8},
    };
    for (const auto& c : cases) {
        const PointsText text = points_file(std::string("tests/data/nist-strd/") + c.name + ".txt");
        const std::vector<double> x = as_doubles(text.x);
        const std::vector<double> f = as_doubles(text.f);
        const DoubleFit fit = fit_in_double(text.n, x.data(), f.data(), text.m);
        ASSERT_EQ(fit.failure, FitFailure::none) << c.name;
        const std::vector<double> certified = certified_coefficients(c.name);
        ASSERT_EQ(certified.size(), static_cast<std::size_t>(text.m) + 1) << c.name;
        EXPECT_GE(correct_digits(fit.coefficients, certified), c.digits) << c.name;
    }
}

TEST(FitInDouble, RefusesWhatCannotBeFitted)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Floats one step apart beside a far point: four distinct abscissas, but no
    // cubic through them has a single correct digit in double.
    const float one_up = std::nextafter(1.0f, 2.0f);
    const float two_up = std::nextafter(one_up, 2.0f);
    // name, abscissas, values, degree, failure
    const struct {
        const char* name;
        std::vector<float> x, f;
        std::int32_t m;
        FitFailure failure;
    } cases[] = {
        {"no points", {}, {}, 0, FitFailure::bad_size},
        {"negative degree", {1, 2}, {1, 2}, -1, FitFailure::bad_size},
        {"degree n", {1, 2}, {1, 2}, 2, FitFailure::bad_size},
        {"NaN abscissa", {1, nan, 3}, {1, 2, 3}, 1, FitFailure::non_finite_input},
        {"infinite value", {1, 2, 3}, {1, -inf, 3}, 1, FitFailure::non_finite_input},
        {"all abscissas equal", {2, 2, 2}, {1, 2, 3}, 1, FitFailure::too_few_abscissas},
        {"repeated abscissas",
         {1, 2, 1, 2, -0.0f, 0},
         {1, 2, 3, 4, 5, 6},
         3,
         FitFailure::too_few_abscissas},
        {"abscissas one float apart",
         {1, one_up, two_up, 1000},
         {1, 2, 3, 4},
         3,
         FitFailure::numerically_singular},
    };
    for (const auto& c : cases) {
        const DoubleFit fit =
            fit_in_double(static_cast<std::int32_t>(c.x.size()), c.x.data(), c.f.data(), c.m);
        EXPECT_EQ(fit.failure, c.failure) << c.name;
        EXPECT_TRUE(std::isnan(evaluate_double_fit(fit, 1.0))) << c.name;
    }
}

TEST(FitInDouble, ReproducesExactPolynomials)
{
    // name, abscissas, degree, coefficients of the polynomial that gives the
    // values exactly, relative tolerance on each coefficient
    const struct {
        const char* name;
        std::vector<float> x;
        std::int32_t m;
        std::vector<double> c;
        double tolerance;
    } cases[] = {
        {"constant from equal abscissas", {7, 7, 7}, 0, {2.5}, 1e-15},
        {"line through two points", {-3, 5}, 1, {1, 0.5}, 1e-15},
        {"quadratic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2, {3, -2, 0.5}, 1e-14},
        {"interpolation, degree n - 1",
         {-2, -1, 0, 1, 2, 4},
         5,
         {1, -1, 2, -0.5, 0.25, 0.125},
         1e-13},
        // The shift makes the conversion to powers of x lose about five digits.
        {"square about 2005",
         {2000, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008, 2009, 2010},
         2,
         {4020025, -4010, 1},
         1e-9},
        {"small abscissas", {0x1p-20f, 0x1p-19f, 0x1.8p-19f, 0x1p-18f}, 1, {1, 0x1p20}, 1e-12},
    };
    for (const auto& c : cases) {
        std::vector<float> f;
        for (float x : c.x) {
            f.push_back(static_cast<float>(evaluate_polynomial(c.c.data(), c.m + 1, x)));
        }
        // The values must be floats exactly, or the fit would see other data.
        for (std::size_t k = 0; k < f.size(); ++k) {
            ASSERT_EQ(f[k], evaluate_polynomial(c.c.data(), c.m + 1, c.x[k])) << c.name;
        }
        const DoubleFit fit =
            fit_in_double(static_cast<std::int32_t>(c.x.size()), c.x.data(), f.data(), c.m);
        ASSERT_EQ(fit.failure, FitFailure::none) << c.name;
        ASSERT_EQ(fit.coefficients.size(), c.c.size()) << c.name;
        for (std::size_t j = 0; j < c.c.size(); ++j) {
            EXPECT_NEAR(fit.coefficients[j], c.c[j], c.tolerance * std::fabs(c.c[j]))
                << c.name << ", coefficient " << j;
        }
        double largest = 0.0;
        for (float value : f)
            largest = std::max(largest, std::fabs(double{value}));
        for (std::size_t k = 0; k < f.size(); ++k) {
            EXPECT_NEAR(evaluate_double_fit(fit, c.x[k]), f[k], 1e-13 * largest)
                << c.name << ", point " << k;
        }
    }
}

// Values that no polynomial of low degree follows, so that the residuals are large.
std::vector<float> wobbly_values(std::int32_t n)
{
    std::vector<float> f;
    for (std::int32_t k = 0; k < n; ++k) {
        f.push_back(static_cast<float>(std::sin(0.37 * k) + 0.001 * (k % 7)));
    }
    return f;
}

TEST(FitInDouble, ResidualsAreOrthogonalToEveryPowerAcrossBlocks)
{
    // The least-squares residual r satisfies sum r_k t_k^j = 0 for every j: a
    // direct test of the solution, whatever the order the rows were folded in.
    // points, degree (the rows are folded in blocks of 512)
    const struct {
        std::int32_t n;
        std::int32_t m;
    } cases[] = {{5, 4}, {511, 3}, {512, 3}, {513, 3}, {1024, 7}, {1537, 12}, {100003, 20}};
    for (const auto& c : cases) {
        std::vector<float> x;
        for (std::int32_t k = 0; k < c.n; ++k)
            x.push_back(static_cast<float>(10 + 0.5 * k));
        const std::vector<float> f = wobbly_values(c.n);
        const DoubleFit fit = fit_in_double(c.n, x.data(), f.data(), c.m);
        ASSERT_EQ(fit.failure, FitFailure::none) << c.n;
        for (std::int32_t j = 0; j <= c.m; ++j) {
            double inner = 0.0;
            double residual_norm = 0.0;
            double column_norm = 0.0;
            for (std::int32_t k = 0; k < c.n; ++k) {
                const double t = (x[k] - fit.center) / fit.half_width;
                const double power = std::pow(t, j);
                const double residual = f[k] - evaluate_double_fit(fit, x[k]);
                inner += residual * power;
                residual_norm += residual * residual;
                column_norm += power * power;
            }
            EXPECT_LE(std::fabs(inner), 1e-10 * std::sqrt(residual_norm * column_norm) + 1e-12)
                << "n " << c.n << ", power " << j;
        }
    }
}

TEST(FitInDouble, MillionPointsOfACubic)
{
    // A million abscissas between 0 and 1000 and the cubic's values rounded to
    // float: the fit must see through the rounding to the cubic's coefficients.
    const std::int32_t n = 1000000;
    const std::vector<double> cubic = {-5, 0.25, -0.003, 2e-6};
    std::vector<float> x, f;
    for (std::int32_t k = 0; k < n; ++k) {
        x.push_back(static_cast<float>(k * 0.001));
        f.push_back(static_cast<float>(evaluate_polynomial(cubic.data(), 4, x.back())));
    }
    const DoubleFit fit = fit_in_double(n, x.data(), f.data(), 3);
    ASSERT_EQ(fit.failure, FitFailure::none);
    for (std::size_t j = 0; j < cubic.size(); ++j) {
        EXPECT_NEAR(fit.coefficients[j], cubic[j], 1e-6 * std::fabs(cubic[j])) << j;
    }
}

TEST(Quality, RSquaredAndRmsOfResiduals)
{
    // name, abscissas, values, float coefficients, R^2, RMS (NaN: not defined)
    const struct {
        const char* name;
        std::vector<float> x, f, C;
        double r_squared, rms;
    } cases[] = {
        // Residuals 0.5, -0.5, 0.5 about a mean of 5/3: 1 - 0.75 / (26/3).
        {"line under a parabola", {0, 1, 2}, {0, 1, 4}, {-0.5f, 2}, 95.0 / 104.0, 0.5},
        {"exact line", {0, 1, 2}, {1, 3, 5}, {1, 2}, 1.0, 0.0},
        // A mean that is no fit at all: R^2 = 0.
        {"mean", {1, 2, 3, 4}, {1, 3, 1, 3}, {2}, 0.0, 1.0},
        // Worse than the mean: R^2 below zero.
        {"wrong sign", {0, 1}, {0, 1}, {1, -1}, -3.0, 1.0},
        {"all values equal", {1, 2, 3}, {4, 4, 4}, {4}, kNaN, 0.0},
        {"infinite coefficient",
         {1, 2},
         {1, 2},
         {0, std::numeric_limits<float>::infinity()},
         kNaN,
         kNaN},
        {"NaN coefficient",
         {1, 2},
         {1, 2},
         {std::numeric_limits<float>::quiet_NaN(), 1},
         kNaN,
         kNaN},
        // 2^45 cubed does not fit in a float, but it does in a double.
        {"huge abscissa", {0x1p45f, -0x1p45f}, {1, -1}, {0, 0, 0, 0x1p-135f}, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        const FitQuality quality =
            quality_of_coefficients(static_cast<std::int32_t>(c.x.size()), c.x.data(), c.f.data(),
                                    c.C.data(), static_cast<std::int32_t>(c.C.size()));
        const auto expect = [&](double actual, double expected, const char* what) {
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(actual)) << c.name << ", " << what << " " << actual;
            } else {
                EXPECT_NEAR(actual, expected, 1e-15) << c.name << ", " << what;
            }
        };
        expect(quality.r_squared, c.r_squared, "R^2");
        expect(quality.rms_residual, c.rms, "RMS");
    }
}

TEST(Quality, OfTheDoubleFitAsOfItsCoefficients)
{
    const PointsText text = points_file("examples/points.txt");
    const std::vector<float> x = as_floats(text.x);
    const std::vector<float> f = as_floats(text.f);
    const DoubleFit fit = fit_in_double(text.n, x.data(), f.data(), text.m);
    ASSERT_EQ(fit.failure, FitFailure::none);
    const FitQuality in_t = quality_of_double_fit(text.n, x.data(), f.data(), fit);
    std::vector<float> rounded(fit.coefficients.begin(), fit.coefficients.end());
    const FitQuality in_x = quality_of_coefficients(text.n, x.data(), f.data(), rounded.data(),
                                                    static_cast<std::int32_t>(rounded.size()));
    EXPECT_GT(in_t.r_squared, 0.99999);
    EXPECT_NEAR(in_t.r_squared, in_x.r_squared, 1e-9);
    EXPECT_NEAR(in_t.rms_residual, in_x.rms_residual, 1e-5 * in_t.rms_residual);
    // The least-squares fit has the smallest residuals of all: rounding its
    // coefficients cannot lower them.
    EXPECT_LE(in_t.rms_residual, in_x.rms_residual);
}

// The report's own coefficients for a points file, checked.
struct CheckedFile {
    PointsText text;
    std::vector<float> x, f, C;
    FitCheck check;
};

CheckedFile check_file(const std::string& name)
{
    CheckedFile file;
    file.text = points_file(name);
    file.x = as_floats(file.text.x);
    file.f = as_floats(file.text.f);
    const auto C = program_coefficients(file.text.n, file.x.data(), file.f.data(), file.text.m);
    if (!C) ADD_FAILURE() << name << ": the report has no coefficients";
    file.C = C.value_or(std::vector<float>(static_cast<std::size_t>(file.text.m) + 1));
    file.check = check_fit(file.text.n, file.x.data(), file.f.data(), file.text.m, file.C.data());
    return file;
}

const Trial* trial_that_held(const FitCheck& check, TrialKind kind)
{
    for (const Trial& trial : check.trials) {
        if (trial.kind == kind && trial.verdict == Verdict::holds) return &trial;
    }
    return nullptr;
}

TEST(CheckFit, VerdictCauseAndAdviceOnTheReportsOwnCoefficients)
{
    // file, verdict, cause, the change that must have held (or none)
    enum Advice { nothing, scaling, lower_degree };
    const struct {
        const char* file;
        Verdict verdict;
        Cause cause;
        Advice advice;
    } cases[] = {
        {"tests/data/check/worked_example.txt", Verdict::holds, Cause::none, nothing},
        {"examples/points.txt", Verdict::holds, Cause::none, nothing},
        {"tests/data/nist-strd/Pontius.txt", Verdict::holds, Cause::none, nothing},
        // x = 0, 1, 2 and a parabola through three points on a line: a fit, and it holds.
        {"tests/data/check/three_points_degree2.txt", Verdict::holds, Cause::none, nothing},
        // A mean of values 1000 + 0.001 (k mod 7): the offset costs digits, not the fit.
        {"tests/data/check/offset_mean.txt", Verdict::holds, Cause::none, nothing},
        {"tests/data/check/temperatures.txt", Verdict::holds, Cause::none, nothing},
        // An exact cubic on 0, 20, ..., 1000: its RMS residual is far above the best.
        {"tests/data/check/exact_cubic.txt", Verdict::curve_off, Cause::abscissa_scale, scaling},
        {"tests/data/check/years_2000_2010.txt", Verdict::curve_off, Cause::abscissa_scale,
         scaling},
        // Exact degree-5 polynomials with values up to 3e6: no scaling saves them.
        {"tests/data/nist-strd/Wampler1.txt", Verdict::curve_off, Cause::abscissa_scale, nothing},
        {"tests/data/nist-strd/Wampler2.txt", Verdict::curve_off, Cause::abscissa_scale, nothing},
        {"tests/data/nist-strd/Filip.txt", Verdict::curve_off, Cause::degree, lower_degree},
        // sin 3x on [-1, 1] at degrees 60 and 100: even the double fit cannot be made,
        // but the program's R^2 is below 0, so its curve is off.
        {"tests/data/check/sin3x_degree60.txt", Verdict::curve_off, Cause::degree, lower_degree},
        {"tests/data/check/sin3x_degree100.txt", Verdict::curve_off, Cause::degree, lower_degree},
    };
    for (const auto& c : cases) {
        const CheckedFile file = check_file(c.file);
        const FitCheck& check = file.check;
        EXPECT_STREQ(verdict_word(check.verdict), verdict_word(c.verdict))
            << c.file << ": curve " << check.measures.curve_ratio << ", coefficients "
            << check.measures.coefficient_ratio;
        EXPECT_STREQ(cause_name(check.causes.cause), cause_name(c.cause)) << c.file;
        if (c.advice == scaling) {
            EXPECT_NE(trial_that_held(check, TrialKind::scale_abscissas), nullptr) << c.file;
        }
        const Trial* lower = trial_that_held(check, TrialKind::lower_degree);
        if (c.advice == lower_degree) {
            ASSERT_NE(lower, nullptr) << c.file;
            EXPECT_LT(lower->degree, file.text.m) << c.file;
            // Never a degree below one that holds: every degree between fails.
            for (std::int32_t degree = lower->degree + 1; degree < file.text.m; degree += 7) {
                const auto C =
                    program_coefficients(file.text.n, file.x.data(), file.f.data(), degree);
                if (!C) continue;
                EXPECT_NE(
                    judge_fit(file.text.n, file.x.data(), file.f.data(), degree, C->data()).verdict,
                    Verdict::holds)
                    << c.file << ", degree " << degree;
            }
        } else {
            EXPECT_EQ(lower, nullptr) << c.file;
        }
        const std::string text = check_as_text(check);
        EXPECT_NE(text.find(std::string("\nverdict: ") + verdict_word(c.verdict) + "\n"),
                  std::string::npos)
            << text;
    }
}

TEST(CheckFit, ScalingAdviceNamesTheChangeThatHeld)
{
    const CheckedFile file = check_file("tests/data/check/years_2000_2010.txt");
    const Trial* scaling = trial_that_held(file.check, TrialKind::scale_abscissas);
    ASSERT_NE(scaling, nullptr);
    EXPECT_EQ(scaling->center, 2005.0);
    EXPECT_EQ(scaling->half_width, 5.0);
    const std::string text = check_as_text(file.check);
    EXPECT_NE(
        text.find("With t = (x - 2005)/5 in place of x, the program's own fit holds (checked"),
        std::string::npos)
        << text;
    // The advice is what it says: the program on t holds.
    std::vector<float> t;
    for (float x : file.x)
        t.push_back(static_cast<float>((x - 2005.0) / 5.0));
    const auto C = program_coefficients(file.text.n, t.data(), file.f.data(), file.text.m);
    ASSERT_TRUE(C.has_value());
    EXPECT_EQ(judge_fit(file.text.n, t.data(), file.f.data(), file.text.m, C->data()).verdict,
              Verdict::holds);
}

TEST(CheckFit, TheWorstCoefficientIsNamedByItsRealError)
{
    // Wampler1 is 1 + x + ... + x^5 exactly: the report's C[0] is thousands off 1,
    // far more, against what the rule allows, than any other coefficient.
    const CheckedFile file = check_file("tests/data/nist-strd/Wampler1.txt");
    const FitMeasures& measures = file.check.measures;
    ASSERT_EQ(measures.coefficients.size(), 6u);
    EXPECT_EQ(measures.worst_coefficient, 0);
    EXPECT_GT(std::fabs(file.C[0] - 1.0), 1000.0);
    EXPECT_NEAR(measures.coefficients[0].best, 1.0, 1e-6);
    for (const CoefficientCheck& entry : measures.coefficients)
        EXPECT_LE(entry.ratio, measures.coefficient_ratio);
}

TEST(CheckFit, AMillionPointsFailInTheirSumsNotTheirDegree)
{
    // A noisy quintic on [-1, 1]: A is well-conditioned, but the float running sums
    // over a million points drift; the exact sums rounded once would do.
    const std::int32_t n = 1000000;
    std::vector<float> x(n), f(n);
    std::uint64_t state = 12345;
    for (std::int32_t k = 0; k < n; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double noise = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        const double t = -1.0 + 2.0 * k / (n - 1);
        x[k] = static_cast<float>(t);
        f[k] = static_cast<float>(3 - t + 2 * t * t - 0.5 * std::pow(t, 5) + 0.02 * noise);
    }
    const auto C = program_coefficients(n, x.data(), f.data(), 5);
    ASSERT_TRUE(C.has_value());
    const FitCheck check = check_fit(n, x.data(), f.data(), 5, C->data());
    EXPECT_NE(check.verdict, Verdict::holds);
    EXPECT_EQ(check.causes.cause, Cause::sums_over_n);
    EXPECT_EQ(check.causes.rounded_equations, Verdict::holds);
    EXPECT_LT(check.causes.scaled_condition, 1e4);
    EXPECT_EQ(trial_that_held(check, TrialKind::lower_degree), nullptr);
    const std::string text = check_as_text(check);
    EXPECT_NE(text.find("running sums over the 1000000 points"), std::string::npos) << text;
    EXPECT_NE(text.find("use the double-precision coefficients"), std::string::npos) << text;
}

TEST(CheckFit, NoDoubleFitMeansCannotSayUnlessTheCurveIsPlainlyOff)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float one_up = std::nextafter(1.0f, 2.0f);
    const float two_up = std::nextafter(one_up, 2.0f);
    // name, abscissas, values, coefficients, verdict, failure
    const struct {
        const char* name;
        std::vector<float> x, f, C;
        Verdict verdict;
        FitFailure failure;
    } cases[] = {
        // 1e39 is infinite as a float.
        {"infinite value",
         {0, 1, 2, 3},
         {1, 2, inf, 4},
         {1, 1},
         Verdict::cannot_say,
         FitFailure::non_finite_input},
        // Abscissas one float apart: the report fits them, the double fit cannot.
        {"dependent powers, a curve near the values",
         {1, one_up, two_up, 1000},
         {1, 2, 3, 4},
         {2.5f, 0.0015f, 0, 0},
         Verdict::cannot_say,
         FitFailure::numerically_singular},
        {"dependent powers, a curve worse than the mean",
         {1, one_up, two_up, 1000},
         {1, 2, 3, 4},
         {100, 0, 0, 0},
         Verdict::curve_off,
         FitFailure::numerically_singular},
    };
    for (const auto& c : cases) {
        const FitCheck check =
            check_fit(static_cast<std::int32_t>(c.x.size()), c.x.data(), c.f.data(),
                      static_cast<std::int32_t>(c.C.size()) - 1, c.C.data());
        EXPECT_STREQ(verdict_word(check.verdict), verdict_word(c.verdict)) << c.name;
        EXPECT_STREQ(failure_name(check.double_fit.failure), failure_name(c.failure)) << c.name;
    }
}

TEST(CheckFit, TheRulesMeasuresOnAKnownLine)
{
    // The line 1 + 2x at x = 0, 1, 2 is exact: s = 0, and the floor is 4 float
    // steps of 1, 3, 5 (RMS of 2^-23, 2^-22, 2^-21). The curve may stand that far
    // off; a coefficient as far as that floor leaves open in it.
    const std::vector<float> x = {0, 1, 2};
    const std::vector<float> f = {1, 3, 5};
    const double floor =
        4 * std::sqrt((std::pow(0x1p-23, 2) + std::pow(0x1p-22, 2) + std::pow(0x1p-21, 2)) / 3);
    // name, C[0], C[1], verdict
    const struct {
        const char* name;
        float c0, c1;
        Verdict verdict;
    } cases[] = {
        {"exact", 1, 2, Verdict::holds},
        {"one float step off", std::nextafter(1.0f, 2.0f), 2, Verdict::holds},
        {"four float steps off", 1 + 4 * 0x1p-23f, 2, Verdict::holds},
        {"a ten-thousandth off", 1.0001f, 2, Verdict::curve_off},
        {"infinite slope", 1, std::numeric_limits<float>::infinity(), Verdict::curve_off},
        {"NaN constant", std::numeric_limits<float>::quiet_NaN(), 2, Verdict::curve_off},
    };
    for (const auto& c : cases) {
        const float C[] = {c.c0, c.c1};
        const FitCheck check = judge_fit(3, x.data(), f.data(), 1, C);
        EXPECT_NEAR(check.measures.floor, floor, 1e-6 * floor) << c.name;
        EXPECT_EQ(check.measures.residual_sd, check.measures.residual_sd) << c.name;
        EXPECT_LT(check.measures.residual_sd, 1e-12) << c.name;
        EXPECT_EQ(check.measures.curve_allowance, check.measures.floor) << c.name;
        if (std::isfinite(c.c0) && std::isfinite(c.c1)) {
            // A constant off by d moves the curve by d at every point.
            EXPECT_NEAR(check.measures.curve_excess, std::fabs(c.c0 - 1.0) + std::fabs(c.c1 - 2.0),
                        1e-12)
                << c.name;
        }
        EXPECT_STREQ(verdict_word(check.verdict), verdict_word(c.verdict)) << c.name;
    }
}

// Points of a line with noise of standard deviation about 1 at n abscissas over [0, 1].
void noisy_line(std::int32_t n, std::vector<float>& x, std::vector<float>& f)
{
    x.clear();
    f.clear();
    std::uint64_t state = 99;
    for (std::int32_t k = 0; k < n; ++k) {
        double noise = 0.0;
        for (int i = 0; i < 12; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            noise += static_cast<double>(state >> 11) / 9007199254740992.0;
        }
        x.push_back(static_cast<float>(static_cast<double>(k) / (n - 1)));
        f.push_back(static_cast<float>(5 + 3 * x.back() + (noise - 6)));
    }
}

TEST(CheckFit, CoefficientsAreMeasuredInStandardErrors)
{
    // 1000 noisy points of a line. Moving C[0] by d and C[1] by -2d turns the line
    // about its middle: the curve moves by d (1 - 2x), an RMS of d / sqrt(3), while
    // C[0] moves by d against a standard error of about 2 / sqrt(1000) = 0.063.
    std::vector<float> x, f;
    noisy_line(1000, x, f);
    const auto C = program_coefficients(1000, x.data(), f.data(), 1);
    ASSERT_TRUE(C.has_value());
    // name, d, verdict
    const struct {
        const char* name;
        float d;
        Verdict verdict;
    } cases[] = {
        {"the report's own", 0, Verdict::holds},
        // A tenth of a standard error: too little to tell, not "100% off" of anything.
        {"a tenth of a standard error", 0.0063f, Verdict::holds},
        // Three standard errors: the curve is still within s/4, the coefficient not.
        {"three standard errors", 0.19f, Verdict::coefficients_off},
        // The curve a whole s away: off.
        {"a curve off by s", 1.8f, Verdict::curve_off},
    };
    for (const auto& c : cases) {
        const float moved[] = {(*C)[0] + c.d, (*C)[1] - 2 * c.d};
        const FitCheck check = judge_fit(1000, x.data(), f.data(), 1, moved);
        EXPECT_STREQ(verdict_word(check.verdict), verdict_word(c.verdict))
            << c.name << ": curve " << check.measures.curve_ratio << ", coefficients "
            << check.measures.coefficient_ratio;
        EXPECT_NEAR(check.measures.residual_sd, 1.0, 0.1) << c.name;
        EXPECT_NEAR(check.measures.coefficients[0].standard_error, 2 / std::sqrt(1000.0), 0.01)
            << c.name;
    }
}

TEST(CheckFit, TheDoubleFitOfExactlyAsManyAbscissasAsTerms)
{
    // x = 0, 1, 2 and degree 2: three distinct abscissas are enough for a parabola.
    const std::vector<float> x = {0, 1, 2};
    const std::vector<float> f = {1, 3, 5};
    const DoubleFit fit = fit_in_double(3, x.data(), f.data(), 2);
    ASSERT_EQ(fit.failure, FitFailure::none);
    EXPECT_NEAR(fit.coefficients[0], 1, 1e-14);
    EXPECT_NEAR(fit.coefficients[1], 2, 1e-14);
    EXPECT_NEAR(fit.coefficients[2], 0, 1e-14);
}

TEST(CheckFit, ChangesAPersonCanType)
{
    // low x, high x, centre, half-width
    const struct {
        double low, high, center, half_width;
    } scalings[] = {
        {2000, 2010, 2005, 5}, {0, 20, 10, 10},     {0, 1000, 500, 500},
        {-1, 0.999998, 0, 1},  {-6.8, -3.1, -5, 2}, {7, 7, 0, 1},
    };
    for (const auto& c : scalings) {
        double center = -1, half_width = -1;
        round_scaling(c.low, c.high, center, half_width);
        EXPECT_EQ(center, c.center) << c.low << " .. " << c.high;
        EXPECT_EQ(half_width, c.half_width) << c.low << " .. " << c.high;
    }
    // mean, spread, offset
    const struct {
        double mean, spread, offset;
    } offsets[] = {
        {1000.003, 0.006, 1000},
        {293.1512, 0.04, 293.15},
        {0.3, 1, 0},
        {-52.7, 3, -50},
    };
    for (const auto& c : offsets) {
        EXPECT_NEAR(round_offset(c.mean, c.spread), c.offset, 1e-9 * std::fabs(c.offset) + 1e-300)
            << c.mean << " +- " << c.spread;
    }
}

TEST(CheckFit, RuleNamesItsThresholds)
{
    const std::string rule = accuracy_rule_text();
    EXPECT_NE(rule.find("within s/4 of the best curve"), std::string::npos) << rule;
    EXPECT_NE(rule.find("4 float steps"), std::string::npos) << rule;
    EXPECT_NE(rule.find("half its standard error"), std::string::npos) << rule;
    EXPECT_NE(rule.find("sixth significant digit"), std::string::npos) << rule;
}

TEST(CheckAsText, LinesBrokenAtSpacesToAWidth)
{
    // text, width, wrapped
    const struct {
        const char* text;
        std::size_t width;
        const char* wrapped;
    } cases[] = {
        {"", 10, ""},
        {"short\n", 10, "short\n"},
        {"one two three\nfour\n", 7, "one two\nthree\nfour\n"},
        {"exactly ten", 11, "exactly ten\n"},
        {"exactly ten", 10, "exactly\nten\n"},
        {"a longwordthatdoesnotfit b", 5, "a\nlongwordthatdoesnotfit\nb\n"},
        {"verdict: holds\n", 79, "verdict: holds\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap_lines(c.text, c.width), c.wrapped) << c.text;
}

TEST(CheckAsJson, NamesEveryFigureAndWritesNonFiniteAsNull)
{
    const std::vector<float> x = {0, 1, 2};
    const std::vector<float> f = {1, 3, 5};
    // name, C[0], C[1], pieces the JSON must hold
    const struct {
        const char* name;
        float c0, c1;
        std::vector<std::string> pieces;
    } cases[] = {
        {"exact",
         1,
         2,
         {"{\"verdict\": \"holds\", \"rule\": \"The program's fit is judged",
          "\"n\": 3, \"m\": 1, \"x_low\": 0, \"x_high\": 2, \"text\": \"The program's fit holds",
          "\\nverdict: holds\\n\"", "\"program\": {\"r_squared\": 1, \"rms\": 0}",
          "\"double_fit\": {\"failure\": \"none\", \"center\": 1, \"half_width\": 1, ",
          "\"measures\": {\"residual_sd\": ", "\"coefficients\": [{\"program\": 1, \"best\": ",
          "\"causes\": {\"cause\": \"none\"", "\"trials\": []}"}},
        {"a ten-thousandth off", 1.0001f, 2, {"\"verdict\": \"curve-off\"", "\"kind\": \""}},
        {"infinite slope",
         1,
         std::numeric_limits<float>::infinity(),
         {"\"curve_excess\": null, \"curve_ratio\": null",
          "\"program\": {\"r_squared\": null, \"rms\": null}"}},
    };
    for (const auto& c : cases) {
        const float C[] = {c.c0, c.c1};
        const std::string json = check_as_json(check_fit(3, x.data(), f.data(), 1, C));
        for (const std::string& piece : c.pieces) {
            EXPECT_NE(json.find(piece), std::string::npos) << c.name << ": " << piece << "\n"
                                                           << json;
        }
        EXPECT_EQ(json.find("nan"), std::string::npos) << c.name << ": " << json;
        EXPECT_EQ(json.find("inf"), std::string::npos) << c.name << ": " << json;
    }
}

TEST(CheckAsJson, AFailedDoubleFitSaysWhy)
{
    // No line through two points at one abscissa; the mean of the values is no
    // worse than a constant, so nothing says the curve is off.
    const std::vector<float> x = {1, 1};
    const std::vector<float> f = {1, 2};
    const float C[] = {1.5f, 0};
    const std::string json = check_as_json(check_fit(2, x.data(), f.data(), 1, C));
    EXPECT_NE(json.find("\"verdict\": \"cannot-say\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"failure\": \"too_few_abscissas\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"coefficients\": [], \"unit_errors\": [], \"r_squared\""),
              std::string::npos)
        << json;
}

}  // namespace
