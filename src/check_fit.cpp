// The double-precision fit by blockwise Householder QR, the quality figures, and
// the comparison with the float fit.
#include "check_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fit.h"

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
        result.coefficients = powers_of_x(result.scaled_coefficients, 1.0 / result.half_width,
                                          -result.center / result.half_width);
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

// The yardstick of both measures: the spread of the values, else their size, else 1.
double spread_of(std::int32_t n, const float* f)
{
    const auto [low, high] = std::minmax_element(f, f + n);
    const double spread = static_cast<double>(*high) - static_cast<double>(*low);
    if (spread > 0.0) return spread;
    const double size = std::fabs(static_cast<double>(*high));
    return size > 0.0 ? size : 1.0;
}

// Points spread evenly over the range of the abscissas, where the curves are
// compared as well: between few abscissas two curves can part unseen at them.
constexpr int kGridPoints = 1001;

// The largest distance of the two curves at the abscissas and on the grid over
// their range, over the spread; a curve that is not finite somewhere is
// infinitely far.
double curve_difference(std::int32_t n, const float* x, const float* C, const DoubleFit& fit,
                        double spread)
{
    const std::size_t terms = fit.scaled_coefficients.size();
    double largest = 0.0;
    const auto compare_at = [&](double at) {
        const double gap = std::fabs(horner(C, terms, at) - evaluate_double_fit(fit, at));
        if (!(gap <= largest)) largest = std::isnan(gap) ? kInfinity : gap;
    };
    for (std::int32_t k = 0; k < n; ++k)
        compare_at(x[k]);
    const auto [low, high] = std::minmax_element(x, x + n);
    for (int i = 0; i < kGridPoints; ++i) {
        const double share = static_cast<double>(i) / (kGridPoints - 1);
        compare_at((1.0 - share) * double{*low} + share * double{*high});
    }
    return largest / spread;
}

// |C_j - c_j| X^j over max(|c_j| X^j, kNegligibleTerm spread), computed as
// |C_j - c_j| over max(|c_j|, kNegligibleTerm spread / X^j) so that a large X^j
// cannot overflow the product.
double coefficient_difference(const float* C, const std::vector<double>& c, double largest_x,
                              double spread, std::int32_t& worst)
{
    double largest = 0.0;
    worst = 0;
    for (std::size_t j = 0; j < c.size(); ++j) {
        double ratio;
        if (!std::isfinite(C[j]) || !std::isfinite(c[j])) {
            ratio = static_cast<double>(C[j]) == c[j] ? 0.0 : kInfinity;
        } else {
            const double gap = std::fabs(static_cast<double>(C[j]) - c[j]);
            const double floor =
                kNegligibleTerm * spread / std::pow(largest_x, static_cast<double>(j));
            const double scale = std::max(std::fabs(c[j]), floor);
            ratio = gap == 0.0 ? 0.0 : scale > 0.0 ? gap / scale : kInfinity;
        }
        if (ratio > largest || j == 0) {
            largest = ratio;
            worst = static_cast<std::int32_t>(j);
        }
    }
    return largest;
}

std::string percent(double fraction)
{
    std::string text = std::to_string(fraction * 100.0);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text + "%";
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
    return "The two fits count as the same when, everywhere from the smallest abscissa to the"
           " largest, their curves are within " +
           percent(kCurveTolerance) +
           " of the spread of the values (max f - min f) and every printed coefficient is within " +
           percent(kCoefficientTolerance) +
           " of the double-precision one, or so close that its term, c_j x^j, differs by less"
           " than " +
           percent(kCoefficientTolerance * kNegligibleTerm) + " of that spread over the data.";
}

FitCheck check_fit(std::int32_t n, const float* x, const float* f, std::int32_t m, const float* C)
{
    FitCheck check;
    check.double_fit = fit_in_double(n, x, f, m);
    if (n < 1 || m < 0) return check;
    check.program_quality = quality_of_coefficients(n, x, f, C, m + 1);
    check.spread = spread_of(n, f);
    if (check.double_fit.failure != FitFailure::none) return check;
    check.double_quality = quality_of_double_fit(n, x, f, check.double_fit);
    check.curve_difference = curve_difference(n, x, C, check.double_fit, check.spread);
    double largest_x = 0.0;
    for (std::int32_t k = 0; k < n; ++k)
        largest_x = std::max(largest_x, std::fabs(double{x[k]}));
    check.coefficient_difference = coefficient_difference(
        C, check.double_fit.coefficients, largest_x, check.spread, check.worst_coefficient);
    if (!(check.curve_difference <= kCurveTolerance)) {
        check.verdict = Verdict::curve_off;
    } else if (!(check.coefficient_difference <= kCoefficientTolerance)) {
        check.verdict = Verdict::coefficients_off;
    } else {
        check.verdict = Verdict::fine;
    }
    return check;
}
