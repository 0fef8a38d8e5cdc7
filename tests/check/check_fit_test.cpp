#include "check_fit.h"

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
constexpr double kInf = std::numeric_limits<double>::infinity();

const std::string kSourceDir = SOURCE_DIR;

// A points file by its path in the source tree.
PointsText points_file(const std::string& name)
{
    const auto text = read_points_text(kSourceDir + "/" + name);
    if (!text) ADD_FAILURE() << "cannot read " << name;
    return text.value_or(PointsText{});
}

// The certified coefficients of one dataset, lowest power first, taken from the
// "coefficients_lowest_power_first" list that follows its name in the JSON file.
std::vector<double> certified_coefficients(const std::string& dataset)
{
    std::ifstream in(kSourceDir + "/tests/data/nist-strd/certified.json");
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string json = buffer.str();
    std::size_t at = json.find("\"" + dataset + "\"");
    at = json.find("\"coefficients_lowest_power_first\"", at);
    const std::size_t end = json.find(']', at);
    at = json.find('"', at + 1);  // the closing quote of the key
    std::vector<double> values;
    while (at != std::string::npos) {
        const std::size_t open = json.find('"', at + 1);
        if (open == std::string::npos || open > end) break;
        const std::size_t close = json.find('"', open + 1);
        values.push_back(std::stod(json.substr(open + 1, close - open - 1)));
        at = close;
    }
    return values;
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

TEST(CheckFit, VerdictOnTheReportsOwnCoefficients)
{
    // file, verdict
    const struct {
        const char* file;
        Verdict verdict;
    } cases[] = {
        {"tests/data/check/worked_example.txt", Verdict::fine},
        {"examples/points.txt", Verdict::fine},
        {"tests/data/nist-strd/Pontius.txt", Verdict::fine},
        {"tests/data/check/years_2000_2010.txt", Verdict::curve_off},
        {"tests/data/nist-strd/Wampler1.txt", Verdict::coefficients_off},
        {"tests/data/nist-strd/Wampler2.txt", Verdict::coefficients_off},
        {"tests/data/nist-strd/Wampler3.txt", Verdict::coefficients_off},
        {"tests/data/nist-strd/Wampler4.txt", Verdict::coefficients_off},
        {"tests/data/nist-strd/Wampler5.txt", Verdict::coefficients_off},
        {"tests/data/nist-strd/Filip.txt", Verdict::curve_off},
    };
    for (const auto& c : cases) {
        const PointsText text = points_file(c.file);
        const std::vector<float> x = as_floats(text.x);
        const std::vector<float> f = as_floats(text.f);
        const auto C = program_coefficients(text.n, x.data(), f.data(), text.m);
        ASSERT_TRUE(C.has_value()) << c.file;
        const FitCheck check = check_fit(text.n, x.data(), f.data(), text.m, C->data());
        EXPECT_STREQ(verdict_name(check.verdict), verdict_name(c.verdict))
            << c.file << ": curves " << check.curve_difference << ", coefficients "
            << check.coefficient_difference;
        // Filip's coefficients are off as well as its curve.
        if (c.verdict == Verdict::curve_off) {
            EXPECT_GT(check.coefficient_difference, kCoefficientTolerance) << c.file;
        }
        EXPECT_GT(check.double_quality.r_squared, 0.99 * check.program_quality.r_squared) << c.file;
    }
}

TEST(CheckFit, FiguresBehindTheVerdict)
{
    // The report's line through (0,1), (1,3), (2,5) is 1 + 2x exactly; moving one
    // coefficient shows each measure on its own. Spread 4, largest |x| 2.
    // name, C[0], C[1], curve difference, coefficient difference, worst j, verdict
    const struct {
        const char* name;
        float c0, c1;
        double curve, coefficients;
        std::int32_t worst;
        Verdict verdict;
    } cases[] = {
        {"exact", 1, 2, 0, 0, 0, Verdict::fine},
        {"constant 0.5% off", 1.005f, 2, 0.005 / 4, 0.005, 0, Verdict::fine},
        {"constant 2% off", 1.02f, 2, 0.02 / 4, 0.02, 0, Verdict::coefficients_off},
        {"slope 3% off", 1, 2.06f, 0.12 / 4, 0.03, 1, Verdict::curve_off},
        {"infinite slope", 1, std::numeric_limits<float>::infinity(), kInf, kInf, 1,
         Verdict::curve_off},
        {"NaN constant", std::numeric_limits<float>::quiet_NaN(), 2, kInf, kInf, 0,
         Verdict::curve_off},
    };
    const std::vector<float> x = {0, 1, 2};
    const std::vector<float> f = {1, 3, 5};
    for (const auto& c : cases) {
        const float C[] = {c.c0, c.c1};
        const FitCheck check = check_fit(3, x.data(), f.data(), 1, C);
        EXPECT_EQ(check.spread, 4.0) << c.name;
        const auto expect = [&](double actual, double expected, const char* what) {
            if (std::isinf(expected)) {
                EXPECT_EQ(actual, expected) << c.name << ", " << what;
            } else {
                EXPECT_NEAR(actual, expected, 1e-7) << c.name << ", " << what;
            }
        };
        expect(check.curve_difference, c.curve, "curves");
        expect(check.coefficient_difference, c.coefficients, "coefficients");
        EXPECT_EQ(check.worst_coefficient, c.worst) << c.name;
        EXPECT_STREQ(verdict_name(check.verdict), verdict_name(c.verdict)) << c.name;
    }
}

TEST(CheckFit, CurvesThatPartBetweenTheAbscissas)
{
    // The line f = x at five abscissas, and a report that adds d x(x-1)(x-9)(x-10):
    // 74.8 d at x = 10.5, the largest at an abscissa, but 400 d at x = 5.
    const std::vector<float> x = {0, 1, 9, 10, 10.5f};
    const std::vector<float> f = x;
    const float d = 0x1p-10f;
    const float C[] = {0, 1 - 90 * d, 109 * d, -20 * d, d};
    const FitCheck check = check_fit(5, x.data(), f.data(), 4, C);
    EXPECT_NEAR(check.curve_difference, 400 * d / 10.5, 1e-5);
    EXPECT_EQ(check.verdict, Verdict::curve_off);
}

TEST(CheckFit, ATermTooSmallToMatterIsNotCountedOff)
{
    // A cubic fitted to the points of a parabola: the report's cubic coefficient
    // is rounding noise against a double one near zero, and must not count.
    std::vector<float> x, f;
    for (int k = 0; k <= 20; ++k) {
        x.push_back(static_cast<float>(k));
        f.push_back(static_cast<float>(1 + 2 * k - 0.05 * k * k));
    }
    const auto C = program_coefficients(21, x.data(), f.data(), 3);
    ASSERT_TRUE(C.has_value());
    const FitCheck check = check_fit(21, x.data(), f.data(), 3, C->data());
    EXPECT_NE((*C)[3], 0.0f);
    EXPECT_STREQ(verdict_name(check.verdict), verdict_name(Verdict::fine))
        << check.coefficient_difference;
}

TEST(CheckFit, NoVerdictWithoutADoubleFit)
{
    // The report can fit abscissas that are distinct as floats where the double
    // fit finds the columns dependent.
    const float one_up = std::nextafter(1.0f, 2.0f);
    const float two_up = std::nextafter(one_up, 2.0f);
    const std::vector<float> x = {1, one_up, two_up, 1000};
    const std::vector<float> f = {1, 2, 3, 4};
    const float C[] = {1, 1, 1, 1};
    const FitCheck check = check_fit(4, x.data(), f.data(), 3, C);
    EXPECT_EQ(check.verdict, Verdict::no_double_fit);
    EXPECT_EQ(check.double_fit.failure, FitFailure::numerically_singular);
    EXPECT_FALSE(std::isnan(check.program_quality.rms_residual));
}

TEST(CheckFit, RuleNamesItsThresholds)
{
    const std::string rule = accuracy_rule_text();
    EXPECT_NE(rule.find("within 1% of the spread"), std::string::npos) << rule;
    EXPECT_NE(rule.find("0.05% of that spread"), std::string::npos) << rule;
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
        // The double fit's last digits are rounding: only its exact parts here.
        {"exact",
         1,
         2,
         {"{\"verdict\": \"fine\", \"rule\": \"The two fits count as the same when",
          "\"spread\": 4, \"curve_difference\": ",
          "\"worst_coefficient\": 0, \"program\": {\"r_squared\": 1, \"rms\": 0}, "
          "\"double_fit\": {\"failure\": \"none\", \"center\": 1, \"half_width\": 1, "
          "\"scaled_coefficients\": [",
          "], \"r_squared\": 1, \"rms\": "}},
        {"slope 3% off", 1, 2.06f, {"\"verdict\": \"curve_off\"", "\"worst_coefficient\": 1"}},
        {"infinite slope",
         1,
         std::numeric_limits<float>::infinity(),
         {"\"curve_difference\": null, \"coefficient_difference\": null",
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
    const std::vector<float> x = {1, 1};
    const std::vector<float> f = {1, 2};
    const float C[] = {1, 1};
    const std::string json = check_as_json(check_fit(2, x.data(), f.data(), 1, C));
    EXPECT_NE(json.find("\"verdict\": \"no_double_fit\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"failure\": \"too_few_abscissas\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"coefficients\": [], \"r_squared\""), std::string::npos) << json;
}

}  // namespace
