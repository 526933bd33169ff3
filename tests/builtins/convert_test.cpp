// The radix routines at the 64-bit boundary of every base, and num2str following the output
// precision from one call to the next.
#include "builtin_call.h"

#include "convert_support.h"
#include "error_codes.h"

#include <cstdint>
#include <string>

namespace {

// The two neighbours on either side of the 64-bit limit, written in one base.
struct Boundary
{
    unsigned base;
    const char *largest;   // 2^64 - 1
    const char *tooLarge;  // 2^64
};

// In base 8 the largest value starts with 1 because 64 bits are 21 groups of three and one bit
// left over. In bases 2, 8 and 16 the next value is a power of two and turns every digit behind
// the first to 0.
const Boundary boundaries[] = {
    {2, "1111111111111111111111111111111111111111111111111111111111111111",
     "10000000000000000000000000000000000000000000000000000000000000000"},
    {8, "1777777777777777777777", "2000000000000000000000"},
    {10, "18446744073709551615", "18446744073709551616"},
    {16, "ffffffffffffffff", "10000000000000000"},
};

TEST(RadixRoutines, SixtyFourBitsConvertAndOneMoreOverflowsInEveryBase)
{
    for (const Boundary &b : boundaries) {
        // The three outputs start with values that differ from the expected ones, so a routine
        // that left one of them unwritten would be noticed.
        uint64_t integer = 1;
        double value = 1;
        bool overflow = true;
        ASSERT_TRUE(radix_string_to_int(String(b.largest), b.base, integer, value, overflow)) << b.base;
        EXPECT_FALSE(overflow) << b.base;
        EXPECT_EQ(integer, UINT64_MAX) << b.base;
        // A double has 53 bits of precision, so 2^64 - 1 rounds up to 2^64. The double is
        // therefore the same on both sides of the limit, and the overflow flag alone tells them
        // apart.
        EXPECT_EQ(value, 18446744073709551616.0) << b.base;
        EXPECT_STREQ(int_to_radix_string(UINT64_MAX, b.base).str(), b.largest);

        // Overflow is no reading error: the routine still returns true and gives the value as a
        // double. What it leaves in the integer is not checked here.
        ASSERT_TRUE(radix_string_to_int(String(b.tooLarge), b.base, integer, value, overflow));
        EXPECT_TRUE(overflow) << b.base;
        EXPECT_EQ(value, 18446744073709551616.0) << b.base;

        // Leading zeros are no part of the value; a digit more is.
        const std::string padded = std::string("000") + b.largest;
        ASSERT_TRUE(radix_string_to_int(String(padded.c_str()), b.base, integer, value, overflow));
        EXPECT_FALSE(overflow) << b.base;
        EXPECT_EQ(integer, UINT64_MAX);
        // One more digit multiplies the value by the base: in base 16 the text becomes sixteen f
        // and a 0, far above 64 bits.
        const std::string longer = std::string(b.largest) + "0";
        ASSERT_TRUE(radix_string_to_int(String(longer.c_str()), b.base, integer, value, overflow));
        EXPECT_TRUE(overflow) << b.base;
    }
}

TEST(RadixRoutines, DigitsOfTheBaseOnly)
{
    uint64_t integer;
    double value;
    bool overflow;
    // The refused characters sit next to the accepted ranges: "/" comes just before "0" in ASCII,
    // ":" just after "9", and "g" after "f". The byte 0xff is negative where char is signed. An
    // empty text is readable and means 0, while a sign is refused.
    const struct { unsigned base; const char *text; bool readable; uint64_t integer; } cases[] = {
        {2, "", true, 0}, {2, "01", true, 1}, {2, "2", false, 0}, {8, "17", true, 15},
        {8, "8", false, 0}, {8, "9", false, 0}, {10, "09", true, 9}, {10, "a", false, 0},
        {16, "09afAF", true, 0x9afaf}, {16, "g", false, 0}, {16, "G", false, 0},
        {16, "+1", false, 0}, {16, "1\xff", false, 0}, {2, "/", false, 0}, {8, ":", false, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(radix_string_to_int(String(c.text), c.base, integer, value, overflow), c.readable)
            << c.base << " " << c.text;
        if (c.readable) {
            EXPECT_EQ(integer, c.integer) << c.text;
            EXPECT_EQ(value, double(c.integer)) << c.text;
        }
    }
    // A NUL byte inside the text is no digit either.
    EXPECT_FALSE(radix_string_to_int(String("1\0" "1", 3), 2, integer, value, overflow));
}

TEST(RadixRoutines, WrittenDigitsReadBackInEveryBase)
{
    const uint64_t values[] = {0, 1, 7, 8, 255, 256, 0x8000000000000000u, 0x123456789abcdefu,
                               UINT64_MAX - 1};
    for (unsigned base : {2u, 8u, 10u, 16u}) {
        for (uint64_t v : values) {
            const String text = int_to_radix_string(v, base);
            // Zero is written as an empty text, without a digit. Since an empty text reads back as
            // 0, the round trip holds for it too.
            EXPECT_EQ(text.isEmpty(), v == 0);
            uint64_t integer;
            double value;
            bool overflow;
            ASSERT_TRUE(radix_string_to_int(text, base, integer, value, overflow)) << text.str();
            EXPECT_FALSE(overflow);
            EXPECT_EQ(integer, v) << base;
            // The empty text of zero has no first digit to look at; any other value must be
            // written without leading zeros.
            if (text.length() > 0) {
                EXPECT_NE(text.str()[0], '0');
            }
        }
    }
}

TEST(Num2str, FollowsTheOutputPrecisionBetweenCalls)
{
    // Started before the precision is read and changed, so that the start, which call_builtin
    // would otherwise make, can't fall between setting a precision and using it.
    start_builtins_once();
    const int saved = consoleOutput.precision();
    consoleOutput.setPrecision(7);
    const BuiltinCall seven = call_builtin("num2str", {Variable(2.0 / 3.0)});
    consoleOutput.setPrecision(12);
    const BuiltinCall twelve = call_builtin("num2str", {Variable(2.0 / 3.0)});
    // Restored ahead of the ASSERTs, which could leave the test early and keep the changed
    // precision.
    consoleOutput.setPrecision(unsigned(saved));
    ASSERT_TRUE(seven.ok);
    ASSERT_TRUE(twelve.ok);
    EXPECT_STREQ(seven.result.getString().str(), "0.6666667");
    EXPECT_STREQ(twelve.result.getString().str(), "0.666666666667");
}

TEST(ConversionScheme, AFailingElementLeavesOnlyTheBooleanFalse)
{
    Vector texts(STRING_TYPE);
    for (const char *text : {"1", "10", "zz", "11"})
        texts.appendString(String(text));
    // The four texts become two rows of two. "zz" is the third, index 2, and is expected at row 1,
    // column 0: elements are stored row by row and positions count from 0.
    texts.setSize(2, 2);
    const BuiltinCall call = call_builtin("bin2hex", {Variable(texts)});
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(call.errorCount, 1);
    EXPECT_EQ(call.errorCode, int(ERR_CANT_CONVERT));
    EXPECT_EQ(call.error.row, 1);
    EXPECT_EQ(call.error.column, 0);
    EXPECT_EQ(call.error.type, 6);
    // A failed call still leaves one value on the stack, false, and nothing of the elements
    // converted before the failure.
    EXPECT_EQ(call.stackDepth, 1);
    ASSERT_EQ(call.result.type(), BOOLEAN_TYPE);
    EXPECT_FALSE(call.result.getBoolean());
}

} // namespace

namespace {

// The words are compared as whole texts: a NUL byte after "true" makes another text.
TEST(ConversionScheme, Str2boolComparesTheWholeText)
{
    const BuiltinCall word = call_builtin("str2bool", {Variable(String("true", 4))});
    ASSERT_TRUE(word.ok);
    EXPECT_TRUE(word.result.getBoolean());
    // The lengths are given explicitly because a NUL byte would otherwise end the text: "false",
    // the NUL and "x" make 7 bytes. A comparison that stopped at the NUL would accept the first
    // two texts.
    for (const String &text : {String("true\0", 5), String("false\0x", 7), String("tru", 3)}) {
        const BuiltinCall call = call_builtin("str2bool", {Variable(text)});
        EXPECT_FALSE(call.ok) << text.length();
        EXPECT_EQ(call.errorCode, int(ERR_CANT_CONVERT));
        EXPECT_EQ(call.error.type, int(BOOLEAN_TYPE));
        // A single value has no element position, so the row is -1, unlike the failing matrix
        // element above.
        EXPECT_EQ(call.error.row, -1);
    }
    // str2num likewise reads the whole text.
    EXPECT_FALSE(call_builtin("str2num", {Variable(String("12\0" "3", 4))}).ok);
}

} // namespace
