/*
 * Checks the arithmetic operators on scalars, strings, typed matrices, empty matrices and
 * undefined values. Table rows name an operator function, its symbol, the operands, the expected
 * result text and error codes and, where needed, pairs of an error code and the mode to set for
 * it. Tests that need more than text drive an OperatorHarness directly: set the modes, run one
 * operator, then read the Outcome and the stored result.
 */
#include "arithmetic_functions.h"
#include "case_table.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Elements are given row by row, so this is 1,2 over 3,4.
Variable m22() { return M(2, 2, {1, 2, 3, 4}); }

// An empty matrix beside a number, string or boolean scalar gives an empty matrix, but beside a
// 1x2 matrix it is a size error. Vectors of equal count pair up by position and the result takes
// the left shape: a row plus a column gives a row.
TEST(BinaryFrame, EmptyMatricesAndShapes)
{
    // "!" stands for a failure and "[]" for an empty matrix; commas part columns and semicolons
    // part rows. A 1x1 matrix is treated as a vector, not as a scalar, so adding it to a 1x3
    // fails. Equal counts aren't enough either: 1x4 plus 2x2 fails with ROWS.
    run_binary_cases({
        {op_add, "+", E(), D(5), "[]", {}},
        {op_subtract, "-", D(5), E(), "[]", {}},
        {op_add, "+", S("a"), E(), "[]", {}},
        {op_subtract, "-", B(true), E(), "[]", {}},
        {op_add, "+", E(), E(), "[]", {}},
        {op_add, "+", E(), row({1, 2}), "!", {SIZE}},
        {op_subtract, "-", row({1, 2}), E(), "!", {SIZE}},
        {op_add, "+", row3(), col({10, 20, 30}), "d1x3:11,22,33", {}},
        {op_add, "+", col({10, 20, 30}), row3(), "d3x1:11;22;33", {}},
        {op_add, "+", m22(), M(2, 3, {1, 2, 3, 4, 5, 6}), "!", {COLUMNS}},
        {op_add, "+", m22(), M(3, 2, {1, 2, 3, 4, 5, 6}), "!", {ROWS}},
        {op_add, "+", row({1, 2}), row3(), "!", {SIZE}},
        {op_add, "+", M(1, 1, {1}), row3(), "!", {SIZE}},
        {op_add, "+", row({1, 2, 3, 4}), m22(), "!", {ROWS}},
        {op_add, "+", m22(), m22(), "d2x2:2,4;6,8", {}},
        // A typed operand that isn't a double matrix still meets the empty-matrix rule first.
        {op_elem_power, ".^", B(true), E(), "[]", {}},
        {op_remainder, "%", S("a"), E(), "[]", {}},
        {op_multiply, "*", S("a"), E(), "[]", {}},
        {op_power, "^", S("a"), E(), "[]", {}},
        {op_right_divide, "/", S("a"), E(), "[]", {}},
    });
}

// 1e308 + 1e308 exceeds the largest double, about 1.8e308, and becomes inf. Mode 2 keeps the
// result and reports one code for each infinite element, so three infinities give three codes.
// Mode 3 fails the operator, and modes 1 and 4 keep the result and report nothing.
TEST(BinaryFrame, InfinityCheckByErrorMode)
{
    const std::pair<int, int> record{INF, 2}, failing{INF, 3}, ignore{INF, 1}, fourth{INF, 4};
    // The check looks at the result, so 1 + inf is reported though nothing overflowed, while inf +
    // -inf gives nan and goes unreported even under mode 3.
    run_binary_cases({
        {op_add, "+", row({1e308, 5}), row({1e308, 5}), "d1x2:inf,10", {INF}, {record}},
        {op_add, "+", row({1e308, 1e308, -1e308}), row({1e308, 1e308, -1e308}),
         "d1x3:inf,inf,-inf", {INF, INF, INF}, {record}},
        {op_add, "+", row({1e308, 5}), row({1e308, 5}), "!", {INF}, {failing}},
        {op_add, "+", row({1e308, 5}), row({1e308, 5}), "d1x2:inf,10", {}, {ignore}},
        {op_add, "+", row({1e308, 5}), row({1e308, 5}), "d1x2:inf,10", {}, {fourth}},
        {op_add, "+", D(1), D(inf), "inf", {INF}, {record}},
        {op_add, "+", D(1), D(inf), "!", {INF}, {failing}},
        {op_add, "+", D(inf), D(-inf), "nan", {}, {failing}},
        {op_subtract, "-", D(1e308), D(-1e308), "inf", {INF}, {record}},
        {op_subtract, "-", D(inf), D(inf), "nan", {}, {record}},
        // An infinity already in an operand counts too.
        {op_subtract, "-", row({inf, 1}), D(1), "d1x2:inf,0", {INF}, {record}},
    });
}

TEST(AddSubtract, KindsAndStrings)
{
    // The order of the checks decides the code. A left operand the operator can't take gives
    // UNSUPPORTED, and a valid left one beside another type gives MISMATCH, so true + 1 and 1 +
    // true differ. Addition departs from subtraction: a double matrix plus a boolean is
    // UNSUPPORTED, a 1x3 beside a 1x2 string matrix is SIZE, and an undefined operand is named
    // FIRST or SECOND.
    run_binary_cases({
        {op_add, "+", S("ab"), S("cd"), "'abcd'", {}},
        {op_add, "+", S(""), S("cd"), "'cd'", {}},
        {op_subtract, "-", S("ab"), S("cd"), "!", {UNSUPPORTED}},
        {op_add, "+", SM(1, 2, {"a", "b"}), S("x"), "s1x2:'ax','bx'", {}},
        {op_add, "+", S("x"), SM(1, 2, {"a", "b"}), "s1x2:'xa','xb'", {}},
        {op_add, "+", SM(1, 2, {"a", "b"}), SM(2, 1, {"c", "d"}), "s1x2:'ac','bd'", {}},
        {op_add, "+", SM(1, 2, {"a", "b"}), SM(1, 3, {"c", "d", "e"}), "!", {SIZE}},
        {op_add, "+", SM(1, 2, {"a", "b"}), row({1, 2}), "!", {MISMATCH}},
        {op_add, "+", SM(1, 2, {"a", "b"}), D(1), "!", {MISMATCH}},
        {op_add, "+", S("a"), BM(1, 1, {true}), "!", {MISMATCH}},
        {op_add, "+", S("a"), row({1, 2}), "!", {MISMATCH}},
        {op_add, "+", D(5), S("a"), "!", {MISMATCH}},
        {op_add, "+", S("a"), D(5), "!", {MISMATCH}},
        {op_add, "+", B(true), D(1), "!", {UNSUPPORTED}},
        {op_add, "+", D(1), B(true), "!", {MISMATCH}},
        {op_add, "+", row3(), B(true), "!", {UNSUPPORTED}},
        {op_subtract, "-", row3(), B(true), "!", {MISMATCH}},
        {op_add, "+", row3(), SM(1, 2, {"a", "b"}), "!", {SIZE}},
        {op_subtract, "-", row3(), SM(1, 2, {"a", "b"}), "!", {MISMATCH}},
        {op_add, "+", row3(), IM(1, 3, {1, 2, 3}), "!", {MISMATCH}},
        {op_add, "+", BM(1, 2, {true, false}), D(1), "!", {UNSUPPORTED}},
        {op_add, "+", IM(1, 2, {1, 2}), row({1, 2}), "!", {UNSUPPORTED}},
        {op_subtract, "-", SM(1, 1, {"a"}), D(1), "!", {UNSUPPORTED}},
        {op_subtract, "-", D(2), row3(), "d1x3:1,0,-1", {}},
        {op_subtract, "-", row3(), D(2), "d1x3:-1,0,1", {}},
        {op_subtract, "-", M(2, 1, {5, 6}), row({1, 2}), "d2x1:4;4", {}},
        {op_add, "+", D(1), D(2), "3", {}},
        {op_add, "+", U(), D(1), "!", {FIRST}},
        {op_add, "+", U(), U(), "!", {FIRST}},
        {op_add, "+", D(1), U(), "!", {SECOND}},
        {op_subtract, "-", U(), D(1), "!", {UNDEF}},
        {op_subtract, "-", D(1), U(), "!", {UNDEF}},
    });
}

TEST(ElementMultiplyDivide, Table)
{
    const std::pair<int, int> div2{DIV0, 2}, div3{DIV0, 3}, div1{DIV0, 1}, div4{DIV0, 4};
    // In the row 1e300 ./ 1e-300 both codes are set to fail, yet the quotient, which overflows to
    // inf, is expected without a report: only a zero divisor counts. A product is judged by its
    // value, so 1e200 .* 1e200 reports INF.
    const std::pair<int, int> inf2{INF, 2}, inf3{INF, 3};
    // A scalar zero divisor is reported once for the whole matrix, but zero elements are reported
    // one by one: 1,2,3 ./ 0 gives one code and 1,2,3 ./ 1,0,0 gives two. Sizes are compared
    // before types, so a 1x3 beside a 1x2 boolean matrix is SIZE, not MISMATCH.
    run_binary_cases({
        {op_elem_right_divide, "./", D(6), D(3), "2", {}},
        {op_elem_left_divide, ".\\", D(6), D(3), "0.5", {}},
        {op_elem_left_divide, ".\\", row({2, 4}), D(8), "d1x2:4,2", {}},
        {op_elem_left_divide, ".\\", D(8), row({2, 4}), "d1x2:0.25,0.5", {}},
        {op_elem_right_divide, "./", row({8, 8}), row({2, 4}), "d1x2:4,2", {}},
        {op_elem_left_divide, ".\\", row({2, 4}), row({8, 8}), "d1x2:4,2", {}},
        {op_elem_multiply, ".*", row3(), col({4, 5, 6}), "d1x3:4,10,18", {}},
        {op_elem_multiply, ".*", col({4, 5, 6}), row3(), "d3x1:4;10;18", {}},
        {op_elem_right_divide, "./", m22(), row({1, 2, 3, 4}), "!", {ROWS}},
        {op_elem_multiply, ".*", M(2, 3, {1, 2, 3, 4, 5, 6}), m22(), "!", {COLUMNS}},
        {op_elem_multiply, ".*", row3(), BM(1, 2, {true, false}), "!", {SIZE}},
        {op_elem_multiply, ".*", row({1, 2}), BM(1, 2, {true, false}), "!", {MISMATCH}},
        {op_elem_multiply, ".*", D(2), S("a"), "!", {MISMATCH}},
        {op_elem_right_divide, "./", D(2), B(true), "!", {MISMATCH}},
        {op_elem_multiply, ".*", S("a"), D(2), "!", {UNSUPPORTED}},
        {op_elem_right_divide, "./", B(true), D(2), "!", {UNSUPPORTED}},
        {op_elem_left_divide, ".\\", BM(1, 1, {true}), D(2), "!", {UNSUPPORTED}},
        {op_elem_right_divide, "./", E(), D(0), "[]", {}},
        {op_elem_left_divide, ".\\", D(0), E(), "[]", {}},
        {op_elem_multiply, ".*", S("a"), E(), "[]", {}},
        {op_elem_multiply, ".*", U(), D(1), "!", {UNDEF}},
        // Zero divisors under mode 2 (the setting at start).
        {op_elem_right_divide, "./", D(1), D(0), "inf", {DIV0}, {div2}},
        {op_elem_right_divide, "./", D(0), D(0), "nan", {DIV0}, {div2}},
        {op_elem_right_divide, "./", D(-1), D(-0.0), "inf", {DIV0}, {div2}},
        {op_elem_right_divide, "./", D(1), D(nan), "nan", {}, {div3}},
        {op_elem_right_divide, "./", row3(), D(0), "d1x3:inf,inf,inf", {DIV0}, {div2}},
        {op_elem_right_divide, "./", row3(), row({1, 0, 0}), "d1x3:1,inf,inf", {DIV0, DIV0}, {div2}},
        {op_elem_left_divide, ".\\", row({0, 2}), D(4), "d1x2:inf,2", {DIV0}, {div2}},
        {op_elem_left_divide, ".\\", D(0), row({1, 2}), "d1x2:inf,inf", {DIV0}, {div2}},
        {op_elem_right_divide, "./", D(1), D(0), "!", {DIV0}, {div3}},
        {op_elem_right_divide, "./", row({1, 2}), row({1, 0}), "!", {DIV0}, {div3}},
        {op_elem_right_divide, "./", D(1), D(0), "inf", {}, {div1}},
        {op_elem_right_divide, "./", row({1, 2}), row({1, 0}), "d1x2:1,inf", {}, {div1}},
        {op_elem_right_divide, "./", D(1), D(0), "inf", {}, {div4}},
        {op_elem_right_divide, "./", row({1, 2}), row({1, 0}), "d1x2:1,inf", {}, {div4}},
        {op_elem_right_divide, "./", D(1e300), D(1e-300), "inf", {}, {div3, inf3}},
        {op_elem_right_divide, "./", row({2, 4}), row({2, 0}), "d1x2:1,inf", {DIV0}, {div2}},
        // Products.
        {op_elem_multiply, ".*", D(1e200), D(1e200), "inf", {INF}, {inf2}},
        {op_elem_multiply, ".*", row({1e200, 1}), row({1e200, 1e200}), "d1x2:inf,1e+200", {INF}, {inf2}},
        {op_elem_multiply, ".*", D(0), D(inf), "nan", {}, {inf3}},
        {op_elem_multiply, ".*", D(1e200), D(1e200), "!", {INF}, {inf3}},
    });
}

// The remainder takes the sign of the dividend, as C's fmod does: -7 % 3 is -1, 7 % -3 is 1, and
// -6 % 3 is -0, which the expected text tells apart from 0.
TEST(ElementPowerRemainder, Table)
{
    const std::pair<int, int> div2{DIV0, 2}, div3{DIV0, 3}, div1{DIV0, 1};
    const std::pair<int, int> inf2{INF, 2}, inf3{INF, 3};
    // 0 .^ -1 is reported as INF, not as a zero divisor. A negative base with a fractional
    // exponent gives nan and no code, even under mode 3. The remainder reports zero divisors as
    // element division does, but its result there is nan, not inf.
    run_binary_cases({
        {op_elem_power, ".^", D(2), D(10), "1024", {}},
        {op_elem_power, ".^", row3(), D(2), "d1x3:1,4,9", {}},
        {op_elem_power, ".^", D(2), row3(), "d1x3:2,4,8", {}},
        {op_elem_power, ".^", row3(), col({3, 2, 1}), "d1x3:1,4,3", {}},
        {op_elem_power, ".^", D(-8), D(1.0 / 3), "nan", {}, {inf3}},
        {op_elem_power, ".^", D(0), D(-1), "inf", {INF}, {inf2}},
        {op_elem_power, ".^", D(0), D(-1), "!", {INF}, {inf3}},
        {op_elem_power, ".^", D(10), D(400), "inf", {INF}, {inf2}},
        {op_elem_power, ".^", row({2, 3}), D(2000), "d1x2:inf,inf", {INF, INF}, {inf2}},
        {op_elem_power, ".^", S("a"), D(2), "!", {UNSUPPORTED}},
        {op_elem_power, ".^", B(true), D(2), "!", {UNSUPPORTED}},
        {op_elem_power, ".^", D(2), S("a"), "!", {MISMATCH}},
        {op_elem_power, ".^", D(2), B(true), "!", {MISMATCH}},
        {op_elem_power, ".^", row({1, 2}), B(true), "!", {MISMATCH}},
        {op_elem_power, ".^", E(), D(2), "[]", {}},
        {op_elem_power, ".^", D(2), E(), "[]", {}},
        {op_elem_power, ".^", E(), row({1, 2}), "!", {SIZE}},
        {op_elem_power, ".^", U(), D(2), "!", {UNDEF}},
        {op_elem_power, ".^", row3(), SM(1, 2, {"a", "b"}), "!", {SIZE}},
        {op_remainder, "%", D(7), D(3), "1", {}},
        {op_remainder, "%", D(-7), D(3), "-1", {}},
        {op_remainder, "%", D(7), D(-3), "1", {}},
        {op_remainder, "%", D(5.5), D(2), "1.5", {}},
        {op_remainder, "%", D(-6), D(3), "-0", {}},
        {op_remainder, "%", row({1, 2, 3, 4, 5}), D(2), "d1x5:1,0,1,0,1", {}},
        {op_remainder, "%", D(7), D(0), "nan", {DIV0}, {div2}},
        {op_remainder, "%", D(7), D(0), "!", {DIV0}, {div3}},
        {op_remainder, "%", D(7), D(0), "nan", {}, {div1}},
        {op_remainder, "%", row3(), D(0), "d1x3:nan,nan,nan", {DIV0}, {div2}},
        {op_remainder, "%", D(10), row({3, 0, 0}), "d1x3:1,nan,nan", {DIV0, DIV0}, {div2}},
        {op_remainder, "%", row({1, 2}), row({0, 1}), "!", {DIV0}, {div3}},
        {op_remainder, "%", D(inf), D(2), "nan", {}, {div3, inf3}},
        {op_remainder, "%", D(5), D(inf), "5", {}},
        {op_remainder, "%", U(), U(), "!", {FIRST}},
        {op_remainder, "%", D(1), U(), "!", {SECOND}},
        {op_remainder, "%", row({1, 2}), B(true), "!", {UNSUPPORTED}},
        {op_remainder, "%", D(2), B(true), "!", {MISMATCH}},
        {op_remainder, "%", row({1, 2}), S("a"), "!", {MISMATCH}},
        {op_remainder, "%", S("a"), D(2), "!", {UNSUPPORTED}},
        {op_remainder, "%", m22(), M(2, 3, {1, 2, 3, 4, 5, 6}), "!", {COLUMNS}},
        {op_remainder, "%", row3(), col({1, 2, 3}), "d1x3:0,0,0", {}},
    });
}

// 1x3 times 3x1 gives 1*4 + 2*5 + 3*6 = 32, kept as a 1x1 matrix. Such a matrix doesn't scale its
// partner as a scalar does: it must fit by shape, so times a 1x3 it works and times a 3x3 it is a
// SIZE error.
TEST(MatrixProductPower, Table)
{
    const std::pair<int, int> inf2{INF, 2}, inf3{INF, 3};
    // Infinity is checked on the finished sums: 1e200*1e200 + 1*1 is one infinite element and one
    // code, while inf + -inf ends as nan and gives none. The power works element by element, and a
    // square matrix as its base is UNSUPPORTED.
    run_binary_cases({
        {op_multiply, "*", row3(), col({4, 5, 6}), "d1x1:32", {}},
        {op_multiply, "*", col({4, 5, 6}), row3(), "d3x3:4,8,12;5,10,15;6,12,18", {}},
        {op_multiply, "*", m22(), m22(), "d2x2:7,10;15,22", {}},
        {op_multiply, "*", row({1, 2}), row({1, 2}), "!", {SIZE}},
        {op_multiply, "*", M(2, 3, {1, 2, 3, 4, 5, 6}), M(3, 2, {7, 8, 9, 10, 11, 12}),
         "d2x2:58,64;139,154", {}},
        {op_multiply, "*", D(2), m22(), "d2x2:2,4;6,8", {}},
        {op_multiply, "*", m22(), D(2), "d2x2:2,4;6,8", {}},
        {op_multiply, "*", M(1, 1, {2}), row3(), "d1x3:2,4,6", {}},
        {op_multiply, "*", M(1, 1, {2}), M(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), "!", {SIZE}},
        {op_multiply, "*", D(3), E(), "[]", {}},
        {op_multiply, "*", E(), D(3), "[]", {}},
        {op_multiply, "*", E(), E(), "[]", {}},
        {op_multiply, "*", E(), row({1, 2}), "!", {SIZE}},
        {op_multiply, "*", row({1, 2}), E(), "!", {SIZE}},
        {op_multiply, "*", S("a"), D(2), "!", {UNSUPPORTED}},
        {op_multiply, "*", D(2), S("a"), "!", {MISMATCH}},
        {op_multiply, "*", B(true), D(2), "!", {UNSUPPORTED}},
        {op_multiply, "*", D(2), B(true), "!", {MISMATCH}},
        {op_multiply, "*", m22(), SM(2, 1, {"a", "b"}), "!", {MISMATCH}},
        {op_multiply, "*", U(), D(2), "!", {UNDEF}},
        {op_multiply, "*", D(6), D(7), "42", {}},
        {op_multiply, "*", D(1e200), D(1e200), "inf", {INF}, {inf2}},
        {op_multiply, "*", D(1e200), D(1e200), "!", {INF}, {inf3}},
        {op_multiply, "*", row({1e200, 1}), col({1e200, 1}), "d1x1:inf", {INF}, {inf2}},
        {op_multiply, "*", row({1e200, 1}), col({1e200, 1}), "!", {INF}, {inf3}},
        {op_multiply, "*", D(1e300), row({1e10, 1e10, 1}), "d1x3:inf,inf,1e+300", {INF, INF}, {inf2}},
        {op_multiply, "*", row({inf, -inf}), col({1, 1}), "d1x1:nan", {}, {inf3}},
        {op_power, "^", D(2), D(10), "1024", {}},
        {op_power, "^", D(2), row3(), "d1x3:2,4,8", {}},
        {op_power, "^", D(-8), D(1.0 / 3), "nan", {}, {inf3}},
        {op_power, "^", D(0), D(-1), "inf", {INF}, {inf2}},
        {op_power, "^", m22(), D(2), "!", {UNSUPPORTED}},
        {op_power, "^", m22(), m22(), "!", {UNSUPPORTED}},
        {op_power, "^", row3(), row({1, 2}), "!", {SIZE}},
        {op_power, "^", m22(), B(true), "!", {MISMATCH}},
        {op_power, "^", D(2), SM(1, 1, {"a"}), "!", {MISMATCH}},
        {op_power, "^", B(true), D(2), "!", {UNSUPPORTED}},
        {op_power, "^", U(), D(2), "!", {UNDEF}},
        {op_power, "^", E(), D(2), "[]", {}},
    });
}

TEST(MatrixDivision, Table)
{
    const std::pair<int, int> div1{DIV0, 1}, div2{DIV0, 2}, div3{DIV0, 3};
    const Variable diag = M(2, 2, {2, 0, 0, 4});
    run_binary_cases({
        {op_right_divide, "/", D(6), D(2), "3", {}},
        {op_left_divide, "\\", D(2), D(6), "3", {}},
        {op_right_divide, "/", D(1), D(0), "inf", {DIV0}, {div2}},
        {op_right_divide, "/", D(-1), D(0), "-inf", {DIV0}, {div2}},
        {op_right_divide, "/", D(0), D(0), "nan", {DIV0}, {div2}},
        {op_left_divide, "\\", D(0), D(1), "inf", {DIV0}, {div2}},
        {op_right_divide, "/", D(1), D(0), "!", {DIV0}, {div3}},
        {op_left_divide, "\\", D(0), D(1), "!", {DIV0}, {div3}},
        {op_right_divide, "/", D(1), D(0), "inf", {}, {div1}},
        {op_right_divide, "/", D(1), D(-0.0), "-inf", {DIV0}, {div2}},
        {op_right_divide, "/", D(1e300), D(1e-300), "inf", {}, {{INF, 3}}},
        {op_right_divide, "/", row({2, 4, 6}), D(2), "d1x3:1,2,3", {}},
        {op_left_divide, "\\", D(2), row({2, 4, 6}), "d1x3:1,2,3", {}},
        {op_right_divide, "/", row({2, 4}), D(0), "d1x2:inf,inf", {DIV0}, {div2}},
        {op_right_divide, "/", row({2, 4}), D(0), "!", {DIV0}, {div3}},
        {op_right_divide, "/", D(2), row({2, 4}), "!", {NOT_SQUARE}},
        {op_left_divide, "\\", row({2, 4}), D(2), "!", {NOT_SQUARE}},
        {op_left_divide, "\\", diag, D(1), "d2x2:0.5,0;0,0.25", {}},
        {op_right_divide, "/", D(1), diag, "d2x2:0.5,0;0,0.25", {}},
        // A scalar beside a matrix to invert is no divisor.
        {op_left_divide, "\\", diag, D(0), "d2x2:0,0;0,0", {}, {div3}},
        {op_left_divide, "\\", diag, col({2, 4}), "d2x1:1;1", {}},
        {op_right_divide, "/", row({2, 4}), diag, "d1x2:1,1", {}},
        {op_left_divide, "\\", M(2, 2, {1, 2, 2, 4}), col({1, 2}), "!", {SINGULAR}},
        {op_right_divide, "/", M(2, 2, {1, 2, 2, 4}), M(2, 2, {1, 2, 2, 4}), "!", {SINGULAR}},
        {op_left_divide, "\\", M(2, 2, {1, 2, 2, 4}), D(1), "!", {SINGULAR}},
        {op_left_divide, "\\", M(2, 2, {0, 1, 1, 0}), col({1, 2}), "d2x1:2;1", {}},
        {op_left_divide, "\\", M(1, 1, {4}), row({8, 12}), "d1x2:2,3", {}},
        {op_right_divide, "/", row({8, 12}), M(1, 1, {4}), "!", {SIZE}},
        {op_right_divide, "/", row({8, 12}), D(4), "d1x2:2,3", {}},
        {op_left_divide, "\\", M(2, 3, {1, 2, 3, 4, 5, 6}), D(2), "!", {NOT_SQUARE}},
        {op_left_divide, "\\", M(2, 3, {1, 2, 3, 4, 5, 6}), M(2, 1, {1, 2}), "!", {NOT_SQUARE}},
        {op_right_divide, "/", M(2, 1, {1, 2}), M(2, 3, {1, 2, 3, 4, 5, 6}), "!", {NOT_SQUARE}},
        {op_left_divide, "\\", m22(), col({1, 2, 3}), "!", {SIZE}},
        {op_right_divide, "/", E(), E(), "[]", {}},
        {op_right_divide, "/", E(), D(5), "[]", {}},
        {op_left_divide, "\\", D(5), E(), "[]", {}},
        {op_left_divide, "\\", E(), row({1, 2}), "!", {SIZE}},
        {op_right_divide, "/", D(2), B(true), "!", {MISMATCH}},
        {op_right_divide, "/", B(true), D(2), "!", {UNSUPPORTED}},
        {op_left_divide, "\\", m22(), IM(2, 1, {1, 2}), "!", {MISMATCH}},
        {op_left_divide, "\\", U(), D(2), "!", {UNDEF}},
        {op_left_divide, "\\", D(4), D(2), "0.5", {}},
    });
}

// Reads a double matrix result as a list of elements.
std::vector<double> elements_of(const Variable &v)
{
    // Needs a double matrix, since it reads doubleArray() directly; the test below asserts the
    // type before calling. The copy lists the elements row by row.
    const Vector &m = v.getVector();
    return std::vector<double>(m.doubleArray(), m.doubleArray() + m.count());
}

// Results that can round are compared within 1e-12, not as text. The matrix 4,7 over 2,6 has the
// determinant 4*6 - 7*2 = 10, so its inverse is 0.6,-0.7 over -0.2,0.4, tenths that a double can't
// hold exactly. Dividing 2 by it doubles each element.
TEST(MatrixDivision, SolvesWithinTolerance)
{
    // The divisor is a for op_left_divide and b for op_right_divide. In the second system, taking
    // row 1 from row 2 leaves 0,0,1, so the second pivot is zero and row 3 has to take its place.
    struct Case {
        OperatorFn fn;
        Variable a;
        Variable b;
        unsigned rows, columns;
        std::vector<double> want;
    } cases[] = {
        // A zero pivot is exchanged with a row below.
        {op_left_divide, M(3, 3, {0, 0, -1, 3, 2, -1, 0, 2, 0}), col({-1, 4, 2}), 3, 1, {1, 1, 1}},
        // A regular matrix whose second pivot vanishes during elimination.
        {op_left_divide, M(3, 3, {1, 1, 0, 1, 1, 1, 0, 1, 0}), col({2, 3, 1}), 3, 1, {1, 1, 1}},
        {op_left_divide, M(2, 2, {4, 7, 2, 6}), D(1), 2, 2, {0.6, -0.7, -0.2, 0.4}},
        {op_right_divide, D(2), M(2, 2, {4, 7, 2, 6}), 2, 2, {1.2, -1.4, -0.4, 0.8}},
        {op_right_divide, M(1, 2, {11, 19}), M(2, 2, {4, 7, 2, 6}), 1, 2, {2.8, -0.1}},
        {op_left_divide, M(2, 2, {4, 7, 2, 6}), M(2, 2, {4, 7, 2, 6}), 2, 2, {1, 0, 0, 1}},
        {op_left_divide, M(2, 2, {1, 2, 3, 4}), D(0), 2, 2, {0, 0, 0, 0}},
    };
    for (Case &c : cases) {
        OperatorHarness h;
        const Outcome o = h.binary(c.fn, c.a, c.b);
        ASSERT_TRUE(o.ok) << describe(c.a) << " / " << describe(c.b);
        EXPECT_TRUE(o.codes.empty());
        const Vector &m = h.result().getVector();
        ASSERT_EQ(m.type(), DOUBLE_TYPE);
        EXPECT_EQ(m.rowCount(), c.rows);
        EXPECT_EQ(m.columnCount(), c.columns);
        const std::vector<double> got = elements_of(h.result());
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.want[i], 1e-12) << describe(c.a) << " element " << i;
    }
}

// Each diagonal element of the inverse is 1/1e-300 = 1e300, and times 1e300 it overflows to inf.
// The determinant would be 1e-600, which underflows to 0, so a singularity test based on it would
// wrongly report this matrix as singular.
TEST(MatrixDivision, NearlySingularGivesInfinityUnderItsMode)
{
    // Tiny pivots are no zeros: the inverse holds huge elements and the product with B
    // overflows, which the infinity check reports (not "Matrix is singular").
    const Variable nearly = M(2, 2, {1e-300, 0, 0, 1e-300});
    OperatorHarness h;
    h.setMode(INF, 2);
    const Outcome o = h.binary(op_left_divide, nearly, M(2, 1, {1e300, 1e300}));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.result, "d2x1:inf;inf");
    EXPECT_EQ(o.codes, (std::vector<int>{INF, INF}));
    // A separate harness keeps the two modes apart. Mode 3 stops at the first infinite element, so
    // one code is expected where mode 2 gave two.
    OperatorHarness failing;
    failing.setMode(INF, 3);
    const Outcome f = failing.binary(op_left_divide, nearly, M(2, 1, {1e300, 1e300}));
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.codes, std::vector<int>{INF});
}

TEST(UnaryOperators, Table)
{
    // Negation turns 0 into -0, and the smallest int stays as it is because 2147483648 doesn't fit
    // a 32-bit int. Negating inf reports nothing even with INF set to fail. Integer matrices are
    // accepted here, though binary + refuses them; booleans and strings are refused even by the
    // plus.
    run_unary_cases({
        {op_negate, "-", D(0), "-0", {}},
        {op_negate, "-", row({1, -2, 0}), "d1x3:-1,2,-0", {}},
        {op_negate, "-", M(2, 3, {1, 2, 3, 4, 5, 6}), "d2x3:-1,-2,-3;-4,-5,-6", {}},
        {op_negate, "-", IM(1, 3, {1, -2, std::numeric_limits<int>::min()}),
         "i1x3:-1,2,-2147483648", {}},
        {op_negate, "-", D(inf), "-inf", {}, {{INF, 3}}},
        {op_negate, "-", D(nan), "nan", {}},
        {op_negate, "-", B(true), "!", {UNSUPPORTED}},
        {op_negate, "-", S("a"), "!", {UNSUPPORTED}},
        {op_negate, "-", BM(1, 1, {true}), "!", {UNSUPPORTED}},
        {op_negate, "-", SM(1, 1, {"a"}), "!", {UNSUPPORTED}},
        {op_negate, "-", U(), "!", {UNDEF}},
        {op_negate, "-", E(), "[]", {}},
        {op_unary_plus, "+", E(), "[]", {}},
        {op_unary_plus, "+", D(5), "5", {}},
        {op_unary_plus, "+", IM(1, 2, {3, -4}), "i1x2:3,-4", {}},
        {op_unary_plus, "+", m22(), "d2x2:1,2;3,4", {}},
        {op_unary_plus, "+", B(true), "!", {UNSUPPORTED}},
        {op_unary_plus, "+", S("a"), "!", {UNSUPPORTED}},
        {op_unary_plus, "+", BM(1, 1, {true}), "!", {UNSUPPORTED}},
        {op_unary_plus, "+", SM(1, 1, {"a"}), "!", {UNSUPPORTED}},
        {op_unary_plus, "+", U(), "!", {UNDEF}},
    });
}

TEST(UnaryOperators, PlusSharesTheElements)
{
    OperatorHarness h;
    const Variable m = m22();
    ASSERT_TRUE(h.unary(op_unary_plus, m).ok);
    // Comparing values would pass for a copy as well; only this check shows that both use the same
    // storage.
    EXPECT_TRUE(h.result().getVector().sharesElementsWith(m.getVector()));
}

TEST(BinaryFrame, OperandsAreNeverChanged)
{
    // Every operator works on copies; an operand shared with a result stays as it was.
    OperatorHarness h;
    // The operands are described again after each call. Had op_add written its sums into the left
    // one, a would read "d1x2:4,6"; a negation in place would leave "d1x2:-1,-2".
    const Variable a = row({1, 2});
    const Variable b = row({3, 4});
    ASSERT_TRUE(h.binary(op_add, a, b).ok);
    EXPECT_EQ(describe(a), "d1x2:1,2");
    EXPECT_EQ(describe(b), "d1x2:3,4");
    ASSERT_TRUE(h.unary(op_negate, a).ok);
    EXPECT_EQ(describe(a), "d1x2:1,2");
}

} // namespace

namespace {

// A column of 70000 times a row of 70000 would need more elements than a matrix can count:
// the product reports "Not enough memory" without allocating.
TEST(MatrixProductPower, ResultTooLargeForAMatrix)
{
    // 70000 * 70000 is 4900000000, above the 32-bit unsigned limit of 4294967295. An unchecked
    // count would wrap to 605032704 and pass for a smaller matrix.
    const unsigned n = 70000;
    double *a = new double[n];
    double *b = new double[n];
    std::fill(a, a + n, 1.0);
    std::fill(b, b + n, 1.0);
    // The constructor gets only a count, so setSize supplies the shape. n x 1 times 1 x n agrees
    // on the inner size 1, which leaves the n x n result as the cause of failure; swapped, the
    // product would be 1x1.
    Vector column(DOUBLE_TYPE, a, n);
    column.setSize(n, 1);
    Vector line(DOUBLE_TYPE, b, n);
    line.setSize(1, n);
    OperatorHarness h;
    const Outcome o = h.binary(op_multiply, Variable(column), Variable(line));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.codes, std::vector<int>{0x306});
}

} // namespace
