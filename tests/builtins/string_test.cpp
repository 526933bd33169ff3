// trimmed against the toolkit's own trimming for every byte, and the search positions of
// strpos against QString::indexOf for starts across and beyond the text.
#include "builtin_call.h"

#include <QByteArray>
#include <QString>

#include <climits>
#include <limits>

namespace {

// Passes the length along with the pointer, so the text is not measured by a terminator.
String bytes(const QByteArray &array)
{
    return String(array.constData(), unsigned(array.size()));
}

TEST(StringFunctions, TrimmedRemovesWhatQStringTrimmedRemovesForEveryByte)
{
    // The counter is an int: an 8-bit one would wrap before reaching 256 and the loop would not
    // end.
    for (int b = 1; b < 256; ++b) {
        const char c = char(b);
        // Two copies in front, one in the middle and one behind. For a space, "  a b " must become
        // "a b", so the inner one stays; for "x", "xxaxbx" must come back unchanged.
        const QByteArray text = QByteArray(2, c) + "a" + c + "b" + QByteArray(1, c);
        // Latin-1 maps each byte to the character of the same number and back, so bytes above 127
        // are judged as characters too, such as 0xA0, the no-break space.
        const QByteArray expected = QString::fromLatin1(text).trimmed().toLatin1();
        const BuiltinCall call = call_builtin("trimmed", {Variable(bytes(text))});
        ASSERT_TRUE(call.ok);
        ASSERT_EQ(call.result.type(), STRING_TYPE);
        const String &got = call.result.getString();
        EXPECT_EQ(QByteArray(got.str(), int(got.length())), expected) << "byte " << b;
    }
}

TEST(StringFunctions, StrposFindsWhatIndexOfFinds)
{
    const char *const texts[] = {"", "a", "abcabc", "aaaa"};
    const char *const searches[] = {"", "a", "bc", "aa", "x"};
    // Negative starts count from the end. Searching "bc" in "abcabc", start 2 gives 4, and start
    // -2 begins at 6 - 2 = 4 and gives 4 as well. The last two values are the limits of a 32-bit
    // integer.
    const double starts[] = {0, 1, 2, 3, 5, 6, 7, 100, -1, -2, -3, -6, -7, -100, 2147483647.0,
                             -2147483648.0};
    for (const char *text : texts) {
        for (const char *search : searches) {
            for (double start : starts) {
                // The conversion is exact, since each start in the table is a whole number within
                // the range of int.
                const int expected =
                    QString::fromLatin1(text).indexOf(QString::fromLatin1(search), int(start));
                const BuiltinCall call =
                    call_builtin("strpos", {Variable(text), Variable(search), Variable(start)});
                ASSERT_TRUE(call.ok);
                ASSERT_EQ(call.result.type(), DOUBLE_TYPE);
                EXPECT_EQ(call.result.getDouble(), double(expected))
                    << '"' << text << "\" \"" << search << "\" " << start;
            }
        }
    }
}

// Starts that no 32-bit integer holds become its most negative value: a search from there
// finds nothing.
TEST(StringFunctions, StartsOutsideTheIntegerRangeFindNothing)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first two lie one step beyond the largest and the smallest int. Converting these values
    // to int is undefined in C++, so the reference below is given INT_MIN directly instead of
    // int(start).
    for (double start : {2147483648.0, -2147483649.0, inf, -inf, nan}) {
        const BuiltinCall call = call_builtin("strpos", {Variable("hello"), Variable(""), Variable(start)});
        ASSERT_TRUE(call.ok);
        EXPECT_EQ(call.result.getDouble(), -1.0) << start;
        EXPECT_EQ(call.result.getDouble(), double(QString("hello").indexOf(QString(), INT_MIN)))
            << start;
    }
}

} // namespace
