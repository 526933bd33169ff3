/*
 * Checks how IndexHash numbers its names: a name gets the next free index, counting from 0, when
 * it is first inserted, and keeps it when its value is replaced or the table is copied. The tests
 * go both ways, from name to index and from index to value, because a copy has to carry over both
 * directions. Variable values show whether copies are independent, and String reference counts
 * show who still holds a name. The death tests cover indexes outside the table.
 */
#include "index_hash.h"
#include "variable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IndexHashTest, IndexesAreStableAndReinsertReplacesTheValue)
{
    IndexHash<Variable> table;
    EXPECT_EQ(table.insert(String("a"), Variable(1.0)), 0);
    EXPECT_EQ(table.insert(String("b"), Variable(2.0)), 1);
    // Inserting a known name returns its old index and overwrites the value, so the size stays 2
    // and at(0) turns from 1.0 to 3.0.
    EXPECT_EQ(table.insert(String("a"), Variable(3.0)), 0);
    EXPECT_EQ(table.size(), 2);
    EXPECT_EQ(table.at(0).getDouble(), 3.0);
    EXPECT_EQ(table.indexOf(String("b")), 1);
    EXPECT_EQ(table.indexOf(String("c")), -1);
    const IndexHash<Variable> &ct = table;
    EXPECT_STREQ(ct.at(1).name.str(), "b");
    EXPECT_EQ(ct.at(1).index, 1);
}

TEST(IndexHashTest, EmptyAndNullNamesAreOneKey)
{
    // String() and String("") have to hash and compare alike. The lookup misses until "" is
    // stored; then the null name finds index 1 and replaces its value 2 by 3.
    IndexHash<int> table;
    table.insert(String("x"), 1);
    EXPECT_EQ(table.indexOf(String()), -1);
    EXPECT_EQ(table.insert(String(""), 2), 1);
    EXPECT_EQ(table.indexOf(String()), 1);
    EXPECT_EQ(table.insert(String(), 3), 1);
    EXPECT_EQ(table.at(1), 3);
}

TEST(IndexHashTest, CopyKeepsIndexesAndIsIndependent)
{
    IndexHash<Variable> source;
    const char *names[] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k)
        source.insert(String(names[k]), Variable(double(k)));
    IndexHash<Variable> copy(source);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(copy.indexOf(String(names[k])), k);
        EXPECT_EQ(copy.at(k).getDouble(), double(k));
    }
    // The copy goes on counting from its own size, 3, and changes from here on must not reach the
    // source.
    EXPECT_EQ(copy.insert(String("w"), Variable(9.0)), 3);
    copy.at(0).setDouble(100.0);
    EXPECT_EQ(source.size(), 3);
    EXPECT_EQ(source.indexOf(String("w")), -1);
    EXPECT_EQ(source.at(0).getDouble(), 0.0);

    IndexHash<Variable> assigned;
    assigned.insert(String("old"), Variable(true));
    assigned = copy;
    EXPECT_EQ(assigned.size(), 4);
    // Assignment has to drop the old lookup entries as well as the old records; a leftover "old"
    // would still lead to index 0, which now belongs to "x".
    EXPECT_EQ(assigned.indexOf(String("old")), -1);
    EXPECT_EQ(assigned.indexOf(String("w")), 3);
    // Self-assignment must not clear the table before reading from it.
    assigned = assigned;
    EXPECT_EQ(assigned.size(), 4);
    EXPECT_EQ(assigned.at(0).getDouble(), 100.0);
}

TEST(IndexHashTest, ManyNamesKeepTheirIndexes)
{
    IndexHash<int> table;
    for (int k = 0; k < 2000; ++k)
        ASSERT_EQ(table.insert(String(("v" + std::to_string(k)).c_str()), k * 2), k);
    // A second pass after the last insertion, so that an index lost while the table filled up
    // shows.
    for (int k = 0; k < 2000; ++k) {
        ASSERT_EQ(table.indexOf(String(("v" + std::to_string(k)).c_str())), k);
        ASSERT_EQ(table.at(k), k * 2);
    }
}

// Regression: lookups by index also reject negative indexes.
TEST(IndexHashDeathTest, IndexOutsideTheTableIsAnInternalError)
{
    IndexHash<int> table;
    table.insert(String("a"), 1);
    // The pattern is a regular expression, so the parentheses of the condition are escaped. The
    // table has one record, which makes 1 the first index past its end.
    EXPECT_DEATH(table.at(1), "index < static_cast<int>\\(m_PairList.size\\(\\)\\)");
    EXPECT_DEATH(table.at(-1), "index >= 0");
    const IndexHash<int> &ct = table;
    EXPECT_DEATH(ct.at(-1), "index >= 0");
    EXPECT_FALSE(table.isValidIndex(-1));
    EXPECT_FALSE(table.isValidIndex(1));
    EXPECT_TRUE(table.isValidIndex(0));
}

} // namespace

namespace {

// Ways of making a second table from a first one; each must keep every index.
struct CopyWay {
    const char *name;
    // Fills `out`, which comes in empty, from `source`, which must stay as it is.
    void (*make)(const IndexHash<Variable> &source, IndexHash<Variable> &out);
};

const CopyWay copyWays[] = {
    {"copy constructor",
     [](const IndexHash<Variable> &s, IndexHash<Variable> &out) { out = IndexHash<Variable>(s); }},
    {"assignment onto an empty table",
     [](const IndexHash<Variable> &s, IndexHash<Variable> &out) { out = s; }},
    {"assignment onto a larger table",
     [](const IndexHash<Variable> &s, IndexHash<Variable> &out) {
         // Ten other records come first, so the five assigned ones have to replace them and their
         // names must no longer be found.
         for (int k = 0; k < 10; ++k)
             out.insert(String(("other" + std::to_string(k)).c_str()), Variable(true));
         out = s;
     }},
    {"copy of a copy",
     [](const IndexHash<Variable> &s, IndexHash<Variable> &out) {
         IndexHash<Variable> middle(s);
         out = middle;
     }},
};

TEST(IndexHashCopyTest, EveryCopyKeepsIndexesNamesAndValues)
{
    IndexHash<Variable> source;
    const char *names[] = {"alpha", "", "beta", "gamma", "delta"};
    for (int k = 0; k < 5; ++k)
        source.insert(String(names[k]), Variable(String(names[k])));
    source.insert(String("beta"), Variable(2.0));  // replaced value, same index

    for (const CopyWay &way : copyWays) {
        SCOPED_TRACE(way.name);
        IndexHash<Variable> copy;
        way.make(source, copy);
        // ASSERT, since the checks below read indexes 0 to 4 and an index past the end stops the
        // process.
        ASSERT_EQ(copy.size(), 5);
        // First use by name after the copy: an existing name is found, not added again.
        EXPECT_EQ(copy.insert(String("gamma"), Variable(String("gamma"))), 3);
        ASSERT_EQ(copy.size(), 5);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(copy.indexOf(String(names[k])), k);
            EXPECT_EQ(copy.nameAt(k), String(names[k]));
            EXPECT_EQ(copy.pairAt(k).index, k);
        }
        EXPECT_EQ(copy.indexOf(String("other0")), -1);
        EXPECT_EQ(copy.at(2).getDouble(), 2.0);
        // Values are copies (own blocks), strings shared.
        EXPECT_TRUE(copy.at(0).getString().sharesWith(source.at(0).getString()));
        copy.at(0).setString(String("changed"));
        EXPECT_STREQ(source.at(0).getString().str(), "alpha");
        // New names continue after the copied records, in both tables independently.
        EXPECT_EQ(copy.insert(String("epsilon"), Variable(1.0)), 5);
        EXPECT_EQ(source.indexOf(String("epsilon")), -1);
    }
    // The copies above took "epsilon" at index 5; the source still has five records, so its next
    // name gets 5 too.
    EXPECT_EQ(source.insert(String("zeta"), Variable(0.0)), 5);
}

TEST(IndexHashCopyTest, DestroyingTheSourceLeavesTheCopyWhole)
{
    String name("kept");
    IndexHash<Variable> copy;
    {
        IndexHash<Variable> source;
        source.insert(name, Variable(name));
        copy = source;
        EXPECT_EQ(name.refCount(), 5);  // two record names, two string values, and `name`
    }
    // The source took its record name and its value with it, 5 - 2 = 3: `name` and the two strings
    // in the copy remain.
    EXPECT_EQ(name.refCount(), 3);
    EXPECT_EQ(copy.indexOf(String("kept")), 0);
    EXPECT_STREQ(copy.at(0).getString().str(), "kept");
}

TEST(IndexHashTest, MoveHandsOverTheRecords)
{
    IndexHash<int> a;
    a.insert(String("x"), 1);
    IndexHash<int> b(std::move(a));
    EXPECT_EQ(b.indexOf(String("x")), 0);
    EXPECT_EQ(a.size(), 0);
    // The moved-from table is empty but usable, and its numbering starts again at 0.
    EXPECT_EQ(a.insert(String("y"), 2), 0);
}

} // namespace
