/*
 * Pins the contents of the error message tables: their sizes, the exact text of chosen codes, the
 * reply for a code without a message, the members of textCodes and the spread of codes over the
 * ranges. The tables are static, so tests read them through the class, while the fixture builds an
 * object before each test.
 */
#include "error_messages.h"

#include <gtest/gtest.h>

namespace {

class ErrorMessagesTest : public testing::Test
{
protected:
    ErrorMessages registry;
};

TEST_F(ErrorMessagesTest, HoldsEveryMessageOnce)
{
    EXPECT_EQ(ErrorMessages::messages.size(), 168);
    // The list in TextCodesAreTheNamingErrors has 21 distinct codes, so this size and that list
    // together fix the whole set.
    EXPECT_EQ(ErrorMessages::textCodes.size(), 21);
    // Filling again changes nothing.
    ErrorMessages again;
    EXPECT_EQ(ErrorMessages::messages.size(), 168);
    EXPECT_EQ(ErrorMessages::textCodes.size(), 21);
}

TEST_F(ErrorMessagesTest, MessagesAreStoredExactly)
{
    const struct {
        int code;
        const char *text;
    } samples[] = {
        {0x0, "Error success"},
        {0x100, "Bad sqrt arg"},
        {0x117, "Bad nan arg"},
        {0x205, "Command \"%1\" available only in interactive mode"},
        {0x20d, "Bad argument #%1 in function \"%2\". Expect %3, given %4"},
        {0x212, "Bad set_tee_rc arg, value must be between 10 and 255"},
        {0x302, "Type mistamtch"},
        {0x30e, "Wrong parameters count in function"},
        {0x312, "Syntax error"},
        {0x502, "Unknown error state"},
        {0x604, "File doesn't exists"},
        {0x615, "param \"*\" with commands rm/mv must be only one (without any other params)"},
        // The `save` command says what the workspace dock says.
        {0x616, "Workspace is too large for a workspace file"},
        // A file past the reader's limit is refused with its name, never read as empty.
        {0x617, "File too large"},
        // A write that failed after the file was opened, named with the system's cause.
        {0x618, "Can't write file"},
        {0x70e, "Bad axis param. Expected \"axis | axis on | axis off | axis normal | axis equal\""},
        {0x714, "Plot format error: unrecognized format"},
        {0x900, "Matrix doesn't square"},
        {0xa03, "Native function \"%1\" was replaced by user function \"%1\" from file \"%2\""},
        {0xa04, "User function \"%1\" from file \"%2\" was replaced by user function \"%1\" from "
                "file \"%3\""},
        // A search-path file cut short by a crash, said once whatever its size.
        {0xa06, "Path file is damaged: lines holding NUL bytes were left out"},
        {0xb03, "Different row size"},
        {0xc0e, "Bad acsch arg"},
        {0xd02, "Shift is greater than size"},
        {0xe06, "identificator count limit exceeded, max 65535"},
        {0xe0c, "command too long"},
        {0xe10, "registered keyword in assignment"},
    };
    // The trace prints the code in decimal, so a failure at 0x20d shows as 525. Placeholders such
    // as %1 are compared unfilled.
    for (const auto &s : samples) {
        SCOPED_TRACE(s.code);
        EXPECT_EQ(ErrorMessages::message(s.code), QString::fromLatin1(s.text));
    }
}

TEST_F(ErrorMessagesTest, UnknownCodes)
{
    // Four of these come right after a code in use (0x314, 0xe10, 0x117, 0x618), so a message
    // added at the end of such a range means moving its value here.
    for (int code : {0x315, 0xe11, -1, 0x118, 0x619})
        EXPECT_EQ(ErrorMessages::message(code), "UNKNOWN ERROR CODE") << code;
}

TEST_F(ErrorMessagesTest, TextCodesAreTheNamingErrors)
{
    const int expected[] = {0x300, 0x30d, 0x30e, 0x314, 0x602, 0x603, 0x604, 0x609, 0x60b,
                            0x60c, 0x60d, 0x60e, 0x60f, 0x610, 0x611, 0x613, 0x614, 0x617, 0x618, 0xa01, 0xa06};
    for (int code : expected)
        EXPECT_TRUE(ErrorMessages::textCodes.contains(code)) << code;
    for (int code : {0x500, 0x503, 0x312, 0x600, 0x205})
        EXPECT_FALSE(ErrorMessages::textCodes.contains(code)) << code;
}

TEST_F(ErrorMessagesTest, CodesPerRange)
{
    int perRange[16] = {};
    // The high part of a code picks the slot: 0x20d >> 8 is 2. With 16 slots, keys must lie
    // between 0 and 0xfff, or the count lands outside the array.
    for (auto it = ErrorMessages::messages.cbegin(); it != ErrorMessages::messages.cend(); ++it)
        ++perRange[it.key() >> 8];
    // The counts add up to 168, so a new message changes its range here and the total in
    // HoldsEveryMessageOnce.
    const int expected[16] = {1, 24, 19, 21, 2, 4, 25, 21, 3, 2, 7, 4, 15, 3, 17, 0};
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(perRange[r], expected[r]) << "range 0x" << std::hex << r;
}

} // namespace
