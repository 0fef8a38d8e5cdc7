// The double-precision fit by blockwise Householder QR, the quality figures, and
// the comparison with the float fit.
#include "analysis/check_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/fit.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Rows gathered before they are folded into the triangle; a few hundred keep the
// work of each fold, O(m^3) on the triangle, small against O(b m^2) on the rows.
constexpr std::size_t kBlockRows = 512;

// A diagonal entry of R this small against the largest one means the columns are
// dependent to working precision: the coefficients would have no correct digit.
constexpr double kSingularRatio = 1e-14;

// Whether the triangle and a block for `terms` columns can be asked for at all:
// their size in doubles must not wrap around, as it would in 32 bits.
bool storage_is_possible(std::size_t terms)
{
    constexpr std::size_t most = std::numeric_limits<std::ptrdiff_t>::max() / sizeof(double);
    return terms + 1 <= most / (terms + kBlockRows);
}

template <typename T>
bool all_finite(std::int32_t n, const T* values)
{
    for (std::int32_t k = 0; k < n; ++k) {
        if (!std::isfinite(values[k])) return false;
    }
    return true;
}

// How many different abscissas there are (+0.0 and -0.0 are one), up to `limit`:
// for the stored floats as the report counts them, for doubles by sorting.
std::size_t count_different(std::int32_t n, const float* x, std::size_t limit)
{
    return count_distinct(x, n, limit);
}

std::size_t count_different(std::int32_t n, const double* x, std::size_t limit)
{
    std::vector<double> sorted(x, x + n);
    std::sort(sorted.begin(), sorted.end());
    std::size_t count = 1;
    for (std::size_t k = 1; k < sorted.size() && count < limit; ++k) {
        if (sorted[k] != sorted[k - 1]) ++count;
    }
    return count;
}

// The shift and scale that take [min x, max x] onto [-1, 1]; a half-width of 1
// when all abscissas are equal (then only degree 0 gets this far).
template <typename T>
void set_scaling(std::int32_t n, const T* x, DoubleFit& fit)
{
    const auto [low, high] = std::minmax_element(x, x + n);
    const double lowest = *low;
    const double highest = *high;
    fit.center = 0.5 * lowest + 0.5 * highest;  // halves first: no overflow
    fit.half_width = 0.5 * highest - 0.5 * lowest;
    if (fit.half_width == 0.0) fit.half_width = 1.0;
}

// The QR factorisation of the Vandermonde matrix [1 t t^2 ... t^m | f], built by
// folding blocks of rows into an upper triangle R. Each fold is the Householder
// QR of [R; block]: column j is reduced by one reflection that touches row j of R
// and the block rows only, since the rows of R below j are zero in that column.
// The product of the folds is an orthogonal transformation of the whole matrix
// made of Householder reflections, each applied with the usual backward-stable
// update, so the computed R is the exact one of a matrix within a small multiple
// of the unit roundoff of the data, as for Householder QR of all rows at once;
// memory is O(m^2 + b m) instead of O(n m). The last column carries Q^T f.
class StreamingQR {
public:
    explicit StreamingQR(std::size_t terms)
        : terms_(terms),
          width_(terms + 1),
          triangle_(terms * (terms + 1), 0.0),
          block_(kBlockRows * (terms + 1)),
          sums_(terms + 1)
    {
    }

    void add_row(double t, double value)
    {
        double* row = block_.data() + rows_ * width_;
        double power = 1.0;
        for (std::size_t j = 0; j < terms_; ++j) {
            row[j] = power;
            power *= t;
        }
        row[terms_] = value;
        if (++rows_ == kBlockRows) fold();
    }

    // Folds what is left, then solves R a = Q^T f. False when R is singular to
    // working precision.
    bool solve(std::vector<double>& a)
    {
        fold();
        double largest = 0.0;
        for (std::size_t j = 0; j < terms_; ++j)
            largest = std::max(largest, std::fabs(r(j, j)));
        for (std::size_t j = 0; j < terms_; ++j) {
            if (!(std::fabs(r(j, j)) > kSingularRatio * largest)) return false;
        }
        a.assign(terms_, 0.0);
        for (std::size_t j = terms_; j-- > 0;) {
            double sum = r(j, terms_);
            for (std::size_t k = j + 1; k < terms_; ++k)
                sum -= r(j, k) * a[k];
            a[j] = sum / r(j, j);
        }
        return true;
    }

    // R^-1, upper triangular and row-major, after solve() succeeded.
    std::vector<double> inverse_triangle()
    {
        std::vector<double> inverse(terms_ * terms_, 0.0);
        for (std::size_t col = 0; col < terms_; ++col) {
            inverse[col * terms_ + col] = 1.0 / r(col, col);
            for (std::size_t i = col; i-- > 0;) {
                double sum = 0.0;
                for (std::size_t k = i + 1; k <= col; ++k)
                    sum += r(i, k) * inverse[k * terms_ + col];
                inverse[i * terms_ + col] = -sum / r(i, i);
            }
        }
        return inverse;
    }

private:
    double& r(std::size_t i, std::size_t j) { return triangle_[i * width_ + j]; }
    double& b(std::size_t i, std::size_t j) { return block_[i * width_ + j]; }

    void fold()
    {
        for (std::size_t j = 0; j < terms_; ++j)
            reflect_column(j);
        rows_ = 0;
    }

    // The reflection I - beta v v^T that zeroes column j of the block into R(j, j),
    // applied to columns j+1 .. width-1 of row j of R and of the block.
    void reflect_column(std::size_t j)
    {
        double below = 0.0;
        for (std::size_t i = 0; i < rows_; ++i)
            below += b(i, j) * b(i, j);
        if (below == 0.0) return;
        const double top = r(j, j);
        const double norm = std::sqrt(top * top + below);
        const double alpha = top >= 0.0 ? -norm : norm;
        const double v0 = top - alpha;  // no cancellation: top and alpha differ in sign
        const double beta = 1.0 / (norm * (norm + std::fabs(top)));  // 2 / (v^T v)
        for (std::size_t k = j + 1; k < width_; ++k)
            sums_[k] = v0 * r(j, k);
        for (std::size_t i = 0; i < rows_; ++i) {
            const double vi = b(i, j);
            for (std::size_t k = j + 1; k < width_; ++k)
                sums_[k] += vi * b(i, k);
        }
        for (std::size_t k = j + 1; k < width_; ++k) {
            sums_[k] *= beta;
            r(j, k) -= sums_[k] * v0;
        }
        for (std::size_t i = 0; i < rows_; ++i) {
            const double vi = b(i, j);
            for (std::size_t k = j + 1; k < width_; ++k)
                b(i, k) -= sums_[k] * vi;
            b(i, j) = 0.0;
        }
        r(j, j) = alpha;
    }

    std::size_t terms_;
    std::size_t width_;
    std::vector<double> triangle_;  // R and Q^T f, terms rows of width_
    std::vector<double> block_;     // rows waiting to be folded
    std::vector<double> sums_;
    std::size_t rows_ = 0;
};

// The coefficients in powers of x of sum a_j t^j with t = s x + o, by Horner's
// rule on polynomials: q <- q (s x + o) + a_j from the top down.
std::vector<double> powers_of_x(const std::vector<double>& a, double s, double o)
{
    const std::size_t terms = a.size();
    std::vector<double> q(terms, 0.0);
    q[0] = a[terms - 1];
    for (std::size_t j = terms - 1; j-- > 0;) {
        const std::size_t degree = terms - 1 - j;  // q has degree - 1 before this step
        for (std::size_t k = degree; k > 0; --k)
            q[k] = s * q[k - 1] + o * q[k];
        q[0] = o * q[0] + a[j];
    }
    return q;
}

// The standard errors of the coefficients in powers of x for a noise of 1: the
// covariance in t is R^-1 R^-T, and the coefficients in x are T a for the matrix
// T whose column p is t^p in powers of x, so row j of T R^-1 has the norm sought.
std::vector<double> unit_errors(const std::vector<double>& inverse_r, std::size_t terms,
                                double scale, double shift)
{
    std::vector<double> to_x(terms * terms);  // T, row-major
    std::vector<double> unit(terms, 0.0);
    for (std::size_t p = 0; p < terms; ++p) {
        unit.assign(p + 1, 0.0);
        unit[p] = 1.0;
        const std::vector<double> column = powers_of_x(unit, scale, shift);
        for (std::size_t j = 0; j < terms; ++j)
            to_x[j * terms + p] = j <= p ? column[j] : 0.0;
    }
    std::vector<double> errors(terms);
    for (std::size_t j = 0; j < terms; ++j) {
        double squares = 0.0;
        for (std::size_t q = j; q < terms; ++q) {
            double entry = 0.0;
            for (std::size_t p = j; p <= q; ++p)
                entry += to_x[j * terms + p] * inverse_r[p * terms + q];
            squares += entry * entry;
        }
        errors[j] = std::sqrt(squares);
    }
    return errors;
}

template <typename T>
DoubleFit fit(std::int32_t n, const T* x, const T* f, std::int32_t m)
{
    DoubleFit result;
    if (n < 1 || m < 0 || m >= n) {
        result.failure = FitFailure::bad_size;
        return result;
    }
    if (!all_finite(n, x) || !all_finite(n, f)) {
        result.failure = FitFailure::non_finite_input;
        return result;
    }
    const std::size_t terms = static_cast<std::size_t>(m) + 1;
    if (!storage_is_possible(terms)) {
        result.failure = FitFailure::out_of_memory;
        return result;
    }
    try {
        if (count_different(n, x, terms) < terms) {
            result.failure = FitFailure::too_few_abscissas;
            return result;
        }
        set_scaling(n, x, result);
        StreamingQR qr(terms);
        for (std::int32_t k = 0; k < n; ++k) {
            qr.add_row((static_cast<double>(x[k]) - result.center) / result.half_width, f[k]);
        }
        if (!qr.solve(result.scaled_coefficients)) {
            result.failure = FitFailure::numerically_singular;
            return result;
        }
        const double scale = 1.0 / result.half_width;
        const double shift = -result.center / result.half_width;
        result.coefficients = powers_of_x(result.scaled_coefficients, scale, shift);
        result.inverse_r = qr.inverse_triangle();
        result.unit_errors = unit_errors(result.inverse_r, terms, scale, shift);
    } catch (const std::bad_alloc&) {
        result = DoubleFit{};
        result.failure = FitFailure::out_of_memory;
    } catch (const std::length_error&) {
        result = DoubleFit{};
        result.failure = FitFailure::out_of_memory;
    }
    return result;
}

template <typename C>
double horner(const C* coefficients, std::size_t terms, double x)
{
    double sum = 0.0;
    for (std::size_t j = terms; j-- > 0;)
        sum = sum * x + static_cast<double>(coefficients[j]);
    return sum;
}

template <typename Curve>
FitQuality quality(std::int32_t n, const float* x, const float* f, Curve curve)
{
    double total = 0.0;
    for (std::int32_t k = 0; k < n; ++k)
        total += f[k];
    const double mean = total / n;
    double squares = 0.0;
    double residual_squares = 0.0;
    for (std::int32_t k = 0; k < n; ++k) {
        const double deviation = f[k] - mean;
        const double residual = f[k] - curve(x[k]);
        if (!std::isfinite(residual)) return {kNaN, kNaN};
        squares += deviation * deviation;
        residual_squares += residual * residual;
    }
    const double r_squared = squares > 0.0 ? 1.0 - residual_squares / squares : kNaN;
    return {r_squared, std::sqrt(residual_squares / n)};
}

// The spacing of floats at |value|: the float resolution of a stored value.
double float_spacing(float value)
{
    const float size = std::fabs(value);
    if (!std::isfinite(size)) return kInfinity;
    return static_cast<double>(std::nextafter(size, std::numeric_limits<float>::infinity())) -
           static_cast<double>(size);
}

// Half a unit in the last of `digits` significant digits of `value`, as the
// report would print it; 0 for 0.
double half_printed_unit(double value, int digits)
{
    if (value == 0.0 || !std::isfinite(value)) return 0.0;
    const double exponent = std::floor(std::log10(std::fabs(value))) - (digits - 1);
    return 0.5 * std::pow(10.0, exponent);
}

// The curve, the noise level and each coefficient measured as the rule says.
FitMeasures measure(std::int32_t n, const float* x, const float* f, std::int32_t m, const float* C,
                    const DoubleFit& fit)
{
    FitMeasures measures;
    const std::size_t terms = static_cast<std::size_t>(m) + 1;
    double residual_squares = 0.0;
    double spacing_squares = 0.0;
    double excess_squares = 0.0;
    for (std::int32_t k = 0; k < n; ++k) {
        const double best = evaluate_double_fit(fit, x[k]);
        const double residual = f[k] - best;
        residual_squares += residual * residual;
        const double spacing = float_spacing(f[k]);
        spacing_squares += spacing * spacing;
        const double gap = horner(C, terms, x[k]) - best;
        excess_squares += gap * gap;
    }
    const std::int32_t freedom = n - m - 1;
    measures.residual_sd = freedom > 0 ? std::sqrt(residual_squares / freedom) : 0.0;
    measures.resolution = std::sqrt(spacing_squares / n);
    measures.floor = kResolutionSteps * measures.resolution;
    measures.curve_allowance = std::max(kCurveShare * measures.residual_sd, measures.floor);
    measures.curve_excess = std::sqrt(excess_squares / n);
    measures.curve_ratio = std::isfinite(measures.curve_excess)
                               ? measures.curve_excess / measures.curve_allowance
                               : kInfinity;
    if (std::isnan(measures.curve_ratio)) measures.curve_ratio = kInfinity;

    measures.coefficients.resize(terms);
    for (std::size_t j = 0; j < terms; ++j) {
        CoefficientCheck& entry = measures.coefficients[j];
        entry.program = C[j];
        entry.best = fit.coefficients[j];
        entry.standard_error = measures.residual_sd * fit.unit_errors[j];
        entry.resolution = std::max(measures.floor * fit.unit_errors[j],
                                    float_spacing(static_cast<float>(entry.best)));
        entry.tolerance = std::max({kCoefficientShare * entry.standard_error, entry.resolution,
                                    half_printed_unit(entry.best, kPrintedDigits)});
        const double gap = std::fabs(entry.program - entry.best);
        if (gap == 0.0) {
            entry.ratio = 0.0;
        } else if (!std::isfinite(gap) || !(entry.tolerance > 0.0)) {
            entry.ratio = kInfinity;
        } else {
            entry.ratio = gap / entry.tolerance;
        }
        if (j == 0 || entry.ratio > measures.coefficient_ratio) {
            measures.coefficient_ratio = entry.ratio;
            measures.worst_coefficient = static_cast<std::int32_t>(j);
        }
    }
    return measures;
}

}  // namespace

DoubleFit fit_in_double(std::int32_t n, const float* x, const float* f, std::int32_t m)
{
    return fit(n, x, f, m);
}

DoubleFit fit_in_double(std::int32_t n, const double* x, const double* f, std::int32_t m)
{
    return fit(n, x, f, m);
}

double evaluate_double_fit(const DoubleFit& fit, double x)
{
    if (fit.failure != FitFailure::none) return kNaN;
    const double t = (x - fit.center) / fit.half_width;
    return horner(fit.scaled_coefficients.data(), fit.scaled_coefficients.size(), t);
}

double evaluate_polynomial(const float* C, std::int32_t terms, double x)
{
    return horner(C, static_cast<std::size_t>(std::max(terms, 0)), x);
}

double evaluate_polynomial(const double* C, std::int32_t terms, double x)
{
    return horner(C, static_cast<std::size_t>(std::max(terms, 0)), x);
}

FitQuality quality_of_coefficients(std::int32_t n, const float* x, const float* f, const float* C,
                                   std::int32_t terms)
{
    if (n < 1) return {kNaN, kNaN};
    return quality(n, x, f, [&](double at) { return evaluate_polynomial(C, terms, at); });
}

FitQuality quality_of_double_fit(std::int32_t n, const float* x, const float* f,
                                 const DoubleFit& fit)
{
    if (n < 1) return {kNaN, kNaN};
    return quality(n, x, f, [&](double at) { return evaluate_double_fit(fit, at); });
}

std::string accuracy_rule_text()
{
    return "The program's fit is judged against the exact least-squares fit of the same stored"
           " numbers, on the scale of the data's noise (the residual standard deviation s of that"
           " fit) and never finer than 4 float steps of the values, their float resolution. Its"
           " curve holds when it stays within s/4 of the best curve (root mean square over the"
           " points), so that its residuals are at most about 3% larger than the least possible,"
           " or within that resolution. A coefficient holds when it is within half its standard"
           " error of the least-squares one, or within what that resolution leaves open, or within"
           " half a unit of the report's sixth significant digit.";
}

FitCheck judge_fit(std::int32_t n, const float* x, const float* f, std::int32_t m, const float* C)
{
    FitCheck check;
    check.n = n;
    check.m = m;
    check.double_fit = fit_in_double(n, x, f, m);
    if (n < 1 || m < 0) return check;
    const auto [low, high] = std::minmax_element(x, x + n);
    check.x_low = *low;
    check.x_high = *high;
    check.program_quality = quality_of_coefficients(n, x, f, C, m + 1);
    const double program_r_squared = check.program_quality.r_squared;
    // A curve that is not finite at some abscissa, or worse than the values' mean,
    // is off whatever the best curve is.
    const bool plainly_off =
        std::isnan(check.program_quality.rms_residual) || program_r_squared < 0.0;
    if (check.double_fit.failure != FitFailure::none) {
        if (plainly_off && check.double_fit.failure != FitFailure::non_finite_input) {
            check.verdict = Verdict::curve_off;
            check.measures.curve_ratio = kInfinity;
        }
        return check;
    }
    check.double_quality = quality_of_double_fit(n, x, f, check.double_fit);
    check.measures = measure(n, x, f, m, C, check.double_fit);
    if (!(check.measures.curve_ratio <= 1.0)) {
        check.verdict = Verdict::curve_off;
    } else if (!(check.measures.coefficient_ratio <= 1.0)) {
        check.verdict = Verdict::coefficients_off;
    } else {
        check.verdict = Verdict::holds;
    }
    return check;
}
