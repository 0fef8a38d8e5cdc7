// libFuzzer target: the two-column table reader on any text. Besides the
// sanitizers' checks it asserts what holds for every text: the reader gives
// either the program's input or one line of error, never both; the error names a
// line and column within the text; and the input it makes is one the program
// takes whole, with as many points as the reader counted and nothing after the
// degree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "inputs/table_reader.h"
#include "report/fitting_run.h"

namespace {

// Enough for the fits of any input the fuzzer makes at degree 1.
constexpr std::size_t kFuzzFitFloats = std::size_t{1} << 18;
constexpr std::int32_t kDegree = 1;

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool has_line_end(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

std::size_t count_lines(std::string_view text)
{
    std::size_t lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
            ++lines;
        }
    }
    return lines;
}

void check_error(const TableInput& table, std::string_view text)
{
    require(table.input.empty() && table.points == 0, "no input beside an error");
    require(table.error.rfind("Error: line ", 0) == 0, "the error names its line");
    require(!has_line_end(table.error), "the error is one line");
    require(table.error_line >= 1 && table.error_line <= count_lines(text),
            "the error's line lies within the text");
    require(table.error_column >= 1 && table.error_column <= text.size() + 1,
            "the error's column lies within its line");
}

void check_input(const TableInput& table)
{
    require(table.points >= 1, "a table read has a row");
    require(!has_line_end(table.x_name) && !has_line_end(table.f_name), "names are one line");
    std::istringstream in(table.input);
    std::ostringstream out;
    FitResult result;
    RunOptions options;
    options.max_fit_floats = kFuzzFitFloats;
    options.result = &result;
    const int status = run_fitting(in, out, options);
    require(status == kFitWritten || status == kNoFit, "the program takes the made input whole");
    require(result.n == table.points && result.m == kDegree, "the count and degree as made");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TableInput table = read_table(text, kDegree);
    if (table.error.empty()) {
        check_input(table);
    } else {
        check_error(table, text);
    }
    return 0;
}
