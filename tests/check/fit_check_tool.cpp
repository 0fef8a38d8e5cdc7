// Prints, as JSON, the double-precision fit of a points file in the program's
// input format (n, then x and f of each point, then the degree), and with the
// stored floats also the report's own coefficients and the check of the two as
// the web page receives it.
//   fit_check_tool FILE            values stored as floats, as the program stores them
//   fit_check_tool --double FILE   values read as doubles: the double fit alone
//   fit_check_tool --batch         many sets from standard input, one a line: the
//                                  degree m, the count n, then x and f of each point
//                                  (any form strtod reads, e.g. hex floats, each
//                                  exactly a float); one JSON line out per set with
//                                  the report's coefficients as hex floats, the
//                                  verdict of judge_fit and its measures
//   fit_check_tool --statistics FILE [X ...]
//                                  values stored as floats: the check with its
//                                  statistics, as the page receives it, and
//                                  predict() at each X (the bands' half-widths
//                                  that the page's own computation must match)
//   fit_check_tool --explain FILE  values stored as floats: the numbers behind the
//                                  report as the page's explanation receives them
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/check_fit.h"
#include "analysis/fit_explanation.h"
#include "analysis/fit_statistics.h"
#include "check_support.h"

namespace {

// JSON has no infinities or NaNs: null, as in the check's own JSON.
void print_number(double value)
{
    if (std::isfinite(value)) {
        std::printf("%.17g", value);
    } else {
        std::printf("null");
    }
}

template <typename T>
void print_array(const char* name, const T* values, std::size_t count)
{
    std::printf("\"%s\": [", name);
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) std::printf(", ");
        print_number(values[k]);
    }
    std::printf("]");
}

int run_on_floats(const PointsText& file)
{
    const std::vector<float> x = as_floats(file.x);
    const std::vector<float> f = as_floats(file.f);
    const auto C = program_coefficients(file.n, x.data(), f.data(), file.m);
    std::printf("{");
    print_array("x", x.data(), x.size());
    std::printf(", ");
    print_array("f", f.data(), f.size());
    std::printf(", \"m\": %d, ", file.m);
    if (C) {
        print_array("program", C->data(), C->size());
        const FitCheck check = check_fit(file.n, x.data(), f.data(), file.m, C->data());
        std::printf(", \"check\": %s}\n", check_as_json(check).c_str());
    } else {
        const DoubleFit fit = fit_in_double(file.n, x.data(), f.data(), file.m);
        std::printf("\"program\": null, \"double_fit\": %s}\n", double_fit_as_json(fit).c_str());
    }
    return 0;
}

int run_on_doubles(const PointsText& file)
{
    const std::vector<double> x = as_doubles(file.x);
    const std::vector<double> f = as_doubles(file.f);
    const DoubleFit fit = fit_in_double(file.n, x.data(), f.data(), file.m);
    std::printf("{\"m\": %d, \"double_fit\": %s}\n", file.m, double_fit_as_json(fit).c_str());
    return 0;
}

// The check with its statistics, then a prediction at each of `at`.
int run_statistics(const PointsText& file, const std::vector<double>& at)
{
    const std::vector<float> x = as_floats(file.x);
    const std::vector<float> f = as_floats(file.f);
    const auto C = program_coefficients(file.n, x.data(), f.data(), file.m);
    if (!C) {
        std::printf("{\"program\": null}\n");
        return 0;
    }
    const FitCheck check = check_fit(file.n, x.data(), f.data(), file.m, C->data());
    const FitStatistics chosen = fit_statistics(file.n, x.data(), f.data(), check.double_fit);
    const DegreeTable table = degree_table(file.n, x.data(), f.data());
    std::printf("{");
    print_array("program", C->data(), C->size());
    std::printf(", \"check\": %s, \"predictions\": [", check_as_json(check, chosen, table).c_str());
    for (std::size_t k = 0; k < at.size(); ++k) {
        const Prediction p = predict(check.double_fit, chosen, C->data(),
                                     static_cast<std::int32_t>(C->size()), at[k]);
        std::printf("%s{\"x\": ", k > 0 ? ", " : "");
        print_number(p.x);
        std::printf(", \"program\": ");
        print_number(p.program);
        std::printf(", \"best\": ");
        print_number(p.best);
        std::printf(", \"prediction_half_width\": ");
        print_number(p.prediction_half_width);
        std::printf(", \"confidence_half_width\": ");
        print_number(p.confidence_half_width);
        std::printf(", \"extrapolated\": %s}", p.extrapolated ? "true" : "false");
    }
    std::printf("]}\n");
    return 0;
}

// A float written exactly as a JSON string, in C99's hex form ("inf", "-inf",
// "nan" where it is not finite), so that a reader gets back the stored bits.
void print_exact(float value) { std::printf("\"%a\"", static_cast<double>(value)); }

// One set of the batch: the verdict and measures judge_fit gives for the report's
// own coefficients, or "program": null where the report has none.
void judge_one(const std::vector<float>& x, const std::vector<float>& f, std::int32_t m)
{
    const auto n = static_cast<std::int32_t>(x.size());
    const auto C = program_coefficients(n, x.data(), f.data(), m);
    if (!C) {
        std::printf("{\"program\": null}\n");
        return;
    }
    std::printf("{\"program\": [");
    for (std::size_t j = 0; j < C->size(); ++j) {
        if (j > 0) std::printf(", ");
        print_exact((*C)[j]);
    }
    const FitCheck check = judge_fit(n, x.data(), f.data(), m, C->data());
    const FitMeasures& measures = check.measures;
    std::printf("], \"verdict\": \"%s\", \"failure\": \"%s\"", verdict_word(check.verdict),
                failure_name(check.double_fit.failure));
    const std::pair<const char*, double> figures[] = {
        {"residual_sd", measures.residual_sd},
        {"resolution", measures.resolution},
        {"floor", measures.floor},
        {"curve_allowance", measures.curve_allowance},
        {"curve_excess", measures.curve_excess},
        {"curve_ratio", measures.curve_ratio},
        {"coefficient_ratio", measures.coefficient_ratio},
        {"program_r_squared", check.program_quality.r_squared},
    };
    for (const auto& [name, value] : figures) {
        std::printf(", \"%s\": ", name);
        print_number(value);
    }
    std::printf("}\n");
}

// The batch: a malformed line is an error of the caller, reported with its number.
int run_batch()
{
    std::string line;
    char buffer[1 << 16];
    long number = 0;
    for (;;) {
        line.clear();
        while (std::fgets(buffer, sizeof buffer, stdin)) {
            line += buffer;
            if (!line.empty() && line.back() == '\n') break;
        }
        if (line.empty()) break;
        ++number;
        std::istringstream words(line);
        long m = -1, n = 0;
        words >> m >> n;
        if (!words || n < 1 || m < 0 || m >= n || n > (1L << 24)) {
            std::fprintf(stderr, "fit_check_tool: line %ld: expected the degree and the count\n",
                         number);
            return 2;
        }
        std::vector<float> x(static_cast<std::size_t>(n)), f(static_cast<std::size_t>(n));
        std::string word;
        for (long k = 0; k < 2 * n; ++k) {
            if (!(words >> word)) {
                std::fprintf(stderr, "fit_check_tool: line %ld: %ld numbers short\n", number,
                             2 * n - k);
                return 2;
            }
            const float value = static_cast<float>(std::strtod(word.c_str(), nullptr));
            (k % 2 == 0 ? x : f)[static_cast<std::size_t>(k / 2)] = value;
        }
        judge_one(x, f, static_cast<std::int32_t>(m));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--batch") == 0) return run_batch();
    if (argc >= 3 && std::strcmp(argv[1], "--statistics") == 0) {
        const auto file = read_points_text(argv[2]);
        if (!file) {
            std::printf("cannot read the points file %s\n", argv[2]);
            return 2;
        }
        std::vector<double> at;
        for (int k = 3; k < argc; ++k)
            at.push_back(std::strtod(argv[k], nullptr));
        return run_statistics(*file, at);
    }
    if (argc == 3 && std::strcmp(argv[1], "--explain") == 0) {
        const auto file = read_points_text(argv[2]);
        if (!file) {
            std::printf("cannot read the points file %s\n", argv[2]);
            return 2;
        }
        const std::vector<float> x = as_floats(file->x);
        const std::vector<float> f = as_floats(file->f);
        std::printf("%s\n", explain_fit_json(file->n, x.data(), f.data(), file->m).c_str());
        return 0;
    }
    const bool doubles = argc == 3 && std::strcmp(argv[1], "--double") == 0;
    if (argc != 2 && !doubles) {
        std::printf(
            "usage: fit_check_tool [--double] FILE | --batch | --statistics FILE [X ...] | "
            "--explain FILE\n");
        return 2;
    }
    const auto file = read_points_text(argv[argc - 1]);
    if (!file) {
        std::printf("cannot read the points file %s\n", argv[argc - 1]);
        return 2;
    }
    return doubles ? run_on_doubles(*file) : run_on_floats(*file);
}
