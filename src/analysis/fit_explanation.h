// The numbers behind a run's report, for the web page's explanation of it.
#pragma once

#include <cstdint>
#include <string>

// The largest run that explain_fit_json writes out in full.
constexpr std::int32_t kExplainedPoints = 100;
constexpr std::int32_t kExplainedDegree = 10;

// explain_fit_json: the stored floats of the report for the n points (x[k], f[k])
// at degree m, as one JSON object, computed with the functions the report uses:
//   n, m, x, f;
//   powers:   tabphi, row i the floats of x^i (row 1 is x itself);
//   A, B, C:  as program_fit gives them (C null where the report has none);
//   A_sums:   A_sums[i][j][k] the float running sum of A[i][j] after its terms
//             0 .. k, each dot_product over the first k + 1 points;
//   B_sums:   the same for B[i];
//   inverse:  A's inverse from invert_matrix_traced, or null;
//   steps:    each of its pivot steps, {backward, pivot, rotations, matrix}, the
//             matrix [A | I] as rows of 2(m + 1) floats;
//   failure:  "" , "distinct" (fewer distinct abscissas than m + 1: the report
//             stops before the inversion) or "pivot" (a stage without a pivot).
// Floats are written to 9 significant digits, which read back to the same
// float; a NaN or an infinity as the string "NaN", "Infinity" or "-Infinity".
// A run of more than kExplainedPoints points or a degree above kExplainedDegree
// gives only {"too_large": true, "n", "m", "most_points", "most_degree"}; one with
// no points or a negative degree {"too_large": false, "empty": true, "n", "m"}.
std::string explain_fit_json(std::int32_t n, const float* x, const float* f, std::int32_t m);
