// The numbers behind a run's report as JSON, for the web page's explanation.
#include "analysis/fit_explanation.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "report/fit.h"

namespace {

// A float as JSON: 9 significant digits, which read back to the same float; a
// non-finite value as a string, which JSON's numbers cannot be.
void append_float(std::string& json, float value)
{
    if (std::isnan(value)) {
        json += "\"NaN\"";
    } else if (std::isinf(value)) {
        json += value < 0 ? "\"-Infinity\"" : "\"Infinity\"";
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
        json += text;
    }
}

void append_floats(std::string& json, const float* values, std::size_t count)
{
    json += '[';
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) json += ',';
        append_float(json, values[k]);
    }
    json += ']';
}

// `rows` rows of `columns` floats, row-major, as an array of arrays.
void append_rows(std::string& json, const float* values, std::size_t rows, std::size_t columns)
{
    json += '[';
    for (std::size_t i = 0; i < rows; ++i) {
        if (i > 0) json += ',';
        append_floats(json, values + i * columns, columns);
    }
    json += ']';
}

// The running sums of dot_product(a, b, .) over the first 1 .. count points:
// each is the sum dot_product gives for that many, the report's own steps.
void append_running_sums(std::string& json, const float* a, const float* b, std::int32_t count)
{
    std::vector<float> sums(static_cast<std::size_t>(count));
    for (std::int32_t k = 0; k < count; ++k) {
        sums[static_cast<std::size_t>(k)] = dot_product(a, b, k + 1);
    }
    append_floats(json, sums.data(), sums.size());
}

// The steps of the traced inversion, each already written as JSON.
struct StepsSeen {
    std::vector<std::string> steps;
};

void keep_step(const InversionStep& step, void* context)
{
    std::string json = std::string("{\"backward\":") + (step.backward ? "true" : "false") +
                       ",\"pivot\":" + std::to_string(step.pivot) +
                       ",\"rotations\":" + std::to_string(step.rotations) + ",\"matrix\":";
    const auto order = static_cast<std::size_t>(step.order);
    append_rows(json, step.cells, order, 2 * order);
    static_cast<StepsSeen*>(context)->steps.push_back(json + "}");
}

std::string sizes(std::int32_t n, std::int32_t m)
{
    return "\"n\":" + std::to_string(n) + ",\"m\":" + std::to_string(m);
}

}  // namespace

std::string explain_fit_json(std::int32_t n, const float* x, const float* f, std::int32_t m)
{
    if (n < 1 || m < 0) return "{\"too_large\":false,\"empty\":true," + sizes(n, m) + "}";
    if (n > kExplainedPoints || m > kExplainedDegree) {
        return "{\"too_large\":true," + sizes(n, m) +
               ",\"most_points\":" + std::to_string(kExplainedPoints) +
               ",\"most_degree\":" + std::to_string(kExplainedDegree) + "}";
    }
    const auto count = static_cast<std::size_t>(n);
    const std::size_t terms = static_cast<std::size_t>(m) + 1;
    // The power table as the report has it: row 1 is x itself.
    std::vector<std::vector<float>> powers(terms);
    for (std::size_t i = 0; i < terms; ++i) {
        powers[i] = i == 1 ? std::vector<float>(x, x + count)
                           : power_vector(static_cast<std::int32_t>(i), n, x);
    }
    const ProgramFit fit = program_fit(n, x, f, m);

    std::string json = "{\"too_large\":false," + sizes(n, m) + ",\"x\":";
    append_floats(json, x, count);
    json += ",\"f\":";
    append_floats(json, f, count);
    json += ",\"powers\":[";
    for (std::size_t i = 0; i < terms; ++i) {
        if (i > 0) json += ',';
        append_floats(json, powers[i].data(), count);
    }
    json += "],\"A\":";
    append_rows(json, fit.A.data(), terms, terms);
    json += ",\"B\":";
    append_floats(json, fit.B.data(), terms);
    json += ",\"C\":";
    if (fit.C.empty()) {
        json += "null";
    } else {
        append_floats(json, fit.C.data(), terms);
    }
    json += ",\"A_sums\":[";
    for (std::size_t i = 0; i < terms; ++i) {
        json += i > 0 ? ",[" : "[";
        for (std::size_t j = 0; j < terms; ++j) {
            if (j > 0) json += ',';
            append_running_sums(json, powers[i].data(), powers[j].data(), n);
        }
        json += ']';
    }
    json += "],\"B_sums\":[";
    for (std::size_t i = 0; i < terms; ++i) {
        if (i > 0) json += ',';
        append_running_sums(json, f, powers[i].data(), n);
    }
    json += ']';

    // The report inverts A only where the abscissas allow the degree.
    StepsSeen seen;
    std::string failure;
    std::optional<std::vector<float>> inverse;
    if (count_distinct(x, n, terms) < terms) {
        failure = "distinct";
    } else {
        inverse =
            invert_matrix_traced(static_cast<std::int32_t>(terms), fit.A.data(), keep_step, &seen);
        if (!inverse) failure = "pivot";
    }
    json += ",\"inverse\":";
    if (inverse) {
        append_rows(json, inverse->data(), terms, terms);
    } else {
        json += "null";
    }
    json += ",\"steps\":[";
    for (std::size_t k = 0; k < seen.steps.size(); ++k) {
        if (k > 0) json += ',';
        json += seen.steps[k];
    }
    json += "],\"failure\":\"" + failure + "\"}";
    return json;
}
