// The fitting dialogue: questions, then the report, computed as it is written.
#include "report/fitting_run.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#if POLYFIT_HAVE_THREADS
#include <future>
#include <system_error>
#endif

#include "report/blocks.h"
#include "report/console.h"
#include "report/fit.h"

namespace {

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr const char* kNoMemory = "Error: there is not enough memory for this fit.";

// An answer that cannot be taken; the message is ready to write. `word` is what
// was typed for it, and `final` says that no more input can come.
struct BadAnswer {
    std::string message;
    std::string word;
    bool final = false;
};

// An empty line was typed at a terminal: the question is shown again.
struct EmptyLine {};

std::string found_clause(ReadOutcome outcome, std::string_view text)
{
    if (outcome == ReadOutcome::end_of_input) return ", but the input ended.";
    if (outcome == ReadOutcome::read_error) return ", but the input could not be read.";
    return ", found \"" + printable(text) + "\".";
}

// A whole word that would be a number if its one comma, followed by a digit,
// were a point, as many write decimals: that number. "" for anything else, a
// word longer than a quote shows included.
std::string with_decimal_point(std::string_view word)
{
    const std::size_t comma = word.find(',');
    if (comma == std::string_view::npos || word.size() > kQuotedLength ||
        comma + 1 == word.size() || !(word[comma + 1] >= '0' && word[comma + 1] <= '9')) {
        return "";
    }
    std::string number(word);
    number[comma] = '.';
    ScanState state = ScanState::start;
    const std::size_t taken =
        scan_number(NumberKind::real, state, number.data(), number.data() + number.size());
    return taken == number.size() && scan_complete(state) ? number : "";
}

// Throws the BadAnswer for a read of a value of `kind` that gave `outcome`, or
// EmptyLine. A decimal written with a comma, where a decimal may stand, is
// answered with the way to write it.
[[noreturn]] void refuse(const std::string& expected, NumberKind kind, ReadOutcome outcome,
                         std::string_view text)
{
    if (outcome == ReadOutcome::empty_line) throw EmptyLine{};
    const bool final = outcome == ReadOutcome::end_of_input || outcome == ReadOutcome::read_error;
    std::string message = "Error: expected " + expected + found_clause(outcome, text);
    if (kind == NumberKind::real && outcome == ReadOutcome::not_a_number) {
        const std::string number = with_decimal_point(text);
        if (!number.empty()) message += " The decimal separator is a point: " + number + ".";
    }
    throw BadAnswer{message, std::string(text), final};
}

// At a terminal the whole typed word is the answer: a value of `kind` with text
// glued to it that cannot be read as the value `next` after it is refused, and
// the whole word quoted. `expected` makes the message's start.
template <typename Expected>
void check_word_ends(Console& console, std::string_view text, NumberKind kind,
                     std::optional<NumberKind> next, Expected expected)
{
    if (!console.interactive) return;
    std::string word(text);
    if (!glued_text_is_unreadable(console, next)) return;
    word += take_rest_of_word(console);
    refuse(expected(), kind, ReadOutcome::not_a_number, word);
}

std::string whole_number_expected(const char* what, std::int32_t lowest)
{
    return std::string(what) + " (a whole number from " + std::to_string(lowest) + " to " +
           std::to_string(kIntMax) + ")";
}

// read_whole_number: reads n or m, a whole number from `lowest` up to the 32-bit
// maximum. `next` is the kind of value read after it, if any.
std::int32_t read_whole_number(Console& console, const char* what, std::int32_t lowest,
                               std::optional<NumberKind> next)
{
    std::string_view text;
    const ReadOutcome outcome = read_number(console, NumberKind::integer, text);
    std::int32_t value = 0;
    const auto expected = [what, lowest] { return whole_number_expected(what, lowest); };
    if (outcome == ReadOutcome::number && parse_int32(text, value) && value >= lowest) {
        check_word_ends(console, text, NumberKind::integer, next, expected);
        return value;
    }
    if (outcome == ReadOutcome::number && console.interactive) {
        std::string word(text);  // out of range: quote the whole typed word
        word += take_rest_of_word(console);
        refuse(expected(), NumberKind::integer, outcome, word);
    }
    refuse(expected(), NumberKind::integer, outcome, text);
}

// The rest of read_value, apart from the values read from a pipe or a file: a
// value typed at a terminal, whose word must end with it, or no value at all.
[[gnu::noinline]] float settle_value(Console& console, ReadOutcome outcome, float value,
                                     std::string_view text, const char* before, std::int32_t k,
                                     const char* after, NumberKind next)
{
    const auto expected = [before, k, after] {
        return std::string("a number for ") + before + std::to_string(k) + after;
    };
    if (outcome == ReadOutcome::number) {
        check_word_ends(console, text, NumberKind::real, next, expected);
        return value;
    }
    refuse(expected(), NumberKind::real, outcome, text);
}

// read_value for every value but a short decimal from a pipe or a file.
[[gnu::noinline]] float read_value_generally(Console& console, const char* before, std::int32_t k,
                                             const char* after, NumberKind next)
{
    std::string_view text;
    float value = 0.0f;
    const ReadOutcome outcome = read_float(console, value, text);
    if (outcome == ReadOutcome::number && !console.interactive) return value;
    return settle_value(console, outcome, value, text, before, k, after, next);
}

// Reads x[k] or f(x[k]); `before` and `after` surround the index in messages.
// `next` is the kind of value read after it. A value from a pipe or a file,
// millions of them in a large fit, returns at once, most of them from the
// quick path here, inline where the points are read; nothing for a message is
// made unless it is needed.
[[gnu::always_inline]] inline float read_value(Console& console, const char* before, std::int32_t k,
                                               const char* after, NumberKind next)
{
    float value = 0.0f;
    if (!console.interactive && take_short_decimal(console, value)) return value;
    return read_value_generally(console, before, k, after, next);
}

// Writes a refused answer's message, with the rest of its typed line dropped.
void tell_refused(Console& console, const BadAnswer& bad)
{
    std::string line = bad.message;
    const std::string dropped = drop_rest_of_line(console);
    if (!dropped.empty()) {
        line += " The rest of the line, \"" + printable(dropped) + "\", was dropped.";
    }
    // The escape may lie beyond what the quotes show.
    if (bad.word.find('\x1b') != std::string::npos || console.escape_taken) {
        line += " Arrow keys do not edit the line here; Backspace does.";
    }
    console.escape_taken = false;
    end_open_line(console);
    write_text(console, line);
    end_line(console);
}

void write_prompt(Console& console, std::string_view prompt) { write_text(console, prompt); }
void write_prompt(Console& console, const CountedText& prompt)
{
    write_counted_text(console, prompt);
}

// ask: writes `prompt` and returns what `answer` reads. At a terminal a refused
// answer is told and the question asked again, and so is one that met an empty
// line; elsewhere, and at the end of the input, the BadAnswer ends the run.
template <typename Question, typename Answer>
auto ask(Console& console, const Question& prompt, Answer answer)
{
    for (;;) {
        write_prompt(console, prompt);
        try {
            return answer();
        } catch (const BadAnswer& bad) {
            if (!console.interactive || bad.final) throw;
            tell_refused(console, bad);
        } catch (const EmptyLine&) {
            end_open_line(console);
        }
    }
}

// Writes "name(index)= " or similar pieces: text, an index, more text.
void write_indexed(Console& console, const char* before, std::int32_t index, const char* after)
{
    write_text(console, before);
    write_int(console, index);
    write_text(console, after);
}

// Writes each value followed by three spaces, then two ends of line.
void write_row(Console& console, const float* values, std::size_t count)
{
    write_float_row(console, values, count);
    end_line(console);
    end_line(console);
}

struct Points {
    std::vector<float> x;
    std::vector<float> f;
};

// Appends `count` values, taken from a batch, to the `n` in all. The first block
// holds up to 2^20 values (4 MiB) at once; beyond that the capacity doubles as
// values arrive, but never past n, so no room is left over once all are in and a
// count with no points behind it takes nothing.
void append_values(std::vector<float>& values, const float* batch, std::size_t count,
                   std::int32_t n)
{
    if (values.capacity() - values.size() < count) {
        constexpr std::size_t kFirstBlock = std::size_t{1} << 20;
        const std::size_t doubled =
            std::max({2 * values.capacity(), kFirstBlock, values.size() + count});
        values.reserve(std::min(doubled, static_cast<std::size_t>(n)));
    }
    values.insert(values.end(), batch, batch + count);
}

// The prompts "x[k]=" and "   f(x[k])=", each counted up once its answer is in
// (a value read between the count and the prompt's next store, so that the
// count's one-byte store is done before the whole text is loaded again).
struct PointPrompts {
    CountedText x = make_counted_text("x[", "]=");
    CountedText f = make_counted_text("   f(x[", "])=");
};

// Asks for the points first .. end-1 of the n and reads them into x[0 ..] and
// f[0 ..]; a call of its own for each batch (blocks.h).
[[gnu::noinline]] void read_batch(Console& console, PointPrompts& prompts, std::int32_t first,
                                  std::int32_t end, std::int32_t n, float* x, float* f)
{
    for (std::int32_t k = first, i = 0; k < end; ++i, ++k) {
        x[i] = ask(console, prompts.x,
                   [&console, k] { return read_value(console, "x[", k, "]", NumberKind::real); });
        count_up(prompts.x);
        const NumberKind next = k + 1 < n ? NumberKind::real : NumberKind::integer;
        f[i] = ask(console, prompts.f,
                   [&console, k, next] { return read_value(console, "f(x[", k, "])", next); });
        count_up(prompts.f);
    }
}

// The points are read a batch at a time into arrays of their own and stored when
// the batch is whole, so that storage grows as they arrive (see append_values).
// The last value is followed by the degree, a whole number.
Points read_points(Console& console, std::int32_t n)
{
    Points points;
    PointPrompts prompts;
    constexpr std::int32_t kBatch = 256;
    float x[kBatch];
    float f[kBatch];
    in_blocks(n, kBatch, [&](std::int32_t first, std::int32_t end) {
        read_batch(console, prompts, first, end, n, x, f);
        append_values(points.x, x, static_cast<std::size_t>(end - first), n);
        append_values(points.f, f, static_cast<std::size_t>(end - first), n);
    });
    return points;
}

// The size of a fit with `terms` coefficients, its n * terms powers and the
// terms * terms entries of A, checked before any storage is taken, so that a
// degree far beyond the memory, or beyond max_floats, fails at once and cleanly.
void check_fit_size(std::size_t n, std::size_t terms, std::size_t max_floats)
{
    if (terms > max_floats / terms || n > max_floats / terms ||
        terms * terms > max_floats - n * terms) {
        throw std::bad_alloc();
    }
}

std::string no_fit_message(std::int32_t m, std::size_t distinct)
{
    std::string message = "Error: no polynomial of degree " + std::to_string(m) +
                          " can be fitted to these points: it needs at least " +
                          std::to_string(static_cast<std::int64_t>(m) + 1) +
                          " distinct abscissas, and ";
    if (distinct == 1) {
        return message + "there is only 1.";
    }
    return message + "there are only " + std::to_string(distinct) + ".";
}

void write_heading(Console& console, const char* heading)
{
    write_text(console, heading);
    end_line(console);
    end_line(console);
}

// The normal equations, and room for one row of the power table: all that the
// report shows before the coefficients.
struct NormalEquations {
    std::unique_ptr<float[]> row;  // x^i for one exponent i at a time, n floats
    std::vector<float> A;          // row-major, terms x terms
    std::vector<float> B;
#if POLYFIT_HAVE_THREADS
    // While valid, A and B are being summed on a thread of their own; they may be
    // read once take_sums has waited for it.
    std::future<void> sums;
#endif
};

#if POLYFIT_HAVE_THREADS
// Points from which a second thread sums A and B beside the report's first
// rows, and raises half of each row's powers, where one can be had: below, a
// thread would cost more than it saves.
constexpr std::size_t kPointsForTwoThreads = 65536;

// Starts `task` on a thread of its own; a future that is not valid where no
// thread can be had, and the caller does the work itself.
template <typename Task>
std::future<void> start_beside(Task task)
{
    try {
        return std::async(std::launch::async, task);
    } catch (const std::system_error&) {
        return {};
    }
}
#endif

// Forms A and B in one pass over the points, each block's powers raised as it
// is summed, and takes the room for the power table's rows. With `beside` and
// enough points, the pass runs on a thread of its own while the power table and
// the data row are written, which read the same points and write nothing that
// it reads; each sum is added in the points' order all the same. Throws
// std::bad_alloc when the storage cannot be had; the pass's own (a few
// kilobytes), where it runs beside, is missed only when take_sums waits for it.
NormalEquations form_normal_equations(const Points& points, std::size_t terms,
                                      std::size_t max_floats, [[maybe_unused]] bool beside)
{
    check_fit_size(points.x.size(), terms, max_floats);
    const std::int32_t n = static_cast<std::int32_t>(points.x.size());
    NormalEquations equations;
    equations.row.reset(new float[points.x.size()]);  // each row is written whole before use
    equations.A.resize(terms * terms);
    equations.B.resize(terms);
    // The vectors' storage stays where it is when `equations` is moved.
    const float* x = points.x.data();
    const float* f = points.f.data();
    float* A = equations.A.data();
    float* B = equations.B.data();
    const auto sum = [x, terms, f, n, A, B] {
        accumulate_normal_equations_raised(x, static_cast<std::int32_t>(terms), f, n, A, B);
    };
#if POLYFIT_HAVE_THREADS
    if (beside && points.x.size() >= kPointsForTwoThreads) {
        equations.sums = start_beside(sum);
        if (equations.sums.valid()) return equations;
    }
#endif
    sum();
    return equations;
}

// Waits for A and B where they are summed beside the report, and throws what
// the summing threw.
void take_sums([[maybe_unused]] NormalEquations& equations)
{
#if POLYFIT_HAVE_THREADS
    if (equations.sums.valid()) equations.sums.get();
#endif
}

// Row `exponent` of the power table: x itself for 1, else raised into
// `equations.row`; with enough points, the second half on a thread of its own.
// Each power depends on its own x[k] alone, so the floats are the same however
// the row is divided.
const float* power_row(const Points& points, NormalEquations& equations, std::int32_t exponent)
{
    if (exponent == 1) return points.x.data();
    const float* x = points.x.data();
    float* row = equations.row.get();
    const std::int32_t n = static_cast<std::int32_t>(points.x.size());
#if POLYFIT_HAVE_THREADS
    if (points.x.size() >= kPointsForTwoThreads) {
        const std::int32_t half = n / 2;
        std::future<void> second_half = start_beside([exponent, half, n, x, row] {
            raise_powers(exponent, n - half, x + half, row + half);
        });
        if (second_half.valid()) {
            raise_powers(exponent, half, x, row);
            second_half.get();
            return row;
        }
    }
#endif
    raise_powers(exponent, n, x, row);
    return row;
}

// Writes the power table, the data row, A and B.
void write_normal_equations(Console& console, const Points& points, NormalEquations& equations)
{
    const std::size_t terms = equations.B.size();
    for (std::size_t i = 0; i < terms; ++i) {
        write_indexed(console, "tabphi(", static_cast<std::int32_t>(i), ")= ");
        write_row(console, power_row(points, equations, static_cast<std::int32_t>(i)),
                  points.x.size());
    }
    write_text(console, "tabf= ");
    write_row(console, points.f.data(), points.f.size());
    take_sums(equations);
    write_heading(console, "The A matrix is");
    for (std::size_t i = 0; i < terms; ++i) {
        write_row(console, equations.A.data() + i * terms, terms);
    }
    write_heading(console, "The B vector is");
    write_text(console, "B= ");
    write_row(console, equations.B.data(), terms);
}

// Forms and writes each coefficient C[p], row p of the inverse times B, then the
// polynomial line. Returns the coefficients.
std::vector<float> write_fit(Console& console, const std::vector<float>& inverse,
                             const std::vector<float>& B)
{
    const std::size_t terms = B.size();
    std::vector<float> C(terms);
    for (std::size_t p = 0; p < terms; ++p) {
        C[p] = dot_product(inverse.data() + p * terms, B.data(), static_cast<std::int32_t>(terms));
        write_indexed(console, "C[", static_cast<std::int32_t>(p), "]=");
        write_float(console, C[p]);
        end_line(console);
    }
    end_line(console);
    end_line(console);
    write_heading(console, "The function which best fits the data is ");
    write_text(console, "(");
    write_float(console, C[0]);
    write_text(console, ")");
    for (std::size_t p = 1; p < terms; ++p) {
        write_text(console, "+(");
        write_float(console, C[p]);
        write_indexed(console, ")*x^", static_cast<std::int32_t>(p), "");
    }
    end_line(console);
    end_line(console);
    return C;
}

std::size_t distinct_abscissas(const Points& points, std::size_t terms)
{
    return count_distinct(points.x.data(), static_cast<std::int32_t>(points.x.size()), terms);
}

// The report from the power table to the polynomial line. Returns the status;
// `C` gets the coefficients when they are written.
int write_report(Console& console, const Points& points, std::int32_t m, NormalEquations& equations,
                 std::vector<float>& C)
{
    write_normal_equations(console, points, equations);

    // Fewer distinct abscissas than terms make A singular; single precision would
    // still find tiny pivots and print huge coefficients without any sign of it.
    const std::size_t terms = equations.B.size();
    const std::size_t distinct = distinct_abscissas(points, terms);
    if (distinct < terms) {
        write_text(console, no_fit_message(m, distinct));
        end_line(console);
        return kNoFit;
    }
    const auto inverse = invert_matrix(static_cast<std::int32_t>(terms), equations.A.data());
    if (!inverse) {
        write_text(console, "Error: no polynomial of degree " + std::to_string(m) +
                                " can be fitted to these points: the matrix A cannot be"
                                " inverted in single precision.");
        end_line(console);
        return kNoFit;
    }
    C = write_fit(console, *inverse, equations.B);
    return kFitWritten;
}

// From a pipe or a file the degree ends the input. Text after it means that the
// values do not stand where the input's layout puts them (a count left out, a
// point too many), and a report would fit other points than the ones meant.
// Only input that has arrived is looked at, so that a program that answers the
// questions one at a time through a pipe and waits for the report gets it.
void check_input_ends(Console& console, std::int32_t n, std::int32_t m)
{
    const std::string word = word_after_input(console);
    if (word.empty()) return;
    std::string message = "Error: expected the end of the input after the degree, found \"" +
                          printable(word) +
                          "\". The input is the number of points n, then n pairs x f, then the "
                          "degree m: here n = " +
                          std::to_string(n) + " and m = " + std::to_string(m) + ".";
    if (first_line_holds_two_numbers(console)) {
        message += " The first number is the count of points, not a value of x.";
    }
    throw BadAnswer{message, word, true};
}

// Reads the degree; at a terminal also forms the normal equations for it, so
// that a degree the points or the memory cannot support is asked again.
NormalEquations ask_degree(Console& console, const Points& points, std::int32_t& m,
                           std::size_t max_floats)
{
    const char* const prompt =
        "What is the degree of the polynomial that you would like to fit to this data? ";
    return ask(console, prompt, [&] {
        m = read_whole_number(console, "the degree of the polynomial", 0, std::nullopt);
        const std::size_t terms = static_cast<std::size_t>(m) + 1;
        if (!console.interactive) {
            check_input_ends(console, static_cast<std::int32_t>(points.x.size()), m);
            return form_normal_equations(points, terms, max_floats, true);
        }
        const std::size_t distinct = distinct_abscissas(points, terms);
        if (distinct < terms) {
            throw BadAnswer{no_fit_message(m, distinct) + " The highest degree they allow is " +
                                std::to_string(distinct - 1) + ".",
                            std::to_string(m)};
        }
        // Summed here: a degree whose storage cannot be had is asked again.
        try {
            return form_normal_equations(points, terms, max_floats, false);
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
        throw BadAnswer{"Error: there is not enough memory for a fit of degree " +
                            std::to_string(m) + " to these points.",
                        std::to_string(m)};
    });
}

// Moves the points into `result`, when set, as the scope that holds them ends.
struct HandPointsOver {
    Points& points;
    FitResult* result;
    HandPointsOver(const HandPointsOver&) = delete;
    HandPointsOver& operator=(const HandPointsOver&) = delete;
    ~HandPointsOver()
    {
        if (result == nullptr) return;
        result->x = std::move(points.x);
        result->f = std::move(points.f);
    }
};

// The whole dialogue; `result`, when set, gets the points, the degree and the
// coefficients as they are settled.
int fitting_dialogue(Console& console, std::size_t max_fit_floats, FitResult* result)
{
    write_heading(
        console,
        "This program finds the polynomial which fits best to a given set of data points.");
    const std::int32_t n =
        ask(console, "Please enter the number of your data points: ", [&console] {
            return read_whole_number(console, "the number of data points", 1, NumberKind::real);
        });
    end_line(console);
    write_text(console, "Please enter your data points:");
    end_line(console);
    Points points = read_points(console, n);
    if (result != nullptr) result->n = n;
    // The points go to `result` when the dialogue ends, however it ends: moved,
    // not copied (for a million points 8 MB less to copy and to hold).
    const HandPointsOver hand_over{points, result};
    std::int32_t m = 0;
    NormalEquations equations = ask_degree(console, points, m, max_fit_floats);
    std::vector<float> unused;
    if (result != nullptr) result->m = m;
    return write_report(console, points, m, equations, result != nullptr ? result->C : unused);
}

// Ends an unfinished line and writes one message line.
void report_failure(Console& console, const std::string& message)
{
    end_open_line(console);
    write_text(console, message);
    end_line(console);
}

// The dialogue, with the failures that end it told in one line.
int run_dialogue(Console& console, std::size_t max_fit_floats, FitResult* result)
{
    try {
        return fitting_dialogue(console, max_fit_floats, result);
    } catch (const BadAnswer& bad) {
        report_failure(console, bad.message);
        return kBadInput;
    } catch (const std::bad_alloc&) {
        report_failure(console, kNoMemory);
        return kOutOfMemory;
    } catch (const std::length_error&) {  // a vector longer than it can ever be
        report_failure(console, kNoMemory);
        return kOutOfMemory;
    }
}

}  // namespace

int run_fitting(std::istream& in, std::ostream& out, const RunOptions& options)
{
    Console console = options.block_size == 0
                          ? make_console(in.rdbuf(), out.rdbuf())
                          : make_console(in.rdbuf(), out.rdbuf(), options.block_size);
    console.interactive = options.at_terminal;
    int status = kOutputFailed;
    try {
        status = run_dialogue(console, options.max_fit_floats, options.result);
        flush_output(console);
    } catch (const OutputFailure&) {
        status = kOutputFailed;
    }
    if (options.result != nullptr) {
        options.result->status = status;
        if (status != kFitWritten) options.result->C.clear();
    }
    return status;
}
