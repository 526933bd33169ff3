#include "index_hash.h"
#include "variable.h"

#include <gtest/gtest.h>

namespace {

TEST(IndexHashTest, IndexesAreStableAndReinsertReplacesTheValue)
{
    IndexHash<Variable> table;
    EXPECT_EQ(table.insert(String("a"), Variable(1.0)), 0);
    EXPECT_EQ(table.insert(String("b"), Variable(2.0)), 1);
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
    EXPECT_EQ(copy.insert(String("w"), Variable(9.0)), 3);
    copy.at(0).setDouble(100.0);
    EXPECT_EQ(source.size(), 3);
    EXPECT_EQ(source.indexOf(String("w")), -1);
    EXPECT_EQ(source.at(0).getDouble(), 0.0);

    IndexHash<Variable> assigned;
    assigned.insert(String("old"), Variable(true));
    assigned = copy;
    EXPECT_EQ(assigned.size(), 4);
    EXPECT_EQ(assigned.indexOf(String("old")), -1);
    EXPECT_EQ(assigned.indexOf(String("w")), 3);
    assigned = assigned;
    EXPECT_EQ(assigned.size(), 4);
    EXPECT_EQ(assigned.at(0).getDouble(), 100.0);
}

TEST(IndexHashTest, ManyNamesKeepTheirIndexes)
{
    IndexHash<int> table;
    for (int k = 0; k < 2000; ++k)
        ASSERT_EQ(table.insert(String(("v" + std::to_string(k)).c_str()), k * 2), k);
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
    EXPECT_DEATH(table.at(1), "index < static_cast<int>\\(m_PairList.size\\(\\)\\)");
    EXPECT_DEATH(table.at(-1), "index >= 0");
    const IndexHash<int> &ct = table;
    EXPECT_DEATH(ct.at(-1), "index >= 0");
    EXPECT_FALSE(table.isValidIndex(-1));
    EXPECT_FALSE(table.isValidIndex(1));
    EXPECT_TRUE(table.isValidIndex(0));
}

} // namespace
