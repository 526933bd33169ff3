#include "mystring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringTest, CopiesShareOneBlockAndReleaseCounts)
{
    String a("hello");
    EXPECT_EQ(a.refCount(), 1);
    {
        String b(a);
        String c;
        c = b;
        EXPECT_TRUE(a.sharesWith(b));
        EXPECT_TRUE(a.sharesWith(c));
        EXPECT_EQ(a.refCount(), 3);
    }
    EXPECT_EQ(a.refCount(), 1);
    EXPECT_STREQ(a.str(), "hello");
    EXPECT_EQ(a.length(), 5u);
    a.release();
    EXPECT_TRUE(a.isNull());
    EXPECT_STREQ(a.str(), "");
    EXPECT_EQ(a.length(), 0u);
}

TEST(StringTest, EmptyBlockEqualsNullButStaysABlock)
{
    String null;
    String empty("");
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(null == empty);
    EXPECT_FALSE(null < empty);
    EXPECT_TRUE(null <= empty && null >= empty);

    // Empty plus non-empty shares the non-empty side's block.
    String abc("abc");
    String sum = empty + abc;
    EXPECT_TRUE(sum.sharesWith(abc));
    sum = abc + null;
    EXPECT_TRUE(sum.sharesWith(abc));
    // Null plus a zero-length block shares that block; null plus null stays null.
    sum = null + empty;
    EXPECT_TRUE(sum.sharesWith(empty));
    EXPECT_FALSE(sum.isNull());
    sum = null + null;
    EXPECT_TRUE(sum.isNull());
}

struct CompareCase {
    const char *left;   // null: the empty (null) String
    const char *right;
    int sign;           // expected sign of the comparison
};

TEST(StringTest, ComparisonOperatorsFollowTheTable)
{
    const CompareCase cases[] = {
        {nullptr, nullptr, 0}, {nullptr, "", 0}, {"", nullptr, 0}, {"", "", 0},
        {nullptr, "a", -1}, {"", "a", -1}, {"a", nullptr, 1}, {"a", "", 1},
        {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1},
        {"\xe9", "z", 1},  // bytes above 127 sort after ASCII letters
        {"Z", "a", -1},
    };
    for (const CompareCase &c : cases) {
        SCOPED_TRACE(std::string(c.left ? c.left : "<null>") + " vs " + (c.right ? c.right : "<null>"));
        const String l = c.left ? String(c.left) : String();
        const String r = c.right ? String(c.right) : String();
        EXPECT_EQ(l == r, c.sign == 0);
        EXPECT_EQ(l != r, c.sign != 0);
        EXPECT_EQ(l < r, c.sign < 0);
        EXPECT_EQ(l <= r, c.sign <= 0);
        EXPECT_EQ(l > r, c.sign > 0);
        EXPECT_EQ(l >= r, c.sign >= 0);
    }
}

TEST(StringTest, LengthConstructorKeepsInnerNulsButComparisonStopsThere)
{
    const String anb("a\0b", 3);
    EXPECT_EQ(anb.length(), 3u);
    EXPECT_TRUE(anb == String("a"));
    const String joined = anb + String("c");
    ASSERT_EQ(joined.length(), 4u);
    EXPECT_EQ(std::string(joined.str(), 4), std::string("a\0bc", 4));
    EXPECT_EQ(joined.str()[4], '\0');
    EXPECT_EQ(joined.refCount(), 1);
}

TEST(StringTest, ConcatenationOfTwoNonEmptyStringsBuildsANewBlock)
{
    const String a("foo"), b("bar");
    const String ab = a + b;
    EXPECT_STREQ(ab.str(), "foobar");
    EXPECT_EQ(ab.length(), 6u);
    EXPECT_FALSE(ab.sharesWith(a));
    EXPECT_EQ(a.refCount(), 1);
    EXPECT_STREQ(a.str(), "foo");
}

TEST(StringTest, SelfAssignmentKeepsBlockAndCount)
{
    String a("x");
    String b(a);
    a = a;
    EXPECT_EQ(a.refCount(), 2);
    a = b;  // same block through another object
    EXPECT_EQ(a.refCount(), 2);
    EXPECT_TRUE(a.sharesWith(b));
}

// Regression: assigning characters that live in the block being replaced.
TEST(StringTest, AssignFromOwnCharactersIsSafe)
{
    String a("abcdef");
    a = a.str() + 2;
    EXPECT_STREQ(a.str(), "cdef");
    EXPECT_EQ(a.length(), 4u);
    a = a.str();
    EXPECT_STREQ(a.str(), "cdef");
    EXPECT_EQ(a.refCount(), 1);
}

TEST(StringTest, AssignCharactersLeavesOtherSharersAlone)
{
    String a("first");
    String b(a);
    a = "second";
    EXPECT_STREQ(b.str(), "first");
    EXPECT_EQ(b.refCount(), 1);
    EXPECT_STREQ(a.str(), "second");
}

TEST(StringTest, HashIsFivefoldPolynomialOverSignedBytes)
{
    EXPECT_EQ(string_hash(String()), 0u);
    EXPECT_EQ(string_hash(String("")), 0u);
    EXPECT_EQ(string_hash(String("ab")), 5u * 'a' + 'b');
    // Signed bytes: 0xff counts as -1.
    EXPECT_EQ(string_hash(String("\xff")), 0xffffffffu);
    EXPECT_EQ(string_hash(String("a\0b", 3)), string_hash(String("a")));
}

// An append writes into the block only while no other String holds it: a copy taken before any
// append keeps its characters, and appends in a row reuse the room of the block they grew.
TEST(StringTest, AppendLeavesEveryOtherHolderAlone)
{
    String s("ab");
    const String before(s);
    ASSERT_TRUE(s.append(String("cd")));
    EXPECT_STREQ(before.str(), "ab");
    EXPECT_STREQ(s.str(), "abcd");
    EXPECT_EQ(s.refCount(), 1);

    // Room to grow: the next appends keep the block while nothing else holds it.
    ASSERT_TRUE(s.append(String("e")));
    const char *const block = s.str();
    ASSERT_TRUE(s.append(String("f")));
    EXPECT_EQ(s.str(), block);
    EXPECT_STREQ(s.str(), "abcdef");

    // A copy shares the block; the next append gives s a block of its own.
    const String copy(s);
    ASSERT_TRUE(s.append(String("g")));
    EXPECT_STREQ(copy.str(), "abcdef");
    EXPECT_EQ(copy.length(), 6u);
    EXPECT_STREQ(s.str(), "abcdefg");
    EXPECT_FALSE(s.sharesWith(copy));
}

TEST(StringTest, AppendOfItselfAndOfEmptyStrings)
{
    struct Case { const char *start; bool self; const char *tail; const char *result; };
    const Case cases[] = {
        {"ab", true, nullptr, "abab"},
        {"", true, nullptr, ""},
        {"ab", false, "", "ab"},
        {"", false, "xy", "xy"},
    };
    for (const Case &c : cases) {
        String s(c.start);
        if (c.self) {
            ASSERT_TRUE(s.append(s));
        } else {
            ASSERT_TRUE(s.append(String(c.tail)));
        }
        EXPECT_STREQ(s.str(), c.result) << c.start;
    }
    // Twice itself, then once more: the second append writes into the room the first made.
    String s("xyz");
    ASSERT_TRUE(s.append(s));
    ASSERT_TRUE(s.append(s));
    EXPECT_STREQ(s.str(), "xyzxyzxyzxyz");
    EXPECT_EQ(s.length(), 12u);
    String inner("a", 1);
    ASSERT_TRUE(inner.append(String("\0b", 2)));
    EXPECT_EQ(inner.length(), 3u);
    EXPECT_EQ(std::string(inner.str(), inner.length()), std::string("a\0b", 3));
}

TEST(StringDeathTest, NullCharactersAreAnInternalError)
{
    EXPECT_DEATH(String(static_cast<const char *>(nullptr)), "ASSERTION FAILED: File: mystring.cpp.*str != 0");
}

} // namespace

namespace {

TEST(StringTest, AssignConcatenationOfItself)
{
    String a("ab");
    a = a + a;
    EXPECT_STREQ(a.str(), "abab");
    EXPECT_EQ(a.refCount(), 1);
    String b(a);
    a = a + String("c");
    EXPECT_STREQ(b.str(), "abab");
    EXPECT_STREQ(a.str(), "ababc");
}

TEST(StringTest, MoveLeavesTheSourceNull)
{
    String a("moving");
    String b(std::move(a));
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(b.refCount(), 1);
    String c("old");
    c = std::move(b);
    EXPECT_STREQ(c.str(), "moving");
    EXPECT_TRUE(b.isNull());
}

} // namespace
