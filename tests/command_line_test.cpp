/*
 * Checks parse_command_line against a table of argument lists: each names the expected action, the
 * --check flag, the --degree value and the file, or, for a refusal, the exact line given. A second
 * test checks that help_text mentions every option and that version_text is a single line. The
 * argument lists hold only the options.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(CommandLine, OptionsAndRefusals)
{
    using Action = CommandLine::Action;
    // The same pointer to --help ends every refusal line, so each expected refusal appends it.
    const std::string help = " 'polyfit --help' lists the options.";
    // arguments, action, --check, --degree's value (-1 for none), the file, the
    // refusal's line (for a refusal only)
    const struct {
        std::vector<const char*> arguments;
        Action action;
        bool check;
        // -1 stands for no --degree; the loop then expects table to be false, while 0 is a real
        // degree that sets table.
        std::int32_t degree;
        std::string file;
        std::string refusal;
    } cases[] = {
        {{}, Action::run, false, -1, "", ""},
        {{"--check"}, Action::run, true, -1, "", ""},
        {{"--check", "--check"}, Action::run, true, -1, "", ""},
        {{"--help"}, Action::help, false, -1, "", ""},
        {{"-h"}, Action::help, false, -1, "", ""},
        {{"--check", "--version"}, Action::version, true, -1, "", ""},
        {{"--version", "--bogus"}, Action::version, false, -1, "", ""},
        {{"--degree", "2", "points.csv"}, Action::run, false, 2, "points.csv", ""},
        {{"points.csv", "--check", "--degree", "0"}, Action::run, true, 0, "points.csv", ""},
        {{"--degree", "2147483647"}, Action::run, false, 2147483647, "", ""},
        {{"--chek"}, Action::refuse, false, -1, "", "polyfit: unknown option '--chek';" + help},
        {{"--check", "-"}, Action::refuse, true, -1, "", "polyfit: unknown option '-';" + help},
        {{"points.txt"},
         Action::refuse,
         false,
         -1,
         "",
         "polyfit: a file is read only as a table, with --degree M (the program's own input comes"
         " on standard input: polyfit < points.txt);" +
             help},
        {{"--degree", "1", "a", "b"},
         Action::refuse,
         false,
         1,
         "a",
         "polyfit: unexpected argument 'b';" + help},
        {{"--degree"},
         Action::refuse,
         false,
         -1,
         "",
         "polyfit: --degree takes a whole number from 0 to 2147483647, found nothing;" + help},
        {{"--degree", "-1"},
         Action::refuse,
         false,
         -1,
         "",
         "polyfit: --degree takes a whole number from 0 to 2147483647, found '-1';" + help},
        {{"--degree", "2147483648"},
         Action::refuse,
         false,
         -1,
         "",
         "polyfit: --degree takes a whole number from 0 to 2147483647, found '2147483648';" + help},
    };
    for (const auto& c : cases) {
        const CommandLine line =
            parse_command_line(static_cast<int>(c.arguments.size()), c.arguments.data());
        // The case's arguments, each followed by a space, are printed with any failure to show
        // which row failed.
        std::string name;
        for (const char* argument : c.arguments)
            name += std::string(argument) + " ";
        EXPECT_EQ(line.action, c.action) << name;
        // For a refusal only the line is compared, so the degree 1 and file "a" listed for
        // "--degree 1 a b" are never checked.
        if (c.action == Action::refuse) {
            EXPECT_EQ(line.refusal, c.refusal) << name;
            continue;
        }
        EXPECT_EQ(line.check, c.check) << name;
        EXPECT_EQ(line.table, c.degree >= 0) << name;
        if (c.degree >= 0) {
            EXPECT_EQ(line.degree, c.degree) << name;
        }
        EXPECT_EQ(line.file, c.file) << name;
    }
}

TEST(CommandLine, HelpNamesEveryOptionAndVersionOneLine)
{
    const std::string help = help_text();
    // The help must also describe the "verdict: WORD" output, not just the options.
    for (const char* option : {"--check", "--degree M", "--help", "--version", "verdict: WORD"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    const std::string version = version_text();
    // rfind starting at position 0 matches only at the start, so this checks the "polyfit "
    // prefix.
    EXPECT_EQ(version.rfind("polyfit ", 0), 0u) << version;
    // The first newline must also be the last character, so the text is exactly one terminated
    // line.
    EXPECT_EQ(version.find('\n'), version.size() - 1) << version;
}

}  // namespace
