#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLine, OptionsAndRefusals)
{
    using Action = CommandLine::Action;
    // arguments, action, --check, the refusal's line (empty for none)
    const struct {
        std::vector<const char*> arguments;
        Action action;
        bool check;
        std::string refusal;
    } cases[] = {
        {{}, Action::run, false, ""},
        {{"--check"}, Action::run, true, ""},
        {{"--check", "--check"}, Action::run, true, ""},
        {{"--help"}, Action::help, false, ""},
        {{"-h"}, Action::help, false, ""},
        {{"--check", "--version"}, Action::version, true, ""},
        {{"--version", "--bogus"}, Action::version, false, ""},
        {{"--chek"},
         Action::refuse,
         false,
         "polyfit: unknown option '--chek'; 'polyfit --help' lists the options."},
        {{"points.txt"},
         Action::refuse,
         false,
         "polyfit: unexpected argument 'points.txt'; 'polyfit --help' lists the options."},
        {{"--check", "-"},
         Action::refuse,
         true,
         "polyfit: unknown option '-'; 'polyfit --help' lists the options."},
    };
    for (const auto& c : cases) {
        const CommandLine line =
            parse_command_line(static_cast<int>(c.arguments.size()), c.arguments.data());
        const std::string name = c.arguments.empty() ? "(none)" : c.arguments[0];
        EXPECT_EQ(line.action, c.action) << name;
        EXPECT_EQ(line.check, c.check) << name;
        EXPECT_EQ(line.refusal, c.refusal) << name;
    }
}

TEST(CommandLine, HelpNamesEveryOptionAndVersionOneLine)
{
    const std::string help = help_text();
    for (const char* option : {"--check", "--help", "--version", "verdict: WORD"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    const std::string version = version_text();
    EXPECT_EQ(version.rfind("polyfit ", 0), 0u) << version;
    EXPECT_EQ(version.find('\n'), version.size() - 1) << version;
}

}  // namespace
