// One fitting run: the dialogue that asks for the points and the degree and writes
// the report of the least-squares fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <ostream>
#include <vector>

// The exit statuses of a run.
enum ExitStatus : int {
    kFitWritten = 0,    // the whole report was written
    kBadInput = 1,      // a value could not be read, or lay outside its range
    kNoFit = 2,         // no polynomial of the degree can be fitted to the points
    kOutOfMemory = 3,   // storage for the data or the fit could not be obtained
    kOutputFailed = 4,  // the report could not be written out
};

// The most floats a run sets out to compute for the power table and A together;
// beyond it the run reports a lack of memory before it starts the report.
constexpr std::size_t kMaxFitFloats = std::numeric_limits<std::ptrdiff_t>::max() / 8;

// The numbers of a run as it stored them, for a caller that shows the fit in a
// way of its own.
struct FitResult {
    int status = kFitWritten;  // the run's exit status
    std::int32_t n = 0;        // the number of points, once all of them were read
    std::int32_t m = -1;       // the degree, once the report for it has begun
    std::vector<float> x;      // the n abscissas
    std::vector<float> f;      // the n ordinates
    std::vector<float> C;      // the m + 1 coefficients when the whole report was written
};

struct RunOptions {
    // The input is typed at a terminal, which sends a line at a time and echoes
    // it. Then a bad answer is refused with one line, the rest of its typed line
    // is dropped and the question is asked again; an empty line shows the
    // question again. Elsewhere the first bad answer ends the run.
    bool at_terminal = false;
    // A smaller bound limits the work of a run, for fuzzing.
    std::size_t max_fit_floats = kMaxFitFloats;
    // When set, the run also fills this in; what the run did not reach is left
    // as it was.
    FitResult* result = nullptr;
    // The size of the blocks in which the run takes its input from `in` and
    // hands its output to `out`: 0 for the console's own (64 kB), else at least
    // kMinimumBlockSize (console.h). Larger blocks pay where each hand-over
    // costs much, as a call out of WebAssembly does.
    std::size_t block_size = 0;
};

// run_fitting: asks for the number of points, the points and the degree on `in`
// and `out`, and writes the report of the fit to `out`. Input errors that are not
// asked again, a fit that does not exist and a lack of memory end the run with
// one line that says so; output that cannot be written ends it at once. Returns
// the exit status. Nothing here pauses or touches any other stream.
int run_fitting(std::istream& in, std::ostream& out, const RunOptions& options = {});
