// reshape, the part built-ins, cs and sc, cross and dot.
#include "math_harness.h"
#include "support/special_values.h"

#include "error_codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace math_test;

namespace {

// Elements keep their row-by-row order while the dimensions change, given as two numbers or as a
// vector of two. Fractions are cut off, so 6.9 and 1.2 mean 6x1, and rows times columns must equal
// the number of elements.
TEST(MathShapes, Reshape)
{
    const std::vector<int> bad{ERR_BAD_RESHAPE_ARG};
    Variable six = row({1, 2, 3, 4, 5, 6});
    // A matching product is not enough: -2 times -3 is 6 but is refused. 65536 times 65536 is
    // 2^32, which would wrap to 0 in 32 bits, and 2147483648 is one past the largest 32-bit int.
    run_cases({
        {"reshape", {six, D(2), D(3)}, "d2x3:1,2,3;4,5,6", ok},
        {"reshape", {six, row({3, 2})}, "d3x2:1,2;3,4;5,6", ok},
        {"reshape", {M(2, 3, {1, 2, 3, 4, 5, 6}), col({3, 2})}, "d3x2:1,2;3,4;5,6", ok},
        {"reshape", {six, D(6.9), D(1.2)}, "d6x1:1;2;3;4;5;6", ok},
        {"reshape", {SM(1, 4, {"a", "b", "c", "d"}), D(2), D(2)}, "s2x2:'a','b';'c','d'", ok},
        {"reshape", {BM(2, 1, {true, false}), D(1), D(2)}, "b1x2:1,0", ok},
        {"reshape", {IM(1, 2, {5, 6}), D(2), D(1)}, "i2x1:5;6", ok},
        {"reshape", {E(), D(0), D(4)}, "[]", ok},
        {"reshape", {six, D(4), D(2)}, "d1x6:1,2,3,4,5,6", bad},
        {"reshape", {six, D(-2), D(-3)}, "d1x6:1,2,3,4,5,6", bad},
        {"reshape", {six, D(6), D(nan)}, "d1x6:1,2,3,4,5,6", bad},
        {"reshape", {six, D(65536), D(65536)}, "d1x6:1,2,3,4,5,6", bad},
        {"reshape", {six, D(2147483648.0), D(1)}, "d1x6:1,2,3,4,5,6", bad},
        {"reshape", {six, row({1, 2, 3})}, "d1x6:1,2,3,4,5,6", bad},
        {"reshape", {six, S("a"), D(1)}, "d1x6:1,2,3,4,5,6", bad},
        {"reshape", {six, BM(1, 2, {true, true})}, "d1x6:1,2,3,4,5,6", bad},
        {"reshape", {D(5), D(1), D(1)}, "5", bad},
        {"reshape", {S("ab"), D(1), D(1)}, "'ab'", bad},
        {"reshape", {E(), D(1), D(1)}, "[]", bad},
        {"reshape", {six}, "", countError},
        {"reshape", {six, D(1), D(6), D(1)}, "", countError},
    });
    // The elements are shared, not copied; the argument keeps its own shape.
    Call r = call("reshape", {six, D(3), D(2)});
    // Needed before the sharing check: a failed call leaves its argument as the value, and that
    // would pass the check trivially.
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.value.getVector().sharesElementsWith(six.getVector()));
    // Writing the new dimensions into the shared matrix would turn `six` into three rows.
    EXPECT_EQ(six.getVector().rowCount(), 1u);
}

// A fraction x of the indices 0 to n cuts at round((n + 1) * x): `rpart` gives the cut, `lpart`
// the index before it, and `part` the indices from the first cut up to just before the second. For
// n = 9, 0.2 and 0.5 cut at 2 and 5, giving 2,3,4. Parts that share a bound therefore meet without
// overlap.
TEST(MathShapes, Parts)
{
    // Also the code for two arguments whose second is a plain number, since two arguments are a
    // valid count when the second is a vector of both bounds.
    const std::vector<int> badPart{ERR_BAD_PART_ARG};
    // Halves round up here: 2.5 to 3 and 7.5 to 8, so the part from 0.25 to 0.75 is 3 to 7. Equal
    // or reversed bounds give the empty matrix, not an error.
    run_cases({
        {"lpart", {D(9), D(0.5)}, "4", ok},
        {"rpart", {D(9), D(0.5)}, "5", ok},
        {"lpart", {D(9), D(0.25)}, "2", ok},   // round(2.5) - 1
        {"rpart", {D(9), D(0.25)}, "3", ok},
        {"lpart", {D(9), D(0)}, "-1", ok},
        {"rpart", {D(nan), D(0.5)}, "nan", ok},
        {"lpart", {D(9), S("a")}, "9", {ERR_BAD_LPART_ARG}},
        {"rpart", {row({9}), D(0.5)}, "d1x1:9", {ERR_BAD_RPART_ARG}},
        {"lpart", {D(9)}, "", countError},
        {"rpart", {D(9), D(1), D(1)}, "", countError},
        {"part", {D(9), D(0), D(1)}, "d1x10:0,1,2,3,4,5,6,7,8,9", ok},
        {"part", {D(9), D(0.2), D(0.5)}, "d1x3:2,3,4", ok},
        {"part", {D(9), row({0.2, 0.5})}, "d1x3:2,3,4", ok},
        {"part", {D(9), col({0.2, 0.5})}, "d1x3:2,3,4", ok},
        {"part", {D(9), D(0.5), D(0.5)}, "[]", ok},
        {"part", {D(9), D(0.8), D(0.2)}, "[]", ok},
        {"part", {D(9), D(0.25), D(0.75)}, "d1x5:3,4,5,6,7", ok},   // round(2.5), round(7.5)
        {"part", {D(9), D(0), D(-inf)}, "[]", ok},
        {"part", {D(1e12), D(0), D(1)}, "1000000000000", {ERR_NOT_ENOUGH_MEMORY}},
        {"part", {D(inf), D(0), D(1)}, "inf", {ERR_NOT_ENOUGH_MEMORY}},
        {"part", {D(9), D(0), D(nan)}, "9", badPart},
        {"part", {D(inf), D(0.5), D(1)}, "inf", badPart},
        {"part", {S("9"), D(0), D(1)}, "'9'", badPart},
        {"part", {D(9), row({0.2, 0.5, 0.7})}, "9", badPart},
        {"part", {D(9), D(0.2)}, "9", badPart},
        {"part", {D(9), D(0), B(true)}, "9", badPart},
        {"part", {D(9)}, "", countError},
    });
    // Large parts: consecutive indices from lo.
    Call big = call("part", {D(99999), D(0.5), D(1)});
    ASSERT_TRUE(big.ok);
    const Vector &v = big.value.getVector();
    // 100000 * 0.5 puts the lower cut at 50000 and the last index is 99999, which makes 50000
    // elements.
    ASSERT_EQ(v.count(), 50000u);
    for (unsigned i = 0; i < v.count(); ++i)
        ASSERT_EQ(v.getDouble(i), 50000.0 + i);
}

// `cs` gives cosine then sine, `sc` the reverse, as a 1x2 row. Only a scalar number is taken; even
// a 1x1 matrix is refused.
TEST(MathShapes, CosineAndSinePairs)
{
    run_cases({
        {"cs", {D(0)}, "d1x2:1,0", ok},
        {"sc", {D(0)}, "d1x2:0,1", ok},
        {"cs", {row({0})}, "d1x1:0", {ERR_BAD_CS_ARG}},
        {"sc", {S("a")}, "'a'", {ERR_BAD_SC_ARG}},
        {"cs", {U()}, "undef", {ERR_BAD_CS_ARG}},
        {"sc", {}, "", countError},
        {"cs", {D(1), D(2)}, "", countError},
    });
    const double x = 0.7;
    // The text comparison is exact, so the built-in has to produce the same doubles as std::cos
    // and std::sin, not merely close ones.
    EXPECT_EQ(call("cs", {D(x)}).text(), describe(row({std::cos(x), std::sin(x)})));
    EXPECT_EQ(call("sc", {D(x)}).text(), describe(row({std::sin(x), std::cos(x)})));
}

// `cross` takes its result's shape from the first argument: a column crossed with a row gives a
// column. For {1, 2, 3} and {4, 5, 6} it is 2*6-3*5 = -3, 3*4-1*6 = 6, 1*5-2*4 = -3. `dot` accepts
// rows and columns in any mix of equal length.
TEST(MathShapes, CrossAndDot)
{
    const std::vector<int> badCross{ERR_BAD_CROSS_ARG}, badDot{ERR_BAD_DOT_ARG};
    // expectRow is the code for a matrix with several rows and columns, although columns pass too.
    const std::vector<int> expectRow{ERR_EXPECT_ROW_VECTOR}, size{ERR_DIFFERENT_MATRIX_SIZE};
    // In `dot` the first argument is checked before the second: a 2x2 matrix followed by a string
    // reports the shape, the reverse order the bad argument. Failures leave false.
    run_cases({
        {"cross", {row({1, 0, 0}), row({0, 1, 0})}, "d1x3:0,0,1", ok},
        {"cross", {col({1, 0, 0}), row({0, 1, 0})}, "d3x1:0;0;1", ok},
        {"cross", {row({1, 2, 3}), col({4, 5, 6})}, "d1x3:-3,6,-3", ok},
        {"cross", {row({1, 2}), row({0, 1, 0})}, "false", badCross},
        {"cross", {row({1, 2, 3}), D(1)}, "false", badCross},
        {"cross", {BM(1, 3, {true, true, true}), row({0, 1, 0})}, "false", badCross},
        {"cross", {row({1, 2, 3})}, "false", countError},
        {"dot", {row({1, 2, 3}), col({1, 2, 3})}, "14", ok},
        {"dot", {col({1, 2}), col({3, -4})}, "-5", ok},
        {"dot", {M(1, 1, {3}), M(1, 1, {4})}, "12", ok},
        {"dot", {row({1e16, 1, -1e16}), row({1, 1, 1})}, "0", ok},   // summed in index order
        {"dot", {row({1, 2, 3}), row({1, 2, 3, 4})}, "false", size},
        {"dot", {M(2, 2, {1, 2, 3, 4}), row({1, 2, 3, 4})}, "false", expectRow},
        {"dot", {row({1, 2, 3, 4}), M(2, 2, {1, 2, 3, 4})}, "false", expectRow},
        {"dot", {M(2, 2, {1, 2, 3, 4}), S("a")}, "false", expectRow},
        {"dot", {S("a"), M(2, 2, {1, 2, 3, 4})}, "false", badDot},
        {"dot", {row({1, 2}), BM(1, 2, {true, true})}, "false", badDot},
        {"dot", {row({1, 2}), D(1)}, "false", badDot},
        {"dot", {E(), E()}, "false", badDot},
        {"dot", {row({1, 2})}, "false", countError},
    });
}

} // namespace
