// The check of a fit written as JSON for the web page.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "analysis/check_fit.h"
#include "analysis/fit_statistics.h"

namespace {

// A number as JSON: 17 significant digits read back to the same double; JSON has
// no infinities or NaNs, so those are null. The page runs in the C locale.
std::string number(double value)
{
    // JSON has no infinity or NaN, and snprintf would print "inf" or "nan" for them, which no JSON
    // reader accepts. Testing before formatting writes null instead, so a curve_ratio of infinity
    // reaches the page as null.
    if (!std::isfinite(value)) return "null";
    char text[32];
    // "%.17g" gives 17 significant digits, enough for any double to read back to the same bits.
    // The longest result, such as "-1.2345678901234567e-308", is 24 characters plus the
    // terminator, so 32 bytes hold it.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string numbers(const std::vector<double>& values)
{
    std::string text = "[";
    for (std::size_t k = 0; k < values.size(); ++k) {
        // A separator goes before every element but the first. An empty vector gives "[]", and {1,
        // 2} gives "[1, 2]".
        if (k > 0) text += ", ";
        text += number(values[k]);
    }
    return text + "]";
}

// Text as a JSON string: the words are plain ASCII, with quotes, backslashes
// and line ends escaped.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // A line end becomes the two characters backslash and n, so the multi-line console text
        // fits in one JSON string.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        // A quote or backslash gets a backslash in front, so a"b is written as "a\"b". Every other
        // character is copied as it stands.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string field(const char* name, const std::string& value)
{
    // The name is written between quotes without escaping. Every caller passes a literal with no
    // quotes or backslashes.
    return std::string("\"") + name + "\": " + value;
}

std::string double_fit_fields(const DoubleFit& fit)
{
    // The fields are returned without braces, so check_as_json can add the double fit's R^2 and
    // rms inside the same object. inverse_r is not among them; chosen_json writes it.
    return field("failure", quoted(failure_name(fit.failure))) + ", " +
           field("center", number(fit.center)) + ", " +
           field("half_width", number(fit.half_width)) + ", " +
           field("scaled_coefficients", numbers(fit.scaled_coefficients)) + ", " +
           field("coefficients", numbers(fit.coefficients)) + ", " +
           field("unit_errors", numbers(fit.unit_errors));
}

std::string object(std::initializer_list<std::string> fields)
{
    std::string text = "{";
    for (const std::string& item : fields) {
        // After the opening brace the text is one character long, so a length above 1 means a
        // field is already present and a comma is needed. No fields gives "{}". The lists below
        // use the same test after "[".
        if (text.size() > 1) text += ", ";
        text += item;
    }
    return text + "}";
}

std::string measures_json(const FitMeasures& measures)
{
    std::string coefficients = "[";
    for (const CoefficientCheck& entry : measures.coefficients) {
        if (coefficients.size() > 1) coefficients += ", ";
        // Each coefficient's check becomes its own object, and the finished array is passed to
        // field as ready-made JSON text.
        coefficients += object(
            {field("program", number(entry.program)), field("best", number(entry.best)),
             field("standard_error", number(entry.standard_error)),
             field("tolerance", number(entry.tolerance)),
             field("resolution", number(entry.resolution)), field("ratio", number(entry.ratio))});
    }
    coefficients += "]";
    return object(
        {field("residual_sd", number(measures.residual_sd)),
         field("resolution", number(measures.resolution)), field("floor", number(measures.floor)),
         field("curve_allowance", number(measures.curve_allowance)),
         field("curve_excess", number(measures.curve_excess)),
         field("curve_ratio", number(measures.curve_ratio)), field("coefficients", coefficients),
         field("worst_coefficient", std::to_string(measures.worst_coefficient)),
         field("coefficient_ratio", number(measures.coefficient_ratio))});
}

std::string causes_json(const CauseFigures& causes)
{
    return object({field("cause", quoted(cause_name(causes.cause))),
                   field("condition", number(causes.condition)),
                   field("scaled_condition", number(causes.scaled_condition)),
                   field("float_limit", number(kFloatLimit)),
                   field("value_offset", number(causes.value_offset)),
                   field("value_spread", number(causes.value_spread)),
                   field("sum_error", number(causes.sum_error)),
                   field("rounded_equations", quoted(verdict_word(causes.rounded_equations))),
                   field("program_sums", quoted(verdict_word(causes.program_sums)))});
}

std::string trials_json(const std::vector<Trial>& trials)
{
    std::string text = "[";
    for (const Trial& trial : trials) {
        if (text.size() > 1) text += ", ";
        text += object(
            {field("kind", quoted(trial_name(trial.kind))), field("center", number(trial.center)),
             field("half_width", number(trial.half_width)), field("offset", number(trial.offset)),
             field("degree", std::to_string(trial.degree)),
             field("verdict", quoted(verdict_word(trial.verdict)))});
    }
    return text + "]";
}

// The return after the switch covers a value outside the listed enumerators and gives the function
// a return on every path.
const char* interval_lack_name(IntervalLack lack)
{
    switch (lack) {
        case IntervalLack::none:
            return "none";
        case IntervalLack::no_fit:
            return "no_fit";
        case IntervalLack::no_freedom:
            return "no_freedom";
    }
    return "unknown";
}

// JSON booleans are bare words, so the result is used without quoted.
const char* truth(bool value) { return value ? "true" : "false"; }

std::string degree_rows_json(const DegreeTable& table)
{
    std::string text = "[";
    for (const DegreeRow& row : table.rows) {
        if (text.size() > 1) text += ", ";
        // There is one object per degree in the table's order. program_fitted and program_verdict
        // go with the rest of the row.
        text +=
            object({field("degree", std::to_string(row.degree)),
                    field("failure", quoted(failure_name(row.failure))),
                    field("r_squared", number(row.r_squared)),
                    field("adjusted_r_squared", number(row.adjusted_r_squared)),
                    field("residual_sd", number(row.residual_sd)),
                    field("press", number(row.press)), field("press_rms", number(row.press_rms)),
                    field("program_fitted", truth(row.program_fitted)),
                    field("program_verdict", quoted(verdict_word(row.program_verdict)))});
    }
    return text + "]";
}

std::string chosen_json(const FitStatistics& chosen, const DoubleFit& fit)
{
    std::string coefficients = "[";
    for (const CoefficientStatistics& entry : chosen.coefficients) {
        if (coefficients.size() > 1) coefficients += ", ";
        coefficients +=
            object({field("estimate", number(entry.estimate)),
                    field("standard_error", number(entry.standard_error)),
                    field("t_value", number(entry.t_value)), field("low", number(entry.low)),
                    field("high", number(entry.high))});
    }
    coefficients += "]";
    // The centre, half-width and R^-1 come from the double fit, not from the statistics, so the
    // page can evaluate in t and work out leverage from the same scaled fit. The level is the
    // constant kConfidenceLevel.
    return object(
        {field("m", std::to_string(chosen.m)), field("n", std::to_string(chosen.n)),
         field("intervals", quoted(interval_lack_name(chosen.lack))),
         field("intervals_text", quoted(intervals_text(chosen))),
         field("exact", truth(chosen.exact)), field("freedom", std::to_string(chosen.freedom)),
         field("residual_squares", number(chosen.residual_squares)),
         field("residual_sd", number(chosen.residual_sd)),
         field("r_squared", number(chosen.r_squared)),
         field("adjusted_r_squared", number(chosen.adjusted_r_squared)),
         field("t_quantile", number(chosen.t_quantile)), field("level", number(kConfidenceLevel)),
         field("x_low", number(chosen.x_low)), field("x_high", number(chosen.x_high)),
         field("center", number(fit.center)), field("half_width", number(fit.half_width)),
         field("inverse_r", numbers(fit.inverse_r)), field("coefficients", coefficients)});
}

}  // namespace

const char* failure_name(FitFailure failure)
{
    // Each failure is spelt as its enumerator. Any other value gives "unknown".
    switch (failure) {
        case FitFailure::none:
            return "none";
        case FitFailure::bad_size:
            return "bad_size";
        case FitFailure::non_finite_input:
            return "non_finite_input";
        case FitFailure::too_few_abscissas:
            return "too_few_abscissas";
        case FitFailure::numerically_singular:
            return "numerically_singular";
        case FitFailure::out_of_memory:
            return "out_of_memory";
    }
    return "unknown";
}

const char* verdict_word(Verdict verdict)
{
    // Verdicts use hyphens, unlike the underscores of failures, causes and trial kinds, because
    // these are also the words on the console's last line.
    switch (verdict) {
        case Verdict::holds:
            return "holds";
        case Verdict::coefficients_off:
            return "coefficients-off";
        case Verdict::curve_off:
            return "curve-off";
        case Verdict::cannot_say:
            return "cannot-say";
    }
    return "unknown";
}

const char* cause_name(Cause cause)
{
    switch (cause) {
        case Cause::none:
            return "none";
        case Cause::abscissa_scale:
            return "abscissa_scale";
        case Cause::value_offset:
            return "value_offset";
        case Cause::degree:
            return "degree";
        case Cause::sums_over_n:
            return "sums_over_n";
        case Cause::inversion:
            return "inversion";
    }
    return "unknown";
}

const char* trial_name(TrialKind kind)
{
    switch (kind) {
        case TrialKind::scale_abscissas:
            return "scale_abscissas";
        case TrialKind::shift_values:
            return "shift_values";
        case TrialKind::scale_and_shift:
            return "scale_and_shift";
        case TrialKind::lower_degree:
            return "lower_degree";
    }
    return "unknown";
}

std::string double_fit_as_json(const DoubleFit& fit) { return "{" + double_fit_fields(fit) + "}"; }

std::string check_as_json(const FitCheck& check)
{
    // The "text" field holds check_as_text's whole multi-line output, which quoted escapes. The
    // "double_fit" object takes the fit's own fields followed by the quality of the double fit.
    return object(
        {field("verdict", quoted(verdict_word(check.verdict))),
         field("rule", quoted(accuracy_rule_text())), field("n", std::to_string(check.n)),
         field("m", std::to_string(check.m)), field("x_low", number(check.x_low)),
         field("x_high", number(check.x_high)), field("text", quoted(check_as_text(check))),
         field("program", object({field("r_squared", number(check.program_quality.r_squared)),
                                  field("rms", number(check.program_quality.rms_residual))})),
         field("double_fit", "{" + double_fit_fields(check.double_fit) + ", " +
                                 field("r_squared", number(check.double_quality.r_squared)) + ", " +
                                 field("rms", number(check.double_quality.rms_residual)) + "}"),
         field("measures", measures_json(check.measures)),
         field("causes", causes_json(check.causes)), field("trials", trials_json(check.trials))});
}

std::string degrees_as_json(const DegreeTable& table)
{
    // The suggested degree is written as an integer, followed by the reason text and one row per
    // degree.
    return object({field("suggested", std::to_string(table.suggested)),
                   field("reason", quoted(suggestion_reason_text())),
                   field("rows", degree_rows_json(table))});
}

namespace {

// The statistics object with `degrees`, the table's JSON or null.
std::string statistics_object(const FitStatistics& chosen, const DoubleFit& fit,
                              const std::string& degrees)
{
    // degrees is already JSON text: either the degree table or the literal null.
    return object({field("degrees", degrees), field("chosen", chosen_json(chosen, fit))});
}

// `check` as JSON with one more field, "statistics", holding `statistics`.
std::string with_statistics(const FitCheck& check, const std::string& statistics)
{
    // check_as_json always ends with object's closing brace. Removing that one character leaves
    // the object open for one more field.
    std::string text = check_as_json(check);
    text.pop_back();  // the closing brace
    // The new field and a fresh closing brace are appended. {"verdict": "holds", ...} becomes
    // {"verdict": "holds", ..., "statistics": {...}}.
    return text + ", " + field("statistics", statistics) + "}";
}

}  // namespace

std::string statistics_as_json(const FitStatistics& chosen, const DoubleFit& fit,
                               const DegreeTable& table)
{
    // The chosen fit's statistics are paired with the degree table, written as its own JSON
    // object.
    return statistics_object(chosen, fit, degrees_as_json(table));
}

std::string check_as_json(const FitCheck& check, const FitStatistics& chosen,
                          const DegreeTable& table)
{
    // The statistics use the check's own double fit, so the centre, half-width and R^-1 in
    // "chosen" match the "double_fit" field.
    return with_statistics(check, statistics_as_json(chosen, check.double_fit, table));
}

std::string check_as_json(const FitCheck& check, const FitStatistics& chosen)
{
    // With no degree table, "degrees" is null while "chosen" is still written in full.
    return with_statistics(check, statistics_object(chosen, check.double_fit, "null"));
}
