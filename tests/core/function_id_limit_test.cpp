#include "function.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs in an executable of its own: it needs the maps as the program starts with them.
TEST(FunctionIdLimitTest, FirstNameGetsZeroAndRunningOutDoesNotStopTheProgram)
{
    ASSERT_EQ(function_id_count(), 0);
    EXPECT_EQ(function_id(String("first")), 0);
    for (int k = 1; k <= MAX_FUNCTION_ID; ++k)
        ASSERT_EQ(function_id(String(("f" + std::to_string(k)).c_str())), k);
    EXPECT_EQ(function_id_count(), MAX_FUNCTION_ID + 1);
    // Identifier 0xffff is never handed out; the new name is refused and not entered.
    EXPECT_EQ(function_id(String("one_too_many")), NO_FUNCTION_ID);
    EXPECT_EQ(find_function_id(String("one_too_many")), NO_FUNCTION_ID);
    EXPECT_EQ(function_id_count(), MAX_FUNCTION_ID + 1);
    // Names already known still resolve.
    EXPECT_EQ(function_id(String("first")), 0);
    EXPECT_EQ(function_id(String("f65534")), 0xfffe);
    EXPECT_STREQ(function_name(0xfffe).str(), "f65534");
}

} // namespace
