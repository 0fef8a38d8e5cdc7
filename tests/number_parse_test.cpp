#include "report/number_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

namespace {

// Runs the scanner over `text` as the console reader does: the length it takes
// and whether that much is a whole number.
struct Scanned {
    std::size_t length;
    bool complete;
};

Scanned scan(NumberKind kind, const std::string& text)
{
    ScanState state = ScanState::start;
    const std::size_t length = scan_number(kind, state, text.data(), text.data() + text.size());
    return {length, scan_complete(state)};
}

// The same, with the text handed over in two pieces split at `at`.
Scanned scan_in_two(NumberKind kind, const std::string& text, std::size_t at)
{
    ScanState state = ScanState::start;
    std::size_t length = scan_number(kind, state, text.data(), text.data() + at);
    if (length == at) {
        length += scan_number(kind, state, text.data() + at, text.data() + text.size());
    }
    return {length, scan_complete(state)};
}

struct GrammarCase {
    const char* text;
    std::size_t length;  // characters that belong to the number
    bool complete;
};

// Each case scans as stated, whole and when it spans two blocks of input.
template <std::size_t N>
void check_scans(NumberKind kind, const GrammarCase (&cases)[N])
{
    for (const GrammarCase& c : cases) {
        const std::string text = c.text;
        for (std::size_t at = 0; at <= text.size(); ++at) {
            const Scanned scanned =
                at == text.size() ? scan(kind, text) : scan_in_two(kind, text, at);
            EXPECT_EQ(scanned.length, c.length) << '"' << c.text << "\" split at " << at;
            EXPECT_EQ(scanned.complete, c.complete) << '"' << c.text << "\" split at " << at;
        }
    }
}

TEST(ScanFloat, TakesTheLongestTextTheGrammarAllows)
{
    // input, characters taken, whole number
    const GrammarCase cases[] = {
        {"5", 1, true},         {"-5", 2, true},    {"+5", 2, true},    {"5.", 2, true},
        {".5", 2, true},        {"-.5", 3, true},   {"1.5e3", 5, true}, {"1.5E-3", 6, true},
        {"1e+03x", 5, true},    {"2.7", 3, true},   {"1.2.3", 3, true}, {"1e5e5", 3, true},
        {"0x1p3", 1, true},     {"12 34", 2, true}, {"3,5", 1, true},   {"", 0, false},
        {".", 1, false},        {"-", 1, false},    {"+.", 2, false},   {"--1", 1, false},
        {"+-1", 1, false},      {"1e", 2, false},   {"1e+", 3, false},  {"1E-x", 3, false},
        {".e5", 1, false},      {"e5", 0, false},   {"inf", 0, false},  {"nan", 0, false},
        {"Infinity", 0, false}, {"abc", 0, false},
    };
    check_scans(NumberKind::real, cases);
}

TEST(ScanInteger, SignAndDigitsOnly)
{
    // input, characters taken, whole number
    const GrammarCase cases[] = {
        {"7", 1, true},   {"-12", 3, true},  {"+3", 2, true},  {"2.7", 1, true},
        {"1e5", 1, true}, {"0x10", 1, true}, {"007", 3, true}, {"-", 1, false},
        {"+", 1, false},  {"--1", 1, false}, {".5", 0, false}, {"x", 0, false},
    };
    check_scans(NumberKind::integer, cases);
}

TEST(IsSeparator, TheSixWhiteSpaceCharacters)
{
    for (char c : std::string(" \t\n\v\f\r")) {
        EXPECT_TRUE(is_separator(c)) << int(c);
    }
    for (char c : std::string("a0.-\x01\x7f")) {
        EXPECT_FALSE(is_separator(c)) << int(c);
    }
}

TEST(ParseInt32, WholeRangeAndNothingBeyond)
{
    // text, fits in 32 bits, value
    const struct {
        const char* text;
        bool fits;
        std::int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"+17", true, 17},
        {"000000000000000000042", true, 42},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t value = -99;
        EXPECT_EQ(parse_int32(c.text, value), c.fits) << c.text;
        EXPECT_EQ(value, c.fits ? c.value : -99) << c.text;
    }
}

TEST(ParseFloat, NearestDoubleThenNearestFloat)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // text, float stored
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"0.1", 0.1f},
        {"+2.5", 2.5f},
        {"-2.5", -2.5f},
        {"5.", 5.0f},
        {".5", 0.5f},
        {"1e20", 1e20f},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"3.402823567797e38", std::numeric_limits<float>::max()},  // below the halfway point
        {"3.4028235677974e38", kInf},                              // above it
        // Exactly halfway to 2^128: the tie goes to the even neighbour, 2^128.
        {"3.40282356779733661637539395458142568448e38", kInf},
        {"-1e39", -kInf},
        {"1e400", kInf},  // beyond double too
        {"-1e400", -kInf},
        {"1e99999999999999999999999", kInf},
        {"1.4e-45", std::numeric_limits<float>::denorm_min()},
        {"1e-46", 0.0f},
        {"1e-400", 0.0f},
        {"0e999999999999", 0.0f},
        {"0.000000000000000000000000000000000000000000000000001e60", 1e9f},
        // The nearest double to this text is exactly halfway between two floats;
        // rounding it again goes to the even one, not to the text's nearest float.
        {"1.0000000596046448", 1.0f},
        {"1.00000005960464479", 1.0f},
    };
    // from_chars, and strtod where a C++ library has no from_chars for double
    for (float (*parse)(std::string_view) : {parse_float, parse_float_by_strtod}) {
        for (const auto& c : cases) {
            EXPECT_EQ(parse(c.text), c.value) << c.text;
        }
        EXPECT_TRUE(std::signbit(parse("-0")));
        EXPECT_TRUE(std::signbit(parse("-1e-400")));
        EXPECT_TRUE(std::signbit(parse("-1e-46")));
        EXPECT_FALSE(std::signbit(parse("+0.0")));
    }
}

// What follows a number inside a block of input: enough text for the reader to
// take digits eight at a time, where at the end of a block it takes them one by one.
const std::string kRestOfBlock = " 2.5 -0.125 3 4 5 6 7 8 9";

// parse_float_quickly on `text` followed by a blank, as the reader calls it at the
// end of a block, and followed by more of a block, where other code reads it: both
// must take the same characters and give the same bits. The float, or NaN where
// it leaves the text to the scanner.
float parse_quickly(const std::string& text, std::size_t& length)
{
    const auto parse = [](const std::string& line, std::size_t& taken) {
        float value = std::numeric_limits<float>::quiet_NaN();
        const char* end = parse_float_quickly(line.data(), line.data() + line.size(), value);
        taken = end == nullptr ? 0 : static_cast<std::size_t>(end - line.data());
        return value;
    };
    const float at_block_end = parse(text + " ", length);
    std::size_t length_in_block = 0;
    const float in_block = parse(text + kRestOfBlock, length_in_block);
    EXPECT_EQ(length_in_block, length) << text;
    EXPECT_EQ(std::memcmp(&in_block, &at_block_end, sizeof in_block), 0) << text;
    return at_block_end;
}

TEST(ParseFloatQuickly, GivesTheFloatFromCharsGivesOnEveryShapeOfDecimal)
{
    // Every digit count from 1 to 25, the point in every place, leading and
    // trailing zeros, both signs, no exponent or one from -60 to 60: the exact
    // fast path where it applies, from_chars elsewhere, and the same float.
    std::mt19937 random(2026);
    int checked = 0;
    for (int count = 1; count <= 25; ++count) {
        for (int point = 0; point <= count; ++point) {
            for (int exponent = -61; exponent <= 60; ++exponent) {
                std::string digits;
                for (int i = 0; i < count; ++i) {
                    const int kind = static_cast<int>(random() % 8);
                    digits.push_back(kind == 0 ? '0' : static_cast<char>('0' + random() % 10));
                }
                if (random() % 4 == 0) digits[0] = '0';                  // a leading zero
                if (random() % 4 == 0) digits[digits.size() - 1] = '0';  // a trailing one
                std::string text = random() % 2 == 0 ? "-" : random() % 3 == 0 ? "+" : "";
                text += digits.substr(0, point) + "." + digits.substr(point);
                if (point == count && random() % 2 == 0) text.pop_back();  // no point at all
                if (exponent >= -60)
                    text += (random() % 2 == 0 ? "e" : "E") + std::to_string(exponent);
                std::size_t length = 0;
                const float quick = parse_quickly(text, length);
                ASSERT_EQ(length, text.size()) << text;
                const float careful = parse_float(text);
                ASSERT_EQ(std::memcmp(&quick, &careful, sizeof quick), 0) << text;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 40000);

    // Texts next to the points halfway between two floats, 15 to 17 digits from
    // 1e-30 to 1e38: here the float depends on the double being the nearest one,
    // so an inexact power of ten or digits beyond 2^53 show.
    for (int trial = 0; trial < 100000; ++trial) {
        const float low = std::ldexp(1.0f + static_cast<float>(random() % 8388608) / 8388608.0f,
                                     static_cast<int>(random() % 226) - 100);
        const double halfway = (static_cast<double>(low) +
                                std::nextafter(low, std::numeric_limits<float>::infinity())) /
                               2;
        char text[64];
        std::snprintf(text, sizeof text, "%.*e", 14 + static_cast<int>(random() % 3), halfway);
        std::size_t length = 0;
        const float quick = parse_quickly(text, length);
        const float careful = parse_float(text);
        ASSERT_EQ(std::memcmp(&quick, &careful, sizeof quick), 0) << text;
    }

    // Halfway points: the nearest double lies exactly between two floats, and
    // rounds to the even one; and texts just beside them.
    // text, float stored
    const struct {
        const char* text;
        float value;
    } ties[] = {
        {"16777217", 16777216.0f},
        {"16777219", 16777220.0f},
        {"16777217.000001", 16777218.0f},
        {"8388608.5", 8388608.0f},
        {"8388609.5", 8388610.0f},
        {"-8388609.5", -8388610.0f},
        {"0.000000059604644775390625", 0.0f + 5.9604644775390625e-8f},
        {"1.00000005960464477539062", 1.0f},
        {"1.0000000596046448", 1.0f},
        {"9007199254740993", 9007199254740992.0f},
        {"3.40282356e38", 3.4028234663852886e38f},
        {"3.4028235678e38", std::numeric_limits<float>::infinity()},
        {"1e22", 1e22f},
        {"1e23", 1e23f},
        {"0.1", 0.1f},
        {"123456789012345678", 123456789012345678.0f},
    };
    for (const auto& tie : ties) {
        std::size_t length = 0;
        EXPECT_EQ(parse_quickly(tie.text, length), tie.value) << tie.text;
        EXPECT_EQ(parse_float(tie.text), tie.value) << tie.text;
    }
}

TEST(ParseFloat, ZerosAfterThePointCountInTheMagnitudeHoweverMany)
{
    // Long runs of zeros between the point and the first other digit, which
    // move the value down as far as the exponent written after them moves it up.
    // Every reader: from_chars, strtod, and the one-step scan and conversion.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const std::string zeros(400, '0');
    // text, float stored
    const struct {
        std::string text;
        float value;
    } cases[] = {
        {"0." + zeros + "1e50", 0.0f},  // 1e-351: below every double, not beyond them
        {"-0." + zeros + "1e50", -0.0f},
        {"0." + zeros + "1e360", static_cast<float>(1e-41)},  // a subnormal float
        {"0." + zeros + "1e400", 0.1f},
        {"+." + zeros + "25e401", 2.5f},
        {"0." + zeros + "e99999", 0.0f},
        {"1" + zeros + "e-400", 1.0f},
        {"1" + zeros + "e-350", kInf},   // 1e50
        {"-1" + zeros + "e-70", -kInf},  // 1e330, beyond every double
        {zeros + "1." + zeros + "e-1", 0.1f},
    };
    for (const auto& c : cases) {
        std::size_t length = 0;
        const float values[] = {parse_float(c.text), parse_float_by_strtod(c.text),
                                parse_quickly(c.text, length)};
        EXPECT_EQ(length, c.text.size()) << c.text;
        for (const float value : values) {
            EXPECT_EQ(std::memcmp(&value, &c.value, sizeof value), 0)
                << c.text << " read as " << value;
        }
    }
}

TEST(ParseFloatByStrtod, GivesTheFloatFromCharsGives)
{
    // Decimal texts of every length up to 25 digits, the point anywhere, signs,
    // exponents across and beyond both ranges, and long texts that round near ties.
    std::mt19937 random(7);
    const auto digits = [&random](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text.push_back(static_cast<char>('0' + random() % 10));
        return text;
    };
    for (int trial = 0; trial < 300000; ++trial) {
        std::string text = random() % 3 == 0 ? "-" : random() % 5 == 0 ? "+" : "";
        std::string mantissa = digits(1 + static_cast<int>(random() % 25));
        mantissa.insert(random() % (mantissa.size() + 1), ".");
        if (mantissa == ".") mantissa = "0.";
        text += mantissa;
        if (random() % 2 == 0) {
            const int exponent = static_cast<int>(random() % 121) - 60 +
                                 (random() % 8 == 0 ? static_cast<int>(random() % 700) - 350 : 0);
            text += (random() % 2 == 0 ? "e" : "E") + std::to_string(exponent);
        }
        const float by_from_chars = parse_float(text);
        const float by_strtod = parse_float_by_strtod(text);
        ASSERT_EQ(std::memcmp(&by_from_chars, &by_strtod, sizeof by_strtod), 0) << text;
    }
    // A float halfway case written out to 800 digits, and one just beside it.
    const std::string halfway = "1.00000005960464477539062" + std::string(775, '0');
    EXPECT_EQ(parse_float_by_strtod(halfway), parse_float(halfway));
    EXPECT_EQ(parse_float_by_strtod(halfway + "1"), parse_float(halfway + "1"));
}

TEST(ParseFloatQuickly, AgreesWithTheScannerWhereverItDecides)
{
    // text, characters taken (0: left to the scanner)
    const struct {
        const char* text;
        std::size_t length;
    } cases[] = {
        {"1e5 ", 3},   {"-.5\n", 3}, {"+3 ", 2},   {"5. ", 2}, {"0x10 ", 1}, {"1.2.3 ", 3},
        {"1e400 ", 5}, {"+-2 ", 0},  {"--1 ", 0},  {"1e ", 0}, {"1e+x", 0},  {". ", 0},
        {"-. ", 0},    {"inf ", 0},  {"-nan ", 0}, {"5", 0},   {"12e", 0},   {"", 0},
    };
    for (const auto& c : cases) {
        // As it stands, and, where a blank ends it, inside a block of input.
        const std::string text = c.text;
        const bool ended = !text.empty() && (text.back() == ' ' || text.back() == '\n');
        for (const std::string& line : {text, ended ? text + kRestOfBlock : text}) {
            float value = -7.0f;
            const char* end = parse_float_quickly(line.data(), line.data() + line.size(), value);
            const std::size_t length =
                end == nullptr ? 0 : static_cast<std::size_t>(end - line.data());
            EXPECT_EQ(length, c.length) << '"' << line << '"';
            if (end == nullptr) {
                EXPECT_EQ(value, -7.0f) << '"' << line << '"';  // nothing stored
            }
        }
    }

    // Random texts over the number alphabet: where the fast path decides, it takes
    // what the scanner takes and gives what parse_float gives.
    std::mt19937 random(42);
    const std::string alphabet = "0123456789..+-eE  x";
    for (int trial = 0; trial < 400000; ++trial) {
        std::string text;
        const int size = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < size; ++i)
            text.push_back(alphabet[random() % alphabet.size()]);
        if (trial % 2 == 1) text += kRestOfBlock;  // inside a block of input
        float quick = 0.0f;
        const char* end = parse_float_quickly(text.data(), text.data() + text.size(), quick);
        if (end == nullptr) continue;
        const Scanned scanned = scan(NumberKind::real, text);
        ASSERT_TRUE(scanned.complete) << '"' << text << '"';
        ASSERT_EQ(static_cast<std::size_t>(end - text.data()), scanned.length)
            << '"' << text << '"';
        const float careful = parse_float(std::string_view(text.data(), scanned.length));
        ASSERT_EQ(std::memcmp(&quick, &careful, sizeof quick), 0) << '"' << text << '"';
    }
}

// parse_float_quickly over exactly the characters of `text`, in a buffer of that
// size so that the sanitizers see any read past its end; then the careful path,
// the scanner and parse_float, over the same text. Where the fast path decides, it
// must take what the scanner takes and give the bits parse_float gives; where it
// does not, it must store nothing.
struct QuickAndCareful {
    bool decided;
    bool scanned_complete;
    std::size_t scanned_length;
};

QuickAndCareful check_against_careful_path(const std::string& text)
{
    const std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    char* first = exact.get() + 1;  // also at odd addresses
    std::memcpy(first, text.data(), text.size());
    const float untouched = -7.25f;
    float quick = untouched;
    const char* end = parse_float_quickly(first, first + text.size(), quick);
    const Scanned scanned = scan(NumberKind::real, text);
    const std::string shown = '"' + text + '"';
    if (end == nullptr) {
        EXPECT_EQ(std::memcmp(&quick, &untouched, sizeof quick), 0) << shown;
    } else {
        EXPECT_TRUE(scanned.complete) << shown;
        EXPECT_EQ(static_cast<std::size_t>(end - first), scanned.length) << shown;
        EXPECT_LT(scanned.length, text.size()) << shown;
        const float careful = parse_float(std::string_view(text.data(), scanned.length));
        EXPECT_EQ(std::memcmp(&quick, &careful, sizeof quick), 0) << shown << " read as " << quick;
    }
    return {end != nullptr, scanned.complete, scanned.length};
}

TEST(ParseFloatQuickly, DigitRunsAcrossTheEightCharacterWordsAndTheEndOfTheText)
{
    // A sign, a run of 0 to 20 digits, no point or one with 0 to 20 digits after
    // it, then what stops the run: nothing (the text ends with the number), or a
    // character followed by 0 to 8 more. The stopping characters are those that
    // end a number and those next to the digits in ASCII (':' and '/'), the
    // digits with their top bit set ('\xb0' to '\xb9') and other bytes from
    // 0x80. The digits are all zeros, all nines, or random with a leading zero now
    // and then; the padding is digits too, so that a point or an exponent mark
    // before it continues the number.
    const char* const signs[] = {"", "-", "+"};
    const std::string stops[] = {" ", "\n", "\t",   ".",    "e",    "E",    ":",   "/",
                                 "x", "-",  "\x80", "\xb0", "\xb5", "\xb9", "\xff"};
    std::mt19937 random(2027);
    const auto digits = [&random](int count, int fill) {
        std::string run;
        for (int i = 0; i < count; ++i)
            run.push_back(fill == 0   ? '0'
                          : fill == 1 ? '9'
                                      : static_cast<char>('0' + random() % 10));
        if (fill == 2 && count > 1 && random() % 4 == 0) run[0] = '0';
        return run;
    };
    int decided = 0;
    for (int whole = 0; whole <= 20; ++whole) {
        for (int fraction = -1; fraction <= 20; ++fraction) {  // -1: no point
            for (int fill = 0; fill < 3; ++fill) {
                std::string number = signs[(whole + fraction + 1 + fill) % 3] + digits(whole, fill);
                if (fraction >= 0) number += "." + digits(fraction, fill);
                const int count = whole + (fraction > 0 ? fraction : 0);
                // Ending with the text: the number might go on beyond it.
                EXPECT_FALSE(check_against_careful_path(number).decided) << number;
                for (const std::string& stop : stops) {
                    for (int more = 0; more <= 8; ++more) {
                        const std::string text = number + stop + std::string(more, '4');
                        const QuickAndCareful result = check_against_careful_path(text);
                        // Up to 15 digits and no exponent: always within the
                        // exact fast path, so it must decide wherever the
                        // number is whole and ends before the text does.
                        const bool plain = count >= 1 && count <= 15 &&
                                           !(stop == "e" || stop == "E" || stop == ".");
                        if (plain) {
                            EXPECT_TRUE(result.decided) << '"' << text << '"';
                        }
                        decided += result.decided ? 1 : 0;
                    }
                }
            }
        }
    }
    EXPECT_GT(decided, 10000);
}

TEST(ParseFloatQuickly, AgreesWithTheCarefulPathOnRandomTexts)
{
    // Texts of up to 40 characters, mostly digits, with points, signs, exponent
    // marks, separators, the neighbours of the digits and bytes from 0x80, read
    // from every place in them and from exactly their size.
    std::mt19937 random(2028);
    const std::string others = "..+-eE \n:/x\x80\xb5\xff";
    int decided = 0;
    for (int trial = 0; trial < 200000; ++trial) {
        std::string text;
        const int size = 1 + static_cast<int>(random() % 40);
        const unsigned other_share = 2 + random() % 10;  // one in so many is no digit
        for (int i = 0; i < size; ++i) {
            text.push_back(random() % other_share == 0 ? others[random() % others.size()]
                                                       : static_cast<char>('0' + random() % 10));
        }
        decided += check_against_careful_path(text).decided ? 1 : 0;
    }
    EXPECT_GT(decided, 50000);
}

}  // namespace
