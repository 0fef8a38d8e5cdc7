// The dialogue as it runs at a terminal, in memory: each typed line is sent when
// the program waits for input and is echoed to the same screen as the program's
// output, as a terminal shows them.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "report/fitting_run.h"

namespace {

// The screen: whatever the program hands over, appended at once.
class Screen : public std::streambuf {
public:
    std::string text;

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) text.push_back(char(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override
    {
        text.append(data, static_cast<std::size_t>(size));
        return size;
    }
};

// The keyboard: one typed line per wait, echoed to the screen; after the last
// line, the end of the input (Ctrl-D), counting any read that comes after it.
class TypedLines : public std::streambuf {
public:
    TypedLines(std::vector<std::string> lines, std::string& screen)
        : lines_(std::move(lines)), screen_(screen)
    {
    }
    int reads_after_the_end = 0;

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (next_ == lines_.size()) {
            if (ended_) ++reads_after_the_end;
            ended_ = true;
            return traits_type::eof();
        }
        std::string& line = lines_[next_++];
        screen_ += line;
        setg(&line[0], &line[0], &line[0] + line.size());
        return traits_type::to_int_type(line[0]);
    }

private:
    std::vector<std::string> lines_;
    std::string& screen_;
    std::size_t next_ = 0;
    bool ended_ = false;
};

struct TerminalRun {
    std::string screen;
    int status;
    int reads_after_the_end;
};

TerminalRun type_at_terminal(const std::vector<std::string>& lines,
                             std::size_t max_fit_floats = kMaxFitFloats)
{
    Screen screen;
    TypedLines keyboard(lines, screen.text);
    std::istream in(&keyboard);
    std::ostream out(&screen);
    RunOptions options;
    options.at_terminal = true;
    options.max_fit_floats = max_fit_floats;
    const int status = run_fitting(in, out, options);
    return {screen.text, status, keyboard.reads_after_the_end};
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return text;
}

int status_through_a_pipe(const std::string& input, std::string& output)
{
    std::istringstream in(input);
    std::ostringstream out;
    const int status = run_fitting(in, out);
    output = out.str();
    return status;
}

const std::string kN =
    "Error: expected the number of data points (a whole number from 1 to 2147483647)";
const std::string kM =
    "Error: expected the degree of the polynomial (a whole number from 0 to 2147483647)";
const std::string kArrowKeys = "Arrow keys do not edit the line here; Backspace does.";
// A word of fifty characters, longer than a message quotes.
const std::string kFifty = "x123456789x123456789x123456789x123456789x123456789";

TEST(AtATerminal, ABadAnswerIsAskedAgainAndTheOthersStay)
{
    // what is typed, line by line; the messages on the screen, in order; the
    // stored points as the report shows them; then, through a pipe, the status
    // and the last line of the same input
    const struct {
        std::vector<std::string> lines;
        std::vector<std::string> messages;
        std::string report;
        int piped_status;
        std::string piped_message;
    } cases[] = {
        // a decimal comma glued to the count, and counts out of range
        {{"3,5\n", "0\n", "-2x\n", "4294967296\n", "2\n", "0 1\n", "1 3\n", "1\n"},
         {kN + ", found \"3,5\".", kN + ", found \"0\".", kN + ", found \"-2x\".",
          kN + ", found \"4294967296\"."},
         "tabphi(1)= 0   1   \n\ntabf= 1   3   \n\n",
         1,
         "Error: expected a number for x[0], found \",5\". The decimal separator is a point: "
         ".5."},
        // text glued to an abscissa and to a value; a whole number glued to
        // another stays two values
        {{"2\n", "1x\n", "1-2\n", "3\n", "4,5\n", "4.5\n", "1\n"},
         {"Error: expected a number for x[0], found \"1x\".",
          "Error: expected a number for f(x[1]), found \"4,5\". The decimal separator is a "
          "point: 4.5."},
         "tabphi(1)= 1   3   \n\ntabf= -2   4.5   \n\n",
         1,
         "Error: expected a number for f(x[0]), found \"x\"."},
        // values typed ahead after a bad one are dropped, and the message says so
        {{"3 0 1 x 7 8\n", "1 3\n", "2 5\n", "1\n"},
         {"Error: expected a number for x[1], found \"x\". The rest of the line, \"7 8\", was "
          "dropped."},
         "tabphi(1)= 0   1   2   \n\ntabf= 1   3   5   \n\n",
         1,
         "Error: expected a number for x[1], found \"x\"."},
        // a count glued to a fraction is two values, as everywhere
        {{"2.7 1\n", "3 5\n", "1\n"}, {}, "tabphi(1)= 0.7   3   \n\ntabf= 1   5   \n\n", 0, ""},
        // the degree must stand alone, lie in range and be supported by the points
        {{"2\n", "1 2\n", "1 3\n", "1.5\n", "1,5\n", "2x\n", "-1\n", "1\n", "0\n"},
         {kM + ", found \"1.5\".", kM + ", found \"1,5\".", kM + ", found \"2x\".",
          kM + ", found \"-1\".",
          "Error: no polynomial of degree 1 can be fitted to these points: it needs at least 2 "
          "distinct abscissas, and there is only 1. The highest degree they allow is 0."},
         "tabphi(0)= 1   1   \n\ntabf= 2   3   \n\n",
         1,
         "Error: expected the end of the input after the degree, found \".5\". The input is the "
         "number of points n, then n pairs x f, then the degree m: here n = 2 and m = 1."},
        // decimals with a comma are shown with a point, where a decimal may stand;
        // a last value with a second point is refused whole, not read up to it
        {{"2\n", "-0,25 1,5e3\n", "-0.25\n", "1,5e3\n", "1.5e3\n", "5,\n", "1\n", "3.5.5\n",
          "3.5\n", "1\n"},
         {"Error: expected a number for x[0], found \"-0,25\". The decimal separator is a point: "
          "-0.25. The rest of the line, \"1,5e3\", was dropped.",
          "Error: expected a number for f(x[0]), found \"1,5e3\". The decimal separator is a "
          "point: 1.5e3.",
          "Error: expected a number for x[1], found \"5,\".",
          "Error: expected a number for f(x[1]), found \"3.5.5\"."},
         "tabphi(1)= -0.25   1   \n\ntabf= 1500   3.5   \n\n",
         1,
         "Error: expected a number for f(x[0]), found \",25\". The decimal separator is a point: "
         ".25."},
        // an arrow key beyond what a message quotes: in a long word, with text
        // glued to a value or not, and in the dropped rest of the line
        {{"1\n", "2" + kFifty + "\x1b[D\n", kFifty + "\x1b[D\n", "abc " + kFifty + "\x1b[C\n",
          "abc 1\x1b[D\n", "2\n", "3\n", "0\n"},
         {"Error: expected a number for x[0], found \"2" + kFifty.substr(0, 39) + "...\". " +
              kArrowKeys,
          "Error: expected a number for x[0], found \"" + kFifty.substr(0, 40) + "...\". " +
              kArrowKeys,
          "Error: expected a number for x[0], found \"abc\". The rest of the line, \"" +
              kFifty.substr(0, 40) + "...\", was dropped. " + kArrowKeys,
          "Error: expected a number for x[0], found \"abc\". The rest of the line, "
          "\"1\\x1B[D\", was dropped. " +
              kArrowKeys},
         "tabphi(0)= 1   \n\ntabf= 3   \n\n",
         1,
         "Error: expected a number for f(x[0]), found \"" + kFifty.substr(0, 40) + "...\"."},
        // an arrow key, and a long word, quoted in part
        {{"1\n", "2\x1b[D\n", "2 x123456789x123456789x123456789x123456789x\n", "3\n", "0\n"},
         {"Error: expected a number for x[0], found \"2\\x1B[D\". Arrow keys do not edit the "
          "line here; Backspace does.",
          "Error: expected a number for f(x[0]), found "
          "\"x123456789x123456789x123456789x123456789...\"."},
         "tabphi(0)= 1   \n\ntabf= 3   \n\n",
         1,
         "Error: expected a number for f(x[0]), found \"\\x1B[D\"."},
    };
    for (const auto& c : cases) {
        const TerminalRun run = type_at_terminal(c.lines);
        const std::string input = joined(c.lines);
        std::size_t at = 0;
        for (const std::string& message : c.messages) {
            // The echoed Enter ends the line: the message follows it directly.
            at = run.screen.find("\n" + message + "\n", at);
            ASSERT_NE(at, std::string::npos) << message << "\nin\n" << run.screen;
        }
        EXPECT_EQ(run.status, kFitWritten) << input;
        EXPECT_NE(run.screen.find(c.report), std::string::npos) << run.screen;
        EXPECT_EQ(run.screen.find("\n\nError"), std::string::npos) << run.screen;

        std::string piped;
        EXPECT_EQ(status_through_a_pipe(input, piped), c.piped_status) << input;
        if (!c.piped_message.empty()) {
            EXPECT_NE(piped.find("\n" + c.piped_message + "\n"), std::string::npos) << piped;
        }
    }
}

TEST(AtATerminal, TheScreenOfARecoveredSlip)
{
    const TerminalRun run =
        type_at_terminal({"1\n", "\n", "one two\n", "  \n", "2\n", "3\n", "0\n"});
    EXPECT_EQ(run.screen.substr(0, run.screen.find("tabphi(0)")),
              "This program finds the polynomial which fits best to a given set of data points.\n\n"
              "Please enter the number of your data points: 1\n\n"
              "Please enter your data points:\n"
              "x[0]=\n"  // an empty line shows the prompt again
              "x[0]=one two\n"
              "Error: expected a number for x[0], found \"one\". The rest of the line, \"two\", "
              "was dropped.\n"
              "x[0]=  \n"
              "x[0]=2\n"
              "   f(x[0])=3\n"
              "What is the degree of the polynomial that you would like to fit to this data? 0\n");
    EXPECT_EQ(run.status, kFitWritten);
}

TEST(AtATerminal, TheEndOfTheInputIsFinalAtEveryPrompt)
{
    // what is typed before Ctrl-D, the message that ends the run
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, kN + ", but the input ended."},
        {{"2\n", "x\n"}, "Error: expected a number for x[0], but the input ended."},
        {{"2\n", "1\n"}, "Error: expected a number for f(x[0]), but the input ended."},
        {{"1\n", "1 2\n"}, kM + ", but the input ended."},
    };
    for (const auto& [lines, message] : cases) {
        const TerminalRun run = type_at_terminal(lines);
        EXPECT_EQ(run.status, kBadInput) << message;
        EXPECT_EQ(run.reads_after_the_end, 0) << message;
        // The prompt's line is still open: the message starts a line of its own.
        EXPECT_TRUE(run.screen.size() > message.size() + 2 &&
                    run.screen.compare(run.screen.size() - message.size() - 2, std::string::npos,
                                       "\n" + message + "\n") == 0)
            << run.screen;
    }
}

TEST(AtATerminal, ADegreeWhoseStorageCannotBeHadIsAskedAgain)
{
    // 3 points and degree 2 need 3 * (3 + 3) floats; a bound of 17 refuses them.
    const TerminalRun run = type_at_terminal({"3 0 1 1 2 2 3\n", "2\n", "1\n"}, 17);
    EXPECT_NE(run.screen.find("\nError: there is not enough memory for a fit of degree 2 to these "
                              "points.\nWhat is the degree"),
              std::string::npos)
        << run.screen;
    EXPECT_EQ(run.status, kFitWritten);
}

TEST(AtATerminal, AnInversionThatFailsAfterTheReportStillEndsTheRun)
{
    // Two distinct abscissas, but 1e-30 squared is zero in single precision.
    const TerminalRun run = type_at_terminal({"2 0 0 1e-30 0\n", "1\n"});
    EXPECT_NE(run.screen.find("B= 0   0   \n\nError: no polynomial of degree 1 can be fitted to "
                              "these points: the matrix A cannot be inverted in single "
                              "precision.\n"),
              std::string::npos)
        << run.screen;
    EXPECT_EQ(run.status, kNoFit);
}

}  // namespace
