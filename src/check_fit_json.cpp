// The check of a fit written as JSON for the web page.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "check_fit.h"

namespace {

// A number as JSON: 17 significant digits read back to the same double; JSON has
// no infinities or NaNs, so those are null. The page runs in the C locale.
std::string number(double value)
{
    if (!std::isfinite(value)) return "null";
    char text[32];
    // The buffer holds the longest "%.17g" text, a sign, 17 digits, a point and an exponent such
    // as "-1.2345678901234567e-308" (24 characters), with room to spare; 17 digits are enough to
    // read back the same double.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string numbers(const std::vector<double>& values)
{
    // An empty vector gives "[]"; elements are joined by ", " with no separator after the last.
    std::string text = "[";
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k > 0) text += ", ";
        text += number(values[k]);
    }
    return text + "]";
}

// Text as a JSON string; the rule is plain ASCII, but quotes and backslashes
// would still need escaping.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // Each quote or backslash gets a backslash before it, so a"b becomes "a\"b"; no other
        // character is changed.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string field(const char* name, const std::string& value)
{
    // The name goes in unescaped, so only plain literal names may be passed.
    return std::string("\"") + name + "\": " + value;
}

std::string double_fit_fields(const DoubleFit& fit)
{
    // These fields come without braces so that check_as_json can append "r_squared" and "rms" to
    // the same object, while double_fit_as_json closes it alone.
    return field("failure", quoted(failure_name(fit.failure))) + ", " +
           field("center", number(fit.center)) + ", " +
           field("half_width", number(fit.half_width)) + ", " +
           field("scaled_coefficients", numbers(fit.scaled_coefficients)) + ", " +
           field("coefficients", numbers(fit.coefficients));
}

}  // namespace

const char* failure_name(FitFailure failure)
{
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
    // Reached only for a value that matches none of the enumerators, since each one returns inside
    // the switch.
    return "unknown";
}

const char* verdict_name(Verdict verdict)
{
    switch (verdict) {
        case Verdict::fine:
            return "fine";
        case Verdict::coefficients_off:
            return "coefficients_off";
        case Verdict::curve_off:
            return "curve_off";
        case Verdict::no_double_fit:
            return "no_double_fit";
    }
    // As in failure_name, only an unnamed value reaches this.
    return "unknown";
}

std::string double_fit_as_json(const DoubleFit& fit) { return "{" + double_fit_fields(fit) + "}"; }

std::string check_as_json(const FitCheck& check)
{
    // The fields are joined in the order the header lists. worst_coefficient is an integer, so it
    // goes through std::to_string and never becomes null, unlike the doubles that pass through
    // number().
    return "{" + field("verdict", quoted(verdict_name(check.verdict))) + ", " +
           field("rule", quoted(accuracy_rule_text())) + ", " +
           field("spread", number(check.spread)) + ", " +
           field("curve_difference", number(check.curve_difference)) + ", " +
           field("coefficient_difference", number(check.coefficient_difference)) + ", " +
           field("worst_coefficient", std::to_string(check.worst_coefficient)) + ", " +
           field("program", "{" + field("r_squared", number(check.program_quality.r_squared)) +
                                ", " + field("rms", number(check.program_quality.rms_residual)) +
                                "}") +
           ", " +
           field("double_fit", "{" + double_fit_fields(check.double_fit) + ", " +
                                   field("r_squared", number(check.double_quality.r_squared)) +
                                   ", " + field("rms", number(check.double_quality.rms_residual)) +
                                   "}") +
           "}";
}
