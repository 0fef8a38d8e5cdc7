// The command line: with no argument the program is the plain dialogue; options
// add to it and never change the report's bytes.
#pragma once

#include <string>

struct CommandLine {
    enum class Action { run, help, version, refuse };
    Action action = Action::run;
    bool check = false;   // --check: the double-precision check after the report
    std::string refusal;  // the one line for an argument that is not understood
};

// parse_command_line: the arguments after the program's name. --help and
// --version win over everything after them; the first argument that is not an
// option of the program is refused.
CommandLine parse_command_line(int count, const char* const* arguments);

// The text of --help and of --version, each ending in a line end.
std::string help_text();
std::string version_text();
