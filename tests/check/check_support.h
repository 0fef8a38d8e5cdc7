// For the tests of the double-precision check: the coefficients exactly as the
// console program's report computes them, and points files read as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// program_coefficients: C[0 .. m] of the report for the n points (x[k], f[k]) and
// degree m, or no value where the report ends without a fit (A not invertible).
std::optional<std::vector<float>> program_coefficients(std::int32_t n, const float* x,
                                                       const float* f, std::int32_t m);

// A points file in the program's input format (n, then x and f of each point,
// then the degree), its numbers kept as text so that they can be read as floats
// or as doubles.
struct PointsText {
    std::int32_t n = 0;
    std::vector<std::string> x, f;
    std::int32_t m = 0;
};

// read_points_text: the file at `path`, or no value when it cannot be read or
// does not hold exactly n points and a degree.
std::optional<PointsText> read_points_text(const std::string& path);

// The numbers rounded to the nearest float, or to the nearest double.
std::vector<float> as_floats(const std::vector<std::string>& numbers);
std::vector<double> as_doubles(const std::vector<std::string>& numbers);

// certified_values: the quoted numbers after `key` within the entry of `dataset`
// in the certified values' JSON file at `path`: a list's entries up to its
// closing bracket, or the one value of a plain field; empty where the file or
// the key is missing.
std::vector<double> certified_values(const std::string& path, const std::string& dataset,
                                     const std::string& key);
