/*
 * Checks transposing, building ranges with and without a step, and matching strings against
 * patterns. The tables of one and two operands go through shared runners, while step ranges take
 * three operands and have their own loop here. Results are compared as text that shows the shape
 * and the elements, with rows separated by semicolons. An expected "!" marks a refused operation
 * and comes with the error codes it must report; a case that succeeds lists no codes.
 */
#include "case_table.h"
#include "variable_functions.h"

#include <cmath>
#include <limits>

namespace {

// Matrix elements are listed row by row, so 1 to 6 as 2x3 turns into the rows 1,4 and 2,5 and 3,6.
// Scalars and the empty matrix come back unchanged; an undefined operand is an error.
TEST(Transpose, Table)
{
    run_unary_cases({
        {op_transpose, "'", row({1, 2, 3}), "d3x1:1;2;3", {}},
        {op_transpose, "'", col({1, 2, 3}), "d1x3:1,2,3", {}},
        {op_transpose, "'", M(2, 3, {1, 2, 3, 4, 5, 6}), "d3x2:1,4;2,5;3,6", {}},
        {op_transpose, "'", M(1, 1, {5}), "d1x1:5", {}},
        {op_transpose, "'", BM(1, 2, {true, false}), "b2x1:1;0", {}},
        {op_transpose, "'", IM(2, 2, {1, 2, 3, 4}), "i2x2:1,3;2,4", {}},
        {op_transpose, "'", SM(2, 2, {"a", "b", "c", "d"}), "s2x2:'a','c';'b','d'", {}},
        {op_transpose, "'", D(5), "5", {}},
        {op_transpose, "'", B(true), "true", {}},
        {op_transpose, "'", S("abc"), "'abc'", {}},
        {op_transpose, "'", E(), "[]", {}},
        {op_transpose, "'", U(), "!", {UNDEF}},
    });
}

TEST(Transpose, TwiceGivesTheOperandAndSharesStrings)
{
    const Variable m = M(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    OperatorHarness h;
    ASSERT_TRUE(h.unary(op_transpose, m).ok);
    // Kept in its own variable because the harness is used again for the second transpose.
    const Variable once = h.result();
    ASSERT_TRUE(h.unary(op_transpose, once).ok);
    EXPECT_EQ(describe(h.result()), describe(m));

    const Variable strings = SM(1, 2, {"abc", "de"});
    ASSERT_TRUE(h.unary(op_transpose, strings).ok);
    // Turning one row into one column keeps the element order, so index 1 is "de" on both sides
    // and the two can be compared directly.
    EXPECT_TRUE(h.result().getVector().getString(1).sharesWith(strings.getVector().getString(1)));
}

// Values go up by one from the first bound and stop before passing the second: 0.5:3 ends at 2.5,
// as 3.5 would be too large. A second bound below the first gives the empty matrix without an
// error. Types are checked before infinity, so an infinite bound next to a string reports
// RANGE_TYPE. Booleans and 1x1 matrices don't count as numbers here.
TEST(Ranges, Table)
{
    run_binary_cases({
        {make_range, ":", D(1), D(5), "d1x5:1,2,3,4,5", {}},
        {make_range, ":", D(2), D(2), "d1x1:2", {}},
        {make_range, ":", D(0.5), D(3), "d1x3:0.5,1.5,2.5", {}},
        {make_range, ":", D(0.5), D(0.7), "d1x1:0.5", {}},
        {make_range, ":", D(-2), D(0), "d1x3:-2,-1,0", {}},
        {make_range, ":", D(5), D(1), "[]", {}},
        {make_range, ":", D(1), D(0.5), "[]", {}},
        {make_range, ":", S("a"), D(1), "!", {RANGE_TYPE}},
        {make_range, ":", D(1), B(true), "!", {RANGE_TYPE}},
        {make_range, ":", U(), D(1), "!", {RANGE_TYPE}},
        {make_range, ":", D(1), M(1, 1, {3}), "!", {RANGE_TYPE}},
        {make_range, ":", D(inf), D(1), "!", {INFINITE_RANGE}},
        {make_range, ":", D(1), D(-inf), "!", {INFINITE_RANGE}},
        {make_range, ":", D(inf), S("a"), "!", {RANGE_TYPE}},
        // A count of 2^32 - 1 is refused before anything is allocated.
        {make_range, ":", D(1), D(4294967295.0), "!", {MEMORY}},
        {make_range, ":", D(0), D(1e300), "!", {MEMORY}},
        // NaN bounds give no count: the empty matrix.
        {make_range, ":", D(nan), D(5), "[]", {}},
        {make_range, ":", D(1), D(nan), "[]", {}},
    });
}

struct StepCase {
    // Start, step and end, in the order in which make_step_range takes them.
    Variable a, s, b;
    std::string expect;
    std::vector<int> codes;
};

// The end has no tolerance: 0:0.1:0.3 stops at 0.2 because 3 * 0.1 is slightly above 0.3 in
// doubles. A zero step, or one pointing away from the end, gives the empty matrix, but an infinite
// bound is an error even with a zero step. As in the table above, a wrong type takes precedence
// over an infinite value.
TEST(Ranges, StepTable)
{
    const StepCase cases[] = {
        {D(10), D(-2), D(1), "d1x5:10,8,6,4,2", {}},
        {D(1), D(-1), D(5), "[]", {}},
        {D(1), D(0), D(5), "[]", {}},
        {D(1), D(-0.0), D(5), "[]", {}},
        {D(1), D(0), D(inf), "!", {INFINITE_RANGE}},
        {D(0), D(0.1), D(0.3), "d1x3:0,0.1,0.2", {}},
        {D(1), D(2), D(9), "d1x5:1,3,5,7,9", {}},
        {D(-inf), S("a"), D(1), "!", {RANGE_TYPE}},
        {D(inf), D(1), S("a"), "!", {RANGE_TYPE}},
        {S("a"), D(1), D(3), "!", {RANGE_TYPE}},
        {D(1), M(1, 1, {1}), D(3), "!", {RANGE_TYPE}},
        {D(1), D(1), U(), "!", {RANGE_TYPE}},
        {D(1), D(inf), D(3), "!", {INFINITE_RANGE}},
        {D(0), D(1e-300), D(1), "!", {MEMORY}},
        {D(nan), D(1), D(3), "[]", {}},
        {D(1), D(nan), D(3), "[]", {}},
    };
    for (const StepCase &c : cases) {
        OperatorHarness h;
        const std::string label = describe(c.a) + ":" + describe(c.s) + ":" + describe(c.b);
        const Outcome o = h.ternary(make_step_range, c.a, c.s, c.b);
        if (c.expect == "!") {
            EXPECT_FALSE(o.ok) << label;
            // A refused range must leave the first operand in place as the result.
            EXPECT_EQ(o.result, describe(c.a)) << label;
        } else {
            EXPECT_TRUE(o.ok) << label;
            EXPECT_EQ(o.result, c.expect) << label;
        }
        // Compared for successes too, so a range that works but reports an error fails the test.
        EXPECT_EQ(o.codes, c.codes) << label;
    }
}

TEST(Ranges, CrossingZeroSnapsToPositiveZero)
{
    struct Case {
        double a, s, b;
        unsigned count;
        // Index of the element that must be zero, which is the distance from the start to zero
        // divided by the step: 0.9 / 0.3 gives 3.
        unsigned zeroAt;
    } cases[] = {
        {-1, 0.1, 1, 21, 10},
        {-0.9, 0.3, 0.9, 7, 3},   // -0.9 + 3 * 0.3 is -1.1e-16 before the snap
        {0.9, -0.3, -0.9, 7, 3},
        {-3, 1.5, 3, 5, 2},
    };
    for (const Case &c : cases) {
        OperatorHarness h;
        ASSERT_TRUE(h.ternary(make_step_range, D(c.a), D(c.s), D(c.b)).ok);
        const Vector &v = h.result().getVector();
        // An assertion rather than an expectation, because zeroAt is only a valid index if the
        // count is right.
        ASSERT_EQ(v.count(), c.count) << c.a << ":" << c.s << ":" << c.b;
        EXPECT_EQ(v.getDouble(c.zeroAt), 0.0);
        // The comparison above is exact but treats -0.0 as equal to 0.0, so the sign needs its own
        // check.
        EXPECT_FALSE(std::signbit(v.getDouble(c.zeroAt)));
    }
    // A start with a fraction and a whole step can't reach zero: nothing is snapped.
    OperatorHarness h;
    ASSERT_TRUE(h.ternary(make_step_range, D(-1.5), D(1), D(1)).ok);
    EXPECT_EQ(describe(h.result()), "d1x3:-1.5,-0.5,0.5");
}

// A pattern may match anywhere in the string unless it is anchored, and case matters. The result
// has the shape of the left operand, while several patterns on the right act as alternatives: "ax"
// matches "x" and "b" matches "^b", so both elements are true. A malformed pattern such as "(ab"
// gives false without an error, even against the same text. If both operands are undefined, only
// the first is reported.
TEST(PatternMatch, Table)
{
    run_binary_cases({
        {op_regexp_match, "~", S("abc"), S("b"), "true", {}},
        {op_regexp_match, "~", S("abc"), S("^b"), "false", {}},
        {op_regexp_match, "~", S("abc"), S("B"), "false", {}},
        {op_regexp_match, "~", S("abc"), S("a.c"), "true", {}},
        {op_regexp_match, "~", S("abc"), S("^abc$"), "true", {}},
        {op_regexp_match, "~", S("abc"), S(""), "true", {}},
        {op_regexp_match, "~", S(""), S(""), "true", {}},
        {op_regexp_match, "~", S(""), S("a"), "false", {}},
        {op_regexp_match, "~", S("abc"), S("(ab"), "false", {}},
        {op_regexp_match, "~", S("(ab"), S("(ab"), "false", {}},
        {op_regexp_match, "~", SM(2, 2, {"abc", "x", "b", "yb"}), S("b"), "b2x2:1,0;1,1", {}},
        {op_regexp_match, "~", SM(1, 3, {"a", "b", "c"}), S("[ac]"), "b1x3:1,0,1", {}},
        {op_regexp_match, "~", S("abc"), SM(1, 3, {"x", "y", "b"}), "true", {}},
        {op_regexp_match, "~", S("abc"), SM(1, 2, {"x", "y"}), "false", {}},
        {op_regexp_match, "~", SM(2, 1, {"ax", "b"}), SM(1, 2, {"x", "^b"}), "b2x1:1;1", {}},
        {op_regexp_match, "~", SM(1, 2, {"ax", "c"}), SM(1, 2, {"x", "^b"}), "b1x2:1,0", {}},
        {op_regexp_match, "~", D(5), S("a"), "!", {UNSUPPORTED}},
        {op_regexp_match, "~", S("a"), D(5), "!", {UNSUPPORTED}},
        {op_regexp_match, "~", E(), S("a"), "!", {UNSUPPORTED}},
        {op_regexp_match, "~", S("a"), E(), "!", {UNSUPPORTED}},
        {op_regexp_match, "~", row({1, 2}), S("a"), "!", {UNSUPPORTED}},
        {op_regexp_match, "~", U(), U(), "!", {FIRST}},
        {op_regexp_match, "~", S("a"), U(), "!", {SECOND}},
        // A byte above 127 is one Latin-1 character.
        {op_regexp_match, "~", S("\xe9"), S("^.$"), "true", {}},
        {op_regexp_match, "~", S("caf\xe9"), S("\xe9$"), "true", {}},
    });
}

} // namespace
