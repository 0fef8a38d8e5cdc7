// Why a fit does not hold, measured on the user's own points, and the changes of
// variables that make it hold, each tried by running the program's numeric
// functions on the changed points.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "analysis/check_fit.h"
#include "report/fit.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A fit is tried at lower degrees only while the work stays small: the points
// times the squared degree, summed over the degrees tried.
constexpr double kLowerDegreeWork = 2e8;

// A symmetric matrix's eigenvalues are found by Jacobi rotations to within about
// this share of the largest; a smaller one is out of double's reach.
constexpr double kEigenvalueReach = 1e-15;

// The 2-norm condition number of the symmetric positive semi-definite matrix
// `a` (order x order, row-major, overwritten), by cyclic Jacobi rotations:
// largest over smallest eigenvalue, infinity where the smallest is below the
// reach of double or the entries are not finite.
double condition_number(std::vector<double>& a, std::size_t order)
{
    for (double value : a) {
        if (!std::isfinite(value)) return kInfinity;
    }
    const auto at = [&](std::size_t i, std::size_t j) -> double& { return a[i * order + j]; };
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0.0;
        double diagonal = 0.0;
        for (std::size_t i = 0; i < order; ++i) {
            diagonal += at(i, i) * at(i, i);
            for (std::size_t j = i + 1; j < order; ++j)
                off += at(i, j) * at(i, j);
        }
        if (off <= 1e-30 * diagonal) break;
        for (std::size_t p = 0; p < order; ++p) {
            for (std::size_t q = p + 1; q < order; ++q) {
                const double apq = at(p, q);
                if (apq == 0.0) continue;
                const double theta = (at(q, q) - at(p, p)) / (2.0 * apq);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) /
                                 (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (std::size_t k = 0; k < order; ++k) {
                    const double akp = at(k, p);
                    const double akq = at(k, q);
                    at(k, p) = c * akp - s * akq;
                    at(k, q) = s * akp + c * akq;
                }
                for (std::size_t k = 0; k < order; ++k) {
                    const double apk = at(p, k);
                    const double aqk = at(q, k);
                    at(p, k) = c * apk - s * aqk;
                    at(q, k) = s * apk + c * aqk;
                }
            }
        }
    }
    double largest = 0.0;
    double smallest = kInfinity;
    for (std::size_t i = 0; i < order; ++i) {
        largest = std::max(largest, std::fabs(at(i, i)));
        smallest = std::min(smallest, at(i, i));
    }
    if (!(smallest > kEigenvalueReach * order * largest)) return kInfinity;
    return largest / smallest;
}

// The normal equations of the points in double: A[i][j] = sum x^(i+j) and
// B[i] = sum f x^i, each power by repeated products, x taken as scale x + shift.
void double_normal_equations(std::int32_t n, const float* x, const float* f, std::size_t terms,
                             double scale, double shift, std::vector<double>& A,
                             std::vector<double>& B)
{
    std::vector<double> sums(2 * terms - 1, 0.0);
    B.assign(terms, 0.0);
    for (std::int32_t k = 0; k < n; ++k) {
        const double t = scale * x[k] + shift;
        double power = 1.0;
        for (std::size_t i = 0; i < sums.size(); ++i) {
            sums[i] += power;
            if (i < terms) B[i] += f[k] * power;
            power *= t;
        }
    }
    A.resize(terms * terms);
    for (std::size_t i = 0; i < terms; ++i) {
        for (std::size_t j = 0; j < terms; ++j)
            A[i * terms + j] = sums[i + j];
    }
}

// The solution of A c = B in double by Gaussian elimination with partial
// pivoting; empty when a pivot is zero or the solution is not finite.
std::vector<double> solve(std::vector<double> A, std::vector<double> B)
{
    const std::size_t order = B.size();
    for (std::size_t col = 0; col < order; ++col) {
        std::size_t pivot = col;
        for (std::size_t i = col + 1; i < order; ++i) {
            if (std::fabs(A[i * order + col]) > std::fabs(A[pivot * order + col])) pivot = i;
        }
        if (!(A[pivot * order + col] != 0.0)) return {};
        if (pivot != col) {
            for (std::size_t j = 0; j < order; ++j)
                std::swap(A[pivot * order + j], A[col * order + j]);
            std::swap(B[pivot], B[col]);
        }
        for (std::size_t i = col + 1; i < order; ++i) {
            const double factor = A[i * order + col] / A[col * order + col];
            for (std::size_t j = col; j < order; ++j)
                A[i * order + j] -= factor * A[col * order + j];
            B[i] -= factor * B[col];
        }
    }
    std::vector<double> c(order);
    for (std::size_t i = order; i-- > 0;) {
        double sum = B[i];
        for (std::size_t j = i + 1; j < order; ++j)
            sum -= A[i * order + j] * c[j];
        c[i] = sum / A[i * order + i];
        if (!std::isfinite(c[i])) return {};
    }
    return c;
}

// The verdict on coefficients found in double, rounded to float as the program
// would store them.
Verdict verdict_of(std::int32_t n, const float* x, const float* f, std::int32_t m,
                   const std::vector<double>& c)
{
    if (c.empty()) return Verdict::curve_off;
    const std::vector<float> C(c.begin(), c.end());
    return judge_fit(n, x, f, m, C.data()).verdict;
}

// The program's fit of the points, judged; cannot_say where it has no
// coefficients to judge.
Verdict program_verdict(std::int32_t n, const float* x, const float* f, std::int32_t m)
{
    const ProgramFit fit = program_fit(n, x, f, m);
    if (fit.C.empty()) return Verdict::cannot_say;
    return judge_fit(n, x, f, m, fit.C.data()).verdict;
}

// Measures the condition numbers, the sums' error and the two solutions in
// double, and names the first stage of the program at which the fit is lost.
CauseFigures measure_causes(std::int32_t n, const float* x, const float* f, std::int32_t m,
                            const DoubleFit& fit)
{
    CauseFigures figures;
    const std::size_t terms = static_cast<std::size_t>(m) + 1;
    std::vector<double> A, B;
    double total = 0.0;
    for (std::int32_t k = 0; k < n; ++k)
        total += f[k];
    const auto [low, high] = std::minmax_element(f, f + n);
    figures.value_offset = total / n;
    figures.value_spread = static_cast<double>(*high) - static_cast<double>(*low);

    double_normal_equations(n, x, f, terms, 1.0 / fit.half_width, -fit.center / fit.half_width, A,
                            B);
    figures.scaled_condition = condition_number(A, terms);
    double_normal_equations(n, x, f, terms, 1.0, 0.0, A, B);
    std::vector<double> work = A;
    figures.condition = condition_number(work, terms);
    // Without a double fit only the degree is left to blame: the points are
    // finite and distinct enough, or there would be no fit to judge.
    if (fit.failure != FitFailure::none) {
        figures.cause = Cause::degree;
        return figures;
    }

    // The exact equations rounded once to float, solved exactly.
    std::vector<double> rounded_A(A.size()), rounded_B(B.size());
    for (std::size_t i = 0; i < A.size(); ++i)
        rounded_A[i] = static_cast<float>(A[i]);
    for (std::size_t i = 0; i < B.size(); ++i)
        rounded_B[i] = static_cast<float>(B[i]);
    figures.rounded_equations = verdict_of(n, x, f, m, solve(rounded_A, rounded_B));

    // The program's own running sums, solved exactly.
    const ProgramFit program = program_fit(n, x, f, m);
    std::vector<double> sums_A(program.A.begin(), program.A.end());
    std::vector<double> sums_B(program.B.begin(), program.B.end());
    for (std::size_t i = 0; i < A.size(); ++i) {
        if (A[i] != 0.0) {
            figures.sum_error =
                std::max(figures.sum_error, std::fabs(sums_A[i] - A[i]) / std::fabs(A[i]));
        }
    }
    for (std::size_t i = 0; i < B.size(); ++i) {
        if (B[i] != 0.0) {
            figures.sum_error =
                std::max(figures.sum_error, std::fabs(sums_B[i] - B[i]) / std::fabs(B[i]));
        }
    }
    figures.program_sums = verdict_of(n, x, f, m, solve(sums_A, sums_B));

    if (figures.rounded_equations != Verdict::holds) {
        figures.cause = figures.scaled_condition * 100.0 < figures.condition &&
                                figures.scaled_condition < kFloatLimit / 16.0
                            ? Cause::abscissa_scale
                            : Cause::degree;
        // The values' offset, where taking it away lets the rounded equations hold.
        if (figures.cause == Cause::degree &&
            std::fabs(figures.value_offset) > figures.value_spread) {
            std::vector<float> shifted(f, f + n);
            for (float& value : shifted)
                value = static_cast<float>(value - figures.value_offset);
            double_normal_equations(n, x, shifted.data(), terms, 1.0, 0.0, A, B);
            for (std::size_t i = 0; i < A.size(); ++i)
                A[i] = static_cast<float>(A[i]);
            for (std::size_t i = 0; i < B.size(); ++i)
                B[i] = static_cast<float>(B[i]);
            if (verdict_of(n, x, shifted.data(), m, solve(A, B)) == Verdict::holds) {
                figures.cause = Cause::value_offset;
            }
        }
    } else if (figures.program_sums != Verdict::holds) {
        figures.cause = Cause::sums_over_n;
    } else {
        figures.cause = Cause::inversion;
    }
    return figures;
}

// Runs the program on t = (x - center) / half_width and f - offset, each rounded
// to float as the program would read it, and judges the result.
Trial try_change(std::int32_t n, const float* x, const float* f, std::int32_t m, TrialKind kind,
                 double center, double half_width, double offset)
{
    Trial trial;
    trial.kind = kind;
    trial.center = center;
    trial.half_width = half_width;
    trial.offset = offset;
    trial.degree = m;
    std::vector<float> t(x, x + n);
    std::vector<float> g(f, f + n);
    if (kind != TrialKind::shift_values) {
        for (float& value : t)
            value = static_cast<float>((value - center) / half_width);
    }
    if (kind != TrialKind::scale_abscissas) {
        for (float& value : g)
            value = static_cast<float>(value - offset);
    }
    trial.verdict = program_verdict(n, t.data(), g.data(), m);
    return trial;
}

// The changes of variables worth trying on these points, each tried.
std::vector<Trial> try_changes(std::int32_t n, const float* x, const float* f, std::int32_t m,
                               const CauseFigures& figures)
{
    std::vector<Trial> trials;
    const auto [low, high] = std::minmax_element(x, x + n);
    double center = 0.0;
    double half_width = 1.0;
    round_scaling(*low, *high, center, half_width);
    const bool scale = !(center == 0.0 && half_width == 1.0) && *high > *low;
    const double offset = round_offset(figures.value_offset, figures.value_spread);
    const bool shift = offset != 0.0 && std::fabs(figures.value_offset) > figures.value_spread;
    if (scale)
        trials.push_back(
            try_change(n, x, f, m, TrialKind::scale_abscissas, center, half_width, 0.0));
    if (shift) trials.push_back(try_change(n, x, f, m, TrialKind::shift_values, 0.0, 1.0, offset));
    const bool one_held = std::any_of(trials.begin(), trials.end(), [](const Trial& trial) {
        return trial.verdict == Verdict::holds;
    });
    if (scale && shift && !one_held) {
        trials.push_back(
            try_change(n, x, f, m, TrialKind::scale_and_shift, center, half_width, offset));
    }
    // A lower degree, where the degree itself is the cause and no change of
    // variables held: the highest degree that holds.
    const bool changed_held = std::any_of(trials.begin(), trials.end(), [](const Trial& trial) {
        return trial.verdict == Verdict::holds;
    });
    if (!changed_held && (figures.cause == Cause::degree || figures.cause == Cause::inversion)) {
        double work = 0.0;
        for (std::int32_t degree = m - 1; degree >= 0; --degree) {
            work += static_cast<double>(n) * (degree + 1) * (degree + 1);
            if (work > kLowerDegreeWork) break;
            if (program_verdict(n, x, f, degree) == Verdict::holds) {
                Trial trial;
                trial.kind = TrialKind::lower_degree;
                trial.degree = degree;
                trial.verdict = Verdict::holds;
                trials.push_back(trial);
                break;
            }
        }
    }
    return trials;
}

// `value` to the fewest significant digits that keep it within `within` of it;
// 0 where 0 is within reach.
double round_within(double value, double within)
{
    if (!(std::fabs(value) > within) || !std::isfinite(value)) return 0.0;
    for (int digits = 1; digits <= 17; ++digits) {
        const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(value))) - (digits - 1));
        const double rounded = std::round(value / unit) * unit;
        if (std::fabs(rounded - value) <= within) return rounded;
    }
    return value;
}

}  // namespace

void round_scaling(double low, double high, double& center, double& half_width)
{
    const double half = 0.5 * high - 0.5 * low;
    if (!(half > 0.0) || !std::isfinite(half)) {
        center = 0.0;
        half_width = 1.0;
        return;
    }
    const double unit = std::pow(10.0, std::floor(std::log10(half)));
    half_width = std::round(half / unit) * unit;
    center = round_within(0.5 * low + 0.5 * high, 0.1 * half_width);
}

double round_offset(double mean, double spread) { return round_within(mean, spread); }

FitCheck check_fit(std::int32_t n, const float* x, const float* f, std::int32_t m, const float* C)
{
    FitCheck check = judge_fit(n, x, f, m, C);
    const FitFailure failure = check.double_fit.failure;
    if (check.verdict != Verdict::curve_off && check.verdict != Verdict::coefficients_off)
        return check;
    if (failure != FitFailure::none && failure != FitFailure::numerically_singular) return check;
    try {
        check.causes = measure_causes(n, x, f, m, check.double_fit);
        check.trials = try_changes(n, x, f, m, check.causes);
    } catch (const std::bad_alloc&) {
        check.causes = CauseFigures{};
        check.trials.clear();
    }
    return check;
}
