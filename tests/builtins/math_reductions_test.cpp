// Reductions (sum, sumsq, prod, mean, all, any), minimum and maximum, and the counting,
// searching and size built-ins: results per shape, the empty inputs, NaN, and every error.
#include "math_harness.h"
#include "support/special_values.h"

#include "error_codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace math_test;

namespace {

// Rows listing this expect exactly one ERR_TYPE_MISMATCH record. Since run_cases ties success to
// an empty list of codes, such a row also asserts that the call fails.
const std::vector<int> mismatch{ERR_TYPE_MISMATCH};

// A row or a column reduces to one number, while a matrix with several rows and columns reduces
// along each row into a column: the 3x4 case gives 1+2+3+4 = 10, 5+6+7+8 = 26 and 9+10+11+12 = 42.
// The empty matrix gives 0 for all four built-ins, prod included, rather than the usual empty
// product of 1. A scalar passes through sum and mean unchanged, down to the sign of -0.
TEST(MathReductions, SumsProductsAndMeans)
{
    // Overflow and undefined arithmetic are results here, not errors: 1e308 + 1e308 exceeds the
    // largest double and gives inf, and inf - inf and 0 * inf give nan, each with no code
    // recorded.
    run_cases({
        {"sum", {D(5)}, "5", ok},
        {"sum", {D(-0.0)}, "-0", ok},
        {"sumsq", {D(-3)}, "9", ok},
        {"prod", {D(4)}, "4", ok},
        {"mean", {D(2)}, "2", ok},
        {"mean", {D(-0.0)}, "-0", ok},
        {"sum", {E()}, "0", ok},
        {"prod", {E()}, "0", ok},
        {"sumsq", {E()}, "0", ok},
        {"mean", {E()}, "0", ok},
        {"sum", {row({1, 2, 3, 4})}, "10", ok},
        {"sum", {col({1, 2, 3, 4})}, "10", ok},
        {"sum", {M(1, 1, {7})}, "7", ok},
        {"prod", {row({2, 3, 4})}, "24", ok},
        {"sumsq", {col({1, 2, 3})}, "14", ok},
        {"mean", {row({1, 2, 3, 4})}, "2.5", ok},
        {"mean", {col({1, 2})}, "1.5", ok},
        {"sum", {M(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}, "d3x1:10;26;42", ok},
        {"prod", {M(2, 3, {1, 2, 3, 4, 5, 6})}, "d2x1:6;120", ok},
        {"sumsq", {M(2, 2, {1, 2, 3, 4})}, "d2x1:5;25", ok},
        {"mean", {M(2, 3, {1, 2, 3, 4, 5, 7})}, "d2x1:2;5.333333333333333", ok},
        {"sum", {row({1e308, 1e308})}, "inf", ok},
        {"sum", {row({inf, -inf})}, "nan", ok},
        {"prod", {row({0, inf})}, "nan", ok},
        // Failures leave the argument.
        {"sum", {B(true)}, "true", mismatch},
        {"sum", {S("abc")}, "'abc'", mismatch},
        {"sum", {U()}, "undef", mismatch},
        {"sum", {BM(1, 2, {true, true})}, "b1x2:1,1", mismatch},
        {"prod", {SM(1, 1, {"a"})}, "s1x1:'a'", mismatch},
        {"mean", {IM(1, 2, {1, 2})}, "i1x2:1,2", mismatch},
        {"sumsq", {B(false)}, "false", mismatch},
        {"sum", {}, "", countError},
        {"mean", {D(1), D(2)}, "", countError},
    });
}

// The sum is formed strictly left to right: the expected values are computed here in that
// order over values of very different magnitudes, where any other order or a wider
// accumulator gives other results.
TEST(MathReductions, SummationIsStrictlyLeftToRight)
{
    // Neighbouring doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16 and the final
    // -1e16 leaves 0. An accumulator with more bits would keep the 1.
    EXPECT_EQ(call("sum", {row({1e16, 1, -1e16})}).text(), "0");
    // The same three numbers with the large ones cancelling first: nothing is left to absorb the
    // 1, so it survives.
    EXPECT_EQ(call("sum", {row({1e16, -1e16, 1})}).text(), "1");
    // The first 1 is lost as above and the last one is added after the cancellation, so the total
    // is 1 and the mean is 1 / 4.
    EXPECT_EQ(call("mean", {row({1e16, 1, -1e16, 1})}).text(), "0.25");

    std::vector<double> values;
    // The fixed seed gives the same 999 values in every run, so a failure can be reproduced.
    uint32_t state = 12345;
    for (int i = 0; i < 999; ++i) {
        // Relies on unsigned arithmetic wrapping modulo 2^32; a signed state could overflow, which
        // is undefined.
        state = state * 1664525u + 1013904223u;
        // The exponent runs from -20 to 59. The cast to int comes before the subtraction because
        // an unsigned remainder below 20 would wrap to a huge exponent instead of going negative.
        const double magnitude = std::ldexp(1.0, int(state % 80) - 20);
        // Bit 8 picks the sign and the higher bits a factor from 1 to 1.999, so no value is zero
        // and the magnitudes stay between 2^-20 and 2^60. The division by 1000.0 must be in
        // floating point: an integer one would make every factor 1 and leave bare powers of two,
        // which round far less often.
        values.push_back(((state >> 8) % 2 ? -1 : 1) * magnitude * (1 + (state >> 12) % 1000 / 1000.0));
    }
    // The reference sum: `n` elements from index `from` on, or their squares, added one at a time
    // to `start` in a plain double. Callers keep from + n within the 999 values.
    auto left_to_right = [&](unsigned from, unsigned n, bool squares, double start) {
        double s = start;
        // The bound is exclusive: from = 1 and n = 998 covers indices 1 to 998, the whole list
        // after its first element.
        for (unsigned i = from; i < from + n; ++i)
            s += squares ? values[i] * values[i] : values[i];
        return s;
    };
    Call sum = call("sum", {M(1, 999, values)});
    // Starts from the first element and adds the other 998. The texts carry enough digits to read
    // back as the same double, so equal texts mean equal results to the last bit, with no
    // tolerance.
    EXPECT_EQ(number_text(sum.value.getDouble()), number_text(left_to_right(1, 998, false, values[0])));
    // The same values as a column, so the vector path is checked in both orientations. The
    // reference starts from the first square, matching the order of additions.
    Call sumsq = call("sumsq", {M(999, 1, values)});
    EXPECT_EQ(number_text(sumsq.value.getDouble()),
              number_text(left_to_right(1, 998, true, values[0] * values[0])));
    Call mean = call("mean", {M(1, 999, values)});
    // Starts from 0.0 and adds all 999 values, which gives the same partial sums as starting from
    // the first element because no value is zero. The division comes once, at the end; dividing
    // each term first would round differently.
    EXPECT_EQ(number_text(mean.value.getDouble()), number_text(left_to_right(0, 999, false, 0.0) / 999));

    // The same 999 values fill 9 rows of 111 in row order, so row r holds indices r * 111 to r *
    // 111 + 110.
    Call rows = call("sum", {M(9, 111, values)});
    // Stops the test if the result is not a matrix, since the loop reads it through getVector.
    ASSERT_EQ(rows.value.type(), VECTOR_TYPE);
    for (unsigned r = 0; r < 9; ++r) {
        // Each row must be summed on its own from its first element. Row 2, for example, starts
        // with values[222] and adds the 110 values at 223 to 332; a total carried over from the
        // row before would change the rounding.
        EXPECT_EQ(number_text(rows.value.getVector().getDouble(r)),
                  number_text(left_to_right(r * 111 + 1, 110, false, values[r * 111])))
            << "row " << r;
    }
}

// Truth per element: a number is true unless it equals zero, so NaN is true and -0 false, and a
// string is true unless it is empty. The empty matrix gives false for both built-ins, so `all`
// does not follow the convention that holds for an empty set.
TEST(MathReductions, AllAndAny)
{
    // Matrices with several rows and columns answer per row, as a column of booleans: `all` over
    // the rows (1, 2), (0, 5) and (nan, 0) gives 1;0;0. Integer matrices are refused, unlike
    // boolean and string ones.
    run_cases({
        {"all", {D(nan)}, "true", ok},
        {"all", {D(-0.0)}, "false", ok},
        {"any", {D(2)}, "true", ok},
        {"all", {B(true)}, "true", ok},
        {"any", {B(false)}, "false", ok},
        {"all", {S("")}, "false", ok},
        {"all", {S("x")}, "true", ok},
        {"all", {E()}, "false", ok},
        {"any", {E()}, "false", ok},
        {"all", {row({1, nan, -1})}, "true", ok},
        {"all", {row({1, 0, -1})}, "false", ok},
        {"any", {col({0, 0, -0.0})}, "false", ok},
        {"any", {col({0, 0, 3})}, "true", ok},
        {"all", {BM(1, 3, {true, true, true})}, "true", ok},
        {"any", {BM(2, 1, {false, false})}, "false", ok},
        {"any", {SM(1, 3, {"", "", "a"})}, "true", ok},
        {"all", {SM(1, 3, {"b", "", "a"})}, "false", ok},
        {"any", {M(3, 2, {0, 0, 0, 5, 0, 0})}, "b3x1:0;1;0", ok},
        {"all", {M(3, 2, {1, 2, 0, 5, nan, 0})}, "b3x1:1;0;0", ok},
        {"all", {SM(2, 2, {"a", "b", "", "c"})}, "b2x1:1;0", ok},
        {"any", {BM(2, 2, {false, false, true, false})}, "b2x1:0;1", ok},
        {"all", {U()}, "undef", mismatch},
        {"any", {IM(1, 2, {1, 0})}, "i1x2:1,0", mismatch},
        {"all", {}, "", countError},
        {"any", {D(1), D(1)}, "", countError},
    });
}

// The first element is the starting candidate and is replaced only by one that compares strictly
// better. NaN never compares better or worse, so it stays when it comes first and is skipped
// later: {nan, 1, 2} gives nan, {1, nan, 0} gives 0. Strings follow the same scheme with the empty
// string lowest.
TEST(MathReductions, MinimumAndMaximumOfOneArgument)
{
    // Each built-in records its own code for an unsuitable argument. A lone scalar counts as one,
    // although a 1x1 matrix is accepted.
    const std::vector<int> badMin{ERR_BAD_MIN_ARG}, badMax{ERR_BAD_MAX_ARG};
    run_cases({
        {"min", {row({3, 1, 2})}, "1", ok},
        {"max", {row({3, 1, 2})}, "3", ok},
        {"min", {col({3, 1, 2})}, "1", ok},
        {"min", {M(1, 1, {4})}, "4", ok},
        {"min", {M(2, 3, {5, 1, 3, 0, 9, -2})}, "d2x1:1;-2", ok},
        {"max", {M(2, 3, {5, 1, 3, 0, 9, -2})}, "d2x1:5;9", ok},
        {"min", {row({nan, 1, 2})}, "nan", ok},
        {"min", {row({1, nan, 0})}, "0", ok},
        {"max", {row({2, nan, 5})}, "5", ok},
        {"max", {M(2, 2, {nan, 1, 2, nan})}, "d2x1:nan;2", ok},
        {"min", {row({0, -0.0})}, "0", ok},    // ties keep the earlier element
        {"min", {row({-0.0, 0})}, "-0", ok},
        {"min", {E()}, "[]", ok},
        {"max", {E()}, "[]", ok},
        {"min", {SM(1, 3, {"b", "a", "c"})}, "'a'", ok},
        {"max", {SM(1, 3, {"b", "a", "c"})}, "'c'", ok},
        {"min", {SM(1, 3, {"b", "", "a"})}, "''", ok},
        {"max", {SM(1, 3, {"", "b", ""})}, "'b'", ok},
        {"max", {SM(1, 2, {"", ""})}, "''", ok},
        {"max", {SM(2, 2, {"ab", "b", "", "a"})}, "s2x1:'b';'a'", ok},
        {"min", {D(5)}, "5", badMin},
        {"max", {B(true)}, "true", badMax},
        {"min", {S("a")}, "'a'", badMin},
        {"min", {U()}, "undef", badMin},
        {"min", {BM(1, 2, {true, false})}, "b1x2:1,0", badMin},
        {"max", {IM(1, 2, {1, 2})}, "i1x2:1,2", badMax},
        {"min", {}, "", countError},
        {"max", {D(1), D(2), D(3)}, "", countError},
    });
}

// Between two scalars, or two matrices of equal size, the first value is kept only if it compares
// strictly better, so with NaN the second one wins: min(nan, 1) is 1 and min(1, nan) is nan.
// Between a scalar and a matrix the element stays unless the scalar is strictly better, in either
// argument order, which is why min({nan, 3}, 1) gives nan,1.
TEST(MathReductions, MinimumAndMaximumOfTwoArguments)
{
    const std::vector<int> badMin{ERR_BAD_MIN_ARG}, badMax{ERR_BAD_MAX_ARG};
    // Recorded when just one argument is the empty matrix. This takes precedence over the type
    // checks: even an undefined value paired with it reports the size.
    const std::vector<int> size{ERR_DIFFERENT_MATRIX_SIZE};
    // The code of a failure depends on the order of checks. A 1x3 against a 3x1 differs in both
    // dimensions but reports the column count; a 2x2 against a 1x2 agrees in columns and reports
    // the rows.
    run_cases({
        {"min", {D(2), D(1)}, "1", ok},
        {"max", {D(2), D(1)}, "2", ok},
        {"min", {D(nan), D(1)}, "1", ok},
        {"min", {D(1), D(nan)}, "nan", ok},
        {"min", {D(2), row({1, 3, 5})}, "d1x3:1,2,2", ok},
        {"max", {row({1, 3, 5}), D(2)}, "d1x3:2,3,5", ok},
        {"min", {D(nan), row({1, 3})}, "d1x2:1,3", ok},
        {"min", {row({nan, 3}), D(1)}, "d1x2:nan,1", ok},
        {"min", {M(2, 2, {1, 5, nan, 2}), M(2, 2, {3, 4, 0, nan})}, "d2x2:1,4;0,nan", ok},
        {"max", {M(2, 2, {1, 5, nan, 2}), M(2, 2, {3, 4, 0, nan})}, "d2x2:3,5;0,nan", ok},
        {"min", {S("b"), S("a")}, "'a'", ok},
        {"max", {S("b"), S("a")}, "'b'", ok},
        {"min", {S(""), S("a")}, "''", ok},
        {"min", {S("b"), SM(1, 3, {"a", "c", ""})}, "s1x3:'a','b',''", ok},
        {"max", {SM(1, 2, {"a", "c"}), S("b")}, "s1x2:'b','c'", ok},
        {"max", {SM(1, 2, {"a", "c"}), SM(1, 2, {"b", "b"})}, "s1x2:'b','c'", ok},
        {"min", {E(), E()}, "[]", ok},
        // Failures.
        {"min", {E(), D(1)}, "[]", size},
        {"min", {D(1), E()}, "1", size},
        {"max", {U(), E()}, "undef", size},
        {"min", {E(), S("a")}, "[]", size},
        {"min", {D(1), S("a")}, "1", mismatch},
        {"min", {D(1), U()}, "1", mismatch},
        {"min", {D(1), B(true)}, "1", mismatch},
        {"min", {D(1), SM(1, 1, {"a"})}, "1", mismatch},
        {"min", {S("a"), D(1)}, "'a'", mismatch},
        {"min", {S("a"), row({1, 2})}, "'a'", mismatch},
        {"min", {row({1, 2}), S("a")}, "d1x2:1,2", mismatch},
        {"min", {SM(1, 1, {"a"}), D(2)}, "s1x1:'a'", mismatch},
        {"min", {row({1, 2}), SM(1, 2, {"a", "b"})}, "d1x2:1,2", mismatch},
        {"min", {row({1, 2}), U()}, "d1x2:1,2", badMin},
        {"max", {row({1, 2}), B(true)}, "d1x2:1,2", badMax},
        {"min", {U(), D(1)}, "undef", badMin},
        {"max", {B(true), D(1)}, "true", badMax},
        {"min", {B(true), row({1})}, "true", badMin},
        {"min", {row({1, 2, 3}), col({1, 2, 3})}, "d1x3:1,2,3", {ERR_COLUMN_COUNT_MISMATCH}},
        {"min", {M(2, 2, {1, 2, 3, 4}), row({1, 2})}, "d2x2:1,2;3,4", {ERR_ROW_COUNT_MISMATCH}},
        {"min", {BM(1, 2, {true, false}), BM(1, 2, {false, false})}, "b1x2:1,0", {ERR_OPERATION_NOT_SUPPORTED}},
        {"max", {IM(1, 1, {1}), IM(1, 1, {2})}, "i1x1:1", {ERR_OPERATION_NOT_SUPPORTED}},
        {"min", {BM(1, 2, {true, false}), D(1)}, "b1x2:1,0", mismatch},
    });
}

// `length` counts elements, or characters for a string, and takes scalars. `size` takes only
// matrices: alone it gives rows and columns as a 1x2 row, and with a second argument of 0 or 1 it
// gives just the rows or just the columns.
TEST(MathReductions, LengthAndSize)
{
    // Covers an unsuitable first argument and an unsuitable dimension alike. The dimension must be
    // a scalar number equal to 0 or 1: -0 passes, while 2, 0.5, NaN and true are refused.
    const std::vector<int> bad{ERR_BAD_SIZE_ARG};
    run_cases({
        {"length", {M(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}, "12", ok},
        {"length", {D(7)}, "1", ok},
        {"length", {B(false)}, "1", ok},
        {"length", {S("abc")}, "3", ok},
        {"length", {S("")}, "0", ok},
        {"length", {E()}, "0", ok},
        {"length", {SM(2, 1, {"long", "x"})}, "2", ok},
        {"length", {U()}, "undef", mismatch},
        {"length", {}, "", countError},
        {"size", {M(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}, "d1x2:3,4", ok},
        {"size", {M(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), D(0)}, "3", ok},
        {"size", {M(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), D(1)}, "4", ok},
        {"size", {E()}, "d1x2:0,0", ok},
        {"size", {E(), D(1)}, "0", ok},
        {"size", {SM(1, 2, {"a", "b"})}, "d1x2:1,2", ok},
        {"size", {row({1, 2}), D(-0.0)}, "1", ok},
        {"size", {row({1, 2}), D(2)}, "d1x2:1,2", bad},
        {"size", {row({1, 2}), D(0.5)}, "d1x2:1,2", bad},
        {"size", {row({1, 2}), D(nan)}, "d1x2:1,2", bad},
        {"size", {row({1, 2}), B(true)}, "d1x2:1,2", bad},
        {"size", {row({1, 2}), row({0})}, "d1x2:1,2", bad},
        {"size", {D(5)}, "5", bad},
        {"size", {S("ab")}, "'ab'", bad},
        {"size", {U()}, "undef", bad},
        {"size", {D(5), D(0)}, "5", bad},
        {"size", {}, "", countError},
        {"size", {row({1}), D(0), D(1)}, "", countError},
    });
}

// Gives 0-based positions counted row by row over the whole matrix: in the 2x2 case the elements
// at (0,1) and (1,0) are 0*2+1 = 1 and 1*2+0 = 2. A column with several matches gives a column,
// other inputs a row, and no match the empty matrix. Scalars and strings act as a single element.
TEST(MathReductions, Find)
{
    // Failures of `find` leave false in the result slot instead of the argument, and the empty
    // matrix is refused rather than giving an empty result.
    const std::vector<int> unsupported{ERR_OPERATION_NOT_SUPPORTED};
    run_cases({
        {"find", {row({0, 3, 0, 7})}, "d1x2:1,3", ok},
        {"find", {col({0, 3, 0, 7})}, "d2x1:1;3", ok},
        {"find", {M(2, 2, {0, 1, 1, 0})}, "d1x2:1,2", ok},
        {"find", {M(2, 1, {nan, 0})}, "d1x1:0", ok},
        {"find", {row({0, 0, -0.0})}, "[]", ok},
        {"find", {BM(1, 3, {false, true, true})}, "d1x2:1,2", ok},
        {"find", {SM(3, 1, {"a", "", "b"})}, "d2x1:0;2", ok},
        {"find", {D(5)}, "d1x1:0", ok},
        {"find", {D(nan)}, "d1x1:0", ok},
        {"find", {D(0)}, "[]", ok},
        {"find", {B(false)}, "[]", ok},
        {"find", {B(true)}, "d1x1:0", ok},
        {"find", {S("")}, "[]", ok},
        {"find", {S("x")}, "d1x1:0", ok},
        {"find", {E()}, "false", unsupported},
        {"find", {U()}, "false", unsupported},
        {"find", {IM(1, 2, {0, 1})}, "false", unsupported},
        {"find", {}, "", countError},
        {"find", {D(1), D(1)}, "false", countError},
    });
}

// Counts the elements that are true in the sense of `find`, NaN included, and per row for a matrix
// with several rows and columns: (1, 0, 1) and (0, 0, 2) give 2;1. The empty matrix counts 0,
// though `find` refuses it.
TEST(MathReductions, CountWithOneArgument)
{
    run_cases({
        {"count", {row({0, 3, 0, 7})}, "2", ok},
        {"count", {col({0, nan, 0, 7})}, "2", ok},
        {"count", {M(2, 3, {1, 0, 1, 0, 0, 2})}, "d2x1:2;1", ok},
        {"count", {S("")}, "0", ok},
        {"count", {S("a")}, "1", ok},
        {"count", {D(0)}, "0", ok},
        {"count", {D(-2)}, "1", ok},
        {"count", {B(true)}, "1", ok},
        {"count", {BM(2, 2, {true, true, false, true})}, "d2x1:2;1", ok},
        {"count", {SM(1, 3, {"a", "", "b"})}, "2", ok},
        {"count", {E()}, "0", ok},
        {"count", {U()}, "false", {ERR_UNDEFINED_VARIABLE}},
        {"count", {IM(1, 2, {1, 0})}, "false", {ERR_OPERATION_NOT_SUPPORTED}},
        {"count", {}, "", countError},
        {"count", {D(1), D(1), D(1)}, "false", countError},
    });
}

// Counts the elements of the first argument that occur in the second, so the order of arguments
// matters. Repeats count in the first only: {3, 1, 3} against {3, 3} gives 2, and 3 against {1, 3,
// 3} gives 1. NaN matches nothing, itself included, and the two zeros match each other.
TEST(MathReductions, CountWithTwoArguments)
{
    // Both arguments need the same element type; even true against 1 is a mismatch. Two empty
    // matrices get a different code from one empty matrix paired with numbers.
    run_cases({
        {"count", {row({3, 1, 3}), D(3)}, "2", ok},
        {"count", {row({3, 1, 3}), row({3, 5})}, "2", ok},
        {"count", {row({3, 1, 3}), row({3, 3})}, "2", ok},
        {"count", {D(3), row({1, 3, 3})}, "1", ok},
        {"count", {D(4), row({1, 3, 3})}, "0", ok},
        {"count", {D(3), D(3)}, "1", ok},
        {"count", {D(-0.0), D(0)}, "1", ok},
        {"count", {row({nan, 1}), D(nan)}, "0", ok},
        {"count", {row({nan, 1}), row({nan, 1})}, "1", ok},
        {"count", {M(2, 3, {1, 2, 3, 4, 5, 6}), row({2, 5, 6})}, "d2x1:1;2", ok},
        {"count", {SM(1, 3, {"a", "b", ""}), S("a")}, "1", ok},
        {"count", {SM(1, 3, {"a", "b", ""}), SM(1, 2, {"", "b"})}, "2", ok},
        {"count", {S(""), S("")}, "1", ok},
        {"count", {BM(1, 3, {true, false, true}), B(true)}, "2", ok},
        {"count", {B(false), BM(1, 2, {true, true})}, "0", ok},
        {"count", {row({1, 2}), S("a")}, "false", mismatch},
        {"count", {row({1, 2}), U()}, "false", mismatch},
        {"count", {row({1, 2}), E()}, "false", mismatch},
        {"count", {E(), D(1)}, "false", mismatch},
        {"count", {B(true), D(1)}, "false", mismatch},
        {"count", {E(), E()}, "false", {ERR_OPERATION_NOT_SUPPORTED}},
        {"count", {U(), D(1)}, "false", {ERR_UNDEFINED_VARIABLE}},
        {"count", {IM(1, 1, {1}), IM(1, 1, {1})}, "false", {ERR_OPERATION_NOT_SUPPORTED}},
    });
}

// Past a few values the second argument is searched sorted: the same counts, NaN and the two
// zeros included.
TEST(MathReductions, CountAgainstManyValues)
{
    std::vector<double> many;
    for (int i = 0; i < 40; ++i)
        many.push_back(i * 0.5);
    // NaN has no place in an order built on <, so a sorted search must still find the numbers
    // around it.
    many.push_back(nan);
    many.push_back(-0.0);
    // Probes both ends and the gaps: 19.5 is the largest value present and 20 lies just past it,
    // -1 is below the smallest, and 7.25 falls between the neighbours 7 and 7.5.
    std::vector<double> probe = {0, -0.0, 0.5, 19.5, 20, nan, -1, 7, 7.25, inf};
    Call c = call("count", {M(1, unsigned(probe.size()), probe), M(1, unsigned(many.size()), many)});
    EXPECT_EQ(c.text(), "5");  // 0, -0, 0.5, 19.5, 7

    // The names are out of order and include the empty string, so a search that took the list as
    // already sorted would miss some.
    Variable set = SM(1, 18, {"delta", "alpha", "", "kilo", "echo", "mike", "bravo", "golf", "hotel", "india",
                              "juliet", "lima", "charlie", "november", "oscar", "papa", "quebec", "romeo"});
    Call s = call("count", {SM(2, 3, {"alpha", "zulu", "", "romeo", "x", "delta"}), set});
    // Row one matches "alpha" and the empty string, row two "romeo" and "delta".
    EXPECT_EQ(s.text(), "d2x1:2;2");
    EXPECT_EQ(call("count", {S("papa"), set}).text(), "1");
    // A prefix of "papa" is no match: strings must be equal as a whole.
    EXPECT_EQ(call("count", {S("pap"), set}).text(), "0");
}

} // namespace
