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
//                       double-precision check of that fit (check_fit.h)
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

#include "fitting_run.h"
#if POLYFIT_CHECKS_FIT
#include "check_fit.h"
#include "fit_statistics.h"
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

#if POLYFIT_CHECKS_FIT
EM_JS(void, host_check, (const char* check, int check_size), {
    Module.polyfitHost.check(JSON.parse(new TextDecoder().decode(HEAPU8.slice(check, check + check_size))));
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

// The numbers of the last run's fit, kept for its check.
FitResult last_fit;

#if POLYFIT_CHECKS_FIT
// Hands the host the double-precision check of the last run's fit, with the
// statistics of its degree and the table of degrees, and lets the fit's numbers
// go; false when there is no fit to check.
bool hand_over_check()
{
    if (last_fit.n == 0) return false;
    const FitCheck judged =
        check_fit(last_fit.n, last_fit.x.data(), last_fit.f.data(), last_fit.m, last_fit.C.data());
    const std::string check = check_as_json(
        judged, fit_statistics(last_fit.n, last_fit.x.data(), last_fit.f.data(), judged.double_fit),
        degree_table(last_fit.n, last_fit.x.data(), last_fit.f.data()));
    last_fit = FitResult{};
    host_check(check.data(), static_cast<int>(check.size()));
    return true;
}
#endif

#if POLYFIT_WAITS_FOR_TYPING
// What the host's wait at the pause settles with: kCheckAsked when the page
// asks for the check, 0 for the key that ends the pause.
constexpr int kCheckAsked = 1;

// The closing pause at a terminal, with the console program's words; the key
// itself is not shown, the line is ended after it. The page asks for the check
// of the fit during the pause, so that the fit is drawn while the report is
// read: it is made here, within the run, and the pause goes on.
void pause_for_key(std::streambuf& out)
{
    const char prompt[] = "Press any key to continue . . . ";
    out.sputn(prompt, sizeof prompt - 1);
    out.pubsync();
    while (host_wait_for_key() == kCheckAsked) {
#if POLYFIT_CHECKS_FIT
        hand_over_check();
#endif
    }
    out.sputc('\n');
    out.pubsync();
}
#endif

}  // namespace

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
        last_fit = std::move(result);
    }
#if POLYFIT_WAITS_FOR_TYPING
    if (at_terminal != 0) pause_for_key(output);
#endif
    return status;
}

#if POLYFIT_CHECKS_FIT
// polyfit_check: the double-precision check of the last run's fit, handed to the
// host's check(); returns 0, or -1 when the last run made no fit or its fit was
// checked at its pause. The fit's numbers are let go.
extern "C" EMSCRIPTEN_KEEPALIVE int polyfit_check()
{
    return hand_over_check() ? 0 : -1;
}
#endif
