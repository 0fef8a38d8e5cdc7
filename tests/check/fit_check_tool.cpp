// Prints, as JSON, the double-precision fit of a points file in the program's
// input format (n, then x and f of each point, then the degree), and with the
// stored floats also the report's own coefficients and the check of the two as
// the web page receives it.
//   fit_check_tool FILE            values stored as floats, as the program stores them
//   fit_check_tool --double FILE   values read as doubles: the double fit alone
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "check_fit.h"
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

}  // namespace

int main(int argc, char** argv)
{
    const bool doubles = argc == 3 && std::strcmp(argv[1], "--double") == 0;
    if (argc != 2 && !doubles) {
        std::printf("usage: fit_check_tool [--double] FILE\n");
        return 2;
    }
    const auto file = read_points_text(argv[argc - 1]);
    if (!file) {
        std::printf("cannot read the points file %s\n", argv[argc - 1]);
        return 2;
    }
    return doubles ? run_on_doubles(*file) : run_on_floats(*file);
}
