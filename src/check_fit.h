// A second opinion on a finished fit: the same points fitted in double precision
// by a stable method, the quality of both fits, and a plain verdict on whether
// the single-precision coefficients can be trusted. Nothing here writes output;
// the console program does not use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why a double-precision fit could not be made.
enum class FitFailure {
    none,
    bad_size,              // n < 1, m < 0, or m + 1 > n
    non_finite_input,      // an abscissa or a value is an infinity or a NaN
    too_few_abscissas,     // fewer distinct abscissas than m + 1
    numerically_singular,  // distinct abscissas, but too close together for degree m
    out_of_memory,
};

// A polynomial fitted in double precision. It is held in the scaled variable
// t = (x - center) / half_width, which maps the abscissas onto [-1, 1]: evaluate
// it there (evaluate_double_fit) for the most accurate curve. `coefficients` are
// the same polynomial in powers of x; when the shift is large against the range
// they carry the rounding of the conversion, and they can overflow to infinity.
struct DoubleFit {
    FitFailure failure = FitFailure::none;
    double center = 0.0;
    double half_width = 1.0;
    std::vector<double> scaled_coefficients;  // powers of t, lowest first
    std::vector<double> coefficients;         // powers of x, lowest first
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

enum class Verdict {
    fine,              // the curves agree and so do the coefficients
    coefficients_off,  // the curves agree, but some printed coefficient does not
    curve_off,         // the curves differ visibly
    no_double_fit,     // there is nothing to compare with: see the double fit's failure
};

// The tolerances of the rule, as fractions: the curves may be 1% of the spread
// apart, a coefficient 1% of itself, or more where that moves its term by no more
// than 1% of 5% of the spread anywhere over the data: a twentieth of what the
// curves may differ by, too little to matter even well beyond the data.
constexpr double kCurveTolerance = 0.01;
constexpr double kCoefficientTolerance = 0.01;
constexpr double kNegligibleTerm = 0.05;

// The rule in one sentence, to be shown with the verdict.
std::string accuracy_rule_text();

// The comparison of the program's float fit with the double fit of the same points.
//   spread: max f - min f, the yardstick of both measures (the largest |f| when
//     all values are equal, and 1 when they are all zero).
//   curve_difference: the largest |p_float(x) - p_double(x)| at the data's
//     abscissas and at 1001 points spread evenly from min x to max x, divided by
//     the spread (infinity when the float curve is not finite there).
//   coefficient_difference: the largest over j of |C_j - c_j| X^j divided by the
//     larger of |c_j| X^j and kNegligibleTerm times the spread, with X the largest
//     |x_k|: the relative difference of each printed coefficient from the double
//     one, except that a term too small to matter over the data is measured
//     against that small part of the spread. worst_coefficient is the j where the
//     largest value occurs.
// Verdict: curve_off when curve_difference > kCurveTolerance; else
// coefficients_off when coefficient_difference > kCoefficientTolerance; else fine.
struct FitCheck {
    Verdict verdict = Verdict::no_double_fit;
    DoubleFit double_fit;
    FitQuality program_quality{};
    FitQuality double_quality{};
    double spread = 0.0;
    double curve_difference = 0.0;
    double coefficient_difference = 0.0;
    std::int32_t worst_coefficient = 0;
};

// check_fit: fits the n points in double to degree m and compares the result with
// the program's coefficients C[0 .. m], lowest power first.
FitCheck check_fit(std::int32_t n, const float* x, const float* f, std::int32_t m, const float* C);

// The names of failures and verdicts in the JSON below: "none", "bad_size", ...,
// "fine", "coefficients_off", ..., as the enumerators are spelt.
const char* failure_name(FitFailure failure);
const char* verdict_name(Verdict verdict);

// The check as one JSON object for the web page, numbers to 17 significant digits
// and null where a number is not finite:
//   {"verdict": verdict_name(...), "rule": accuracy_rule_text(), "spread", "curve_difference",
//    "coefficient_difference", "worst_coefficient",
//    "program": {"r_squared", "rms"},
//    "double_fit": double_fit_as_json(...) with "r_squared" and "rms" added}
std::string check_as_json(const FitCheck& check);

// A double fit as a JSON object: {"failure": failure_name(...), "center",
// "half_width", "scaled_coefficients": [...], "coefficients": [...]}.
std::string double_fit_as_json(const DoubleFit& fit);
