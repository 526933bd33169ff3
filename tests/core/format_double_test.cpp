/*
 * Pins down the exact text that format_double gives for a number in the three forms its callers
 * use: a table cell, num2str text and whos text. Three small wrappers fix the width and flag
 * arguments, so the tests vary just the value and the precision and compare whole strings, padding
 * included. Tables cover ordinary values, and separate tests cover carries, NaN signs, subnormals
 * and length limits.
 */
#include "format_double.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

// The cell form pads: 3 leading columns hold blanks and the sign, and blanks follow the digits, so
// 2.5 at precision 7 fills 12 characters.
std::string cell(double v, int precision = 7)
{
    return format_double(v, 3, precision, true, true);
}
std::string num2str(double v, int precision = 7)
{
    return format_double(v, 0, precision, false, false);
}
// Differs from num2str in the last flag, which keeps the decimal point of a whole number: 100
// gives "100." here and "100" there.
std::string whos(double v)
{
    return format_double(v, 0, 7, false, true);
}

struct Example {
    double value;
    const char *cell;
    const char *num2str;
    const char *whos;
};

// The three callers' forms at precision 7.
const Example examples[] = {
    {3.14159265, "   3.1415927", "3.1415927", "3.1415927"},
    {2.5, "   2.5      ", "2.5", "2.5"},
    {100, "   100.     ", "100", "100."},
    {-0.5, "  -0.5      ", "-0.5", "-0.5"},
    {0.05, "   0.05     ", "0.05", "0.05"},
    {0, "   0.       ", "0", "0."},
    {0.99999999, "   1.       ", "1", "1."},
    {12345678, "   12345678.", "12345678", "12345678."},
    {1234567890, "   1.234e+09", "1.234e+09", "1.234e+09"},
    {2.5e-9, "   2.500e-09", "2.500e-09", "2.500e-09"},
    {-std::numeric_limits<double>::infinity(), "  -inf      ", "-inf", "-inf"},
    {1, "   1.       ", "1", "1."},
    {-2.5, "  -2.5      ", "-2.5", "-2.5"},
};

TEST(FormatDouble, WorkedExamplesInEachCallerForm)
{
    for (const Example &e : examples) {
        SCOPED_TRACE(e.value);
        EXPECT_EQ(cell(e.value), e.cell);
        EXPECT_EQ(num2str(e.value), e.num2str);
        EXPECT_EQ(whos(e.value), e.whos);
    }
}

struct Case {
    double value;
    int precision;
    const char *text; // num2str form
};

TEST(FormatDouble, FixedAndExponentForms)
{
    // At precision 7 a value below 1e8 keeps the fixed form, and the form is chosen before
    // rounding: 99999999.6 prints as the nine digits 100000000, while 123456789 gets an exponent
    // and drops its further digits (1.234, not 1.235). A three-digit exponent costs one mantissa
    // digit, so the text stays 9 characters long.
    const Case cases[] = {
        {-0.0, 7, "-0"},
        {9.99999999, 7, "10"},
        {19.99999999, 7, "20"},
        {0.1, 7, "0.1"},
        {0.000001, 7, "0.000001"},
        {0.00000001, 7, "1.000e-08"},
        {123456789, 7, "1.234e+08"},
        {99999999.6, 7, "100000000"},
        {1.0 / 3.0, 15, "0.333333333333333"},
        {5, 7, "5"},
        {1e10, 7, "1.000e+10"},
        {0.125, 5, "0.125"},
        {2.0 / 3.0, 5, "0.66667"},
        {1234.5678, 5, "1234.57"},
        {1234.5649, 5, "1234.56"},
        {0.0999999999, 7, "0.1"},
        {0.1299999999, 7, "0.13"},
        {9.9999e-9, 7, "1.000e-08"},
        {1e100, 7, "1.00e+100"},
        {1e-100, 7, "1.00e-100"},
        {std::numeric_limits<double>::max(), 7, "1.79e+308"},
        {-1e-20, 7, "-1.000e-20"},
        {1e15, 15, "1000000000000000"},
        {1e16, 15, "1.00000000000e+16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(num2str(c.value, c.precision), c.text);
    }
}

TEST(FormatDouble, NegativeNanKeepsItsSign)
{
    // A NaN has no order, so v < 0 is false for both signs; the minus has to come from the sign
    // bit.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(num2str(nan), "nan");
    EXPECT_EQ(num2str(-nan), "-nan");
    EXPECT_EQ(cell(-nan), "  -nan      ");
}

// A carry out of the leftmost digit with a sign in front must not write in front of the
// number's own text: the sign moves left, or the text grows.
TEST(FormatDouble, CarryPastLeadingDigitWithSignStaysInsideTheText)
{
    // Starting from a string that already holds text shows that the call appends; a write in front
    // of the number would damage "ab".
    std::string out = "ab";
    format_double(-9.99999999, out, 0, 7, false, false);
    EXPECT_EQ(out, "ab-10");
    EXPECT_EQ(whos(-9.99999999), "-10.");
    EXPECT_EQ(cell(-9.99999999), " -10.       ");
    EXPECT_EQ(cell(9.99999999), "  10.       ");
    EXPECT_EQ(cell(-0.99999999), "  -1.       ");
    EXPECT_EQ(num2str(-99999999.6), "-100000000");
    EXPECT_EQ(cell(-99999999.6), " -100000000.");
}

TEST(FormatDouble, CellWidthIsPrecisionPlusFive)
{
    const double values[] = {1, -2.5, 3.14159265, 0.05, 123.456, -7e-12, 4.4e200, 0.99999999};
    for (int precision = 5; precision <= 15; ++precision) {
        for (double v : values) {
            SCOPED_TRACE(v);
            EXPECT_EQ(cell(v, precision).size(), static_cast<std::size_t>(precision + 5));
        }
    }
}

TEST(FormatDouble, SubnormalsScaleWithoutOverflow)
{
    // denorm_min is about 4.94e-324, and scaling it to one leading digit in a single step would
    // need 1e324, past the largest double.
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_EQ(num2str(tiny), "4.94e-324");
    EXPECT_EQ(num2str(-tiny), "-4.94e-324");
    EXPECT_EQ(num2str(1e-310), "1.00e-310");
    EXPECT_EQ(num2str(std::numeric_limits<double>::min()), "2.23e-308");
}

TEST(FormatDouble, OutputNeverExceedsItsBudget)
{
    const double values[] = {-9.99999999, -99999999.6, -0.99999999, -1e-300, -1e300,
                             -std::numeric_limits<double>::denorm_min(), -123456.7890123};
    for (int precision = 5; precision <= 15; ++precision) {
        for (double v : values) {
            SCOPED_TRACE(v);
            EXPECT_LE(cell(v, precision).size(), static_cast<std::size_t>(3 + precision + 4));
            EXPECT_LE(num2str(v, precision).size(), static_cast<std::size_t>(precision + 4));
        }
    }
}

} // namespace
