#include "report/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string formatted(float value)
{
    char text[kNumberTextSize];
    return std::string(text, format_float(value, text));
}

float from_bits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct FormatCase {
    float value;
    const char* text;
};

TEST(FormatFloat, SixSignificantDigitsInGeneralNotation)
{
    // stored value, text written
    const FormatCase cases[] = {
        {1.0f, "1"},
        {-2.25f, "-2.25"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {1.0f / 3.0f, "0.333333"},
        {123456.7f, "123457"},
        {999999.0f, "999999"},
        {999999.5f, "1e+06"},  // rounding carries into a seventh digit
        {1000000.0f, "1e+06"},
        {1234567.0f, "1.23457e+06"},
        {0.0001f, "0.0001"},
        {0.00001f, "1e-05"},
        {0.000123456f, "0.000123456"},
        {1.015625f, "1.01562"},  // exact tie, to the even digit
        {1.046875f, "1.04688"},  // exact tie, to the even digit upwards
        {16777216.0f, "1.67772e+07"},
        {std::numeric_limits<float>::max(), "3.40282e+38"},
        {-std::numeric_limits<float>::max(), "-3.40282e+38"},
        {std::numeric_limits<float>::min(), "1.17549e-38"},
        {std::numeric_limits<float>::denorm_min(), "1.4013e-45"},
        {1.00000048f, "1"},
        {100.0f, "100"},
        {-0.000999999f, "-0.000999999"},
        {1e20f, "1e+20"},
        {0.0f, "0"},
        {-0.0f, "-0"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(formatted(c.value), c.text) << "value " << c.value;
        char text[kNumberTextSize];
        EXPECT_EQ(std::string(text, format_float_exactly(c.value, text)), c.text)
            << "value " << c.value << ", big-integer formatter";
    }
}

TEST(FormatFloat, NonFiniteValuesAreWordsWithTheirSign)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(formatted(kInf), "Infinity");
    EXPECT_EQ(formatted(-kInf), "-Infinity");
    EXPECT_EQ(formatted(from_bits(0x7fc00000u)), "NaN");
    EXPECT_EQ(formatted(from_bits(0xffc00000u)), "-NaN");
    EXPECT_EQ(formatted(from_bits(0x7f800001u)), "NaN");  // signalling, any payload
}

TEST(FormatFloatRow, EachValueAsFormatFloatWritesIt)
{
    // A row is each value's text and three spaces; a value equal to the one before
    // it is copied, so runs, runs after words, and equal values apart are tested.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float kNaN = from_bits(0x7fc00000u);
    // the row
    const std::vector<std::vector<float>> rows = {
        {},
        {1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f},
        {-3.40282e38f, -3.40282e38f, -3.40282e38f},
        {kNaN, kNaN, -kInf, -kInf, -0.0f, -0.0f, 0.0f, 0.0f, -0.0f},
        {1.0f, 2.0f, 2.0f, 1.0f, 1.0f, 0.000123456f, 0.000123456f, 1e-5f, 1e-5f, 1e-5f},
        {1.17549e-38f, 1.17549e-38f, 1.4013e-45f, 1.4013e-45f, 123456.7f, 123456.7f},
        // Batches within one binade, formatted side by side: exact ties (1.015625 is
        // 101562.5 at six digits), carries to the next power of ten (9.999995 and
        // 99999.95), the second power of ten within a binade (8 .. 16 holds 10),
        // signs mixed, and a value from another binade breaking the batch.
        {1.015625f, 1.0000005f, 1.9999995f, -1.5f, 1.1f, -1.2f, 1.3f, 1.4f, 1.03125f},
        {8.0f, 9.999995f, 9.9999952f, 10.0f, -12.5f, 15.99999f, 10.00005f, 9.0000005f},
        {65536.0f, 99999.95f, 99999.945f, 100000.0f, 131071.99f, 70000.5f, 80000.25f, 99999.5f},
        {0.5f, 0.75f, 0.999999f, 0.9999995f, 2.0f, 0.5f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f},
        {1e-12f, 1.1e-12f, 1.2e-12f, 1.3e-12f, 1.4e-12f, 1.5e-12f, 1.6e-12f, 1.7e-12f},
    };
    for (const auto& row : rows) {
        std::string expected;
        for (float value : row)
            expected += formatted(value) + "   ";
        std::vector<char> text(row_text_size(row.size()));
        const std::size_t length = format_float_row(row.data(), row.size(), text.data());
        EXPECT_EQ(std::string(text.data(), length), expected);
    }
}

TEST(FormatInt, DecimalWithSignWhenNegative)
{
    char text[kNumberTextSize];
    EXPECT_EQ(std::string(text, format_int(0, text)), "0");
    EXPECT_EQ(std::string(text, format_int(42, text)), "42");
    EXPECT_EQ(std::string(text, format_int(-2147483647 - 1, text)), "-2147483648");
    EXPECT_EQ(std::string(text, format_int(2147483647, text)), "2147483647");
}

}  // namespace
