#include "function.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The maps are process-wide, so these tests use names of their own and identifiers relative to
// what was handed out before them.

TEST(FunctionIdTest, IdentifiersFollowTheOrderOfFirstRequest)
{
    const int base = function_id_count();
    EXPECT_EQ(function_id(String("fid_order_a")), base);
    EXPECT_EQ(function_id(String("fid_order_b")), base + 1);
    EXPECT_EQ(function_id(String("fid_order_a")), base);  // again: nothing added
    EXPECT_EQ(function_id_count(), base + 2);
    EXPECT_STREQ(function_name(base + 1).str(), "fid_order_b");
}

TEST(FunctionIdTest, FindDoesNotRegister)
{
    const int base = function_id_count();
    EXPECT_EQ(find_function_id(String("fid_never_registered")), NO_FUNCTION_ID);
    EXPECT_EQ(function_id_count(), base);
    const int id = function_id(String("fid_registered"));
    EXPECT_EQ(find_function_id(String("fid_registered")), id);
}

TEST(FunctionIdTest, EmptyNameIsItsOwnKey)
{
    const int empty = function_id(String(""));
    EXPECT_EQ(function_id(String()), empty);
    EXPECT_NE(function_id(String("fid_nonempty")), empty);
}

TEST(FunctionIdTest, NameIsTheFirstStringGiven)
{
    String first("fid_first");
    const int id = function_id(first);
    EXPECT_TRUE(function_name(id).sharesWith(first));
    String same("fid_first");  // another block with the same characters
    EXPECT_EQ(function_id(same), id);
    EXPECT_TRUE(function_name(id).sharesWith(first));
    EXPECT_TRUE(function_name(-1).isEmpty());
    EXPECT_TRUE(function_name(function_id_count()).isEmpty());
}

} // namespace
