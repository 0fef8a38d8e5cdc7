// The console's output: counted texts (the point prompts) and rows of numbers,
// written through its own buffer in blocks of any size.
#include "console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A counter standing at `value`, its characters as count_up keeps them.
DecimalCounter counter_at(std::int32_t value)
{
    DecimalCounter counter;
    counter.value = value;
    const std::string digits = std::to_string(value);
    counter.length = digits.size();
    counter.characters = 0;
    for (std::size_t i = 0; i < digits.size() && i < 8; ++i) {
        counter.characters |= std::uint64_t{static_cast<unsigned char>(digits[i])} << (8 * i);
    }
    return counter;
}

// What write_counted_text writes for the counter, between "x[" and "]=".
std::string counted_text(const DecimalCounter& counter, std::size_t block_size = 65536)
{
    std::stringbuf in, out;
    Console console = make_console(&in, &out, block_size);
    write_counted_text(console, make_short_text("   f(x["), counter, make_short_text("])="));
    flush_output(console);
    return out.str();
}

TEST(Console, ACountedTextShowsItsNumberAsItCountsUp)
{
    // Every number from 0 to 1100 as it is counted up from 0.
    DecimalCounter counter;
    for (std::int32_t k = 0; k <= 1100; ++k, count_up(counter)) {
        ASSERT_EQ(counted_text(counter), "   f(x[" + std::to_string(k) + "])=") << k;
    }
    // Across the carries into a new digit, up to eight digits and beyond them,
    // where the number is written from its value, and up to the largest index.
    // starting point
    for (const std::int32_t start : {9999990, 99999990, 999999990, 2147483630}) {
        DecimalCounter counter = counter_at(start);
        for (std::int32_t k = start; k < start + 16; ++k, count_up(counter)) {
            ASSERT_EQ(counted_text(counter), "   f(x[" + std::to_string(k) + "])=") << k;
            ASSERT_EQ(counted_text(counter, kMinimumBlockSize), counted_text(counter)) << k;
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

TEST(Console, ARowIsTheSameWhateverTheBlockSize)
{
    // Values of every kind, runs of equal ones among them (the row of ones).
    std::mt19937 random(5);
    std::vector<float> values;
    const float kinds[] = {1.0f,          -0.0f,    0.0f,   3.40282e38f,
                           -1.17549e-38f, 0.1f,     1e-12f, std::numeric_limits<float>::infinity(),
                           std::nanf(""), 123456.7f};
    for (int k = 0; k < 5000; ++k) {
        const float value = k % 3 == 0 ? kinds[random() % 10]
                                       : std::ldexp(static_cast<float>(random() % 2000) - 1000.0f,
                                                    static_cast<int>(random() % 60) - 40);
        const int run = random() % 4 == 0 ? static_cast<int>(random() % 30) : 1;
        values.insert(values.end(), static_cast<std::size_t>(run), value);
    }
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
