// polyfit: least-squares polynomial fitting at the console.
#include <cstdio>
#include <istream>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "analysis/check_fit.h"
#include "analysis/fit_statistics.h"
#include "inputs/table_reader.h"
#include "platform/command_line.h"
#include "platform/terminal.h"
#include "report/fitting_run.h"

namespace {

// The check's words are broken into lines that fit an 80-column terminal.
constexpr std::size_t kCheckWidth = 79;

void write_all(FileOutputBuffer& output, const std::string& text)
{
    output.sputn(text.data(), static_cast<std::streamsize>(text.size()));
    output.pubsync();
}

// The whole of a table: from the named file, or from standard input. False, with
// `text` untouched, when the file cannot be opened or read.
bool read_whole(const std::string& file, std::streambuf& input, std::string& text)
{
    if (file.empty()) {
        std::ostringstream all;
        char block[1 << 16];
        for (;;) {
            const std::streamsize got = input.sgetn(block, sizeof block);
            if (got <= 0) break;
            all.write(block, got);
        }
        text = all.str();
        return true;
    }
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) return false;
    std::string all;
    char block[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0)
        all.append(block, got);
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) return false;
    text = std::move(all);
    return true;
}

// The check's words, then how sure the fit is and the table of degrees (already
// within kCheckWidth), then the verdict's line, which stays the last.
std::string check_with_statistics(const FitCheck& check, const FitResult& result)
{
    const std::string words = check_as_text(check);
    const std::size_t last = words.rfind('\n', words.size() - 2) + 1;
    std::string statistics;
    try {
        const FitStatistics chosen =
            fit_statistics(result.n, result.x.data(), result.f.data(), check.double_fit);
        const DegreeTable table = degree_table(result.n, result.x.data(), result.f.data());
        statistics = statistics_as_text(chosen, table);
    } catch (const std::bad_alloc&) {
        statistics = "There was not enough memory for the table of degrees.\n";
    }
    return wrap_lines(words.substr(0, last), kCheckWidth) + statistics + words.substr(last);
}

}  // namespace

int main(int argc, char** argv)
{
    constexpr std::size_t kBufferSize = 64 * 1024;
    FileOutputBuffer output(1, kBufferSize);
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
    std::ostream out(&output);
    RunOptions options;
    FitResult result;
    if (command.check) options.result = &result;
    int status = kFitWritten;
    if (command.table) {
        // The table becomes the program's own input, which then runs as from a file.
        std::string text;
        const std::string source = command.file.empty() ? "standard input" : command.file;
        if (!read_whole(command.file, input, text)) {
            write_all(output, "Error: the table " + source + " could not be read.\n");
            return kBadInput;
        }
        const TableInput table = read_table(text, command.degree);
        if (!table.error.empty()) {
            write_all(output, table.error + "\n");
            return kBadInput;
        }
        std::istringstream made(table.input);
        status = run_fitting(made, out, options);
    } else {
        std::istream in(&input);
        options.at_terminal = input_is_terminal();
        status = run_fitting(in, out, options);
    }
    if (command.check && status == kFitWritten) {
        const FitCheck check =
            check_fit(result.n, result.x.data(), result.f.data(), result.m, result.C.data());
        write_all(output, "\n" + check_with_statistics(check, result));
    }
    pause_console(output);
    return status;
}
