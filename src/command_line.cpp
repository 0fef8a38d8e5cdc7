// The options of the console program.
#include "command_line.h"

#include <cstring>
#include <string>

#ifndef POLYFIT_VERSION
// Used when the build does not define the version.
#define POLYFIT_VERSION "unknown"
#endif

CommandLine parse_command_line(int count, const char* const* arguments)
{
    CommandLine line;
    // The arguments are taken in order, and the first decisive one ends the loop: "--check --bogus
    // --help" is refused at --bogus, and "--help --bogus" gives help. --check may appear any
    // number of times.
    for (int i = 0; i < count; ++i) {
        const char* argument = arguments[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            line.action = CommandLine::Action::help;
            return line;
        }
        if (std::strcmp(argument, "--version") == 0) {
            line.action = CommandLine::Action::version;
            return line;
        }
        if (std::strcmp(argument, "--check") == 0) {
            line.check = true;
            continue;
        }
        line.action = CommandLine::Action::refuse;
        // Any text starting with '-', including "-" alone, counts as an option; an empty argument
        // has '\0' first and is an unexpected argument.
        const bool option = argument[0] == '-';
        // The result is, for example, "polyfit: unknown option '-x'; 'polyfit --help' lists the
        // options.", which is a single line with no line end.
        line.refusal = std::string("polyfit: ") +
                       (option ? "unknown option" : "unexpected argument") + " '" + argument +
                       "'; 'polyfit --help' lists the options.";
        return line;
    }
    return line;
}

std::string help_text()
{
    // A single literal ending in a line end; the option words and exit codes it names must stay in
    // step with the rest of the program.
    return "Usage: polyfit [--check]\n"
           "Fits a least-squares polynomial of degree m to n points through the normal equations\n"
           "in single precision and prints the whole computation. It asks for n, then x and f of\n"
           "each point, then m, at a terminal or from standard input (polyfit < points.txt).\n"
           "\n"
           "Options:\n"
           "  --check    after the report, a blank line, then whether the program's fit holds\n"
           "             against the exact least-squares fit, why not and what helps (changes\n"
           "             tried on the same points), and last a line 'verdict: WORD', WORD one of\n"
           "             holds, coefficients-off, curve-off, cannot-say. The exit status stays\n"
           "             the run's.\n"
           "  --help     this text\n"
           "  --version  the program's version\n"
           "\n"
           "Exit status: 0 the report was written; 1 bad input; 2 no polynomial of that degree\n"
           "fits the points; 3 not enough memory; 4 the report could not be written.\n";
}

// Ends in a line end, like help_text.
std::string version_text() { return std::string("polyfit ") + POLYFIT_VERSION + "\n"; }
