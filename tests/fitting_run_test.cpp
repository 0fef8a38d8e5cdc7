#include "report/fitting_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ios>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "report/console.h"
#include "report/fit.h"
#include "report/number_format.h"

namespace {

struct RunResult {
    std::string output;
    int status;
};

RunResult run(const std::string& input)
{
    std::istringstream in(input);
    std::ostringstream out;
    const int status = run_fitting(in, out);
    return {out.str(), status};
}

const std::string kBanner =
    "This program finds the polynomial which fits best to a given set of data points.\n\n"
    "Please enter the number of your data points: ";
const std::string kPointsHeading = "\nPlease enter your data points:\n";
const std::string kDegreePrompt =
    "What is the degree of the polynomial that you would like to fit to this data? ";

// Everything a run writes up to the report, for n points.
std::string questions(int n)
{
    std::string text = kBanner + kPointsHeading;
    for (int k = 0; k < n; ++k) {
        const std::string index = std::to_string(k);
        text += "x[" + index + "]=   f(x[" + index + "])=";
    }
    return text + kDegreePrompt;
}

const std::string kWorkedExampleReport =
    "tabphi(0)= 1   1   1   \n\n"
    "tabphi(1)= 0   1   2   \n\n"
    "tabf= 1   3   5   \n\n"
    "The A matrix is\n\n"
    "3   3   \n\n"
    "3   5   \n\n"
    "The B vector is\n\n"
    "B= 9   13   \n\n"
    "C[0]=1\n"
    "C[1]=2\n"
    "\n\n"
    "The function which best fits the data is \n\n"
    "(1)+(2)*x^1\n\n";

TEST(FittingRun, WorkedExampleByteForByte)
{
    const RunResult result = run("3\n0\n1\n1\n3\n2\n5\n1\n");
    EXPECT_EQ(result.output, questions(3) + kWorkedExampleReport);
    EXPECT_EQ(result.status, kFitWritten);
}

// Output that shows only what has been flushed, like a screen.
class ScreenBuffer : public std::stringbuf {
public:
    std::string shown;

protected:
    int sync() override
    {
        shown = str();
        return 0;
    }
};

bool ends_with_prompt(const std::string& text)
{
    for (const char* prompt : {"points: ", "]=", "])=", "data? "}) {
        const std::string tail = prompt;
        if (text.size() >= tail.size() &&
            text.compare(text.size() - tail.size(), tail.size(), tail) == 0) {
            return true;
        }
    }
    return false;
}

// Input that arrives a few characters at a time, like typing, and counts the
// waits at which the screen does not end with the question being answered.
class TrickleBuffer : public std::streambuf {
public:
    TrickleBuffer(std::string text, std::size_t chunk, const ScreenBuffer& screen)
        : text_(std::move(text)), chunk_(chunk), screen_(screen)
    {
    }
    int waits_without_prompt = 0;

protected:
    int_type underflow() override
    {
        if (!ends_with_prompt(screen_.shown)) ++waits_without_prompt;
        if (position_ >= text_.size()) return traits_type::eof();
        char* start = &text_[position_];
        const std::size_t size = std::min(chunk_, text_.size() - position_);
        position_ += size;
        setg(start, start, start + size);
        return traits_type::to_int_type(*start);
    }

private:
    std::string text_;
    std::size_t chunk_;
    const ScreenBuffer& screen_;
    std::size_t position_ = 0;
};

TEST(FittingRun, InputInSmallPiecesGivesTheSameRunAndFlushesBeforeEveryWait)
{
    const std::string inputs[] = {
        "3\n0\n1\n1\n3\n2\n5\n1\n",
        "4 -1.25e-1 123456.789 0.000314159e+4 -2.5 1e2 .5 7. 3 2",
        "2 1 2 1e",
    };
    for (const std::string& input : inputs) {
        const RunResult whole = run(input);
        for (std::size_t chunk : {1, 2, 3, 7}) {
            ScreenBuffer screen;
            TrickleBuffer typing(input, chunk, screen);
            std::istream in(&typing);
            std::ostream out(&screen);
            EXPECT_EQ(run_fitting(in, out), whole.status) << input << " in pieces of " << chunk;
            EXPECT_EQ(screen.str(), whole.output) << input << " in pieces of " << chunk;
            EXPECT_EQ(typing.waits_without_prompt, 0) << input << " in pieces of " << chunk;
        }
    }
}

TEST(FittingRun, ValuesMaySitAnywhereBetweenWhiteSpace)
{
    // Typed input never reaches the output, so every layout gives the same bytes.
    const char* layouts[] = {
        "3 0 1 1 3 2 5 1",
        "3\r\n0 1\r\n1 3\r\n2 5\r\n1\r\n",
        "\t3\t0\t1\v1\f3\n\n\n2 \r 5   1 \t\v\f\r\n\n  ",
        "+3 0. 1.0 1e0 .3e1 2 5 +1",
        "\357\273\2773 0 1 1 3 2 5 1",  // a byte-order mark, as Windows editors write
    };
    for (const char* input : layouts) {
        const RunResult result = run(input);
        EXPECT_EQ(result.output, questions(3) + kWorkedExampleReport) << input;
        EXPECT_EQ(result.status, kFitWritten) << input;
    }
}

TEST(FittingRun, ReportsOfCompletedFits)
{
    // name, input, report after the questions
    const struct {
        const char* name;
        const char* input;
        int points;
        const char* report;
    } cases[] = {
        {"one point, degree 0", "1 2.5 -7.25 0", 1,
         "tabphi(0)= 1   \n\ntabf= -7.25   \n\nThe A matrix is\n\n1   \n\n"
         "The B vector is\n\nB= -7.25   \n\nC[0]=-7.25\n\n\n"
         "The function which best fits the data is \n\n(-7.25)\n\n"},
        {"degree 0 gives the mean up to rounding", "7 0 1 1 2 2 2 3 2 4 2 5 2 6 2 0", 7,
         "tabphi(0)= 1   1   1   1   1   1   1   \n\n"
         "tabf= 1   2   2   2   2   2   2   \n\nThe A matrix is\n\n7   \n\n"
         "The B vector is\n\nB= 13   \n\nC[0]=1.85714\n\n\n"
         "The function which best fits the data is \n\n(1.85714)\n\n"},
        {"a negative coefficient keeps its plus sign", "3 0 5 1 3 2 1 1", 3,
         "tabphi(0)= 1   1   1   \n\ntabphi(1)= 0   1   2   \n\ntabf= 5   3   1   \n\n"
         "The A matrix is\n\n3   3   \n\n3   5   \n\nThe B vector is\n\nB= 9   5   \n\n"
         "C[0]=5\nC[1]=-2\n\n\nThe function which best fits the data is \n\n"
         "(5)+(-2)*x^1\n\n"},
        {"2.7 for the count reads 2 and leaves .7 for x[0]", "2.7 1 3 5 1", 2,
         "tabphi(0)= 1   1   \n\ntabphi(1)= 0.7   3   \n\ntabf= 1   5   \n\n"
         "The A matrix is\n\n2   3.7   \n\n3.7   9.49   \n\nThe B vector is\n\n"
         "B= 6   15.7   \n\nC[0]=-0.217391\nC[1]=1.73913\n\n\n"
         "The function which best fits the data is \n\n(-0.217391)+(1.73913)*x^1\n\n"},
        {"a parabola, every term written", "3 -1 1 0 0 1 1 2", 3,
         "tabphi(0)= 1   1   1   \n\ntabphi(1)= -1   0   1   \n\n"
         "tabphi(2)= 1   0   1   \n\ntabf= 1   0   1   \n\nThe A matrix is\n\n"
         "3   0   2   \n\n0   2   0   \n\n2   0   2   \n\nThe B vector is\n\n"
         "B= 2   0   2   \n\nC[0]=0\nC[1]=0\nC[2]=1\n\n\n"
         "The function which best fits the data is \n\n(0)+(0)*x^1+(1)*x^2\n\n"},
        {"0.1 is written back as 0.1", "1 0.1 0.1 0", 1,
         "tabphi(0)= 1   \n\ntabf= 0.1   \n\nThe A matrix is\n\n1   \n\n"
         "The B vector is\n\nB= 0.1   \n\nC[0]=0.1\n\n\n"
         "The function which best fits the data is \n\n(0.1)\n\n"},
    };
    for (const auto& c : cases) {
        const RunResult result = run(c.input);
        EXPECT_EQ(result.output, questions(c.points) + c.report) << c.name;
        EXPECT_EQ(result.status, kFitWritten) << c.name;
    }
}

TEST(FittingRun, TheResultHoldsWhatTheRunStored)
{
    // input, at a terminal, status, n, m, x, f, C
    const struct {
        const char* input;
        bool at_terminal;
        int status;
        std::int32_t n;
        std::int32_t m;
        std::vector<float> x;
        std::vector<float> f;
        std::vector<float> C;
    } cases[] = {
        // The report writes C[0]=1; the stored float is one step of 2^-19 above.
        {"3 0 1 1 3 2 5 1", false, kFitWritten, 3, 1, {0, 1, 2}, {1, 3, 5}, {0x1.000008p+0f, 2}},
        {"3 -1 1 0 0 1 1 2", false, kFitWritten, 3, 2, {-1, 0, 1}, {1, 0, 1}, {0, 0, 1}},
        // The stored floats, not the decimals typed: 0.1f, 0.7f.
        {"1 0.1 0.1 0", false, kFitWritten, 1, 0, {0.1f}, {0.1f}, {0.1f}},
        {"2.7 1 3 5 9", false, kNoFit, 2, 9, {0.7f, 3}, {1, 5}, {}},
        {"2 0 1 1 2 2", false, kNoFit, 2, 2, {0, 1}, {1, 2}, {}},
        {"1 1 2 x", false, kBadInput, 1, -1, {1}, {2}, {}},
        {"2 1 2 3", false, kBadInput, 0, -1, {}, {}, {}},
        {"1 1 2 2147483647", false, kOutOfMemory, 1, -1, {1}, {2}, {}},
        // At a terminal a refused degree is asked again: the accepted one counts.
        {"2\n0 1\n1 2\n5\n1\n", true, kFitWritten, 2, 1, {0, 1}, {1, 2}, {1, 1}},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        FitResult result;
        RunOptions options;
        options.at_terminal = c.at_terminal;
        options.result = &result;
        const int status = run_fitting(in, out, options);
        EXPECT_EQ(status, c.status) << c.input;
        EXPECT_EQ(result.status, c.status) << c.input;
        EXPECT_EQ(result.n, c.n) << c.input;
        EXPECT_EQ(result.m, c.m) << c.input;
        EXPECT_EQ(result.x, c.x) << c.input;
        EXPECT_EQ(result.f, c.f) << c.input;
        EXPECT_EQ(result.C, c.C) << c.input;
        // Asking for the numbers changes nothing in the run itself.
        std::istringstream again_in(c.input);
        std::ostringstream again_out;
        options.result = nullptr;
        EXPECT_EQ(run_fitting(again_in, again_out, options), status) << c.input;
        EXPECT_EQ(out.str(), again_out.str()) << c.input;
    }
}

TEST(FittingRun, PromptsCountTheIndexUpPastEveryPowerOfTen)
{
    std::string input = "1001";
    for (int k = 0; k < 1001; ++k)
        input += " " + std::to_string(k) + " 1";
    const RunResult result = run(input + " 0");
    EXPECT_EQ(result.output.substr(0, questions(1001).size()), questions(1001));
    EXPECT_EQ(result.status, kFitWritten);
}

TEST(FittingRun, BadInputEndsTheRunWithOneLine)
{
    const std::string n_range = "(a whole number from 1 to 2147483647)";
    const std::string m_range = "(a whole number from 0 to 2147483647)";
    // input, what was written before the message, the message
    const std::string forty = "x123456789x123456789x123456789x123456789";
    const struct {
        std::string input;
        std::string before;
        std::string message;
    } cases[] = {
        {"", kBanner,
         "Error: expected the number of data points " + n_range + ", but the input ended."},
        {"  \n\t ", kBanner,
         "Error: expected the number of data points " + n_range + ", but the input ended."},
        {"0", kBanner, "Error: expected the number of data points " + n_range + ", found \"0\"."},
        {"-3 1 1", kBanner,
         "Error: expected the number of data points " + n_range + ", found \"-3\"."},
        {"2147483648", kBanner,
         "Error: expected the number of data points " + n_range + ", found \"2147483648\"."},
        {"three", kBanner,
         "Error: expected the number of data points " + n_range + ", found \"three\"."},
        {"+ 3", kBanner, "Error: expected the number of data points " + n_range + ", found \"+\"."},
        {"0x10", kBanner,
         "Error: expected the number of data points " + n_range + ", found \"0\"."},
        {"2 1 nan", kBanner + kPointsHeading + "x[0]=   f(x[0])=",
         "Error: expected a number for f(x[0]), found \"nan\"."},
        {"2 1 2 inf", kBanner + kPointsHeading + "x[0]=   f(x[0])=x[1]=",
         "Error: expected a number for x[1], found \"inf\"."},
        {"1 1e 2 0",
         kBanner + kPointsHeading + "x[0]=", "Error: expected a number for x[0], found \"1e\"."},
        {"1 --1 2 0",
         kBanner + kPointsHeading + "x[0]=", "Error: expected a number for x[0], found \"--1\"."},
        // A sign after '+': the one-step reader once took this for -2.
        {"1 +-2 2 0",
         kBanner + kPointsHeading + "x[0]=", "Error: expected a number for x[0], found \"+-2\"."},
        {"1 . 2 0",
         kBanner + kPointsHeading + "x[0]=", "Error: expected a number for x[0], found \".\"."},
        // Bytes outside printable ASCII are shown as escapes: a non-breaking space
        // (in octal here, so that no digit after it continues the escape).
        {"1 \x01\x7f\xff 2 0", kBanner + kPointsHeading + "x[0]=",
         "Error: expected a number for x[0], found \"\\x01\\x7F\\xFF\"."},
        {"1 \302\2401 2 0", kBanner + kPointsHeading + "x[0]=",
         "Error: expected a number for x[0], found \"\\xC2\\xA01\"."},
        // A byte-order mark only opens the input; later it is a bad value.
        {"\xef\xbb\xbf", kBanner,
         "Error: expected the number of data points " + n_range + ", but the input ended."},
        {"1 \357\273\2771 2 0", kBanner + kPointsHeading + "x[0]=",
         "Error: expected a number for x[0], found \"\\xEF\\xBB\\xBF1\"."},
        {"1 1 2", questions(1),
         "Error: expected the degree of the polynomial " + m_range + ", but the input ended."},
        {"1 1 2 -1", questions(1),
         "Error: expected the degree of the polynomial " + m_range + ", found \"-1\"."},
        {"1 1 2 x", questions(1),
         "Error: expected the degree of the polynomial " + m_range + ", found \"x\"."},
        {"1 1 2 99999999999999999999999999999999999999999999999999", questions(1),
         "Error: expected the degree of the polynomial " + m_range +
             ", found \"9999999999999999999999999999999999999999...\"."},
        // A word is quoted whole up to 40 characters; a longer one is cut there.
        {"1 " + forty + " 2 0", kBanner + kPointsHeading + "x[0]=",
         "Error: expected a number for x[0], found \"" + forty + "\"."},
        {"1 " + forty + "y 2 0", kBanner + kPointsHeading + "x[0]=",
         "Error: expected a number for x[0], found \"" + forty + "...\"."},
        // A count with no points behind it reserves nothing and ends like any other.
        {"2000000000 1 2 3", kBanner + kPointsHeading + "x[0]=   f(x[0])=x[1]=   f(x[1])=",
         "Error: expected a number for f(x[1]), but the input ended."},
    };
    for (const auto& c : cases) {
        const RunResult result = run(c.input);
        EXPECT_EQ(result.output, c.before + "\n" + c.message + "\n") << c.input;
        EXPECT_EQ(result.status, kBadInput) << c.input;
    }
}

TEST(FittingRun, TextAfterTheDegreeEndsTheRunBeforeTheReport)
{
    const std::string layout =
        "The input is the number of points n, then n pairs x f, then the degree m: here ";
    const std::string count_hint = " The first number is the count of points, not a value of x.";
    // input, n, the text found after the degree, the message's end
    const struct {
        std::string input;
        int n;
        std::string found;
        std::string end;
    } cases[] = {
        // five points typed with no count: 3 is taken for n, the pairs shift, and
        // "2.1" gives the degree 2 with ".1" left over
        {"3 0.5\n1 0.9\n2 1.4\n0 2.1\n4 2.5\n", 3, ".1", "n = 3 and m = 2." + count_hint},
        {"3\n0 1\n1 3\n2 5\n1\n4\n", 3, "4", "n = 3 and m = 1."},
        {"1 1 2 2.5", 1, ".5", "n = 1 and m = 2."},
        {"1 1 2 0x", 1, "x", "n = 1 and m = 0."},
        // two numbers on the first line that holds a word, a byte-order mark and
        // blank lines before it; three, or a word that is no number, add nothing
        {"\xef\xbb\xbf\r\n \n1 5\r\n6\r\n0\r\n2\r\n", 1, "2", "n = 1 and m = 0." + count_hint},
        {"1 5 6\n0\n2\n", 1, "2", "n = 1 and m = 0."},
        {"1+5 6\n0 2", 1, "2", "n = 1 and m = 0."},
        // bytes outside printable ASCII, and a long word cut where quotes are
        {"1 5 6 0 \x1a", 1, "\\x1A", "n = 1 and m = 0."},
        {"1 5 6 0 " + std::string(60, 'y'), 1, std::string(40, 'y') + "...", "n = 1 and m = 0."},
    };
    for (const auto& c : cases) {
        const RunResult result = run(c.input);
        EXPECT_EQ(result.output,
                  questions(c.n) +
                      "\nError: expected the end of the input after the degree, found \"" +
                      c.found + "\". " + layout + c.end + "\n")
            << c.input;
        EXPECT_EQ(result.status, kBadInput) << c.input;
    }
}

// Input that comes in pieces, each either there already (in_avail tells of it)
// or still to come, which a read would wait for; it counts those waits.
class PiecesBuffer : public std::streambuf {
public:
    struct Piece {
        std::string text;
        bool arrived;
    };
    explicit PiecesBuffer(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}
    int waits = 0;

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (next_ == pieces_.size()) return traits_type::eof();
        Piece& piece = pieces_[next_++];
        if (!piece.arrived) ++waits;
        setg(&piece.text[0], &piece.text[0], &piece.text[0] + piece.text.size());
        return traits_type::to_int_type(*gptr());
    }
    std::streamsize showmanyc() override
    {
        return next_ < pieces_.size() && pieces_[next_].arrived
                   ? static_cast<std::streamsize>(pieces_[next_].text.size())
                   : 0;
    }

private:
    std::vector<Piece> pieces_;
    std::size_t next_ = 0;
};

TEST(FittingRun, AfterTheDegreeOnlyInputThatHasArrivedIsLookedAt)
{
    // the pieces, the status, the waits for input that had not arrived
    const struct {
        std::vector<PiecesBuffer::Piece> pieces;
        int status;
        int waits;
    } cases[] = {
        // a program that answers one question at a time and waits for the report
        {{{"1\n", true}, {"2 3\n", false}, {"0\n", false}, {"5\n", false}}, kFitWritten, 2},
        {{{"1 2 3 0\n", true}, {"  \n", true}, {"\n", true}}, kFitWritten, 0},
        // text that has arrived after the degree, in its block or in the next one
        {{{"1 2 3 0\n5\n", true}}, kBadInput, 0},
        {{{"1 2 3 0\n", true}, {"\n", true}, {"5\n", true}}, kBadInput, 0},
        {{{"1 2 3 0", true}, {"\n", false}, {"5\n", true}}, kBadInput, 1},
    };
    for (const auto& c : cases) {
        PiecesBuffer pieces(c.pieces);
        std::istream in(&pieces);
        std::ostringstream out;
        EXPECT_EQ(run_fitting(in, out), c.status) << c.pieces[0].text;
        EXPECT_EQ(pieces.waits, c.waits) << c.pieces[0].text;
    }
}

TEST(FittingRun, NoFitWithTooFewDistinctAbscissas)
{
    // The report stands up to the B row; then one line instead of the coefficients.
    const RunResult two = run("2 0 1 1 2 2");
    EXPECT_EQ(two.output,
              questions(2) +
                  "tabphi(0)= 1   1   \n\ntabphi(1)= 0   1   \n\ntabphi(2)= 0   1   \n\n"
                  "tabf= 1   2   \n\nThe A matrix is\n\n2   1   1   \n\n1   1   1   \n\n"
                  "1   1   1   \n\nThe B vector is\n\nB= 3   2   2   \n\n"
                  "Error: no polynomial of degree 2 can be fitted to these points: it needs at "
                  "least 3 distinct abscissas, and there are only 2.\n");
    EXPECT_EQ(two.status, kNoFit);

    // Repeated abscissas: single precision alone would find a tiny pivot here.
    const RunResult repeated = run("3 0.1 1 0.1 2 0.1 3 1");
    EXPECT_NE(repeated.output.find("B= 6   0.6   \n\nError: no polynomial of degree 1 can be "
                                   "fitted to these points: it needs at least 2 distinct "
                                   "abscissas, and there is only 1.\n"),
              std::string::npos)
        << repeated.output;
    EXPECT_EQ(repeated.output.find("C[0]"), std::string::npos);
    EXPECT_EQ(repeated.status, kNoFit);
}

TEST(FittingRun, NoFitWhenTheEliminationFindsNoPivot)
{
    // Two distinct abscissas, but the square of 1e-30 is zero in single precision,
    // so the last stage of the elimination meets a zero pivot.
    const RunResult result = run("2 0 0 1e-30 0 1");
    EXPECT_EQ(result.output,
              questions(2) +
                  "tabphi(0)= 1   1   \n\ntabphi(1)= 0   1e-30   \n\ntabf= 0   0   \n\n"
                  "The A matrix is\n\n2   1e-30   \n\n1e-30   0   \n\nThe B vector is\n\n"
                  "B= 0   0   \n\nError: no polynomial of degree 1 can be fitted to these "
                  "points: the matrix A cannot be inverted in single precision.\n");
    EXPECT_EQ(result.status, kNoFit);
}

TEST(FittingRun, ADegreeBeyondAnyMemoryFailsCleanly)
{
    const RunResult result = run("1 1 2 2147483647");
    EXPECT_EQ(result.output, questions(1) + "\nError: there is not enough memory for this fit.\n");
    EXPECT_EQ(result.status, kOutOfMemory);
}

TEST(FittingRun, OverflowTravelsIntoTheReport)
{
    const RunResult result = run("1 1e20 0 2");
    EXPECT_NE(result.output.find("tabphi(2)= Infinity   \n"), std::string::npos);
    EXPECT_NE(result.output.find("1   1e+20   Infinity   \n\n1e+20   Infinity   Infinity   \n\n"
                                 "Infinity   Infinity   Infinity   \n\n"),
              std::string::npos);
    // 0 times infinity: the processor decides the sign of the NaN it makes.
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_NE(result.output.find("B= 0   0   -NaN   \n"), std::string::npos);
#else
    EXPECT_NE(result.output.find("B= 0   0   "), std::string::npos);
#endif
}

TEST(FittingRun, NonFiniteValuesInAReachTheCoefficientsTheyShould)
{
    // input; the coefficient lines, a NaN of either sign (the processor's
    // choice) written "NaN". With 1e10 among the abscissas A holds an infinity
    // at its foot that only the backward sweep carries left of the pivots, into
    // C[0] alone; with 1e20 the infinities fill A's lower rows and reach all.
    const std::pair<const char*, const char*> cases[] = {
        {"3 0 1 1 2 1e10 3 2", "C[0]=NaN\nC[1]=1.5e-10\nC[2]=0\n"},
        {"3 0 1 1 2 1e20 3 2", "C[0]=NaN\nC[1]=NaN\nC[2]=NaN\n"},
    };
    for (const auto& [input, coefficients] : cases) {
        std::string output = run(input).output;
        for (std::size_t at; (at = output.find("-NaN")) != std::string::npos;)
            output.erase(at, 1);
        EXPECT_NE(output.find("\n" + std::string(coefficients) + "\n\n"), std::string::npos)
            << input << "\n"
            << output;
    }
}

// A stream buffer that accepts nothing, like a full disk.
class RefusingBuffer : public std::streambuf {
protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// Output into a fixed space that refuses whatever does not fit, like a disk
// that fills up.
class LimitedBuffer : public std::streambuf {
public:
    explicit LimitedBuffer(std::vector<char>& space)
    {
        setp(space.data(), space.data() + space.size());
    }

protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// Input that counts how often it is read.
class CountingInput : public std::stringbuf {
public:
    using std::stringbuf::stringbuf;
    int reads = 0;

protected:
    int_type underflow() override
    {
        ++reads;
        return std::stringbuf::underflow();
    }
    std::streamsize showmanyc() override { return 0; }
};

TEST(FittingRun, OutputThatCannotBeWrittenStopsTheRunAtOnce)
{
    CountingInput input("3 0 1 1 3 2 5 1");
    std::istream in(&input);
    RefusingBuffer refusing;
    std::ostream out(&refusing);
    EXPECT_EQ(run_fitting(in, out), kOutputFailed);
    EXPECT_EQ(input.reads, 0);  // the banner's line end already failed
}

TEST(FittingRun, TheResultHasNoCoefficientsWhenTheReportCouldNotBeWritten)
{
    // Room for everything but the polynomial line: the coefficients were formed,
    // but the report is not whole.
    const std::string report = run("3 0 1 1 3 2 5 1").output;
    const std::size_t room = report.find("(1)+(2)*x^1");
    ASSERT_NE(room, std::string::npos);
    std::istringstream in("3 0 1 1 3 2 5 1");
    std::vector<char> space(room);
    LimitedBuffer limited(space);
    std::ostream out(&limited);
    FitResult result;
    RunOptions options;
    options.result = &result;
    EXPECT_EQ(run_fitting(in, out, options), kOutputFailed);
    EXPECT_EQ(result.status, kOutputFailed);
    EXPECT_EQ(result.m, 1);
    EXPECT_TRUE(result.C.empty());
}

// A run of `n` points on a cubic with a ripple, x from -1 up: enough points for
// A and B to be summed beside the report's first rows.
std::string many_points(int n, int m)
{
    std::string input = std::to_string(n) + "\n";
    char line[64];
    for (int k = 0; k < n; ++k) {
        const double x = -1.0 + 2.0 * k / n;
        const double f = 0.5 - x + 2.0 * x * x * x + 0.01 * ((k * 7919) % 101 - 50) / 50.0;
        std::snprintf(line, sizeof line, "%.7g %.7g\n", x, f);
        input += line;
    }
    return input + std::to_string(m) + "\n";
}

// A row as the report writes it: each value and three spaces, two line ends.
std::string row_text(const float* values, std::size_t count)
{
    std::string text(row_text_size(count), '\0');
    text.resize(format_float_row(values, count, &text[0]));
    return text + "\n\n";
}

TEST(FittingRun, ManyPointsGiveThePowersAndSumsOfOneThread)
{
    // The power table, the data row, A and B of a run large enough for a second
    // thread, against each power vector raised alone and one pass over the run's
    // own stored points.
    constexpr int kPoints = 70000;
    constexpr int kTerms = 6;
    std::istringstream in(many_points(kPoints, kTerms - 1));
    std::ostringstream out;
    FitResult result;
    RunOptions options;
    options.result = &result;
    ASSERT_EQ(run_fitting(in, out, options), kFitWritten);
    ASSERT_EQ(result.x.size(), static_cast<std::size_t>(kPoints));

    std::vector<std::vector<float>> basis(kTerms);
    std::vector<const float*> rows(kTerms);
    std::string expected;
    for (int i = 0; i < kTerms; ++i) {
        basis[i] = power_vector(i, kPoints, result.x.data());
        rows[i] = basis[i].data();
        expected += "tabphi(" + std::to_string(i) + ")= " + row_text(rows[i], kPoints);
    }
    expected += "tabf= " + row_text(result.f.data(), kPoints);
    std::vector<float> A(kTerms * kTerms);
    std::vector<float> B(kTerms);
    accumulate_normal_equations(rows.data(), kTerms, result.f.data(), kPoints, A.data(), B.data());
    expected += "The A matrix is\n\n";
    for (int i = 0; i < kTerms; ++i)
        expected += row_text(A.data() + i * kTerms, kTerms);
    expected += "The B vector is\n\nB= " + row_text(B.data(), kTerms) + "C[0]=";

    const std::string report = out.str();
    const std::size_t start = report.find("tabphi(0)= ");
    ASSERT_NE(start, std::string::npos);
    EXPECT_TRUE(report.compare(start, expected.size(), expected) == 0);
}

TEST(FittingRun, OutputFailingWhileTheSumsRunBesideEndsTheRun)
{
    // The output ends inside the power table, while A and B are still summed.
    for (const std::size_t room : {std::size_t{4096}, std::size_t{3} << 20}) {
        SCOPED_TRACE(room);
        std::istringstream in(many_points(70000, 5));
        std::vector<char> space(room);
        LimitedBuffer limited(space);
        std::ostream out(&limited);
        EXPECT_EQ(run_fitting(in, out), kOutputFailed);
    }
}

// Input whose every read fails, as a directory does on standard input.
class FailingInput : public std::streambuf {
protected:
    int_type underflow() override { throw std::ios_base::failure("the input could not be read"); }
};

TEST(FittingRun, AReadErrorIsNotTheEndOfTheInput)
{
    FailingInput failing;
    std::istream in(&failing);
    std::ostringstream out;
    EXPECT_EQ(run_fitting(in, out), kBadInput);
    EXPECT_EQ(out.str(), kBanner +
                             "\nError: expected the number of data points (a whole number "
                             "from 1 to 2147483647), but the input could not be read.\n");
}

TEST(FittingRun, AConsoleNeedsRoomForANumber)
{
    std::stringbuf buffer;
    EXPECT_THROW(make_console(&buffer, &buffer, 8), std::invalid_argument);
    const Console smallest = make_console(&buffer, &buffer, kMinimumBlockSize);
    EXPECT_EQ(smallest.output.size(), kMinimumBlockSize);
}

}  // namespace
