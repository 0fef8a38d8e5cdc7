// Which degree, and how sure: the statistics of the double-precision fit. For
// each degree a table of R^2, adjusted R^2, the residual standard deviation, the
// leave-one-out prediction error and the program's own verdict; for one degree
// the coefficients' standard errors, t values and 95% intervals, the confidence
// and prediction bands, and predictions at a given x. Every figure is computed
// in double; nothing here writes output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/check_fit.h"

// The two-sided level of every interval: 95%.
constexpr double kConfidenceLevel = 0.95;

// The highest degree the degree table goes to.
constexpr std::int32_t kTableDegreeLimit = 10;

// Residuals this small against the largest value are the rounding of the double
// fit itself, not noise: the points lie on the curve. Measured: the exact
// Wampler1 and Wampler2 data leave a residual standard deviation of about 1e-16
// of their largest value, noise of any real data is millions of times above.
constexpr double kExactShare = 1e-12;

// regularized_incomplete_beta: I_x(a, b), for a, b > 0 and x in [0, 1], by the
// continued fraction of Lentz's method on whichever of I_x(a, b) and
// 1 - I_{1-x}(b, a) converges fast. NaN outside that domain.
double regularized_incomplete_beta(double a, double b, double x);

// student_t_cdf: P(T <= t) for Student's t with `freedom` degrees of freedom
// (freedom > 0, not necessarily whole): 1 - I_{v/(v+t^2)}(v/2, 1/2) / 2 for t >= 0.
double student_t_cdf(double t, double freedom);

// student_t_quantile: the t with P(T <= t) = p, for 0 < p < 1 and freedom > 0,
// by Newton's method on student_t_cdf kept inside a bracket that bisection
// narrows: good to a few units in the last place. NaN outside that domain.
double student_t_quantile(double p, double freedom);

// One coefficient in powers of x with its uncertainty.
struct CoefficientStatistics {
    double estimate = 0.0;        // c[j] of the double fit
    double standard_error = 0.0;  // s unit_errors[j]
    double t_value = 0.0;         // estimate / standard_error; infinity for exact data
    double low = 0.0;             // estimate -+ t_quantile standard_error
    double high = 0.0;
};

// Why a fit has no intervals.
enum class IntervalLack {
    none,        // intervals are given
    no_fit,      // the double fit failed
    no_freedom,  // n < m + 2: no residual is left to measure the noise by
};

// The statistics of one double fit of degree m through n points. With
// `exact`, the residuals are rounding (kExactShare): s, every standard error and
// both bands are zero and R^2 is 1.
struct FitStatistics {
    std::int32_t n = 0;
    std::int32_t m = -1;
    IntervalLack lack = IntervalLack::no_fit;
    bool exact = false;
    std::int32_t freedom = 0;         // n - m - 1
    double residual_squares = 0.0;    // RSS, sum of squared residuals
    double total_squares = 0.0;       // sum of squared deviations of f from its mean
    double residual_sd = 0.0;         // s = sqrt(RSS / (n - m - 1)); 0 when n = m + 1
    double r_squared = 0.0;           // 1 - RSS / total; NaN when all values are equal
    double adjusted_r_squared = 0.0;  // 1 - (1 - R^2)(n - 1)/(n - m - 1); NaN when n = m + 1
    double t_quantile = 0.0;          // Student's t at 97.5% for `freedom`; NaN without one
    double x_low = 0.0;               // the data's range of abscissas
    double x_high = 0.0;
    // Empty when the fit failed; without freedom only the estimates, the rest NaN.
    std::vector<CoefficientStatistics> coefficients;
};

// fit_statistics: the statistics of `fit`, the double fit of degree m of the n
// points (x[k], f[k]), in one pass over the points. The float version is for the
// stored values, the double version for data known to more digits.
FitStatistics fit_statistics(std::int32_t n, const float* x, const float* f, const DoubleFit& fit);
FitStatistics fit_statistics(std::int32_t n, const double* x, const double* f,
                             const DoubleFit& fit);

// leverage: the hat matrix's entry h = v^T (R^T R)^-1 v at x, with v the powers of
// t = (x - center) / half_width, as the squared norm of v^T R^-1: at an abscissa
// of the data its diagonal entry, elsewhere the variance of the curve there for a
// noise of 1. NaN when the fit failed.
double leverage(const DoubleFit& fit, double x);

// confidence_half_width: half the width of the 95% confidence band of the curve at
// x, t_quantile s sqrt(leverage); prediction_half_width: the same for a new value
// at x, t_quantile s sqrt(1 + leverage). Zero for exact data, NaN without
// intervals.
double confidence_half_width(const DoubleFit& fit, const FitStatistics& statistics, double x);
double prediction_half_width(const DoubleFit& fit, const FitStatistics& statistics, double x);

// A prediction at x: the program's polynomial and the double fit there, the 95%
// prediction and confidence intervals' half-widths (NaN without intervals), and
// whether x lies outside [x_low, x_high], the data's range.
struct Prediction {
    double x = 0.0;
    double program = 0.0;  // sum C[j] x^j in double from the float coefficients
    double best = 0.0;     // the double fit, evaluated in t
    double prediction_half_width = 0.0;
    double confidence_half_width = 0.0;
    bool extrapolated = false;
};

// predict: p(x) from the program's coefficients C[0 .. terms-1] and from the
// double fit, with the intervals of `statistics`.
Prediction predict(const DoubleFit& fit, const FitStatistics& statistics, const float* C,
                   std::int32_t terms, double x);

// One degree of the degree table.
struct DegreeRow {
    std::int32_t degree = 0;
    FitFailure failure = FitFailure::none;  // of the double fit at this degree
    double r_squared = 0.0;
    double adjusted_r_squared = 0.0;
    double residual_sd = 0.0;
    // PRESS, the sum over the points of (r_k / (1 - h_kk))^2: the squared error of
    // predicting each value by the fit of all the other points. NaN when some
    // point cannot be left out (then the others have too few distinct abscissas).
    double press = 0.0;
    double press_rms = 0.0;                         // sqrt(PRESS / n)
    bool program_fitted = false;                    // the report has coefficients
    Verdict program_verdict = Verdict::cannot_say;  // judge_fit of them
};

struct DegreeTable {
    std::vector<DegreeRow> rows;  // degrees 0 up to min(10, distinct abscissas - 1)
    std::int32_t suggested = -1;  // the degree of the smallest PRESS; -1 when none has one
};

// degree_table: the table for the n points, each degree fitted in double and by
// the program's own numeric functions (program_fit, then judge_fit). The
// suggestion is the lowest degree whose PRESS is the smallest, where PRESS values
// that differ by rounding only (below kExactShare of the values) count as equal.
// Throws std::bad_alloc when the program's storage cannot be had.
DegreeTable degree_table(std::int32_t n, const float* x, const float* f);

// Why the suggestion is the smallest PRESS, in one line.
std::string suggestion_reason_text();

// The degree table and the statistics of the chosen degree as JSON for the web
// page, numbers to 17 significant digits and null where not finite:
// {"degrees": {"suggested": D, "reason": "...", "rows": [{"degree", "failure",
//  "r_squared", "adjusted_r_squared", "residual_sd", "press", "press_rms",
//  "program_fitted", "program_verdict"}, ...]},
//  "chosen": {"m", "n", "intervals": "none"|"no_fit"|"no_freedom",
//  "intervals_text", "exact", "freedom", "residual_squares", "residual_sd",
//  "r_squared", "adjusted_r_squared", "t_quantile", "level", "x_low", "x_high",
//  "center", "half_width", "inverse_r": [row-major (m+1)^2],
//  "coefficients": [{"estimate", "standard_error", "t_value", "low", "high"}]}}
// The page draws the bands from "chosen": at x, with v the powers of
// t = (x - center) / half_width and w = v^T inverse_r, the confidence band's
// half-width is t_quantile residual_sd |w| and the prediction band's
// t_quantile residual_sd sqrt(1 + |w|^2).
std::string statistics_as_json(const FitStatistics& chosen, const DoubleFit& fit,
                               const DegreeTable& table);

// check_as_json with the statistics: the same object with one more field,
// "statistics", holding statistics_as_json.
std::string check_as_json(const FitCheck& check, const FitStatistics& chosen,
                          const DegreeTable& table);

// The same without the degree table, for a host that takes the table apart
// (it takes longest to make): "degrees" is null.
std::string check_as_json(const FitCheck& check, const FitStatistics& chosen);

// The degree table alone, as "degrees" of statistics_as_json.
std::string degrees_as_json(const DegreeTable& table);

// The words on the intervals of a fit: why there are none, or that the points
// lie on the curve; empty when there are intervals and noise.
std::string intervals_text(const FitStatistics& statistics);

// statistics_as_text: for the console, the coefficients with their standard
// errors, t values and 95% intervals, then the degree table with its suggestion:
// plain ASCII in aligned columns, every line at most 79 characters and starting
// with a character other than a space.
std::string statistics_as_text(const FitStatistics& chosen, const DegreeTable& table);
