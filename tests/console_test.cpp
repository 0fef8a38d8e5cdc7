// The console's output: counted texts (the point prompts) and rows of numbers,
// written through its own buffer in blocks of any size.
#include "report/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What write_counted_text writes for the text, through blocks of `block_size`:
// the text three times, so that the smallest block is handed over between them.
std::string written_three_times(const CountedText& counted, std::size_t block_size = 65536)
{
    std::stringbuf in, out;
    Console console = make_console(&in, &out, block_size);
    for (int i = 0; i < 3; ++i)
        write_counted_text(console, counted);
    flush_output(console);
    return out.str();
}

TEST(Console, ACountedTextShowsItsNumberAsItCountsUp)
{
    // Every number from 0 to 1100 as it is counted up from 0, carries into a new
    // digit among them, the text after the number moved up with it.
    CountedText counted = make_counted_text("   f(x[", "])=");
    for (std::int32_t k = 0; k <= 1100; ++k, count_up(counted)) {
        const std::string text = "   f(x[" + std::to_string(k) + "])=";
        ASSERT_EQ(written_three_times(counted), text + text + text) << k;
    }
    // Across the carries into eight, nine and ten digits, up to the largest count,
    // written whole also through the smallest blocks.
    for (const std::int32_t start : {9999990, 99999990, 999999990, 2147483632}) {
        CountedText counted = make_counted_text("x[", "]=", start);
        for (std::int64_t k = start; k < std::int64_t{start} + 16; ++k, count_up(counted)) {
            const std::string text = "x[" + std::to_string(k) + "]=";
            ASSERT_EQ(written_three_times(counted), text + text + text) << k;
            ASSERT_EQ(written_three_times(counted, kMinimumBlockSize), text + text + text) << k;
        }
    }
}

// The text of a row as format_float writes each value, three spaces after each.
std::string row_one_by_one(const std::vector<float>& values)
{
    std::string row;
    for (float value : values) {
        char text[kNumberTextSize];
        row.append(text, format_float(value, text)) += "   ";
    }
    return row;
}

// A row of `draws` values of every kind, runs of equal ones among them (the row
// of ones).
std::vector<float> mixed_row(int draws)
{
    std::mt19937 random(5);
    std::vector<float> values;
    const float kinds[] = {1.0f,          -0.0f,    0.0f,   3.40282e38f,
                           -1.17549e-38f, 0.1f,     1e-12f, std::numeric_limits<float>::infinity(),
                           std::nanf(""), 123456.7f};
    for (int k = 0; k < draws; ++k) {
        const float value = k % 3 == 0 ? kinds[random() % 10]
                                       : std::ldexp(static_cast<float>(random() % 2000) - 1000.0f,
                                                    static_cast<int>(random() % 60) - 40);
        const int run = random() % 4 == 0 ? static_cast<int>(random() % 30) : 1;
        values.insert(values.end(), static_cast<std::size_t>(run), value);
    }
    return values;
}

TEST(Console, ARowIsTheSameWhateverTheBlockSize)
{
    const std::vector<float> values = mixed_row(5000);
    const std::string expected = row_one_by_one(values);
    for (const std::size_t block_size : {kMinimumBlockSize, std::size_t{100}, std::size_t{65536}}) {
        std::stringbuf in, out;
        Console console = make_console(&in, &out, block_size);
        write_text(console, "B= ");
        write_float_row(console, values.data(), values.size());
        end_line(console);
        EXPECT_EQ(out.str(), "B= " + expected + "\n") << "blocks of " << block_size;
    }
}

TEST(Console, LongRowsAreTheSameAsOneByOne)
{
    // Rows long enough to be formatted in two halves at once where there are
    // threads: a long one, a longer one (more room for its second half), a
    // shorter one (the room kept), and one whose middle falls inside a run of
    // equal values.
    const std::vector<float> longer = mixed_row(40000);
    ASSERT_GT(longer.size(), 140000u);
    std::vector<float> run_across_middle(100000, 0.5f);
    for (std::size_t k = 0; k < run_across_middle.size(); k += 7)
        run_across_middle[k] = static_cast<float>(k) * 0.001f;
    std::fill(run_across_middle.begin() + 49990, run_across_middle.begin() + 50010, 2.5f);
    const std::vector<std::vector<float>> rows = {
        std::vector<float>(longer.begin(), longer.begin() + 70001), longer,
        std::vector<float>(longer.begin() + 1, longer.begin() + 65538), run_across_middle};
    for (const std::size_t block_size : {kMinimumBlockSize, std::size_t{65536}}) {
        std::stringbuf in, out;
        Console console = make_console(&in, &out, block_size);
        std::string expected;
        for (const std::vector<float>& row : rows) {
            write_text(console, "A= ");
            write_float_row(console, row.data(), row.size());
            end_line(console);
            expected += "A= " + row_one_by_one(row) + "\n";
        }
        EXPECT_TRUE(out.str() == expected) << "blocks of " << block_size;
    }
}

TEST(Console, TheWidestValuesFillASmallBlockWithinItsRoom)
{
    // 1005 bytes hold 67 entries of the widest text exactly, but not the bytes
    // the formatter stores past the last of them: under AddressSanitizer a row
    // that used the whole block would write beyond it. Repeated values are
    // copied, a new one formatted: both kinds, in runs across block ends.
    const float widest[] = {-1.23456789e38f, -3.40282e38f, -1.17549e-38f};
    std::vector<float> values;
    for (int k = 0; k < 400; ++k)
        values.push_back(widest[k / 7 % 3]);
    const std::string expected = row_one_by_one(values);
    ASSERT_EQ(expected.size(), 400 * kRowEntrySize);
    std::stringbuf in, out;
    Console console = make_console(&in, &out, 1005);
    write_float_row(console, values.data(), values.size());
    flush_output(console);
    EXPECT_EQ(out.str(), expected);
}

}  // namespace
