/*
 * Checks the comparison, equality, and/or, negation and condition functions against tables of
 * expected results. Each row gives the function, its operator text, one or two operands, the
 * expected result as text and a list of expected codes. A plain true or false stands for a single
 * flag, while text such as b2x3:0,0,0;1,1,1 gives the shape first and then the flags, with
 * semicolons between rows. Rows that expect "!" carry one code, and the others leave the list
 * empty. The rows are handed to run_binary_cases or run_unary_cases, so a new case is a new row
 * rather than new test code.
 */
#include "case_table.h"
#include "logical_functions.h"

#include <limits>

namespace {

// A quiet NaN compares false with everything, itself included, yet it is not zero. The tables
// therefore expect false from ordering and ==, true from !=, and a true operand in &, | and
// conditions.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Where several codes could apply, the tables fix which one is expected. Two rows of unequal
// length give SIZE, while m23() against a 3 by 2 operand differs in both dimensions and gives
// ROWS. COLUMNS is expected only where the row counts agree, as with 2 by 3 against 2 by 2.
constexpr int UNDEF = 0x300, MISMATCH = 0x302, UNSUPPORTED = 0x303, ROWS = 0xb00,
              COLUMNS = 0xb01, SIZE = 0xb02;

// The values 1, 2, 3 rise, so a comparison with 2 gives a different flag on each side of the
// middle element and a shifted or reversed result shows up.
Variable row3() { return row({1, 2, 3}); }
// The cases with 3 depend on the fill order: 3 < m23() expects 0,0,0;1,1,1, which holds only if 1,
// 2, 3 form the first row and 4, 5, 6 the second.
Variable m23() { return M(2, 3, {1, 2, 3, 4, 5, 6}); }

// The left operand's type is judged on its own, so B(true) < D(1) expects UNSUPPORTED while D(1) <
// B(true) expects MISMATCH. Shape comes before type agreement: row3() against SM(1, 2, ...)
// expects SIZE, and only the equal-length pairing with row({1, 2}) reaches MISMATCH.
TEST(Ordering, Table)
{
    // A row may meet a column of the same length, and the result keeps the left shape: 1,2,3 >=
    // 3,2,1 gives b1x3:0,1,1. M(1, 1, {1}) is not spread over row3() as D(3) is over m23(), hence
    // SIZE. Text is ordered by character code, with a prefix before the longer string, and "\xe9"
    // must sort above "z", which fails if characters are compared as signed 8-bit values.
    run_binary_cases({
        {op_less, "<", E(), D(1), "[]", {}},
        {op_less, "<", D(1), E(), "[]", {}},
        {op_less, "<", B(true), E(), "[]", {}},
        {op_less, "<", E(), S("a"), "[]", {}},
        {op_less, "<", E(), E(), "[]", {}},
        {op_less, "<", E(), row({1, 2}), "!", {SIZE}},
        {op_less, "<", row({1, 2}), E(), "!", {SIZE}},
        {op_less, "<", B(true), D(1), "!", {UNSUPPORTED}},
        {op_less, "<", BM(1, 1, {true}), S("a"), "!", {UNSUPPORTED}},
        {op_less, "<", IM(1, 1, {1}), D(1), "!", {UNSUPPORTED}},
        {op_less, "<", D(1), B(true), "!", {MISMATCH}},
        {op_less, "<", D(1), D(2), "true", {}},
        {op_less_equal, "<=", D(2), D(2), "true", {}},
        {op_greater, ">", D(2), D(2), "false", {}},
        {op_greater_equal, ">=", D(2), D(2), "true", {}},
        {op_less, "<", D(nan), D(1), "false", {}},
        {op_greater_equal, ">=", D(nan), D(1), "false", {}},
        {op_less_equal, "<=", D(1), D(nan), "false", {}},
        {op_less_equal, "<=", D(-0.0), D(0), "true", {}},
        {op_less, "<", D(1), S("a"), "!", {MISMATCH}},
        {op_less, "<", S("a"), D(1), "!", {MISMATCH}},
        {op_less, "<", S(""), S("a"), "true", {}},
        {op_less_equal, "<=", S(""), S("a"), "true", {}},
        {op_greater, ">", S(""), S("a"), "false", {}},
        {op_greater_equal, ">=", S(""), S("a"), "false", {}},
        {op_less_equal, "<=", S(""), S(""), "true", {}},
        {op_greater_equal, ">=", S(""), S(""), "true", {}},
        {op_less, "<", S(""), S(""), "false", {}},
        {op_greater, ">", S(""), S(""), "false", {}},
        {op_less, "<", S("B"), S("a"), "true", {}},
        {op_less, "<", S("ab"), S("abc"), "true", {}},
        {op_greater, ">", S("\xe9"), S("z"), "true", {}},
        {op_less, "<", D(3), m23(), "b2x3:0,0,0;1,1,1", {}},
        {op_less, "<", m23(), D(3), "b2x3:1,1,0;0,0,0", {}},
        {op_greater_equal, ">=", row3(), col({3, 2, 1}), "b1x3:0,1,1", {}},
        {op_less, "<", row3(), row({1, 2, 3, 4}), "!", {SIZE}},
        {op_less, "<", m23(), M(3, 2, {1, 2, 3, 4, 5, 6}), "!", {ROWS}},
        {op_less, "<", m23(), M(2, 2, {1, 2, 3, 4}), "!", {COLUMNS}},
        {op_less, "<", row3(), m23(), "!", {ROWS}},
        {op_less, "<", M(1, 1, {1}), row3(), "!", {SIZE}},
        {op_less, "<", row3(), SM(1, 2, {"a", "b"}), "!", {SIZE}},
        {op_less, "<", row({1, 2}), SM(1, 2, {"a", "b"}), "!", {MISMATCH}},
        {op_less, "<", row({1, 2}), S("a"), "!", {MISMATCH}},
        {op_less, "<", D(1), SM(1, 1, {"a"}), "!", {MISMATCH}},
        {op_less, "<", SM(1, 2, {"a", "c"}), S("b"), "b1x2:1,0", {}},
        {op_greater, ">", S("b"), SM(2, 1, {"a", "c"}), "b2x1:1;0", {}},
        {op_less, "<", SM(1, 2, {"a", "c"}), SM(1, 2, {"b", "b"}), "b1x2:1,0", {}},
        {op_less, "<", U(), D(1), "!", {UNDEF}},
        {op_less, "<", D(1), U(), "!", {UNDEF}},
    });
}

// Unlike ordering, equality accepts B and BM on both sides, but it does not convert between types:
// B(true) == D(1) expects MISMATCH rather than true. E() against D(5) expects [] and not false, so
// a caller cannot read that result as a plain flag.
TEST(Equality, Table)
{
    // The form of the result follows the operands even for one element: D(1) == D(1) expects true,
    // whereas M(1, 1, {1}) == D(1) expects b1x1:1. Changing either row to the other form would
    // hide a lost shape.
    run_binary_cases({
        {op_equal, "==", D(1), D(1), "true", {}},
        {op_not_equal, "!=", D(1), D(1), "false", {}},
        {op_equal, "==", D(0), D(-0.0), "true", {}},
        {op_equal, "==", D(nan), D(nan), "false", {}},
        {op_not_equal, "!=", D(nan), D(nan), "true", {}},
        {op_equal, "==", D(nan), row({nan, 1}), "b1x2:0,0", {}},
        {op_equal, "==", S("ab"), S("ab"), "true", {}},
        {op_equal, "==", S("ab"), S("aB"), "false", {}},
        {op_equal, "==", S(""), S(""), "true", {}},
        {op_equal, "==", S(""), S("a"), "false", {}},
        {op_equal, "==", B(true), D(1), "!", {MISMATCH}},
        {op_equal, "==", D(1), S("1"), "!", {MISMATCH}},
        {op_equal, "==", B(true), B(true), "true", {}},
        {op_not_equal, "!=", B(true), B(false), "true", {}},
        {op_equal, "==", row3(), D(2), "b1x3:0,1,0", {}},
        {op_not_equal, "!=", row3(), D(2), "b1x3:1,0,1", {}},
        {op_equal, "==", D(2), col({1, 2}), "b2x1:0;1", {}},
        {op_equal, "==", M(1, 1, {1}), D(1), "b1x1:1", {}},
        {op_equal, "==", M(1, 1, {1}), M(1, 1, {2}), "b1x1:0", {}},
        {op_equal, "==", row3(), col({1, 2, 5}), "b1x3:1,1,0", {}},
        {op_equal, "==", row3(), row({1, 2}), "!", {SIZE}},
        {op_equal, "==", m23(), M(3, 2, {1, 2, 3, 4, 5, 6}), "!", {ROWS}},
        {op_equal, "==", m23(), M(2, 2, {1, 2, 3, 4}), "!", {COLUMNS}},
        {op_equal, "==", row({1, 2}), SM(1, 2, {"a", "b"}), "!", {MISMATCH}},
        {op_equal, "==", row({1, 2}), SM(1, 3, {"a", "b", "c"}), "!", {SIZE}},
        {op_equal, "==", E(), D(5), "[]", {}},
        {op_equal, "==", D(5), E(), "[]", {}},
        {op_equal, "==", S("a"), E(), "[]", {}},
        {op_equal, "==", E(), E(), "[]", {}},
        {op_equal, "==", E(), row({1, 2}), "!", {SIZE}},
        {op_equal, "==", row({1, 2}), E(), "!", {SIZE}},
        {op_equal, "==", U(), D(1), "!", {UNDEF}},
        {op_equal, "==", D(1), U(), "!", {UNDEF}},
        {op_equal, "==", IM(1, 1, {1}), D(1), "!", {UNSUPPORTED}},
        {op_equal, "==", BM(1, 2, {true, false}), B(true), "b1x2:1,0", {}},
        {op_equal, "==", B(false), BM(1, 2, {true, false}), "b1x2:0,1", {}},
        {op_equal, "==", BM(1, 2, {true, false}), BM(2, 1, {true, true}), "b1x2:1,0", {}},
        {op_equal, "==", BM(1, 2, {true, false}), D(1), "!", {MISMATCH}},
        {op_equal, "==", SM(1, 2, {"a", ""}), S(""), "b1x2:0,1", {}},
        {op_not_equal, "!=", SM(1, 2, {"a", "b"}), SM(1, 2, {"a", "c"}), "b1x2:0,1", {}},
    });
}

// Here B and D operands may be mixed, since each element only counts as zero or non-zero: B(true)
// & D(2) is true. The side matters for text, with S("a") giving UNSUPPORTED on the left and
// MISMATCH on the right.
TEST(AndOr, Table)
{
    // Nothing is skipped when the left operand already settles the answer: B(false) & U() still
    // expects UNDEF. S("a") & E() expects [], so the E() rule has to be applied before the left
    // type is rejected.
    run_binary_cases({
        {op_and, "&", B(true), D(2), "true", {}},
        {op_and, "&", D(1), D(0), "false", {}},
        {op_or, "|", D(0), D(-0.0), "false", {}},
        {op_and, "&", D(nan), D(1), "true", {}},
        {op_or, "|", D(nan), D(0), "true", {}},
        {op_and, "&", B(true), S("a"), "!", {MISMATCH}},
        {op_and, "&", S("a"), B(true), "!", {UNSUPPORTED}},
        {op_and, "&", SM(1, 1, {"a"}), B(true), "!", {UNSUPPORTED}},
        {op_and, "&", IM(1, 1, {1}), B(true), "!", {UNSUPPORTED}},
        {op_and, "&", row({1, 2}), SM(1, 2, {"a", "b"}), "!", {MISMATCH}},
        {op_and, "&", row({1, 2}), SM(1, 3, {"a", "b", "c"}), "!", {SIZE}},
        {op_and, "&", D(0), row({1, nan, 0}), "b1x3:0,0,0", {}},
        {op_and, "&", D(1), row({1, nan, 0}), "b1x3:1,1,0", {}},
        {op_or, "|", D(1), row({1, nan, 0}), "b1x3:1,1,1", {}},
        {op_or, "|", D(0), row({1, nan, 0}), "b1x3:1,1,0", {}},
        {op_and, "&", row({1, nan, 0}), B(false), "b1x3:0,0,0", {}},
        {op_or, "|", col({1, 0}), B(false), "b2x1:1;0", {}},
        // The element type is tested even when the scalar decides every flag.
        {op_and, "&", D(0), SM(1, 1, {"a"}), "!", {MISMATCH}},
        {op_or, "|", D(1), IM(1, 1, {1}), "!", {MISMATCH}},
        {op_and, "&", row({1, 0}), S("a"), "!", {MISMATCH}},
        {op_or, "|", row({1, 0}), col({0, 0}), "b1x2:1,0", {}},
        {op_and, "&", M(2, 2, {1, 0, 0, 1}), M(2, 2, {1, 1, 1, 1}), "b2x2:1,0;0,1", {}},
        {op_and, "&", row({1, 0, 1}), row({1, 0}), "!", {SIZE}},
        {op_and, "&", row({1, 0}), M(2, 2, {1, 1, 1, 1}), "!", {ROWS}},
        {op_and, "&", BM(1, 2, {true, false}), row({2, 2}), "b1x2:1,0", {}},
        {op_or, "|", BM(1, 2, {true, false}), BM(1, 2, {false, false}), "b1x2:1,0", {}},
        {op_and, "&", M(1, 1, {3}), D(1), "b1x1:1", {}},
        {op_and, "&", E(), D(1), "[]", {}},
        {op_or, "|", D(1), E(), "[]", {}},
        {op_or, "|", E(), E(), "[]", {}},
        {op_and, "&", S("a"), E(), "[]", {}},
        {op_or, "|", E(), S("a"), "[]", {}},
        {op_and, "&", E(), row({1, 2}), "!", {SIZE}},
        {op_or, "|", row({1, 2}), E(), "!", {SIZE}},
        {op_and, "&", B(false), U(), "!", {UNDEF}},
        {op_and, "&", U(), D(1), "!", {UNDEF}},
    });
}

// The two functions accept different operands. Negation takes IM but rejects S and SM, while
// condition_value takes S and SM but rejects IM, so their type checks cannot be merged.
TEST(NotAndTruth, Table)
{
    // Negation works element by element and keeps the shape, but condition_value reduces its
    // operand to one flag that is true only if every element is: 1,0,3 gives false and 1,nan gives
    // true. E() negates to [] yet is false as a condition. S("0") is true because the text is not
    // read as a number.
    run_unary_cases({
        {op_not, "!", E(), "[]", {}},
        {op_not, "!", S("a"), "!", {UNSUPPORTED}},
        {op_not, "!", S(""), "!", {UNSUPPORTED}},
        {op_not, "!", SM(1, 1, {"a"}), "!", {UNSUPPORTED}},
        {op_not, "!", D(nan), "false", {}},
        {op_not, "!", D(0), "true", {}},
        {op_not, "!", D(-0.0), "true", {}},
        {op_not, "!", B(true), "false", {}},
        {op_not, "!", M(2, 2, {1, 0, 0, 2}), "b2x2:0,1;1,0", {}},
        {op_not, "!", IM(1, 3, {0, 1, -1}), "b1x3:1,0,0", {}},
        {op_not, "!", BM(1, 2, {true, false}), "b1x2:0,1", {}},
        {op_not, "!", U(), "!", {UNDEF}},
        {condition_value, "if", E(), "false", {}},
        {condition_value, "if", S(""), "false", {}},
        {condition_value, "if", S("0"), "true", {}},
        {condition_value, "if", S(" "), "true", {}},
        {condition_value, "if", D(nan), "true", {}},
        {condition_value, "if", D(0), "false", {}},
        {condition_value, "if", D(-0.0), "false", {}},
        {condition_value, "if", B(true), "true", {}},
        {condition_value, "if", row({1, 2, 3}), "true", {}},
        {condition_value, "if", row({1, 0, 3}), "false", {}},
        {condition_value, "if", row({1, nan}), "true", {}},
        {condition_value, "if", BM(1, 2, {true, false}), "false", {}},
        {condition_value, "if", BM(2, 1, {true, true}), "true", {}},
        {condition_value, "if", SM(1, 2, {"a", ""}), "false", {}},
        {condition_value, "if", SM(1, 2, {"a", "b"}), "true", {}},
        {condition_value, "if", IM(1, 1, {1}), "!", {UNSUPPORTED}},
        {condition_value, "if", U(), "!", {UNDEF}},
    });
}

} // namespace
