// polyfit: least-squares polynomial fitting at the console.
#include <istream>
#include <ostream>
#include <string>

#include "check_fit.h"
#include "command_line.h"
#include "fitting_run.h"
#include "terminal.h"

namespace {

// The check's words are broken into lines that fit an 80-column terminal.
constexpr std::size_t kCheckWidth = 79;

// Hands the whole text to the output buffer and syncs it at once, because the help, version,
// refusal and check paths write straight to the buffer rather than through a stream.
void write_all(FileOutputBuffer& output, const std::string& text)
{
    output.sputn(text.data(), static_cast<std::streamsize>(text.size()));
    output.pubsync();
}

}  // namespace

int main(int argc, char** argv)
{
    constexpr std::size_t kBufferSize = 64 * 1024;
    FileOutputBuffer output(1, kBufferSize);
    // Skips the program's own name, so the parser sees only the arguments.
    const CommandLine command = parse_command_line(argc - 1, argv + 1);
    switch (command.action) {
        case CommandLine::Action::help:
            write_all(output, help_text());
            return 0;
        case CommandLine::Action::version:
            write_all(output, version_text());
            return 0;
        case CommandLine::Action::refuse:
            write_all(output, command.refusal + "\n");
            return 1;
        case CommandLine::Action::run:
            break;
    }
    FileInputBuffer input(0, kBufferSize);
    std::istream in(&input);
    std::ostream out(&output);
    RunOptions options;
    options.at_terminal = input_is_terminal();
    FitResult result;
    // The result is collected only when a check was asked for; otherwise run_fitting gets no place
    // to store it.
    if (command.check) options.result = &result;
    const int status = run_fitting(in, out, options);
    // The check reads the stored fit, so it runs only when the run reports kFitWritten.
    if (command.check && status == kFitWritten) {
        const FitCheck check =
            check_fit(result.n, result.x.data(), result.f.data(), result.m, result.C.data());
        write_all(output, "\n" + wrap_lines(check_as_text(check), kCheckWidth));
    }
    // Help, version and refusal return before this pause; only a fitting run reaches it.
    pause_console(output);
    return status;
}
