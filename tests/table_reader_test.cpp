/*
 * Checks read_table, which turns a two-column table as people save it into the program's own input
 * text: the point count, one "x f" line per row, then the degree. One set of cases pins down the
 * separator, header names and input made from tables in many shapes, and another the single error
 * line, with its line and column, for each kind of bad table. The last two tests run the made
 * input through run_fitting and count and order many rows.
 */
#include "inputs/table_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "report/fitting_run.h"

namespace {

// The input made is the row count, then each row's two numbers joined by one blank, then the
// degree: "0 1\n1 3\n2 5\n" with degree 1 gives "3\n0 1\n1 3\n2 5\n1\n". Comments, blank lines,
// empty cells after the second column and a byte-order mark leave no trace in it.
TEST(TableReader, ReadsTwoColumnsInTheShapesPeopleKeepThem)
{
    // what the case shows, the text, the degree; the input made, the separator,
    // the header's names
    const struct {
        const char* name;
        std::string text;
        int degree;
        // Numbers are copied as written, signs, leading zeros and exponent marks included ("+5."
        // stays "+5."); only a decimal comma becomes a point.
        std::string input;
        // A blank stands for any run of blank space, and a tab that only indents still counts as
        // blank space.
        char separator;
        // Empty in both name fields means no header. A header with an empty name still counts, as
        // long as the other name is not empty.
        std::string x_name;
        std::string f_name;
    } cases[] = {
        {"blank space", "0 1\n1 3\n2 5\n", 1, "3\n0 1\n1 3\n2 5\n1\n", ' ', "", ""},
        {"runs of blank space", "  0   1\v\f\n1 \v 3 \n", 2, "2\n0 1\n1 3\n2\n", ' ', "", ""},
        {"a tab that only indents", "\t0 1\n\t1 3\n", 1, "2\n0 1\n1 3\n1\n", ' ', "", ""},
        {"commas, with a header", "x,y\n0,1\n1,3\n", 1, "2\n0 1\n1 3\n1\n", ',', "x", "y"},
        {"blank space around fields", " x , y \n 0 , 1 \n", 0, "1\n0 1\n0\n", ',', "x", "y"},
        {"semicolons, decimal commas", "Zeit;Weg\n0;0\n0,5;6,82\n", 2, "2\n0 0\n0.5 6.82\n2\n", ';',
         "Zeit", "Weg"},
        {"semicolons, decimal points", "0;0\n0.5;6.82\n", 2, "2\n0 0\n0.5 6.82\n2\n", ';', "", ""},
        {"tabs, decimal commas", "t (s)\td (m)\n-0,25\t1,5e3\n", 0, "1\n-0.25 1.5e3\n0\n", '\t',
         "t (s)", "d (m)"},
        {"tabs, decimal points, a blank around", "1.5 \t 2\n", 0, "1\n1.5 2\n0\n", '\t', "", ""},
        {"numbers as written", "+5. -.5e3\n007 1E-3\n", 1, "2\n+5. -.5e3\n007 1E-3\n1\n", ' ', "",
         ""},
        {"CR-LF line ends, no last one", "x;y\r\n1;2\r\n3;4", 1, "2\n1 2\n3 4\n1\n", ';', "x", "y"},
        {"CR line ends", "1 2\r3 4\r", 1, "2\n1 2\n3 4\n1\n", ' ', "", ""},
        {"a byte-order mark", "\xEF\xBB\xBFx,y\n1,2\n", 0, "1\n1 2\n0\n", ',', "x", "y"},
        {"comments and blank lines", "# braking car\n\n  # t d\n0 0 # start\n \t\n0.5 6.82\n", 1,
         "2\n0 0\n0.5 6.82\n1\n", ' ', "", ""},
        {"a comment in a field of its own", "0;1;# first\n", 0, "1\n0 1\n0\n", ';', "", ""},
        {"empty rows and empty cells after two", ";\n0;1;\n;;\n1;3;;\n", 1, "2\n0 1\n1 3\n1\n", ';',
         "", ""},
        {"quoted names", "\"time (s)\",\"a \"\"b\"\", c\"\n0,1\n", 0, "1\n0 1\n0\n", ',',
         "time (s)", "a \"b\", c"},
        {"quoted names between blank space", "\"time (s)\" \"d (m)\"\n0 1\n", 0, "1\n0 1\n0\n", ' ',
         "time (s)", "d (m)"},
        {"quoted numbers", "\"0,5\";\"1\"\n", 0, "1\n0.5 1\n0\n", ';', "", ""},
        {"a semicolon in quotes is no separator", "\"a;b\",c\n1,2\n", 0, "1\n1 2\n0\n", ',', "a;b",
         "c"},
        {"names in UTF-8", "Gr\xC3\xB6\xC3\x9F\x65;\xCE\xBC\n1;2\n", 3, "1\n1 2\n3\n", ';',
         "Gr\xC3\xB6\xC3\x9F\x65", "\xCE\xBC"},
        {"an empty name", "\"\",y\n1,2\n", 0, "1\n1 2\n0\n", ',', "", "y"},
    };
    for (const auto& c : cases) {
        const TableInput table = read_table(c.text, c.degree);
        EXPECT_EQ(table.error, "") << c.name;
        EXPECT_EQ(table.input, c.input) << c.name;
        EXPECT_EQ(table.separator, c.separator) << c.name;
        EXPECT_EQ(table.has_header, !c.x_name.empty() || !c.f_name.empty()) << c.name;
        EXPECT_EQ(table.x_name, c.x_name) << c.name;
        EXPECT_EQ(table.f_name, c.f_name) << c.name;
        // std::stoi stops at the first newline, so this reads the count that leads the expected
        // input.
        EXPECT_EQ(table.points, std::stoi(c.input)) << c.name;
    }
}

// Every failure gives one message of the form "Error: line L, column C: ...", the same line and
// column in their own fields, no input and no points.
TEST(TableReader, AnythingElseIsOneLineNamingItsLineAndColumn)
{
    // Appended when a decimal comma turns up where commas or blank space separate the columns.
    const std::string decimal_comma_hint =
        " A decimal comma is read only where semicolons or tabs separate the columns.";
    // the text; the line and column; what the message says after them
    const struct {
        std::string text;
        std::size_t line;
        // Columns count from 1 in characters, not bytes. For "Größe Gewicht Länge", the five
        // characters of the first name, a blank, seven more and another blank put the third name
        // at column 15, where a byte count would give 18. After "# only a note", 13 characters,
        // the end is at column 14.
        std::size_t column;
        // Unreadable bytes are shown as \xNN escapes, and a found field longer than 40 characters
        // is cut to 40 followed by "...".
        std::string what;
    } cases[] = {
        // a third column
        {"0 1\n1 3 5\n", 2, 5, "expected the end of the line after two columns, found \"5\"."},
        {"x,y\n0,1,2 \n", 2, 4, "expected the end of the line after two columns, found \",2\"."},
        {"0;1;;7\n", 1, 4, "expected the end of the line after two columns, found \";;7\"."},
        // a missing value
        {"0,\n", 1, 3, "expected a number in the second column, found nothing."},
        {"x;y\n;1\n", 2, 1, "expected a number in the first column, found nothing."},
        {"0\t\t1\n", 1, 3, "expected a number in the second column, found nothing."},
        {"0 1\n2\n", 2, 2, "expected a second column, found the end of the line."},
        {"0\n1\n", 1, 2, "expected a second column, found the end of the line."},
        // text in a number
        {"0 1\n1 abc\n", 2, 3, "expected a number in the second column, found \"abc\"."},
        {"x,y\n0,1\n1e,2\n", 3, 1, "expected a number in the first column, found \"1e\"."},
        {"0 1\n0x10 2\n", 2, 1, "expected a number in the first column, found \"0x10\"."},
        {"0 1\ninf 2\n", 2, 1, "expected a number in the first column, found \"inf\"."},
        {"0;1\n1.234,5;2\n", 2, 1, "expected a number in the first column, found \"1.234,5\"."},
        {"0;1\n1,2,3;2\n", 2, 1, "expected a number in the first column, found \"1,2,3\"."},
        {"0 1\n\"1 \" 2\n", 2, 1, "expected a number in the first column, found \"1 \"."},
        {std::string("0 1\n1 \x00\xFF\n", 8), 2, 3,
         "expected a number in the second column, found \"\\x00\\xFF\"."},
        {"0 1\n\xEF\xBB\xBF\x31 2\n", 2, 1,
         "expected a number in the first column, found \"\\xEF\\xBB\\xBF1\"."},
        {"0 1\n1 " + std::string(45, '7') + "x\n", 2, 3,
         "expected a number in the second column, found \"" + std::string(40, '7') + "...\"."},
        // a decimal comma where commas or blank space separate the columns
        {"0 1\n2 1,5\n", 2, 3,
         "expected a number in the second column, found \"1,5\"." + decimal_comma_hint},
        {"0 1,5\n", 1, 1,
         "expected a number in the first column, found \"0 1\". Commas separate the columns "
         "here; with decimal commas, separate them with semicolons or tabs."},
        {"\"0,5\",1\n", 1, 1,
         "expected a number in the first column, found \"0,5\"." + decimal_comma_hint},
        // decimal commas and points in one table
        {"0;1,5\n1;2.5\n", 2, 3, "expected a decimal comma, as on line 1, found \"2.5\"."},
        {"x\ty\n0.5\t1\n\n1\t2,5\n", 4, 3,
         "expected a decimal point, as on line 2, found \"2,5\"."},
        // quotes
        {"\"x,y\n", 1, 5, "expected a closing quote, found the end of the line."},
        {"\"x\"y,z\n", 1, 4, "expected a separator after the closing quote, found \"y,z\"."},
        {"\"x\"\"y\n", 1, 6, "expected a closing quote, found the end of the line."},
        // a header of one name, or of three; its names counted in characters
        {"x\n0 1\n", 1, 2, "expected a second name in the header, found the end of the line."},
        {"Gr\xC3\xB6\xC3\x9F\x65 Gewicht L\xC3\xA4nge\n", 1, 15,
         "expected the end of the header after two names, found \"L\\xC3\\xA4nge\"."},
        {"x;y\n1;2\nx;y\n", 3, 1, "expected a number in the first column, found \"x\"."},
        // no rows at all
        {"", 1, 1, "expected a row of two numbers, found the end of the table."},
        {"\xEF\xBB\xBF", 1, 1, "expected a row of two numbers, found the end of the table."},
        {"x,y\n", 2, 1, "expected a row of two numbers, found the end of the table."},
        {"x,y\r\n\r\n", 3, 1, "expected a row of two numbers, found the end of the table."},
        {"# only a note", 1, 14, "expected a row of two numbers, found the end of the table."},
        // lines counted at CR line ends too
        {"0 1\r1 x\r", 2, 3, "expected a number in the second column, found \"x\"."},
    };
    for (const auto& c : cases) {
        // The degree is 1 throughout, since none of these failures depends on it.
        const TableInput table = read_table(c.text, 1);
        EXPECT_EQ(table.error, "Error: line " + std::to_string(c.line) + ", column " +
                                   std::to_string(c.column) + ": " + c.what)
            << c.text;
        EXPECT_EQ(table.error_line, c.line) << c.text;
        EXPECT_EQ(table.error_column, c.column) << c.text;
        EXPECT_EQ(table.input, "") << c.text;
        EXPECT_EQ(table.points, 0) << c.text;
    }
}

// Runs the whole program over `input` as its standard input and returns everything it wrote; the
// program's result comes back through `status`.
std::string report_of(const std::string& input, int& status)
{
    std::istringstream in(input);
    std::ostringstream out;
    status = run_fitting(in, out);
    return out.str();
}

// Input made from either table must give, byte for byte, the report that the hand-written points
// give. One table uses commas and decimal points. The other uses a byte-order mark, CR-LF ends,
// semicolons and decimal commas.
TEST(TableReader, TheReportOfTheMadeInputIsTheProgramsForTheSamePoints)
{
    // The braking car's points as the program takes them, and as a spreadsheet
    // saves them: every number reads back to the same float, decimal commas too.
    const std::string points =
        "8\n0.0 0.00\n0.5 6.82\n1.0 12.91\n1.5 18.10\n2.0 22.64\n2.5 26.33\n3.0 29.21\n"
        "3.5 31.40\n2\n";
    const std::string tables[] = {
        "t,d\n0.0,0.00\n0.5,6.82\n1.0,12.91\n1.5,18.10\n2.0,22.64\n2.5,26.33\n3.0,29.21\n"
        "3.5,31.40\n",
        "\xEF\xBB\xBFZeit (s);Weg (m)\r\n0,0;0,00\r\n0,5;6,82\r\n1,0;12,91\r\n1,5;18,10\r\n"
        "2,0;22,64\r\n2,5;26,33\r\n3,0;29,21\r\n3,5;31,40\r\n",
    };
    int expected_status = -1;
    const std::string expected = report_of(points, expected_status);
    // The reference has to be a written fit, or the comparisons below would match against a
    // failure report.
    ASSERT_EQ(expected_status, kFitWritten);
    for (const std::string& table : tables) {
        // Degree 2 matches the trailing "2" of `points`, so the made input can equal it line for
        // line.
        const TableInput made = read_table(table, 2);
        ASSERT_EQ(made.error, "");
        int status = -1;
        EXPECT_EQ(report_of(made.input, status), expected);
        EXPECT_EQ(status, kFitWritten);
    }
}

// With semicolons separating the columns, "k,5" is read with a decimal comma and written as "k.5".
TEST(TableReader, ManyRowsAreCountedAndWrittenInOrder)
{
    std::string table = "x;y\n";
    std::string input;
    constexpr int kRows = 100000;
    for (int k = 0; k < kRows; ++k) {
        table += std::to_string(k) + ",5;" + std::to_string(k % 7) + "\n";
        input += std::to_string(k) + ".5 " + std::to_string(k % 7) + "\n";
    }
    const TableInput made = read_table(table, 3);
    EXPECT_EQ(made.points, kRows);
    // The count comes first, then all 100000 rows in table order, then the degree.
    EXPECT_EQ(made.input, std::to_string(kRows) + "\n" + input + "3\n");
}

}  // namespace
