// Micro-benchmarks: the float formatter against std::to_chars, a report row as
// the console writes it (and a row of ones, copied, against one formatted), the
// point prompts with their decimal counter against a formatted index, the number
// reader (the fast path over text like a file of points, and the careful scanner
// with from_chars), the basis vectors against a call of pow per entry, and the
// accumulation of the normal equations in one pass against one dot product per
// entry, and the web page's double-precision check of a fit beside the latter.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/check_fit.h"
#include "report/console.h"
#include "report/fit.h"
#include "report/number_format.h"
#include "report/number_parse.h"

namespace {

// Values like those of a report: powers of abscissas in [-1, 1] and data values.
std::vector<float> report_values()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> values(1 << 16);
    for (std::size_t k = 0; k < values.size(); ++k) {
        const float x = unit(random);
        values[k] = k % 3 == 0 ? x : k % 3 == 1 ? x * x * x : 3.0f + 100.0f * x;
    }
    return values;
}

void BM_FormatFloat(benchmark::State& state)
{
    const std::vector<float> values = report_values();
    char text[kNumberTextSize];
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_float(values[k++ & 0xffff], text));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFloat);

void BM_ToCharsGeneral6(benchmark::State& state)
{
    const std::vector<float> values = report_values();
    char text[64];
    std::size_t k = 0;
    for (auto _ : state) {
        const auto result =
            std::to_chars(text, text + sizeof text, static_cast<double>(values[k++ & 0xffff]),
                          std::chars_format::general, 6);
        benchmark::DoNotOptimize(result.ptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToCharsGeneral6);

// A stream buffer that drops what is written to it.
struct Discard : std::streambuf {
    std::streamsize xsputn(const char*, std::streamsize size) override { return size; }
};

// A row of the report as the console writes it: each number and three spaces,
// handed on in blocks to a stream buffer that drops them.
void BM_WriteFloatRow(benchmark::State& state)
{
    Discard discard;
    const std::vector<float> values = report_values();
    Console console = make_console(&discard, &discard);
    for (auto _ : state) {
        write_float_row(console, values.data(), values.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_WriteFloatRow);

// A row of ones, as the row of exponent 0 always is: each value after the first
// is a copy of the text before it. Beside it, a row with the same text whose
// values alternate between 1 and the float after it (also "1" in six digits),
// so that every value is formatted.
void BM_WriteFloatRowOfOnes(benchmark::State& state)
{
    Discard discard;
    std::vector<float> values(1 << 16, 1.0f);
    if (state.range(0) != 0) {
        for (std::size_t k = 1; k < values.size(); k += 2)
            values[k] = std::nextafter(1.0f, 2.0f);
    }
    Console console = make_console(&discard, &discard);
    for (auto _ : state) {
        write_float_row(console, values.data(), values.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_WriteFloatRowOfOnes)->Arg(0)->Arg(1);

// The prompts of the points, "x[k] = " for k = 0, 1, ...: with the counter that
// keeps its decimal characters, and with the index formatted for each prompt.
void BM_PointPromptsCounted(benchmark::State& state)
{
    Discard discard;
    Console console = make_console(&discard, &discard);
    for (auto _ : state) {
        CountedText prompt = make_counted_text("x[", "] = ");
        for (std::int32_t index = 0; index < (1 << 16); ++index, count_up(prompt))
            write_counted_text(console, prompt);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() << 16);
}
BENCHMARK(BM_PointPromptsCounted);

void BM_PointPromptsFormatted(benchmark::State& state)
{
    Discard discard;
    Console console = make_console(&discard, &discard);
    for (auto _ : state) {
        for (std::int32_t index = 0; index < (1 << 16); ++index) {
            write_text(console, "x[");
            write_int(console, index);
            write_text(console, "] = ");
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() << 16);
}
BENCHMARK(BM_PointPromptsFormatted);

// Text like a file of points: an abscissa in [-1, 1] and a value, a point a line.
std::string points_text()
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::string text;
    char number[kNumberTextSize];
    for (int k = 0; k < (1 << 15); ++k) {
        text.append(number, format_float(unit(random), number)) += ' ';
        text.append(number, format_float(4.5f + 0.01f * unit(random), number)) += '\n';
    }
    return text;
}

// The reader's fast path, number after number, as read_float uses it.
void BM_ParseFloatQuickly(benchmark::State& state)
{
    const std::string text = points_text();
    const char* const last = text.data() + text.size();
    std::int64_t numbers = 0;
    for (auto _ : state) {
        for (const char* p = text.data(); p < last - 1; ++p, ++numbers) {
            float value = 0.0f;
            p = parse_float_quickly(p, last, value);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(numbers);
}
BENCHMARK(BM_ParseFloatQuickly);

void BM_ScanAndParseFloat(benchmark::State& state)
{
    std::vector<std::string> texts;
    for (float value : report_values())
        texts.push_back(std::to_string(value));
    std::size_t k = 0;
    for (auto _ : state) {
        const std::string& text = texts[k++ & 0xffff];
        ScanState scan = ScanState::start;
        const std::size_t length =
            scan_number(NumberKind::real, scan, text.data(), text.data() + text.size());
        benchmark::DoNotOptimize(parse_float(std::string_view(text.data(), length)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScanAndParseFloat);

// 2^16 abscissas spread over [-1, 1], as in the end-to-end benchmark's inputs.
std::vector<float> abscissas()
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> x(1 << 16);
    for (float& value : x)
        value = unit(random);
    return x;
}

// One basis vector of 2^16 abscissas in [-1, 1] for the exponent state.range(0):
// power_vector, and pow called for each entry as a plain loop would.
void BM_PowerVector(benchmark::State& state)
{
    const std::vector<float> x = abscissas();
    const std::int32_t exponent = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            power_vector(exponent, static_cast<std::int32_t>(x.size()), x.data()).data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
}
BENCHMARK(BM_PowerVector)->Arg(3)->Arg(5)->Arg(12)->Arg(30);

void BM_PowEachEntry(benchmark::State& state)
{
    const std::vector<float> x = abscissas();
    const double exponent = static_cast<double>(state.range(0));
    std::vector<float> powers(x.size());
    for (auto _ : state) {
        for (std::size_t k = 0; k < x.size(); ++k)
            powers[k] = static_cast<float>(std::pow(static_cast<double>(x[k]), exponent));
        benchmark::DoNotOptimize(powers.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
}
BENCHMARK(BM_PowEachEntry)->Arg(3)->Arg(5)->Arg(12)->Arg(30);

struct Basis {
    std::vector<std::vector<float>> rows;
    std::vector<const float*> pointers;
    std::vector<float> f;
};

Basis make_basis(std::int32_t n, std::int32_t terms)
{
    std::vector<float> x = report_values();
    x.resize(static_cast<std::size_t>(n));
    Basis basis;
    for (std::int32_t i = 0; i < terms; ++i)
        basis.rows.push_back(power_vector(i, n, x.data()));
    for (const auto& row : basis.rows)
        basis.pointers.push_back(row.data());
    basis.f = x;
    return basis;
}

// The basis, A and B of one benchmark case: 2^16 points, state.range(0) terms.
struct NormalEquationsCase {
    explicit NormalEquationsCase(const benchmark::State& state)
        : terms(static_cast<std::int32_t>(state.range(0))),
          basis(make_basis(kPoints, terms)),
          A(static_cast<std::size_t>(terms * terms)),
          B(static_cast<std::size_t>(terms))
    {
    }
    static constexpr std::int32_t kPoints = 1 << 16;
    std::int32_t terms;
    Basis basis;
    std::vector<float> A, B;
};

void BM_NormalEquationsOnePass(benchmark::State& state)
{
    NormalEquationsCase c(state);
    for (auto _ : state) {
        accumulate_normal_equations(c.basis.pointers.data(), c.terms, c.basis.f.data(), c.kPoints,
                                    c.A.data(), c.B.data());
        benchmark::DoNotOptimize(c.A.data());
    }
    state.SetItemsProcessed(state.iterations() * c.kPoints);
}
BENCHMARK(BM_NormalEquationsOnePass)->Arg(2)->Arg(6)->Arg(13);

void BM_NormalEquationsPerEntry(benchmark::State& state)
{
    NormalEquationsCase c(state);
    const std::vector<const float*>& phi = c.basis.pointers;
    for (auto _ : state) {
        for (std::int32_t p = 0; p < c.terms; ++p) {
            for (std::int32_t q = p; q < c.terms; ++q) {
                c.A[p * c.terms + q] = c.A[q * c.terms + p] =
                    dot_product(phi[p], phi[q], c.kPoints);
            }
            c.B[p] = dot_product(c.basis.f.data(), phi[p], c.kPoints);
        }
        benchmark::DoNotOptimize(c.A.data());
    }
    state.SetItemsProcessed(state.iterations() * c.kPoints);
}
BENCHMARK(BM_NormalEquationsPerEntry)->Arg(2)->Arg(6)->Arg(13);

// The double fit by QR and the rule's measures, on the points of the cases above
// with the report's coefficients all zero (the work does not depend on them; the
// causes and the changes tried, which a fit that does not hold adds, are not timed).
void BM_CheckFit(benchmark::State& state)
{
    NormalEquationsCase c(state);
    const std::vector<float> C(static_cast<std::size_t>(c.terms), 0.0f);
    const float* x = c.basis.pointers[1];
    for (auto _ : state) {
        const FitCheck check = judge_fit(c.kPoints, x, c.basis.f.data(), c.terms - 1, C.data());
        benchmark::DoNotOptimize(check.measures.curve_ratio);
    }
    state.SetItemsProcessed(state.iterations() * c.kPoints);
}
BENCHMARK(BM_CheckFit)->Arg(2)->Arg(6)->Arg(13)->Arg(31);

}  // namespace

BENCHMARK_MAIN();
