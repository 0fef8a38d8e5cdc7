// Prints, as JSON, the double-precision fit of a points file in the program's
// input format (n, then x and f of each point, then the degree), and with the
// stored floats also the report's own coefficients and the comparison of the two.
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

void print_number(double value)
{
    if (std::isnan(value)) {
        std::printf("NaN");
    } else if (std::isinf(value)) {
        std::printf(value > 0 ? "Infinity" : "-Infinity");
    } else {
        std::printf("%.17g", value);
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

void print_double_fit(const DoubleFit& fit)
{
    std::printf("\"double_fit\": {\"failure\": \"%s\", \"center\": ", failure_name(fit.failure));
    print_number(fit.center);
    std::printf(", \"half_width\": ");
    print_number(fit.half_width);
    std::printf(", ");
    print_array("scaled_coefficients", fit.scaled_coefficients.data(),
                fit.scaled_coefficients.size());
    std::printf(", ");
    print_array("coefficients", fit.coefficients.data(), fit.coefficients.size());
    std::printf("}");
}

void print_field(const char* name, double value)
{
    std::printf(", \"%s\": ", name);
    print_number(value);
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
    if (!C) {
        std::printf("\"program\": null, ");
        print_double_fit(fit_in_double(file.n, x.data(), f.data(), file.m));
        std::printf("}\n");
        return 0;
    }
    print_array("program", C->data(), C->size());
    const FitCheck check = check_fit(file.n, x.data(), f.data(), file.m, C->data());
    std::printf(", ");
    print_double_fit(check.double_fit);
    std::printf(", \"check\": {\"verdict\": \"%s\"", verdict_name(check.verdict));
    print_field("spread", check.spread);
    print_field("curve_difference", check.curve_difference);
    print_field("coefficient_difference", check.coefficient_difference);
    print_field("worst_coefficient", check.worst_coefficient);
    print_field("program_r_squared", check.program_quality.r_squared);
    print_field("program_rms", check.program_quality.rms_residual);
    print_field("double_r_squared", check.double_quality.r_squared);
    print_field("double_rms", check.double_quality.rms_residual);
    std::printf("}}\n");
    return 0;
}

int run_on_doubles(const PointsText& file)
{
    const std::vector<double> x = as_doubles(file.x);
    const std::vector<double> f = as_doubles(file.f);
    std::printf("{\"m\": %d, ", file.m);
    print_double_fit(fit_in_double(file.n, x.data(), f.data(), file.m));
    std::printf("}\n");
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
