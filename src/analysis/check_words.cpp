// The check of a fit in plain words: the verdict, its measured cause and the
// changes that were tried. The web page says the same in the same words
// (web/page/check-words.js); the words are plain ASCII so that any console shows
// them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/check_fit.h"
#include "analysis/fit_statistics.h"

namespace {

// `value` to `digits` significant digits, halves rounded away from zero, in
// fixed notation from 1e-5 up to 1e7 and as 1.7e7 outside it, trailing zeros
// dropped: the same text as the page's figure().
std::string figure(double value, int digits = 3)
{
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "infinity" : "-infinity";
    if (value == 0.0) return "0";
    // The exact decimal expansion, to decide the rounding as the page does.
    char exact[96];
    // The digits are taken from the exact binary value of |value|, printed to 61 significant
    // digits, so the rounding below follows the stored number rather than a shorter decimal
    // rendering; the sign is put back at the end.
    std::snprintf(exact, sizeof exact, "%.60e", std::fabs(value));
    std::string mantissa;
    const char* p = exact;
    // The mantissa keeps only the digits, without the point, so mantissa[0] is the leading digit
    // and the point sits after it at the power given by `exponent`.
    for (; *p != 'e'; ++p) {
        if (*p != '.') mantissa.push_back(*p);
    }
    int exponent = std::atoi(p + 1);
    // `digits` must stay below the 61 digits printed, because mantissa[digits] is read next.
    std::string kept = mantissa.substr(0, static_cast<std::size_t>(digits));
    // Only the first dropped digit decides the rounding, and because the magnitude is used, halves
    // go away from zero for negative values too. For example, 9.996 at 3 digits keeps "999", sees
    // a 6, turns the nines to zeros and carries out to "100" with exponent 1, which prints as
    // "10".
    if (mantissa[static_cast<std::size_t>(digits)] >= '5') {
        int i = digits - 1;
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9')
            kept[static_cast<std::size_t>(i--)] = '0';
        // The carry ran past the leading digit: a 1 goes in front, the extra trailing zero is
        // dropped to keep `digits` digits, and the power rises by one.
        if (i < 0) {
            kept.insert(kept.begin(), '1');
            kept.pop_back();
            ++exponent;
        } else {
            ++kept[static_cast<std::size_t>(i)];
        }
    }
    const std::string sign = value < 0 ? "-" : "";
    // Zeros are stripped only after a decimal point, so an integer such as "12300" keeps its
    // zeros.
    const auto strip = [](std::string text) {
        if (text.find('.') == std::string::npos) return text;
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.') text.pop_back();
        return text;
    };
    // Scientific notation is used from 1e7 upward and below 1e-5. For example, 12345678 at 3
    // digits is "123" with exponent 7, giving "1.23e7".
    if (exponent < -5 || exponent >= 7) {
        std::string text = kept.substr(0, 1);
        if (kept.size() > 1) text += "." + kept.substr(1);
        return sign + strip(text) + "e" + std::to_string(exponent);
    }
    std::string text;
    // A negative exponent puts -exponent-1 zeros after "0.". For example, 0.00123 has exponent -3
    // and prints as "0.00123".
    if (exponent < 0) {
        text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + kept;
    } else if (static_cast<std::size_t>(exponent) + 1 >= kept.size()) {
        text = kept + std::string(static_cast<std::size_t>(exponent) + 1 - kept.size(), '0');
    } else {
        text = kept.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
               kept.substr(static_cast<std::size_t>(exponent) + 1);
    }
    return sign + strip(text);
}

// "x - 2005" or "x + 3", the change of variable the page offers to run.
std::string shifted(const char* name, double by)
{
    // A positive `by` is subtracted, so a center of 2005 gives "x - 2005" and a center of -3 gives
    // "x + 3". Seven digits keep a year-sized center exact.
    if (by == 0.0) return name;
    return std::string(name) + (by > 0 ? " - " : " + ") + figure(std::fabs(by), 7);
}

std::string scaled_variable(const Trial& trial)
{
    const std::string shift = shifted("x", trial.center);
    // With a unit half width there is no division to show. Parentheses are added only when the
    // numerator carries a shift, as in "t = (x - 2005)/10" against "t = x/10".
    if (trial.half_width == 1.0) return "t = " + shift;
    const std::string top = trial.center == 0.0 ? shift : "(" + shift + ")";
    return "t = " + top + "/" + figure(trial.half_width, 7);
}

// A condition number, or where it lies beyond what double precision measures.
std::string condition_words(double condition)
{
    // A non-finite value is the infinity that condition_number gives when the smallest eigenvalue
    // is beyond double's reach, so it reads as a bound rather than a figure.
    return std::isfinite(condition) ? figure(condition, 2) : "above 1e15";
}

// Each failure yields a clause that is meant to follow "Cannot say whether the program's fit
// holds: ". FitFailure::none yields an empty clause.
std::string failure_words(FitFailure failure, std::int32_t m)
{
    switch (failure) {
        case FitFailure::bad_size:
            return "degree " + std::to_string(m) + " needs more points";
        case FitFailure::non_finite_input:
            return "some abscissa or value is infinite or not a number in single precision"
                   " (beyond about 3.4e38 a float is infinite)";
        case FitFailure::too_few_abscissas:
            return "there are too few distinct abscissas for degree " + std::to_string(m);
        case FitFailure::numerically_singular:
            return "degree " + std::to_string(m) +
                   " is too high for a polynomial in powers of x: even in double precision these"
                   " points cannot fix its coefficients";
        case FitFailure::out_of_memory:
            return "there was not enough memory for the double-precision fit";
        case FitFailure::none:
            break;
    }
    return "";
}

// A ratio above 1 in two significant digits, or in as many more (up to six) as
// it takes not to read as 1: "1.01 times" where two digits would say "1 times".
std::string ratio_figure(double ratio)
{
    // For example, 1.004 reads "1" at 2 and 3 digits and "1.004" at 4. The loop stops at 6 digits
    // even if the text still reads "1".
    std::string text = figure(ratio, 2);
    for (int digits = 3; text == "1" && digits <= 6; ++digits)
        text = figure(ratio, digits);
    return text;
}

std::string verdict_line(const FitCheck& check, std::int32_t m)
{
    const FitMeasures& measures = check.measures;
    switch (check.verdict) {
        case Verdict::holds:
            return "The program's fit holds: its curve and every coefficient agree with the exact"
                   " least-squares fit within the data's noise.";
        case Verdict::coefficients_off: {
            // worst_coefficient is used as an index into coefficients, so it must name an entry
            // whenever the verdict is coefficients_off.
            const CoefficientCheck& worst =
                measures.coefficients[static_cast<std::size_t>(measures.worst_coefficient)];
            return "The program's curve is as good as the best, but its coefficients are off: C[" +
                   std::to_string(measures.worst_coefficient) + "] is " + figure(worst.program, 6) +
                   " where the least-squares value is " + figure(worst.best, 6) + ", " +
                   ratio_figure(measures.coefficient_ratio) +
                   " times the difference the rule allows. Copy the double-precision coefficients"
                   " instead.";
        }
        case Verdict::curve_off:
            // Without a double-precision fit, or with a program curve that has no finite RMS,
            // there is no best curve to measure against. The line then falls back to the program's
            // R^2, or to the non-finite coefficients.
            if (check.double_fit.failure != FitFailure::none ||
                std::isnan(check.program_quality.rms_residual)) {
                if (std::isnan(check.program_quality.rms_residual)) {
                    return "The program's fit has gone wrong: its coefficients are not all finite,"
                           " so it has no curve.";
                }
                return "The program's fit has gone wrong: its curve fits worse than the mean of the"
                       " values (R^2 = " +
                       figure(check.program_quality.r_squared, 3) + ").";
            }
            // This sentence needs a double fit, since it quotes the excess over the least-squares
            // curve and the best RMS.
            return "The program's fit has gone wrong: its curve stands " +
                   figure(measures.curve_excess, 3) +
                   " (RMS over the points) from the least-squares"
                   " curve, " +
                   figure(measures.curve_ratio, 2) +
                   " times what the rule allows; its residuals' RMS is " +
                   figure(check.program_quality.rms_residual, 3) + " against " +
                   figure(check.double_quality.rms_residual, 3) + " at best.";
        case Verdict::cannot_say:
            return "Cannot say whether the program's fit holds: " +
                   failure_words(check.double_fit.failure, m) + ".";
    }
    return "";
}

std::string cause_line(const FitCheck& check, std::int32_t n, std::int32_t m, double low,
                       double high)
{
    const CauseFigures& causes = check.causes;
    // The clause is appended after a condition number so that the reader can compare it with
    // float's reach.
    const std::string limit = "; a float holds about 1.7e7";
    switch (causes.cause) {
        // An empty cause is dropped by check_as_text, which then adds no cause line.
        case Cause::none:
            return "";
        case Cause::abscissa_scale:
            return "Cause: x runs from " + figure(low, 6) + " to " + figure(high, 6) +
                   ", far from zero or wide against its range, so the normal matrix A has condition"
                   " number " +
                   condition_words(causes.condition) + limit +
                   ". For x scaled to [-1, 1] it would be " +
                   condition_words(causes.scaled_condition) + ".";
        case Cause::value_offset:
            return "Cause: the values share an offset (mean " + figure(causes.value_offset, 6) +
                   ") large against their spread (" + figure(causes.value_spread, 3) +
                   "): single precision spends its digits on the offset.";
        case Cause::degree:
            return "Cause: degree " + std::to_string(m) +
                   " is high for a polynomial in powers of x: even for x scaled to [-1, 1] the"
                   " normal matrix has condition number " +
                   condition_words(causes.scaled_condition) + limit + ".";
        case Cause::sums_over_n:
            return "Cause: the running sums over the " + std::to_string(n) +
                   " points. In single precision they are off by up to " +
                   figure(causes.sum_error, 2) +
                   " of their size (one rounding is 6e-8); the exact sums, rounded once to float,"
                   " would give a fit that holds.";
        case Cause::inversion:
            return "Cause: the inversion of A in single precision: A has condition number " +
                   condition_words(causes.condition) + limit +
                   ". The program's own A and B, solved exactly, would give a fit that holds.";
    }
    return "";
}

std::string trial_line(const Trial& trial)
{
    const std::string checked = ", the program's own fit holds (checked on these points).";
    switch (trial.kind) {
        case TrialKind::scale_abscissas:
            return "With " + scaled_variable(trial) + " in place of x" + checked;
        case TrialKind::shift_values:
            return "With " + shifted("f", trial.offset) + " in place of f" + checked;
        case TrialKind::scale_and_shift:
            return "With " + scaled_variable(trial) + " in place of x and " +
                   shifted("f", trial.offset) + " in place of f" + checked;
        case TrialKind::lower_degree:
            // substr(1, size - 2) drops the comma and the final period but keeps the leading
            // space. This gives "At degree 2 the program's own fit holds (checked on these
            // points); a lower degree ...".
            return "At degree " + std::to_string(trial.degree) +
                   checked.substr(1, checked.size() - 2) +
                   "; a lower degree is another model, so judge whether it fits well enough.";
    }
    return "";
}

}  // namespace

std::string check_as_text(const FitCheck& check)
{
    // Lines come in a fixed order: the verdict, the cause if there is one, each trial that held, a
    // fallback advice line, and finally "verdict: " with the verdict word.
    std::string text = verdict_line(check, check.m) + "\n";
    const std::string cause = cause_line(check, check.n, check.m, check.x_low, check.x_high);
    if (!cause.empty()) text += cause + "\n";
    bool helped = false;
    for (const Trial& trial : check.trials) {
        // Trials that did not hold are left out. Only changes that made the program's own fit hold
        // are offered.
        if (trial.verdict != Verdict::holds) continue;
        text += trial_line(trial) + "\n";
        helped = true;
    }
    // The fallback advice is given only for the two failing verdicts. A verdict of holds or
    // cannot_say gets no advice line.
    if (!helped &&
        (check.verdict == Verdict::curve_off || check.verdict == Verdict::coefficients_off)) {
        text +=
            "No change tried here makes the program's fit hold: use the double-precision"
            " coefficients.\n";
    }
    return text + "verdict: " + verdict_word(check.verdict) + "\n";
}

// Greedy wrapping, applied to each input line separately: words go on a line while they fit in
// `width`. A word longer than `width` goes on a line of its own and is not broken. Every output
// line ends in a newline, and empty text gives an empty result.
std::string wrap_lines(const std::string& text, std::size_t width)
{
    std::string wrapped;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::size_t column = 0;
        std::size_t at = start;
        while (at < end) {
            std::size_t word_end = text.find(' ', at);
            // The search for a space may run past this line's newline, so the word is cut at the
            // end of the line.
            if (word_end == std::string::npos || word_end > end) word_end = end;
            const std::size_t length = word_end - at;
            // The first word of an output line is always placed, even when it alone exceeds the
            // width. For example, at width 10, "aaa bbb ccc" becomes "aaa bbb", then a break, then
            // "ccc", since 7 + 1 + 3 > 10.
            if (column > 0 && column + 1 + length > width) {
                wrapped += '\n';
                column = 0;
            } else if (column > 0) {
                wrapped += ' ';
                ++column;
            }
            wrapped.append(text, at, length);
            column += length;
            // The single space after a word is skipped. Consecutive spaces give empty words, which
            // still add a separating space.
            at = word_end < end ? word_end + 1 : end;
        }
        wrapped += '\n';
        // Skipping the newline means a trailing '\n' in `text` ends the loop with no extra blank
        // line, while an empty line inside the text stays as a blank line.
        start = end + 1;
    }
    return wrapped;
}

namespace {

// The console's lines are at most this long.
constexpr std::size_t kLineWidth = 79;

// A figure for a table's cell: "-" where there is no number.
std::string cell(double value, int digits)
{
    // Infinities and NaN both show as "-", so a missing statistic never prints as "NaN" or
    // "infinity".
    return std::isfinite(value) ? figure(value, digits) : "-";
}

// One line of cells, each left-aligned in its width, trailing spaces dropped.
std::string row_line(const std::vector<std::string>& cells, const std::vector<int>& widths)
{
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        line += cells[i];
        // The last cell gets no padding. A cell wider than its column is not cut, so it pushes the
        // later cells right by its excess.
        if (i + 1 < cells.size() && cells[i].size() < static_cast<std::size_t>(widths[i]))
            line.append(static_cast<std::size_t>(widths[i]) - cells[i].size(), ' ');
        if (i + 1 < cells.size()) line += ' ';
    }
    // Trailing spaces are removed, for example when the last cells are empty.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line + "\n";
}

std::string coefficients_text(const FitStatistics& chosen)
{
    std::string words = "How sure: the double-precision coefficients";
    // The t quantile, s and R^2 are quoted only when intervals exist. Otherwise the sentence ends
    // at once, and intervals_text adds the reason.
    if (chosen.lack == IntervalLack::none) {
        words += " with their standard errors, t values and 95% intervals (Student's t = " +
                 figure(chosen.t_quantile, 6) + " for " + std::to_string(chosen.freedom) +
                 " degrees of freedom). Residual standard deviation s = " +
                 figure(chosen.residual_sd, 6) + ", R^2 = " + cell(chosen.r_squared, 9) +
                 ", adjusted R^2 = " + cell(chosen.adjusted_r_squared, 9) + ".";
    } else {
        words += ".";
    }
    const std::string why = intervals_text(chosen);
    if (!why.empty()) words += " " + why;
    std::string text = wrap_lines(words, kLineWidth);
    // The column widths match the header labels below. "coefficient" and the bounds are given room
    // for a sign and six digits with an exponent.
    const std::vector<int> widths = {4, 13, 12, 9, 13, 13};
    text +=
        row_line({"C[j]", "coefficient", "std. error", "t value", "95% low", "95% high"}, widths);
    for (std::size_t j = 0; j < chosen.coefficients.size(); ++j) {
        const CoefficientStatistics& entry = chosen.coefficients[j];
        // An infinite t value, as from a zero standard error, prints as "exact" rather than "-".
        const std::string t_value = std::isinf(entry.t_value) ? "exact" : cell(entry.t_value, 4);
        text +=
            row_line({std::to_string(j), figure(entry.estimate, 6), cell(entry.standard_error, 6),
                      t_value, cell(entry.low, 6), cell(entry.high, 6)},
                     widths);
    }
    return text;
}

// R^2 to 7 decimals: a fraction of 1, whose rounding below that (an R^2 of
// -2e-16 at degree 0) is no information.
std::string fraction_cell(double value)
{
    if (!std::isfinite(value)) return "-";
    // Rounding to 7 decimals first means tiny values such as -2e-16 print as "0". For example,
    // 0.987654321 gives 0.9876543.
    const double rounded = std::round(value * 1e7) / 1e7;
    return figure(rounded == 0.0 ? 0.0 : rounded, 7);
}

std::string verdict_cell(const DegreeRow& row)
{
    // A degree at which the program produced no fit shows "no fit" instead of a verdict word.
    return row.program_fitted ? verdict_word(row.program_verdict) : "no fit";
}

std::string degrees_text(const DegreeTable& table)
{
    std::string text = wrap_lines(
        "Degrees, fitted in double precision: R^2, adjusted R^2, the residual standard"
        " deviation s, the leave-one-out error as a root mean square (PRESS), and the verdict"
        " on the program's own fit at that degree.",
        kLineWidth);
    const std::vector<int> widths = {6, 10, 10, 10, 10, 16};
    text += row_line({"degree", "R^2", "adj. R^2", "s", "LOO RMS", "program's fit"}, widths);
    for (const DegreeRow& row : table.rows) {
        std::string verdict = verdict_cell(row);
        // A negative `suggested` matches no row, so no row is marked when nothing is suggested.
        if (row.degree == table.suggested) verdict += " (suggested)";
        text += row_line({std::to_string(row.degree), fraction_cell(row.r_squared),
                          fraction_cell(row.adjusted_r_squared), cell(row.residual_sd, 4),
                          cell(row.press_rms, 4), verdict},
                         widths);
    }
    // suggestion_reason_text completes the sentence begun here. The negative value means that no
    // degree was suggested.
    if (table.suggested >= 0) {
        text += wrap_lines("Suggested: degree " + std::to_string(table.suggested) + ", " +
                               suggestion_reason_text(),
                           kLineWidth);
    } else if (!table.rows.empty()) {
        text += wrap_lines(
            "No degree is suggested: no degree leaves every point out with enough distinct"
            " abscissas among the others.",
            kLineWidth);
    }
    return text;
}

}  // namespace

std::string intervals_text(const FitStatistics& statistics)
{
    switch (statistics.lack) {
        case IntervalLack::no_fit:
            return "There is no double-precision fit, so there are no intervals.";
        case IntervalLack::no_freedom:
            // A fit with m + 1 coefficients leaves residual freedom only from m + 2 points on. For
            // example, 3 points at degree 2 fit exactly, so 4 are needed.
            return "No intervals: " + std::to_string(statistics.n) + " points for " +
                   std::to_string(statistics.m + 1) +
                   " coefficients leave no residual to measure the noise by; at least " +
                   std::to_string(statistics.m + 2) + " points are needed.";
        case IntervalLack::none:
            break;
    }
    // When intervals exist, only the exact-fit case needs a remark. Otherwise the result is empty,
    // and callers append nothing.
    if (statistics.exact) {
        return "The points lie on the curve: the residuals are rounding only, so every standard"
               " error and both bands are zero.";
    }
    return "";
}

std::string statistics_as_text(const FitStatistics& chosen, const DegreeTable& table)
{
    std::string text;
    // Without a double fit there is no coefficient table: only the sentence saying there are no
    // intervals is printed, and it is wrapped to the console width.
    if (chosen.lack == IntervalLack::no_fit) {
        text += wrap_lines(intervals_text(chosen), kLineWidth);
    } else {
        text += coefficients_text(chosen);
    }
    // The degree table follows only when it has rows. An empty table adds nothing, not even its
    // header.
    if (!table.rows.empty()) text += degrees_text(table);
    return text;
}
