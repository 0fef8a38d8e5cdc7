// The command line: with no argument the program is the plain dialogue; options
// add to it and never change the report's bytes.
#pragma once

#include <cstdint>
#include <string>

struct CommandLine {
    enum class Action { run, help, version, refuse };
    Action action = Action::run;
    bool check = false;  // --check: the double-precision check after the report
    // --degree M [FILE]: the points are a table of two columns, read from FILE or
    // from standard input, and fitted with degree M.
    bool table = false;
    std::int32_t degree = 0;
    std::string file;     // "" for standard input
    std::string refusal;  // the one line for an argument that is not understood
};

// parse_command_line: the arguments after the program's name. --help and
// --version win over everything after them; a file name is taken only after
// --degree, once; the first argument that is not understood is refused.
CommandLine parse_command_line(int count, const char* const* arguments);

// The text of --help and of --version, each ending in a line end.
std::string help_text();
std::string version_text();
