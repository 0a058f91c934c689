// SPDX-License-Identifier: GPL-3.0-or-later
#include "quantity_text.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace runvela {
namespace {

// Cases are written for a comma locale; each also runs with '.' by swapping the two characters.
std::string WithPointSeparator(std::string text) {
    for (char& c : text) {
        if (c == ',')
            c = '.';
        else if (c == '.')
            c = ',';
    }
    return text;
}

// ---- FormatQuantity ---------------------------------------------------------------------------

struct FormatCase {
    double value;
    const char* text;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << std::setprecision(17) << c.value << " -> \"" << c.text << '"';
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

const FormatCase kFormatCases[] = {
    {0.0155, "0,0155"},
    {0.5, "0,5000"},
    {-2.25, "-2,2500"},
    // Zero and values that round to zero have no sign.
    {0.0, "0,0000"},
    {-0.0, "0,0000"},
    {-0.00004, "0,0000"},
    {std::numeric_limits<double>::denorm_min(), "0,0000"},
    {-std::numeric_limits<double>::denorm_min(), "0,0000"},
    // Rounded once at the 4th decimal, not first to 8 digits (which would give 0,0001).
    {0.0000499999999, "0,0000"},
    // The nearest doubles lie above or below the written ties; their exact values decide:
    // 0.00005 = 0.0000500000000000000023…, 0.00015 = 0.000149999999999999986…,
    // 1.00015 = 1.000150000000000000094…, 2.00005 = 2.000049999999999883…,
    // 12345.6785 = 12345.678499999999985…, 1234567.85 = 1234567.850000000093…
    {0.00005, "0,0001"},
    {0.00015, "0,0001"},
    {1.00015, "1,0002"},
    {2.00005, "2,0000"},
    {12345.6785, "12345,6780"},
    {1234567.85, "1234567,9000"},
    // Exact ties round away from zero.
    {1.03125, "1,0313"},
    {-1.03125, "-1,0313"},
    {12345.6875, "12345,6880"},
    {-12345.6875, "-12345,6880"},
    // From 5 integer digits on, the 8th significant digit is the last one kept.
    {12345.678949, "12345,6790"},
    {1234567.89, "1234567,9000"},
    {99999999.4, "99999999,0000"},
    // Carries through every digit (0.99995 is 0.999950000000000005…).
    {0.99995, "1,0000"},
    {9.99995, "10,0000"},
    {-9.99995, "-10,0000"},
    {99999.99995, "100000,0000"},
    // More than 8 integer digits after rounding: scientific, trailing zeros dropped.
    {99999999.5, "1E8"},
    {100000000.0, "1E8"},
    {120000000.0, "1,2E8"},
    {123456789.0, "1,2345679E8"},
    {-123456789.0, "-1,2345679E8"},
    {123456785.0, "1,2345679E8"},
    {123456784.0, "1,2345678E8"},
    {1e22, "1E22"},
    {1.5e300, "1,5E300"},
    {-1.5e300, "-1,5E300"},
    {std::numeric_limits<double>::max(), "1,7976931E308"},
    {kInfinity, "INF"},
    {-kInfinity, "-INF"},
    {std::numeric_limits<double>::quiet_NaN(), "NAN"},
};

class FormatQuantityTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatQuantityTest, ShowsTheValueRoundedOnce) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatQuantity(c.value, ','), c.text);
    EXPECT_EQ(FormatQuantity(c.value, '.'), WithPointSeparator(c.text));
}

INSTANTIATE_TEST_SUITE_P(Table, FormatQuantityTest, ::testing::ValuesIn(kFormatCases));

// Below 1000 the exact value, rounded to four decimals, is what the standard library's correctly
// rounded fixed notation gives (exact halves aside, which only multiples of 1/32 can be): random
// values, and values a few steps either side of a half ten-thousandth.
TEST(FormatQuantityTest, FourDecimalsAreTheExactValuesRounding) {
    std::vector<double> values;
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> anywhere(-1000.0, 1000.0);
    for (int i = 0; i < 20000; ++i)
        values.push_back(anywhere(random));
    for (int k = 0; k < 2000; ++k) {
        double near = (std::uniform_int_distribution<int>(0, 9'999'999)(random) + 0.5) / 1e4;
        for (int step = 0; step < 4; ++step)
            near = std::nextafter(near, 0.0);
        for (int step = 0; step < 8; ++step, near = std::nextafter(near, 1e9))
            values.push_back(k % 2 == 0 ? near : -near);
    }
    for (const double value : values) {
        if (std::floor(value * 32) == value * 32)
            continue;
        std::array<char, 64> buffer{};
        const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, 4)
                             .ptr;
        std::string expected(buffer.data(), end);
        if (expected == "-0.0000")
            expected = "0.0000";
        ASSERT_EQ(FormatQuantity(value, '.'), expected) << std::setprecision(17) << value;
    }
}

// ---- ReadNumber -------------------------------------------------------------------------------

struct ReadCase {
    const char* text;
    double value;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" -> " << std::setprecision(17) << c.value;
}

const ReadCase kAcceptedTexts[] = {
    {"0,1", 0.1},
    {"0,02", 0.02},
    {"0,0", 0.0},
    {"12", 12.0},
    {"007", 7.0},
    {"+7", 7.0},
    {"-3,25", -3.25},
    {",5", 0.5},
    {"5,", 5.0},
    {"-,5", -0.5},
    {"  12,5 ", 12.5},
    {"\t-3\t", -3.0},
    {"1e3", 1000.0},
    {"1E+3", 1000.0},
    {"2,5e-3", 0.0025},
    {",5E1", 5.0},
    {"5,e1", 50.0},
    // Correctly rounded: 2^53 + 1 is a tie and goes to even, just above it goes up.
    {"9007199254740993", 9007199254740992.0},
    {"9007199254740993,000000000000000000000001", 9007199254740994.0},
    {"1,7976931348623157e308", std::numeric_limits<double>::max()},
    {"179769313486231580793728971405301e276", std::numeric_limits<double>::max()},
    // Too small to represent: the nearest denormal, or zero.
    {"4,9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
    {"1e-320", 1e-320},
    {"1e-400", 0.0},
    {"2e-324", 0.0},
    {"0e999999999999999999999", 0.0},
    {"0,0001e-99999", 0.0},
    {"10000e-99999999999999999999", 0.0},
};

class ReadNumberAcceptsTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadNumberAcceptsTest, ReadsTheNearestDouble) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(ReadNumber(c.text, ','), c.value);
    EXPECT_EQ(ReadNumber(WithPointSeparator(c.text), '.'), c.value);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadNumberAcceptsTest, ::testing::ValuesIn(kAcceptedTexts));

std::string ErrorOf(const std::string& text, char decimalSeparator) {
    try {
        const double value = ReadNumber(text, decimalSeparator);
        return "read as " + std::to_string(value);
    } catch (const ConversionError& error) {
        return error.message();
    }
}

const char* const kRejectedTexts[] = {
    "",
    "   ",
    "\t",
    "0.1", // the other separator
    " 0.1 ",
    "1.000,5",
    "1,2,3",
    "1 000",
    "- 1",
    "1 e3",
    ",",
    "+",
    "-",
    "+-1",
    "e5",
    ",e5",
    "1e",
    "1e+",
    "1e5,5",
    "1e3,",
    "1f",
    "0x10",
    "inf",
    "-INF",
    "nan",
    "1e400",
    "-1e400",
    "1,7976931348623159e308", // rounds to infinity
    "1e99999999999999999999",
};

class ReadNumberRejectsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ReadNumberRejectsTest, NamesTheTextAsTyped) {
    const std::string comma = GetParam();
    const std::string point = WithPointSeparator(comma);
    EXPECT_EQ(ErrorOf(comma, ','), "'" + comma + "' is not a valid floating point value");
    EXPECT_EQ(ErrorOf(point, '.'), "'" + point + "' is not a valid floating point value");
}

INSTANTIATE_TEST_SUITE_P(Table, ReadNumberRejectsTest, ::testing::ValuesIn(kRejectedTexts));

TEST(ReadNumberTest, MessageCarriesATextWithControlCharactersWhole) {
    using namespace std::string_literals;
    for (const std::string& text : {"1\0"s
                                    "2"s,
                                    "\0"s, "5\n\t\x1b[0m"s}) {
        EXPECT_EQ(ErrorOf(text, ','), "'" + text + "' is not a valid floating point value");
    }
}

TEST(ReadNumberTest, ReadsVeryLongDigitStrings) {
    const std::string zeros(10'000, '0');
    // 0,000…01 × 10^10005 is 10^4.
    EXPECT_EQ(ReadNumber("0," + zeros + "1e10005", ','), 10000.0);
    // 2^53 + 1 followed by a far-away non-zero digit is above the tie.
    EXPECT_EQ(ReadNumber("9007199254740993," + zeros + "1", ','), 9007199254740994.0);
    EXPECT_EQ(ReadNumber("9007199254740993," + zeros, ','), 9007199254740992.0);
    // The exact midpoint between the two largest doubles ties to the even one; a hair above, it
    // does not.
    const std::string midpoint =
        "17976931348623156083532587605810529851620700234165216626166117462586955326729232"
        "65745300992879465492467506314903358770175220871059269879629062776047355692132901"
        "90919152394180476217125334960946356387261286640198029037799514183602981511756283"
        "727771403830521483963923935633133642802139091669457927874464075218944";
    const double max = std::numeric_limits<double>::max();
    EXPECT_EQ(ReadNumber(midpoint, ','), std::nextafter(max, 0.0));
    EXPECT_EQ(ReadNumber(midpoint + ",0001", ','), max);
    const std::string huge = "1" + zeros;
    EXPECT_EQ(ErrorOf(huge, ','), "'" + huge + "' is not a valid floating point value");
}

} // namespace
} // namespace runvela

namespace {

TEST(CountedTest, OneIsSingularEveryOtherCountPlural) {
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {0, "0 points"}, {1, "1 point"}, {2, "2 points"}, {11, "11 points"}, {21, "21 points"}};
    for (const auto& [count, text] : cases)
        EXPECT_EQ(runvela::Counted(count, "point", "points"), text);
    EXPECT_EQ(runvela::Counted(1, "interval", "intervals"), "1 interval");
}

} // namespace
