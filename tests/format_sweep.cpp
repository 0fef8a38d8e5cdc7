// Compares format_float, or format_float_exactly, with std::to_chars(double(v),
// general, 6) on float bit patterns: every one of the 2^32, or every `stride`-th
// for a quick sample. Non-finite values and zeros, which the program writes in its
// own words, are checked against those words. Prints the first mismatch and exits 1.
//
// `rows` and `mixed-rows` check format_float_row against format_float instead, on
// rows of 512 patterns: in ascending order, where a row's values share their
// binade as in a column of data, or scrambled (the patterns taken in the order
// of k * 0x9e3779b1, which visits each once), where neighbours differ.
//
//     format_sweep [stride [fast|exact|rows|mixed-rows [threads]]]
//
// The cross builds make it with `--target format_sweep` and run it under
// emulation; the WebAssembly build runs it in Node (format_sweep_node.js).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "report/number_format.h"

namespace {

std::string expected_text(float value)
{
    const char* sign = std::signbit(value) ? "-" : "";
    if (std::isnan(value)) return std::string(sign) + "NaN";
    if (std::isinf(value)) return std::string(sign) + "Infinity";
    char text[64];
#if POLYFIT_HAVE_FLOAT_TO_CHARS
    const auto result = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                      std::chars_format::general, 6);
    return std::string(text, result.ptr);
#else
    // Without std::to_chars for double (WebAssembly's C++ library), the
    // big-integer formatter stands in as the reference.
    return std::string(text, format_float_exactly(value, text));
#endif
}

using Formatter = std::size_t (*)(float, char*);

// Checks patterns first, first + step, ... below 2^32; returns a mismatch or 0.
std::uint64_t sweep(Formatter format, std::uint64_t first, std::uint64_t step,
                    std::uint64_t* checked)
{
    char text[kNumberTextSize];
    std::uint64_t count = 0;
    for (std::uint64_t bits = first; bits < (std::uint64_t{1} << 32); bits += step) {
        const std::uint32_t pattern = static_cast<std::uint32_t>(bits);
        float value;
        std::memcpy(&value, &pattern, sizeof value);
        const std::size_t length = format(value, text);
        if (expected_text(value) != std::string(text, length)) {
            *checked = count;
            return bits | (std::uint64_t{1} << 40);
        }
        ++count;
    }
    *checked = count;
    return 0;
}

constexpr std::uint64_t kRowLength = 512;

// Checks the rows of patterns index * stride (scrambled or not), index from
// first_row * kRowLength, every row_step-th row; returns a mismatch or 0.
std::uint64_t sweep_rows(bool scrambled, std::uint64_t stride, std::uint64_t first_row,
                         std::uint64_t row_step, std::uint64_t* checked)
{
    const std::uint64_t patterns = ((std::uint64_t{1} << 32) + stride - 1) / stride;
    std::vector<float> row(kRowLength);
    std::vector<char> text(row_text_size(kRowLength));
    std::uint64_t count = 0;
    for (std::uint64_t start = first_row * kRowLength; start < patterns;
         start += row_step * kRowLength) {
        const std::size_t length = static_cast<std::size_t>(std::min(kRowLength, patterns - start));
        for (std::size_t k = 0; k < length; ++k) {
            std::uint32_t pattern = static_cast<std::uint32_t>((start + k) * stride);
            if (scrambled) pattern *= 0x9e3779b1u;
            std::memcpy(&row[k], &pattern, sizeof pattern);
        }
        const std::size_t written = format_float_row(row.data(), length, text.data());
        std::size_t at = 0;
        for (std::size_t k = 0; k < length; ++k) {
            char expected[kNumberTextSize];
            const std::size_t size = format_float(row[k], expected);
            if (at + size + 3 > written || std::memcmp(text.data() + at, expected, size) != 0 ||
                std::memcmp(text.data() + at + size, "   ", 3) != 0) {
                *checked = count;
                std::uint32_t pattern;
                std::memcpy(&pattern, &row[k], sizeof pattern);
                return pattern | (std::uint64_t{1} << 40);
            }
            at += size + 3;
            ++count;
        }
        if (at != written) {
            *checked = count;
            return std::uint64_t{1} << 41;
        }
    }
    *checked = count;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::uint64_t stride = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
    const std::string name = argc > 2 ? argv[2] : "fast";
    const bool rows = name == "rows" || name == "mixed-rows";
    if (stride == 0 || (name != "fast" && name != "exact" && !rows)) return 2;
    const Formatter format = name == "fast" ? format_float : format_float_exactly;
    const unsigned most = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 0;
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    const unsigned threads = 1;  // WebAssembly without threads: the sweep runs alone
    static_cast<void>(most);
#else
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    if (most != 0) threads = std::min(threads, most);
#endif
    std::vector<std::uint64_t> results(threads), counts(threads);
    const auto part = [&](unsigned t) {
        results[t] = rows ? sweep_rows(name == "mixed-rows", stride, t, threads, &counts[t])
                          : sweep(format, t * stride, threads * stride, &counts[t]);
    };
    std::vector<std::thread> workers;
    if (threads == 1) {
        part(0);
    } else {
        for (unsigned t = 0; t < threads; ++t)
            workers.emplace_back(part, t);
    }
    std::uint64_t total = 0;
    int status = 0;
    for (unsigned t = 0; t < threads; ++t) {
        if (threads > 1) workers[t].join();
        total += counts[t];
        if (results[t] != 0) {
            const std::uint32_t pattern = static_cast<std::uint32_t>(results[t]);
            float value;
            std::memcpy(&value, &pattern, sizeof value);
            char text[kNumberTextSize];
            const std::size_t length = format(value, text);
            if (rows) {
                std::printf("mismatch in a row at 0x%08x (%s), where format_float gives \"%.*s\"\n",
                            pattern, (results[t] >> 41) != 0 ? "the row's length" : "its entry",
                            static_cast<int>(length), text);
            } else {
                std::printf(
                    "mismatch at 0x%08x: the %s formatter gives \"%.*s\", to_chars \"%s\"\n",
                    pattern, name.c_str(), static_cast<int>(length), text,
                    expected_text(value).c_str());
            }
            status = 1;
        }
    }
    std::printf("%llu float patterns checked, stride %llu, %s formatter\n",
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(stride),
                name.c_str());
    return status;
}
