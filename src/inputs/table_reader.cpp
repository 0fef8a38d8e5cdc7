// The two-column table reader: the separator from the first line of content,
// then line by line the fields, an optional header, and the numbers, checked
// against the program's number grammar and written into its input as they come.
#include "inputs/table_reader.h"

#include <limits>
#include <string>
#include <utility>

#include "report/message_text.h"
#include "report/number_parse.h"

namespace {

constexpr std::int32_t kMostRows = std::numeric_limits<std::int32_t>::max();

// Why the reading stops: where, and what was expected there.
struct TableFailure {
    std::size_t line;
    std::size_t column;
    std::string what;
};

// One line of the text, without its line end.
struct Line {
    std::string_view text;
    std::size_t number = 0;  // from 1
};

// A field of a line: its text, inside its quotes when it has them, and the
// offset in the line where it begins (its opening quote, if any).
struct Field {
    std::string_view text;
    std::size_t at = 0;
    bool quoted = false;
};

// What matters of a line's fields: the first two, and where the rest begins when
// more than blank space, separators and a comment follows them.
struct Row {
    Field fields[2];
    std::size_t count = 0;  // the fields found, up to two
    bool has_rest = false;
    std::size_t rest_at = 0;
};

// Where the rows so far first had a decimal comma and a decimal point (0: none).
struct Decimals {
    std::size_t comma_line = 0;
    std::size_t point_line = 0;
};

// The blank space around fields: spaces, tabs where they do not separate the
// columns, vertical tabs and form feeds.
bool is_blank(char c, char separator)
{
    if (c == '\t') return separator != '\t';
    return c == ' ' || c == '\v' || c == '\f';
}

std::size_t skip_blanks(std::string_view text, std::size_t at, char separator)
{
    while (at < text.size() && is_blank(text[at], separator))
        ++at;
    return at;
}

// The column of byte `at` of a line: one more than the UTF-8 characters before it.
std::size_t column_of(std::string_view text, std::size_t at)
{
    std::size_t column = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
}

[[noreturn]] void fail(const Line& line, std::size_t at, std::string what)
{
    throw TableFailure{line.number, column_of(line.text, at), std::move(what)};
}

std::string quoted(std::string_view text) { return "\"" + printable(text) + "\""; }

// The text of the line, without its line end, that begins at `at` in `text`;
// `at` moves past the line end (LF, CR-LF or CR).
std::string_view next_line(std::string_view text, std::size_t& at)
{
    const std::size_t start = at;
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    at = end;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
    return text.substr(start, end - start);
}

// Whether a line holds more than blank space and is not a comment.
bool has_content(std::string_view line)
{
    const std::size_t first = skip_blanks(line, 0, ' ');
    return first < line.size() && line[first] != '#';
}

// The separator found on a table's first line of content.
char find_separator(std::string_view line)
{
    std::size_t first = skip_blanks(line, 0, ' ');
    std::size_t last = line.size();
    while (last > first && is_blank(line[last - 1], ' '))
        --last;
    bool in_quotes = false;
    bool comma = false;
    bool tab = false;
    for (std::size_t i = first; i < last; ++i) {
        const char c = line[i];
        if (c == '"') in_quotes = !in_quotes;
        if (in_quotes) continue;
        if (c == ';') return ';';
        comma = comma || c == ',';
        tab = tab || c == '\t';
    }
    return tab ? '\t' : comma ? ',' : ' ';
}

// Reads the field that begins at `at`, blank space first, and moves `at` past
// it: to the separator after it (or, between blank space, to the blank space
// after it), or to the end of the line.
Field read_field(const Line& line, std::size_t& at, char separator)
{
    const std::string_view text = line.text;
    const bool by_blanks = separator == ' ';
    at = skip_blanks(text, at, separator);
    Field field;
    field.at = at;
    if (at < text.size() && text[at] == '"') {
        field.quoted = true;
        std::size_t close = at + 1;
        for (;; close += 2) {
            close = text.find('"', close);
            if (close == std::string_view::npos) {
                fail(line, text.size(), "expected a closing quote, found the end of the line.");
            }
            if (close + 1 == text.size() || text[close + 1] != '"') break;
        }
        field.text = text.substr(at + 1, close - at - 1);
        at = skip_blanks(text, close + 1, separator);
        const bool ends = at == text.size() || (by_blanks ? at > close + 1 : text[at] == separator);
        if (!ends) {
            fail(line, at,
                 "expected a separator after the closing quote, found " + quoted(text.substr(at)) +
                     ".");
        }
        return field;
    }
    std::size_t stop = at;
    while (stop < text.size() &&
           (by_blanks ? !is_blank(text[stop], separator) : text[stop] != separator)) {
        ++stop;
    }
    std::size_t end = stop;
    while (end > at && is_blank(text[end - 1], separator))
        --end;
    field.text = text.substr(at, end - at);
    at = stop;
    return field;
}

bool has_blank(std::string_view text)
{
    for (const char c : text) {
        if (is_blank(c, ' ')) return true;
    }
    return false;
}

bool is_comment(const Field& field)
{
    return !field.quoted && !field.text.empty() && field.text[0] == '#';
}

bool is_empty(const Field& field) { return !field.quoted && field.text.empty(); }

// Whether only empty fields and a comment follow `at`, where the fields after
// the second begin.
bool rest_is_empty(const Line& line, std::size_t at, char separator)
{
    for (;;) {
        if (separator != ' ') {
            if (at == line.text.size()) return true;
            ++at;  // the separator
        }
        const Field field = read_field(line, at, separator);
        if (is_comment(field)) return true;
        if (!is_empty(field)) return false;
        if (separator == ' ' || at == line.text.size()) return true;
    }
}

Row split_row(const Line& line, char separator)
{
    Row row;
    std::size_t at = 0;
    while (row.count < 2) {
        if (row.count > 0 && separator != ' ') {
            if (at == line.text.size()) return row;
            ++at;  // the separator
        }
        const Field field = read_field(line, at, separator);
        if (is_comment(field) || (separator == ' ' && is_empty(field))) return row;
        row.fields[row.count++] = field;
    }
    row.has_rest = !rest_is_empty(line, at, separator);
    row.rest_at = separator == ' ' ? skip_blanks(line.text, at, separator) : at;
    return row;
}

bool row_is_empty(const Row& row)
{
    for (std::size_t i = 0; i < row.count; ++i) {
        if (!is_empty(row.fields[i])) return false;
    }
    return !row.has_rest;
}

// Whether a decimal comma may stand for the point with this separator.
bool takes_decimal_comma(char separator) { return separator == ';' || separator == '\t'; }

bool is_number(std::string_view text)
{
    ScanState state = ScanState::start;
    return scan_number(NumberKind::real, state, text.data(), text.data() + text.size()) ==
               text.size() &&
           scan_complete(state);
}

// The number of a field as the program reads it: its text, with a single comma
// made a point where `decimal_comma`. "" when it is no number.
std::string number_text(std::string_view text, bool decimal_comma)
{
    std::string number(text);
    const std::size_t comma = number.find(',');
    if (decimal_comma && comma != std::string::npos) number[comma] = '.';
    return is_number(number) ? number : "";
}

// A header's name: the field's text, a doubled quote inside quotes made one.
std::string name_of(const Field& field)
{
    std::string name;
    for (std::size_t i = 0; i < field.text.size(); ++i) {
        name.push_back(field.text[i]);
        if (field.quoted && field.text[i] == '"') ++i;
    }
    return name;
}

// Whether the first line of content is a header: none of its fields a number.
bool is_header(const Row& row, char separator)
{
    for (std::size_t i = 0; i < row.count; ++i) {
        if (!number_text(row.fields[i].text, takes_decimal_comma(separator)).empty()) return false;
    }
    return true;
}

void take_header(const Line& line, const Row& row, TableInput& table)
{
    if (row.count < 2) {
        fail(line, line.text.size(),
             "expected a second name in the header, found the end of the line.");
    }
    if (row.has_rest) {
        fail(line, row.rest_at,
             "expected the end of the header after two names, found " +
                 quoted(line.text.substr(row.rest_at)) + ".");
    }
    table.has_header = true;
    table.x_name = name_of(row.fields[0]);
    table.f_name = name_of(row.fields[1]);
}

// Appends the number of a field, checked, to `input`; `column` names it in messages.
void append_number(const Line& line, const Field& field, char separator, const char* column,
                   Decimals& decimals, std::string& input)
{
    const std::string expected = std::string("expected a number in the ") + column + " column";
    if (field.text.empty()) fail(line, field.at, expected + ", found nothing.");
    const bool decimal_comma = takes_decimal_comma(separator);
    const std::string number = number_text(field.text, decimal_comma);
    if (number.empty()) {
        std::string what = expected + ", found " + quoted(field.text) + ".";
        if (!decimal_comma && !number_text(field.text, true).empty()) {
            what += " A decimal comma is read only where semicolons or tabs separate the columns.";
        } else if (separator == ',' && has_blank(field.text)) {
            what +=
                " Commas separate the columns here; with decimal commas, separate them with "
                "semicolons or tabs.";
        }
        fail(line, field.at, what);
    }
    if (decimal_comma && field.text.find(',') != std::string_view::npos) {
        if (decimals.point_line != 0) {
            fail(line, field.at,
                 "expected a decimal point, as on line " + std::to_string(decimals.point_line) +
                     ", found " + quoted(field.text) + ".");
        }
        if (decimals.comma_line == 0) decimals.comma_line = line.number;
    }
    if (decimal_comma && field.text.find('.') != std::string_view::npos) {
        if (decimals.comma_line != 0) {
            fail(line, field.at,
                 "expected a decimal comma, as on line " + std::to_string(decimals.comma_line) +
                     ", found " + quoted(field.text) + ".");
        }
        if (decimals.point_line == 0) decimals.point_line = line.number;
    }
    input += number;
}

void append_row(const Line& line, const Row& row, TableInput& table, Decimals& decimals,
                std::string& rows)
{
    if (row.count < 2) {
        fail(line, line.text.size(), "expected a second column, found the end of the line.");
    }
    if (table.points == kMostRows) {
        fail(line, 0, "expected at most " + std::to_string(kMostRows) + " rows, found more.");
    }
    append_number(line, row.fields[0], table.separator, "first", decimals, rows);
    rows.push_back(' ');
    append_number(line, row.fields[1], table.separator, "second", decimals, rows);
    rows.push_back('\n');
    if (row.has_rest) {
        std::string_view rest = line.text.substr(row.rest_at);
        while (!rest.empty() && is_blank(rest.back(), table.separator))
            rest.remove_suffix(1);
        fail(line, row.rest_at,
             "expected the end of the line after two columns, found " + quoted(rest) + ".");
    }
    ++table.points;
}

// Reads every line of `text` into `table`; the input's rows go to `rows`.
void read_rows(std::string_view text, TableInput& table, std::string& rows)
{
    Decimals decimals;
    bool first = true;
    Line line;
    std::size_t at = 0;
    while (at < text.size()) {
        line.text = next_line(text, at);
        ++line.number;
        const Row row = split_row(line, table.separator);
        if (row_is_empty(row)) continue;
        if (first && is_header(row, table.separator)) {
            take_header(line, row, table);
        } else {
            append_row(line, row, table, decimals, rows);
        }
        first = false;
    }
    if (table.points > 0) return;
    // The end of the text: on a line of its own after a line end.
    const bool ends_line = !text.empty() && (text.back() == '\n' || text.back() == '\r');
    if (ends_line || line.number == 0) {
        line.text = {};
        ++line.number;
    }
    fail(line, line.text.size(), "expected a row of two numbers, found the end of the table.");
}

}  // namespace

TableInput read_table(std::string_view text, std::int32_t degree)
{
    TableInput table;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::string_view line = next_line(text, at);
        if (has_content(line)) {
            table.separator = find_separator(line);
            break;
        }
    }
    std::string rows;
    rows.reserve(text.size() + 1);
    try {
        read_rows(text, table, rows);
    } catch (const TableFailure& failure) {
        TableInput failed;
        failed.separator = table.separator;
        failed.error = "Error: line " + std::to_string(failure.line) + ", column " +
                       std::to_string(failure.column) + ": " + failure.what;
        failed.error_line = failure.line;
        failed.error_column = failure.column;
        return failed;
    }
    const std::string count = std::to_string(table.points) + "\n";
    const std::string last = std::to_string(degree) + "\n";
    table.input.reserve(count.size() + rows.size() + last.size());
    table.input = count;
    table.input += rows;
    table.input += last;
    return table;
}
