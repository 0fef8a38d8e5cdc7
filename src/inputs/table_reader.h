// Two columns of numbers as people keep them (a spreadsheet's CSV, pasted
// columns, a text file of pairs) turned into the program's own input.
//
// The rules:
// - A UTF-8 byte-order mark opening the text is skipped. Lines end with LF,
//   CR-LF or CR.
// - The separator is found on the first line that holds more than blank space
//   and is not a comment: a semicolon if the line holds one, else a tab that
//   stands between two other characters, else a comma, else blank space (runs of
//   spaces, tabs, vertical tabs and form feeds). Text in double quotes does not
//   count.
// - Fields are separated by the separator, blank space around them dropped. A
//   field may stand in double quotes ("time (s)"), a doubled quote standing for
//   one inside them. A field that begins with # begins a comment, which runs to
//   the end of the line. Lines that hold nothing but blank space, separators and
//   a comment are skipped, and so are empty fields after the second.
// - The first line that is not skipped is a header when neither of its first two
//   fields is a number: then it holds two names, kept for the plot's axes.
// - Every other line holds two numbers: an optional sign, digits with at most
//   one point, then optionally e or E, a sign and digits. Where the separator is
//   a semicolon or a tab, a comma may stand for the point; one table does not
//   mix the two.
// Anything else ends the reading with one line that says what was expected and
// where it stands: line and column, both counted from 1, the column in
// characters of UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What read_table made of a table.
struct TableInput {
    // The program's input: the number of rows, one line "x f" for each row, the
    // numbers as they were written (a decimal comma written as a point), then the
    // degree. Empty when the table could not be read.
    std::string input;
    std::int32_t points = 0;  // the rows of numbers
    char separator = ' ';     // ' ' for blank space, or ',', ';' or '\t'
    bool has_header = false;
    std::string x_name;  // the header's names, without quotes; "" without a header
    std::string f_name;
    // One line that says what was expected and where; "" when the table was read.
    std::string error;
    std::size_t error_line = 0;  // where the error stands, from 1
    std::size_t error_column = 0;
};

// read_table: the program's input for the table in `text` and the degree `degree`,
// or, when the text is not a table of two columns of numbers, the error.
TableInput read_table(std::string_view text, std::int32_t degree);
