// The program's fit without its report: the same numeric functions in the same
// order as the dialogue, so that every float equals the one the report prints.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "report/fit.h"

ProgramFit program_fit(std::int32_t n, const float* x, const float* f, std::int32_t m)
{
    ProgramFit fit;
    if (n < 1 || m < 0) return fit;
    const std::size_t terms = static_cast<std::size_t>(m) + 1;
    fit.A.resize(terms * terms);
    fit.B.resize(terms);
    accumulate_normal_equations_raised(x, static_cast<std::int32_t>(terms), f, n, fit.A.data(),
                                       fit.B.data());
    if (count_distinct(x, n, terms) < terms) return fit;
    const auto inverse = invert_matrix(static_cast<std::int32_t>(terms), fit.A.data());
    if (!inverse) return fit;
    fit.C.resize(terms);
    for (std::size_t p = 0; p < terms; ++p) {
        fit.C[p] = dot_product(inverse->data() + p * terms, fit.B.data(),
                               static_cast<std::int32_t>(terms));
    }
    return fit;
}
