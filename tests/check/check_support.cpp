/*
 * Links the tests to the report's float fit and to the data files on disk. program_coefficients
 * keeps only the coefficients of program_fit. read_points_text splits a points file into
 * whitespace-separated words and keeps them as text, so that as_floats and as_doubles can convert
 * the same decimals at either precision. certified_values scans a JSON file as plain text for
 * quoted numbers.
 */
#include "check_support.h"

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "report/fit.h"

std::optional<std::vector<float>> program_coefficients(std::int32_t n, const float* x,
                                                       const float* f, std::int32_t m)
{
    ProgramFit fit = program_fit(n, x, f, m);
    // An empty C is how program_fit's result marks a report that ends without a fit; it becomes no
    // value here.
    if (fit.C.empty()) return std::nullopt;
    return std::move(fit.C);
}

std::optional<PointsText> read_points_text(const std::string& path)
{
    std::ifstream in(path);
    // A file that cannot be opened leaves the stream failed, so it yields no words and no value.
    const std::vector<std::string> words{std::istream_iterator<std::string>(in),
                                         std::istream_iterator<std::string>()};
    if (words.empty()) return std::nullopt;
    PointsText text;
    text.n = std::atoi(words[0].c_str());
    // The layout is n, then n pairs, then the degree, so exactly 2n + 2 words. For n = 3 that is 8
    // words: the pairs are words 1 to 6 and the degree is word 7. A non-numeric first word reads
    // as atoi's 0 and fails n < 1.
    if (text.n < 1 || words.size() != 2 * static_cast<std::size_t>(text.n) + 2) return std::nullopt;
    for (std::int32_t k = 0; k < text.n; ++k) {
        text.x.push_back(words[1 + 2 * k]);
        text.f.push_back(words[2 + 2 * k]);
    }
    text.m = std::atoi(words.back().c_str());
    return text;
}

std::vector<float> as_floats(const std::vector<std::string>& numbers)
{
    std::vector<float> values;
    for (const std::string& number : numbers)
        values.push_back(std::strtof(number.c_str(), nullptr));
    return values;
}

std::vector<double> as_doubles(const std::vector<std::string>& numbers)
{
    std::vector<double> values;
    for (const std::string& number : numbers)
        values.push_back(std::strtod(number.c_str(), nullptr));
    return values;
}

std::vector<double> certified_values(const std::string& path, const std::string& dataset,
                                     const std::string& key)
{
    std::ifstream in(path);
    const std::string json{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<double> values;
    std::size_t at = json.find("\"" + dataset + "\"");
    // Each search starts at the previous hit, so the key must come after the dataset's name and
    // the colon after the key; any miss leaves npos and gives the empty result.
    if (at != std::string::npos) at = json.find("\"" + key + "\"", at);
    if (at != std::string::npos) at = json.find(':', at);
    if (at == std::string::npos) return values;
    // Only spaces are skipped, so the value counts as a list only when '[' is the first non-space
    // character after the colon.
    const bool list = json.find_first_not_of(" ", at + 1) == json.find('[', at);
    const std::size_t end = list ? json.find(']', at) : json.find_first_of(",}\n", at + 1);
    while (true) {
        // Numbers come only from quoted strings whose opening quote lies before end; each closing
        // quote becomes the next search start.
        const std::size_t open = json.find('"', at + 1);
        if (open == std::string::npos || open > end) break;
        const std::size_t close = json.find('"', open + 1);
        values.push_back(std::stod(json.substr(open + 1, close - open - 1)));
        at = close;
    }
    return values;
}
