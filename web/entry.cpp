// The web page's entry point, in place of main.cpp and terminal.cpp: one run of
// the fitting dialogue with its input and output handed to and from the
// JavaScript that loaded the module (the page's worker, or the Node runner),
// and the closing pause.
//
// That script supplies Module.polyfitHost:
//   read(size)       -> Uint8Array of at most `size` bytes (empty at the end), or
//                       null when the input cannot be read; it never waits
//   readTyped(size)  -> Promise of the same, for typed input: it waits for a line
//   available()      -> how many bytes a read would return at once
//   write(bytes)     -> false when the output cannot be written; `bytes` is a
//                       view of the module's memory, valid during the call only
//   waitForKey()     -> Promise of 0, settled by the key that ends the pause, or
//                       of 1 when the check of the run's fit is asked for
//                       during the pause (the pause then goes on)
//   fit(values)      -> takes {n, m, x, f, C}, the stored floats of a whole fit;
//                       at a terminal it comes before the closing pause
//   check(values)    -> in the page's builds: takes the parsed JSON of the
//                       double-precision check of that fit (check_fit.h), with
//                       the statistics of its degree but not the degree table
//   degrees(values)  -> in the page's builds: takes the parsed JSON of the
//                       degree table (fit_statistics.h), right after check():
//                       it takes longest to make, for many points seconds
//   explanation(values) -> in the page's builds: takes the parsed JSON of the
//                       numbers behind that fit's report (fit_explanation.h),
//                       right after fit()
//   tableText        -> the Uint8Array that polyfit_read_table reads as a table
//   table(read, input) -> takes what polyfit_read_table made of it: the parsed
//                       JSON of its summary, and the program's input as bytes
// and calls polyfit_run through ccall with {async: true}; in the page's builds,
// after a run that fitted and was not checked at its pause, polyfit_check, so
// that the run's end is not kept waiting for the check.
//
// It is built twice. With POLYFIT_WAITS_FOR_TYPING a run at a terminal waits for
// typed lines through Asyncify, and polyfit_run returns a Promise of the status;
// Asyncify needs Emscripten's JavaScript-based C++ exceptions, which make every
// call that an exception may cross a call through JavaScript. Without it the
// module only runs on input that is all there (a file, a pipe), with
// WebAssembly's own exceptions, at about two thirds of the cost.
#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <ios>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "inputs/table_reader.h"
#include "report/fit.h"
#include "report/fitting_run.h"
#include "report/number_parse.h"
#if POLYFIT_CHECKS_FIT
#include "analysis/check_fit.h"
#include "analysis/fit_explanation.h"
#include "analysis/fit_statistics.h"
#endif

// clang-format off
EM_JS(int, host_read, (char* data, int size), {
    const bytes = Module.polyfitHost.read(size);
    if (bytes === null) return -1;
    HEAPU8.set(bytes, data);
    return bytes.length;
});

#if POLYFIT_WAITS_FOR_TYPING
EM_ASYNC_JS(int, host_read_typed, (char* data, int size), {
    const bytes = await Module.polyfitHost.readTyped(size);
    if (bytes === null) return -1;
    HEAPU8.set(bytes, data);
    return bytes.length;
});

EM_ASYNC_JS(int, host_wait_for_key, (), {
    return await Module.polyfitHost.waitForKey();
});
#endif

EM_JS(int, host_available, (), {
    return Module.polyfitHost.available();
});

EM_JS(int, host_write, (const char* data, int size), {
    return Module.polyfitHost.write(HEAPU8.subarray(data, data + size)) ? 1 : 0;
});

EM_JS(void, host_fit, (int n, int m, const float* x, const float* f, const float* c), {
    Module.polyfitHost.fit({
        n: n,
        m: m,
        x: HEAPF32.slice(x >> 2, (x >> 2) + n),
        f: HEAPF32.slice(f >> 2, (f >> 2) + n),
        C: HEAPF32.slice(c >> 2, (c >> 2) + m + 1),
    });
});

EM_JS(void, host_table_text, (char* data), {
    HEAPU8.set(Module.polyfitHost.tableText, data);
});

EM_JS(void, host_table, (const char* read, int read_size, const char* input, int input_size), {
    Module.polyfitHost.table(JSON.parse(new TextDecoder().decode(HEAPU8.subarray(read, read + read_size))),
                             HEAPU8.slice(input, input + input_size));
});

#if POLYFIT_CHECKS_FIT
EM_JS(void, host_check, (const char* check, int check_size), {
    Module.polyfitHost.check(JSON.parse(new TextDecoder().decode(HEAPU8.slice(check, check + check_size))));
});

EM_JS(void, host_degrees, (const char* degrees, int degrees_size), {
    Module.polyfitHost.degrees(JSON.parse(new TextDecoder().decode(HEAPU8.slice(degrees, degrees + degrees_size))));
});

EM_JS(void, host_explanation, (const char* explanation, int explanation_size), {
    Module.polyfitHost.explanation(
        JSON.parse(new TextDecoder().decode(HEAPU8.slice(explanation, explanation + explanation_size))));
});
#endif
// clang-format on

namespace {

// The size of the run's blocks of input and output: each output block becomes
// one message to the page.
constexpr std::size_t kBlockSize = 1 << 20;

// Input from the host, a block at a time: at a terminal one typed line, waited
// for; from a file whatever is left, up to the block's size, read straight into
// the console's block when nothing is held here. A read error throws
// std::ios_base::failure, as the console expects.
class HostInputBuffer : public std::streambuf {
public:
    explicit HostInputBuffer(bool typed) : typed_(typed), buffer_(kBlockSize)
    {
        setg(buffer_.data(), buffer_.data(), buffer_.data());
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const int got = read(buffer_.data(), buffer_.size());
        if (got == 0) return traits_type::eof();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return traits_type::to_int_type(*gptr());
    }

    // One source at most: what is held here, or one read of the host.
    std::streamsize xsgetn(char* data, std::streamsize size) override
    {
        const std::streamsize held = egptr() - gptr();
        if (held == 0) return read(data, static_cast<std::size_t>(size));
        const std::streamsize taken = std::min(held, size);
        std::copy(gptr(), gptr() + taken, data);
        gbump(static_cast<int>(taken));
        return taken;
    }

    // What the host holds already: the console flushes its output only before a
    // read that may wait.
    std::streamsize showmanyc() override { return host_available(); }

private:
    int read(char* data, std::size_t size)
    {
        const int most = static_cast<int>(std::min<std::size_t>(size, kBlockSize));
#if POLYFIT_WAITS_FOR_TYPING
        const int got = typed_ ? host_read_typed(data, most) : host_read(data, most);
#else
        const int got = host_read(data, most);
#endif
        if (got < 0) throw std::ios_base::failure("the input could not be read");
        return got;
    }

    [[maybe_unused]] bool typed_;  // read only where typing can be waited for
    std::vector<char> buffer_;
};

// Output handed to the host as it comes: the console writes it in blocks and
// flushes where a person must see it.
class HostOutputBuffer : public std::streambuf {
protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override
    {
        return size == 0 || host_write(data, static_cast<int>(size)) != 0 ? size : 0;
    }

    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char character = traits_type::to_char_type(c);
        return host_write(&character, 1) != 0 ? c : traits_type::eof();
    }
};

// The numbers of the last run's fit, kept for its check, and whether it has
// been checked (its table of degrees is then still to be made).
FitResult last_fit;
[[maybe_unused]] bool last_fit_checked = false;

#if POLYFIT_CHECKS_FIT
// Hands the host the numbers behind the report of a run's fit, for the page's
// explanation of it: small enough to be made with every fit (a larger fit's
// JSON says only that it is too large).
void hand_over_explanation(const FitResult& fit)
{
    const std::string json = explain_fit_json(fit.n, fit.x.data(), fit.f.data(), fit.m);
    host_explanation(json.data(), static_cast<int>(json.size()));
}
#endif

#if POLYFIT_CHECKS_FIT
// Hands the host the double-precision check of the last run's fit, with the
// statistics of its degree; false when there is no fit to check, or it has
// been checked.
bool hand_over_check()
{
    if (last_fit.n == 0 || last_fit_checked) return false;
    const FitCheck judged =
        check_fit(last_fit.n, last_fit.x.data(), last_fit.f.data(), last_fit.m, last_fit.C.data());
    const std::string check = check_as_json(
        judged,
        fit_statistics(last_fit.n, last_fit.x.data(), last_fit.f.data(), judged.double_fit));
    last_fit_checked = true;
    host_check(check.data(), static_cast<int>(check.size()));
    return true;
}

// Hands the host the table of degrees of the last run's checked fit (for many
// points it takes longest) and lets the fit's numbers go; false when there is
// no checked fit.
bool hand_over_degrees()
{
    if (last_fit.n == 0 || !last_fit_checked) return false;
    const std::string degrees =
        degrees_as_json(degree_table(last_fit.n, last_fit.x.data(), last_fit.f.data()));
    last_fit = FitResult{};
    last_fit_checked = false;
    host_degrees(degrees.data(), static_cast<int>(degrees.size()));
    return true;
}
#endif

#if POLYFIT_WAITS_FOR_TYPING
// What the host's wait at the pause settles with.
constexpr int kKeyPressed = 0;
[[maybe_unused]] constexpr int kCheckAsked = 1;  // only where the check is built

// The closing pause at a terminal, with the console program's words; the key
// itself is not shown, the line is ended after it. The page asks for the check
// of the fit during the pause, so that the fit is drawn while the report is
// read: it is made here, within the run, and the pause goes on.
void pause_for_key(std::streambuf& out)
{
    const char prompt[] = "Press any key to continue . . . ";
    out.sputn(prompt, sizeof prompt - 1);
    out.pubsync();
    for (int settled = host_wait_for_key(); settled != kKeyPressed; settled = host_wait_for_key()) {
#if POLYFIT_CHECKS_FIT
        if (settled == kCheckAsked && hand_over_check()) hand_over_degrees();
#endif
    }
    out.sputc('\n');
    out.pubsync();
}
#endif

// `text` as a JSON string: quotes, backslashes and control characters escaped,
// other bytes as they are.
std::string json_string(const std::string& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += {'\\', c};
        } else if (byte < 0x20) {
            json += {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
        } else {
            json.push_back(c);
        }
    }
    return json + "\"";
}

// The highest degree that the table's points allow: one less than the number of
// distinct abscissas, as the program counts them (floats, +0 and -0 as one).
long highest_degree(const TableInput& table)
{
    std::vector<float> x;
    x.reserve(static_cast<std::size_t>(table.points));
    std::size_t at = table.input.find('\n') + 1;  // past the count
    for (std::int32_t row = 0; row < table.points; ++row) {
        const std::size_t space = table.input.find(' ', at);
        x.push_back(parse_float(std::string_view(table.input).substr(at, space - at)));
        at = table.input.find('\n', space) + 1;
    }
    return static_cast<long>(count_distinct(x.data(), table.points, x.size())) - 1;
}

// Whether the reader's error stands after the first line that holds more than
// blank space and a comment: a header or a row of two columns came before it,
// so the text looks like a table, not like the program's own input (whose first
// line holds the count alone).
bool error_after_first_line(const std::string& text, std::size_t error_line)
{
    std::size_t line = 0;
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        ++line;
        const std::size_t first = text.find_first_not_of(" \t\v\f", at);
        if (first < end && text[first] != '#') return error_line > line;
        at = end;
        if (at < text.size() && text[at] == '\r') ++at;
        if (at < text.size() && text[at] == '\n') ++at;
    }
    return false;
}

}  // namespace

// polyfit_read_table: reads the host's tableText, `size` bytes, as a table of
// two columns with the console program's table reader, the made input ending
// with the degree `degree`, and hands the host's table() a summary (points,
// separator, has_header, x_name, f_name, highest_degree; or error, error_line,
// error_column and looks_like_table, which says whether the error stands past
// the text's first line) and the made input, empty when the text is no table.
// Returns the number of points, 0 for no table.
extern "C" EMSCRIPTEN_KEEPALIVE int polyfit_read_table(int size, int degree)
{
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0) host_table_text(text.data());
    const TableInput table = read_table(text, degree);
    std::string read = "{\"points\":" + std::to_string(table.points);
    read += ",\"separator\":" + json_string(std::string(1, table.separator));
    read += ",\"has_header\":" + std::string(table.has_header ? "true" : "false");
    read += ",\"x_name\":" + json_string(table.x_name);
    read += ",\"f_name\":" + json_string(table.f_name);
    read += ",\"error\":" + json_string(table.error);
    read += ",\"error_line\":" + std::to_string(table.error_line);
    read += ",\"error_column\":" + std::to_string(table.error_column);
    const bool looks = !table.error.empty() && error_after_first_line(text, table.error_line);
    read += ",\"looks_like_table\":" + std::string(looks ? "true" : "false");
    const long highest = table.error.empty() ? highest_degree(table) : -1;
    read += ",\"highest_degree\":" + std::to_string(highest) + "}";
    host_table(read.data(), static_cast<int>(read.size()), table.input.data(),
               static_cast<int>(table.input.size()));
    return table.points;
}

// polyfit_run: one run of the dialogue. `at_terminal` nonzero: the input is
// typed, a refused answer is asked again, and the run ends with the pause.
// Returns the exit status; a whole fit's numbers go to the host's fit() first,
// before the pause.
// A build that cannot wait for typing refuses a run at a terminal with -1.
extern "C" EMSCRIPTEN_KEEPALIVE int polyfit_run(int at_terminal)
{
#if !POLYFIT_WAITS_FOR_TYPING
    if (at_terminal != 0) return -1;
#endif
    HostInputBuffer input(at_terminal != 0);
    HostOutputBuffer output;
    std::istream in(&input);
    std::ostream out(&output);
    FitResult result;
    RunOptions options;
    options.at_terminal = at_terminal != 0;
    options.result = &result;
    options.block_size = kBlockSize;
    const int status = run_fitting(in, out, options);
    if (status == kFitWritten) {
        host_fit(result.n, result.m, result.x.data(), result.f.data(), result.C.data());
#if POLYFIT_CHECKS_FIT
        hand_over_explanation(result);
#endif
        last_fit = std::move(result);
        last_fit_checked = false;
    }
#if POLYFIT_WAITS_FOR_TYPING
    if (at_terminal != 0) pause_for_key(output);
#endif
    return status;
}

#if POLYFIT_CHECKS_FIT
// polyfit_check: the double-precision check of the last run's fit, handed to the
// host's check(); returns 0, or -1 when the last run made no fit or its fit has
// been checked (at its pause, or before). The fit's numbers are kept for
// polyfit_degrees.
extern "C" EMSCRIPTEN_KEEPALIVE int polyfit_check() { return hand_over_check() ? 0 : -1; }

// polyfit_degrees: the table of degrees of the last run's checked fit, handed to
// the host's degrees(); returns 0, or -1 when there is no checked fit whose
// table is still to be made. The fit's numbers are let go.
extern "C" EMSCRIPTEN_KEEPALIVE int polyfit_degrees() { return hand_over_degrees() ? 0 : -1; }
#endif
