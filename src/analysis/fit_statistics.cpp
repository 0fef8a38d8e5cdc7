// The statistics of the double-precision fit: Student's t, the coefficients'
// uncertainty, the bands, predictions, and the table of degrees.
#include "analysis/fit_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "report/fit.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kPi = 3.14159265358979323846;
// Below this the continued fraction's denominators are taken as this, as Lentz's
// method does to step over a zero.
constexpr double kTiny = 1e-300;

// The continued fraction for I_x(a, b), by the modified Lentz method: the terms
// d_{2k+1} = -(a + k)(a + b + k) x / ((a + 2k)(a + 2k + 1)) and
// d_{2k} = k (b - k) x / ((a + 2k - 1)(a + 2k)). It converges fast for
// x < (a + 1) / (a + b + 2); a few hundred terms cover every a, b met here.
double beta_fraction(double a, double b, double x)
{
    double c = 1.0;
    double d = 1.0 - (a + b) * x / (a + 1.0);
    if (std::fabs(d) < kTiny) d = kTiny;
    d = 1.0 / d;
    double h = d;
    for (int k = 1; k <= 1000; ++k) {
        const double twice = 2.0 * k;
        double term = k * (b - k) * x / ((a + twice - 1.0) * (a + twice));
        d = 1.0 + term * d;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = 1.0 + term / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1.0 / d;
        h *= d * c;
        term = -(a + k) * (a + b + k) * x / ((a + twice) * (a + twice + 1.0));
        d = 1.0 + term * d;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = 1.0 + term / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1.0 / d;
        const double change = d * c;
        h *= change;
        if (std::fabs(change - 1.0) < kEpsilon) break;
    }
    return h;
}

// ln Gamma(a + b) - ln Gamma(a). For large a the two logarithms are huge and
// nearly equal (ln Gamma(5e8) is 1e10), so their difference is taken from
// Stirling's series term by term: b ln a + (a + b - 1/2) ln(1 + b/a) - b plus
// the difference of the series' corrections, good to 1e-15 from a = 10 on.
double log_gamma_ratio(double a, double b)
{
    if (a < 10.0 || a + b < 10.0) return std::lgamma(a + b) - std::lgamma(a);
    const auto correction = [](double z) {
        const double w = 1.0 / (z * z);
        return (1.0 / 12.0 -
                w * (1.0 / 360.0 - w * (1.0 / 1260.0 - w * (1.0 / 1680.0 - w / 1188.0)))) /
               z;
    };
    return b * std::log(a) + (a + b - 0.5) * std::log1p(b / a) - b + correction(a + b) -
           correction(a);
}

// I_x(a, b) with y = 1 - x given as exactly as the caller knows it: near x = 1
// the logarithm of x is taken as ln(1 - y), which keeps its relative accuracy.
double incomplete_beta(double a, double b, double x, double y)
{
    if (x == 0.0 || y == 0.0) return x == 0.0 ? 0.0 : 1.0;
    const double log_x = x < 0.5 ? std::log(x) : std::log1p(-y);
    const double log_y = y < 0.5 ? std::log(y) : std::log1p(-x);
    // ln of Gamma(a + b) / (Gamma(a) Gamma(b)) x^a y^b, with the larger parameter
    // in the ratio of Gamma functions.
    const double large = std::max(a, b);
    const double small = std::min(a, b);
    const double log_front =
        log_gamma_ratio(large, small) - std::lgamma(small) + a * log_x + b * log_y;
    const double front = std::exp(log_front);
    if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
    return 1.0 - front * beta_fraction(b, a, y) / b;
}

// The upper tail P(T > t) of Student's t for t >= 0: I_{v/(v+t^2)}(v/2, 1/2) / 2,
// exact in the tail where 1 - cdf would cancel.
double upper_tail(double t, double freedom)
{
    const double square = t * t;
    return 0.5 * incomplete_beta(0.5 * freedom, 0.5, freedom / (freedom + square),
                                 square / (freedom + square));
}

// The density of Student's t at t.
double student_t_density(double t, double freedom)
{
    const double log_norm = log_gamma_ratio(0.5 * freedom, 0.5) - 0.5 * std::log(freedom * kPi);
    return std::exp(log_norm - 0.5 * (freedom + 1.0) * std::log1p(t * t / freedom));
}

// The row of powers of t at x times R^-1, squared and summed: v^T R^-1 R^-T v.
double leverage_in_t(const std::vector<double>& inverse_r, std::size_t terms, double t)
{
    std::vector<double> powers(terms);
    double power = 1.0;
    for (std::size_t p = 0; p < terms; ++p) {
        powers[p] = power;
        power *= t;
    }
    double sum = 0.0;
    for (std::size_t q = 0; q < terms; ++q) {
        double entry = 0.0;
        for (std::size_t p = 0; p <= q; ++p)
            entry += powers[p] * inverse_r[p * terms + q];
        sum += entry * entry;
    }
    return sum;
}

template <typename T>
FitStatistics statistics(std::int32_t n, const T* x, const T* f, const DoubleFit& fit)
{
    FitStatistics result;
    result.n = n;
    if (fit.failure != FitFailure::none || n < 1) return result;
    const std::int32_t m = static_cast<std::int32_t>(fit.scaled_coefficients.size()) - 1;
    result.m = m;
    double total = 0.0;
    double largest = 0.0;
    for (std::int32_t k = 0; k < n; ++k) {
        total += f[k];
        largest = std::max(largest, std::fabs(static_cast<double>(f[k])));
    }
    const double mean = total / n;
    const auto [low, high] = std::minmax_element(x, x + n);
    result.x_low = *low;
    result.x_high = *high;
    for (std::int32_t k = 0; k < n; ++k) {
        const double deviation = f[k] - mean;
        const double residual = f[k] - evaluate_double_fit(fit, x[k]);
        result.total_squares += deviation * deviation;
        result.residual_squares += residual * residual;
    }
    result.exact = std::sqrt(result.residual_squares / n) <= kExactShare * largest;
    if (result.exact) result.residual_squares = 0.0;
    result.freedom = n - m - 1;
    result.r_squared =
        result.total_squares > 0.0 ? 1.0 - result.residual_squares / result.total_squares : kNaN;
    const std::size_t terms = static_cast<std::size_t>(m) + 1;
    result.coefficients.resize(terms);
    for (std::size_t j = 0; j < terms; ++j)
        result.coefficients[j].estimate = fit.coefficients[j];
    if (result.freedom < 1) {
        result.lack = IntervalLack::no_freedom;
        result.residual_sd = 0.0;
        result.adjusted_r_squared = kNaN;
        result.t_quantile = kNaN;
        for (CoefficientStatistics& entry : result.coefficients) {
            entry.standard_error = entry.t_value = entry.low = entry.high = kNaN;
        }
        return result;
    }
    result.lack = IntervalLack::none;
    result.residual_sd = std::sqrt(result.residual_squares / result.freedom);
    result.adjusted_r_squared =
        1.0 - (1.0 - result.r_squared) * (n - 1.0) / static_cast<double>(result.freedom);
    result.t_quantile = student_t_quantile(0.5 + 0.5 * kConfidenceLevel, result.freedom);
    for (std::size_t j = 0; j < terms; ++j) {
        CoefficientStatistics& entry = result.coefficients[j];
        entry.standard_error = result.residual_sd * fit.unit_errors[j];
        if (entry.standard_error > 0.0) {
            entry.t_value = entry.estimate / entry.standard_error;
        } else {
            entry.t_value = entry.estimate == 0.0 ? 0.0 : std::copysign(kInfinity, entry.estimate);
        }
        const double half = result.t_quantile * entry.standard_error;
        entry.low = entry.estimate - half;
        entry.high = entry.estimate + half;
    }
    return result;
}

}  // namespace

double regularized_incomplete_beta(double a, double b, double x)
{
    if (!(a > 0.0) || !(b > 0.0) || !(x >= 0.0) || !(x <= 1.0)) return kNaN;
    return incomplete_beta(a, b, x, 1.0 - x);
}

double student_t_cdf(double t, double freedom)
{
    if (std::isnan(t) || !(freedom > 0.0)) return kNaN;
    const double tail = std::isinf(t) ? 0.0 : upper_tail(std::fabs(t), freedom);
    return t >= 0.0 ? 1.0 - tail : tail;
}

double student_t_quantile(double p, double freedom)
{
    if (!(p > 0.0) || !(p < 1.0) || !(freedom > 0.0)) return kNaN;
    if (p == 0.5) return 0.0;
    // Solve upper_tail(t) = q for t > 0 in the smaller tail, where q is exact.
    const double q = std::min(p, 1.0 - p);
    double low = 0.0;
    double high = 1.0;
    while (upper_tail(high, freedom) > q && high < 1e300)
        high *= 2.0;
    double t = 0.5 * (low + high);
    for (int step = 0; step < 200; ++step) {
        const double gap = upper_tail(t, freedom) - q;
        if (gap == 0.0) break;
        if (gap > 0.0) {
            low = t;  // the tail beyond t is still too heavy: t lies above
        } else {
            high = t;
        }
        // Newton's step on the tail, whose derivative is minus the density.
        double next = t + gap / student_t_density(t, freedom);
        if (!(next > low && next < high)) next = 0.5 * (low + high);
        if (std::fabs(next - t) <= 2.0 * kEpsilon * t) {
            t = next;
            break;
        }
        t = next;
    }
    return p > 0.5 ? t : -t;
}

FitStatistics fit_statistics(std::int32_t n, const float* x, const float* f, const DoubleFit& fit)
{
    return statistics(n, x, f, fit);
}

FitStatistics fit_statistics(std::int32_t n, const double* x, const double* f, const DoubleFit& fit)
{
    return statistics(n, x, f, fit);
}

double leverage(const DoubleFit& fit, double x)
{
    if (fit.failure != FitFailure::none) return kNaN;
    const double t = (x - fit.center) / fit.half_width;
    return leverage_in_t(fit.inverse_r, fit.scaled_coefficients.size(), t);
}

double confidence_half_width(const DoubleFit& fit, const FitStatistics& statistics, double x)
{
    if (statistics.lack != IntervalLack::none) return kNaN;
    if (statistics.residual_sd == 0.0) return 0.0;
    return statistics.t_quantile * statistics.residual_sd * std::sqrt(leverage(fit, x));
}

double prediction_half_width(const DoubleFit& fit, const FitStatistics& statistics, double x)
{
    if (statistics.lack != IntervalLack::none) return kNaN;
    if (statistics.residual_sd == 0.0) return 0.0;
    return statistics.t_quantile * statistics.residual_sd * std::sqrt(1.0 + leverage(fit, x));
}

Prediction predict(const DoubleFit& fit, const FitStatistics& statistics, const float* C,
                   std::int32_t terms, double x)
{
    Prediction result;
    result.x = x;
    result.program = evaluate_polynomial(C, terms, x);
    result.best = evaluate_double_fit(fit, x);
    result.prediction_half_width = prediction_half_width(fit, statistics, x);
    result.confidence_half_width = confidence_half_width(fit, statistics, x);
    result.extrapolated = x < statistics.x_low || x > statistics.x_high;
    return result;
}

std::string suggestion_reason_text()
{
    return "the smallest leave-one-out error (PRESS): each point is predicted by the fit of all"
           " the others, so a degree that only follows the noise does not win, as it would by"
           " R^2.";
}

DegreeTable degree_table(std::int32_t n, const float* x, const float* f)
{
    DegreeTable table;
    if (n < 1 || !std::all_of(x, x + n, [](float v) { return std::isfinite(v); }) ||
        !std::all_of(f, f + n, [](float v) { return std::isfinite(v); })) {
        return table;
    }
    const std::int32_t distinct =
        static_cast<std::int32_t>(count_distinct(x, n, kTableDegreeLimit + 2));
    const std::int32_t top = std::min(kTableDegreeLimit, distinct - 1);
    double largest = 0.0;
    for (std::int32_t k = 0; k < n; ++k)
        largest = std::max(largest, std::fabs(static_cast<double>(f[k])));
    const double rounding = kExactShare * largest;
    const double press_tie = n * rounding * rounding;
    double least = kInfinity;
    for (std::int32_t m = 0; m <= top; ++m) {
        DegreeRow row;
        row.degree = m;
        const ProgramFit program = program_fit(n, x, f, m);
        row.program_fitted = !program.C.empty();
        FitCheck judged;
        if (row.program_fitted) {
            judged = judge_fit(n, x, f, m, program.C.data());
            row.program_verdict = judged.verdict;
        } else {
            judged.double_fit = fit_in_double(n, x, f, m);
        }
        const DoubleFit& fit = judged.double_fit;
        row.failure = fit.failure;
        const FitStatistics statistics = fit_statistics(n, x, f, fit);
        row.r_squared = fit.failure == FitFailure::none ? statistics.r_squared : kNaN;
        row.adjusted_r_squared =
            statistics.lack == IntervalLack::none ? statistics.adjusted_r_squared : kNaN;
        row.residual_sd = statistics.lack == IntervalLack::none ? statistics.residual_sd : kNaN;
        row.press = kNaN;
        // Every point can be left out only when the others keep m + 1 distinct abscissas.
        if (fit.failure == FitFailure::none && distinct >= m + 2) {
            double press = 0.0;
            for (std::int32_t k = 0; k < n; ++k) {
                const double residual = f[k] - evaluate_double_fit(fit, x[k]);
                const double keep = 1.0 - leverage(fit, x[k]);
                const double error = residual / keep;
                press += error * error;
            }
            if (std::isfinite(press)) {
                row.press = press;
                least = std::min(least, press);
            }
        }
        row.press_rms = std::sqrt(row.press / n);
        table.rows.push_back(row);
    }
    for (const DegreeRow& row : table.rows) {
        if (row.press <= least + press_tie) {
            table.suggested = row.degree;
            break;
        }
    }
    return table;
}
