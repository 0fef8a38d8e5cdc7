// The options of the console program.
#include "platform/command_line.h"

#include <cstdint>
#include <cstring>
#include <string>

#ifndef POLYFIT_VERSION
#define POLYFIT_VERSION "unknown"
#endif

namespace {

// A degree as --degree takes it: decimal digits only, at most the 32-bit maximum.
bool read_degree(const char* text, std::int32_t& degree)
{
    // The value is held in 64 bits and checked after each digit, so value * 10 + 9 never
    // overflows. For "2147483648", the last digit takes it one past INT32_MAX, and the degree is
    // refused.
    std::int64_t value = 0;
    // An empty argument, as in --degree "", has no digits and is refused.
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        value = value * 10 + (*text - '0');
        if (value > INT32_MAX) return false;
    }
    degree = static_cast<std::int32_t>(value);
    return true;
}

CommandLine refused(const std::string& line)
{
    CommandLine command;
    command.action = CommandLine::Action::refuse;
    // Every refusal is one line in this form, for example "polyfit: unknown option '-x'; 'polyfit
    // --help' lists the options.", and the caller adds the line end.
    command.refusal = "polyfit: " + line + " 'polyfit --help' lists the options.";
    return command;
}

}  // namespace

CommandLine parse_command_line(int count, const char* const* arguments)
{
    CommandLine line;
    bool file_given = false;
    for (int i = 0; i < count; ++i) {
        const char* argument = arguments[i];
        // Arguments are taken in order, so "--help --bogus" prints the help, but "--bogus --help"
        // is refused at --bogus.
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
        if (std::strcmp(argument, "--degree") == 0) {
            // When --degree is the last argument, the refusal names "nothing" as what was found.
            if (i + 1 == count || !read_degree(arguments[i + 1], line.degree)) {
                const std::string found =
                    i + 1 == count ? "nothing" : std::string("'") + arguments[i + 1] + "'";
                return refused("--degree takes a whole number from 0 to 2147483647, found " +
                               found + ";");
            }
            // A repeated --degree is not refused; the last value given is the one kept.
            line.table = true;
            // This skips the degree's value, so a number such as "3" is never taken as the file
            // name.
            ++i;
            continue;
        }
        // Any argument that starts with '-' gets here only when it is not a known option, a lone
        // "-" included, and is refused as an unknown option. A second non-option argument is
        // refused as unexpected.
        if (argument[0] != '-' && !file_given) {
            line.file = argument;
            file_given = true;
            continue;
        }
        return refused(std::string(argument[0] == '-' ? "unknown option" : "unexpected argument") +
                       " '" + argument + "';");
    }
    // This check runs after the loop, so the file name may come before or after --degree.
    if (file_given && !line.table) {
        return refused(
            "a file is read only as a table, with --degree M (the program's own input"
            " comes on standard input: polyfit < " +
            line.file + ");");
    }
    return line;
}

std::string help_text()
{
    // The exit statuses listed here must stay in step with the values that main and run_fitting
    // return.
    return "Usage: polyfit [--check]\n"
           "       polyfit --degree M [--check] [FILE]\n"
           "Fits a least-squares polynomial of degree m to n points through the normal\n"
           "equations in single precision and prints the whole computation. It asks for n,\n"
           "then x and f of each point, then m, at a terminal or from standard input\n"
           "(polyfit < points.txt).\n"
           "\n"
           "Options:\n"
           "  --check     after the report, a blank line, then whether the program's fit\n"
           "              holds against the exact least-squares fit, why not and what helps\n"
           "              (changes tried on the same points), and last a line\n"
           "              'verdict: WORD', WORD one of holds, coefficients-off, curve-off,\n"
           "              cannot-say. The exit status stays the run's.\n"
           "  --degree M  the points are a table of two columns, x and f, read from FILE\n"
           "              or from standard input and fitted with degree M: blank space,\n"
           "              commas, semicolons or tabs between the columns; a header line of\n"
           "              two names; decimal commas with semicolons or tabs; # comments.\n"
           "              The report is the one of the program's own input made of the\n"
           "              table.\n"
           "  --help      this text\n"
           "  --version   the program's version\n"
           "\n"
           "Exit status: 0 the report was written; 1 bad input; 2 no polynomial of that\n"
           "degree fits the points; 3 not enough memory; 4 the report could not be written.\n";
}

std::string version_text() { return std::string("polyfit ") + POLYFIT_VERSION + "\n"; }
