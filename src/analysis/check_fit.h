// A second opinion on a finished fit: the same points fitted in double precision
// by a stable method, the quality of both fits, a verdict on whether the
// program's single-precision fit can be used, the measured cause when it cannot,
// and changes of variables tried on the same points. Nothing here writes output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Why a double-precision fit could not be made.
enum class FitFailure {
    none,
    bad_size,              // n < 1, m < 0, or m + 1 > n
    non_finite_input,      // an abscissa or a value is an infinity or a NaN
    too_few_abscissas,     // fewer distinct abscissas than m + 1
    numerically_singular,  // the powers of x up to m are dependent even in double
    out_of_memory,
};

// A polynomial fitted in double precision. It is held in the scaled variable
// t = (x - center) / half_width, which maps the abscissas onto [-1, 1]: evaluate
// it there (evaluate_double_fit) for the most accurate curve. `coefficients` are
// the same polynomial in powers of x; when the shift is large against the range
// they carry the rounding of the conversion, and they can overflow to infinity.
// `unit_errors[j]` is sqrt of diagonal entry j of (V^T V)^-1, V the matrix of
// the powers of x at the abscissas: the standard error of coefficient j for
// values with a noise of standard deviation 1. `inverse_r` is R^-1 of the QR of
// the Vandermonde matrix in t, upper triangular, row-major, (m + 1) x (m + 1):
// the covariance of the coefficients in t for a noise of 1 is R^-1 R^-T, and
// point k's leverage (the hat matrix's diagonal) is the squared norm of its row
// of powers of t times R^-1.
struct DoubleFit {
    FitFailure failure = FitFailure::none;
    double center = 0.0;
    double half_width = 1.0;
    std::vector<double> scaled_coefficients;  // powers of t, lowest first
    std::vector<double> coefficients;         // powers of x, lowest first
    std::vector<double> unit_errors;          // per coefficient in powers of x
    std::vector<double> inverse_r;            // R^-1 in t, row-major
};

// fit_in_double: the least-squares polynomial of degree m through the n points
// (x[k], f[k]), by Householder QR of the Vandermonde matrix in t, applied to
// blocks of 512 rows in turn: memory O(m^2 + 512 m) beside the points, time
// O(n m^2).
// On failure only `failure` is meaningful. The float version takes the values
// exactly as stored; the double version is for data known to more digits.
DoubleFit fit_in_double(std::int32_t n, const float* x, const float* f, std::int32_t m);
DoubleFit fit_in_double(std::int32_t n, const double* x, const double* f, std::int32_t m);

// evaluate_double_fit: the fitted polynomial at x, by Horner's rule in t. NaN
// when the fit failed.
double evaluate_double_fit(const DoubleFit& fit, double x);

// evaluate_polynomial: sum of C[j] x^j for j below `terms`, by Horner's rule in
// double from the coefficients as given.
double evaluate_polynomial(const float* C, std::int32_t terms, double x);
double evaluate_polynomial(const double* C, std::int32_t terms, double x);

// How well a curve follows the points: R^2 = 1 - SS_res / SS_tot, where SS_res
// is the sum of squared residuals f[k] - p(x[k]) and SS_tot the sum of squared
// deviations of f from its mean, and the root mean square of the residuals,
// sqrt(SS_res / n), all in double. R^2 is NaN when all values are equal (SS_tot
// is zero); both are NaN when the curve is not finite at some abscissa.
struct FitQuality {
    double r_squared;
    double rms_residual;
};

// quality_of_coefficients: the quality of the polynomial with float coefficients
// C[0 .. terms-1], lowest power first, evaluated in double.
FitQuality quality_of_coefficients(std::int32_t n, const float* x, const float* f, const float* C,
                                   std::int32_t terms);
// quality_of_double_fit: the same for a double fit, evaluated in t.
FitQuality quality_of_double_fit(std::int32_t n, const float* x, const float* f,
                                 const DoubleFit& fit);

// ---------------------------------------------------------------------------
// The rule.
//
// The program's fit is judged against the exact least-squares fit of the same
// stored floats (the double fit above), on two scales: the data's noise, the
// residual standard deviation s = sqrt(SS_res / (n - m - 1)) of the double fit,
// and the values' float resolution, a floor of kResolutionSteps float steps (the
// root mean square of the spacing of floats at each f[k]) below which no
// difference means anything.
//   - The curve: the root mean square over the points of p_program(x[k]) -
//     p_best(x[k]) may be at most kCurveShare s, or the floor. The program's sum
//     of squared residuals then exceeds the least possible by at most n times the
//     square of that allowance.
//   - Each coefficient: |C[j] - c[j]| may be at most kCoefficientShare of its
//     standard error s unit_errors[j], or what the floor leaves open in it
//     (floor unit_errors[j], at least the float spacing at c[j]), or half a unit
//     in the report's sixth significant digit of c[j], whichever is largest.
// Verdicts: curve_off when the curve is off (or not finite); coefficients_off when
// the curve holds but some coefficient does not; holds when both hold;
// cannot_say when there is no double fit to judge by, unless the program's own
// R^2 is below 0: a curve worse than the mean of the values is off whatever the
// best one is.

// Floats are 2^-23 apart relative to their size; the stored values, the
// coefficients and each running sum are rounded to that grid, so even a
// well-conditioned fit of exact data stands a step or two off the exact curve.
constexpr double kResolutionSteps = 4.0;
// A curve this close to the best adds at most 1/32 of sigma^2 to the mean squared
// residual: about 3 % to its root mean square, less than any other choice of
// curve a user would notice.
constexpr double kCurveShare = 0.25;
// Half a standard error: the data themselves cannot tell such a coefficient from
// the least-squares one.
constexpr double kCoefficientShare = 0.5;
// The report prints six significant digits: a coefficient within half a unit of
// the last of them reads as the least-squares one.
constexpr int kPrintedDigits = 6;
// 1 / epsilon of a float, 2^24: a normal matrix whose condition number reaches
// it leaves a single-precision solution no correct digit.
constexpr double kFloatLimit = 16777216.0;

enum class Verdict {
    holds,             // the curve and every coefficient as the least-squares ones
    coefficients_off,  // the curve as good as the best, some coefficient not
    curve_off,         // the program's curve is materially worse than the best
    cannot_say,        // no double fit to judge by: see DoubleFit::failure
};

// One coefficient of the program's fit beside the least-squares one.
struct CoefficientCheck {
    double program = 0.0;         // C[j] as stored
    double best = 0.0;            // c[j] of the double fit
    double standard_error = 0.0;  // s unit_errors[j]; 0 for exact data
    double resolution = 0.0;      // what the floor leaves open in c[j]
    double tolerance = 0.0;       // what the rule allows for |C[j] - c[j]|
    double ratio = 0.0;           // |C[j] - c[j]| / tolerance; infinity when not finite
};

// What the program's fit is measured by, beside the verdict.
struct FitMeasures {
    double residual_sd = 0.0;      // s: sqrt(SS_res / (n - m - 1)); 0 when n = m + 1
    double resolution = 0.0;       // root mean square float spacing of the values
    double floor = 0.0;            // kResolutionSteps resolution
    double curve_allowance = 0.0;  // max(kCurveShare s, floor)
    double curve_excess = 0.0;     // RMS of p_program - p_best over the points
    double curve_ratio = 0.0;      // curve_excess / curve_allowance; infinity when not finite
    std::vector<CoefficientCheck> coefficients;
    std::int32_t worst_coefficient = 0;  // the j of the largest ratio
    double coefficient_ratio = 0.0;      // that ratio
};

// The measured cause of a fit that does not hold, in the order the program meets
// them: the normal equations could not be held in floats at all (because of the
// abscissas' offset or scale, the values' offset, or the degree), the running
// sums over the n points rounded too much, or the single-precision inversion.
enum class Cause {
    none,
    abscissa_scale,  // scaled abscissas make A well-conditioned: x's offset or scale is the cause
    value_offset,    // the values' common offset against their spread
    degree,          // A is ill-conditioned even for abscissas on [-1, 1]
    sums_over_n,     // the exact A and B rounded once would do; the running sums did not
    inversion,       // the program's A and B, inverted exactly, would do; its inversion did not
};

// The figures behind the cause, each measured on these points.
struct CauseFigures {
    Cause cause = Cause::none;
    double condition = 0.0;         // of A in powers of x, in double; infinity beyond its reach
    double scaled_condition = 0.0;  // of A in powers of t = (x - center) / half_width
    double value_offset = 0.0;      // the mean of the values
    double value_spread = 0.0;      // max f - min f
    double sum_error = 0.0;         // largest relative error of the program's A and B entries
    // The coefficients from the exact A and B rounded once to float, and from the
    // program's own A and B, each solved exactly (in double): their verdicts.
    Verdict rounded_equations = Verdict::cannot_say;
    Verdict program_sums = Verdict::cannot_say;
};

// A change tried by running the program itself on changed points and judging the
// result by the rule against the changed points' own least-squares fit.
enum class TrialKind {
    scale_abscissas,  // t = (x - center) / half_width in place of x
    shift_values,     // f - offset in place of f
    scale_and_shift,  // both
    lower_degree,     // the highest degree below m at which the fit holds
};

struct Trial {
    TrialKind kind = TrialKind::scale_abscissas;
    double center = 0.0;
    double half_width = 1.0;
    double offset = 0.0;
    std::int32_t degree = 0;
    Verdict verdict = Verdict::cannot_say;
};

struct FitCheck {
    Verdict verdict = Verdict::cannot_say;
    std::int32_t n = 0;   // the points
    std::int32_t m = -1;  // the degree
    double x_low = 0.0;   // the smallest and largest abscissa
    double x_high = 0.0;
    DoubleFit double_fit;
    FitQuality program_quality{};
    FitQuality double_quality{};
    FitMeasures measures;
    CauseFigures causes;
    std::vector<Trial> trials;  // every change tried, whether it held or not
};

// The rule in one paragraph, to be shown with the verdict.
std::string accuracy_rule_text();

// judge_fit: the verdict on the coefficients C[0 .. m] for the n points, with its
// measures and the double fit; no causes or trials. For the trials' fits too.
FitCheck judge_fit(std::int32_t n, const float* x, const float* f, std::int32_t m, const float* C);

// check_fit: judge_fit, then, when the fit does not hold, the measured cause and
// the changes tried. Runs the program's numeric functions on changed points.
FitCheck check_fit(std::int32_t n, const float* x, const float* f, std::int32_t m, const float* C);

// The centre and half-width of a scaling that a person can type: the half-width
// of the abscissas' range to one significant digit, the centre of the range to
// the fewest significant digits that keep it within a tenth of that half-width.
void round_scaling(double low, double high, double& center, double& half_width);
// The value offset a person can type: the mean to the fewest significant digits
// that keep it within the values' spread of it.
double round_offset(double mean, double spread);

// The words of verdicts, failures, causes and trial kinds in the JSON and the
// console's last line: "holds", "coefficients-off", "curve-off", "cannot-say";
// failures and causes as their enumerators are spelt.
const char* verdict_word(Verdict verdict);
const char* failure_name(FitFailure failure);
const char* cause_name(Cause cause);
const char* trial_name(TrialKind kind);

// The check as one JSON object for the web page, numbers to 17 significant digits
// and null where a number is not finite (the layout is in check_fit_json.cpp).
std::string check_as_json(const FitCheck& check);

// A double fit as a JSON object: {"failure": failure_name(...), "center",
// "half_width", "scaled_coefficients": [...], "coefficients": [...],
// "unit_errors": [...]}.
std::string double_fit_as_json(const DoubleFit& fit);

// The check in plain words for the console, after a run's report: the verdict,
// its cause and the advice, each a line, and last "verdict: WORD".
std::string check_as_text(const FitCheck& check);

// wrap_lines: each line of `text` broken at spaces into lines of at most `width`
// characters (a longer word stands alone); every line ends in a line end.
std::string wrap_lines(const std::string& text, std::size_t width);
