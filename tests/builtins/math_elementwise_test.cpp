// The element-wise numeric built-ins of one and two arguments, the integer tests and the
// factorial: their shared frame (count, types, the empty matrix, shapes, no partial result)
// and the values where the rules have edges.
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

// The flag picks the expected result type and the way elements are compared.
struct Member {
    const char *name;
    bool boolean;  // booleans out (is_nan, is_inf)
};

const Member oneArgumentMembers[] = {
    {"sqrt", false}, {"cbrt", false}, {"exp", false},   {"pow2", false},  {"pow10", false},
    {"log", false},  {"log10", false}, {"log2", false}, {"abs", false},   {"sign", false},
    {"floor", false}, {"ceil", false}, {"round", false}, {"fix", false},  {"d2r", false},
    {"r2d", false},  {"is_nan", true}, {"is_inf", true},
};

// Values every member takes without a domain error (sqrt included).
const std::vector<double> sample = {0.25, 2.5, 9, 0, inf, nan};

// Each member runs through the same steps, so a new one-argument member gets this coverage from
// one more row in the table. It must accept every value of sample and refuse integer matrices to
// fit here.
TEST(MathElementwise, OneArgumentFrameOfEveryMember)
{
    for (const Member &member : oneArgumentMembers) {
        SCOPED_TRACE(member.name);
        // Counts.
        EXPECT_EQ(call(member.name, {}).codes, std::vector<int>{ERR_WRONG_PARAMETER_COUNT});
        Call two = call(member.name, {D(1), D(2)});
        EXPECT_FALSE(two.ok);
        EXPECT_EQ(two.codes, std::vector<int>{ERR_WRONG_PARAMETER_COUNT});

        // Types: the argument stays where it was.
        for (const Variable &bad : {U(), B(true), S("a"), BM(1, 2, {true, false}), SM(1, 1, {"x"}),
                                    IM(1, 2, {1, 2})}) {
            // A fresh call per bad value keeps the failures apart. Boolean, string and integer
            // matrices are refused by their element type, though they are matrices like the
            // accepted ones.
            Call c = call(member.name, {bad});
            EXPECT_FALSE(c.ok) << describe(bad);
            EXPECT_EQ(c.codes, std::vector<int>{ERR_TYPE_MISMATCH}) << describe(bad);
            // The text equals that of the argument passed in, so a refused call neither removes
            // nor converts it.
            EXPECT_EQ(c.text(), describe(bad));
            EXPECT_EQ(c.left, 1);
        }

        // The empty matrix gives the empty matrix; a 1x1 matrix stays a matrix.
        Call empty = call(member.name, {E()});
        EXPECT_TRUE(empty.ok);
        EXPECT_EQ(empty.text(), "[]");
        Call one = call(member.name, {M(1, 1, {2.5})});
        ASSERT_TRUE(one.ok);
        // The scalar result supplies the expected text, so no values are written out here. For a
        // boolean member "true" must become "1", because describe writes matrix elements as 1 and
        // 0.
        const std::string scalar = call(member.name, {D(2.5)}).text();
        EXPECT_EQ(one.text(), std::string(member.boolean ? "b" : "d") + "1x1:" +
                                  (member.boolean ? (scalar == "true" ? "1" : "0") : scalar));

        // Matrices keep their shape; element (r, c) is the scalar result of element (r, c).
        for (auto shape : {std::pair<unsigned, unsigned>{2, 3}, {3, 2}, {1, 6}, {6, 1}}) {
            // The six sample values fill each of the four shapes exactly, so a member that swapped
            // rows and columns would fail the size checks even where the values agree.
            Call m = call(member.name, {M(shape.first, shape.second, sample)});
            ASSERT_TRUE(m.ok);
            ASSERT_EQ(m.value.type(), VECTOR_TYPE);
            // A reference into m.value, so m has to stay alive and unchanged while v is used.
            const Vector &v = m.value.getVector();
            EXPECT_EQ(v.type(), member.boolean ? BOOLEAN_TYPE : DOUBLE_TYPE);
            EXPECT_EQ(v.rowCount(), shape.first);
            EXPECT_EQ(v.columnCount(), shape.second);
            for (unsigned i = 0; i < sample.size(); ++i) {
                Call s = call(member.name, {D(sample[i])});
                ASSERT_TRUE(s.ok);
                if (member.boolean) {
                    EXPECT_EQ(v.getBoolean(i), s.value.getBoolean()) << i;
                } else {
                    // Compared as text because NaN is unequal to itself. The text also tells -0
                    // from 0, and finite values that differ never share a text, so nothing is lost
                    // against an exact comparison.
                    EXPECT_EQ(number_text(v.getDouble(i)), number_text(s.value.getDouble())) << i;
                }
            }
        }
    }
}

TEST(MathElementwise, SqrtOfANegativeElementLeavesNoResult)
{
    // In the first row the 4 comes before the -1, so a member that wrote results as it went would
    // leave a 2 in place of the 4. Negative infinity counts as negative too.
    for (const Variable &arg : {row({4, -1, 9}), M(2, 2, {1, 4, 9, -inf}), D(-1), D(-inf)}) {
        Call c = call("sqrt", {arg});
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.codes, std::vector<int>{ERR_BAD_SQRT_ARG});
        // The whole argument is compared, including the elements before the refused one.
        EXPECT_EQ(c.text(), describe(arg));
        EXPECT_EQ(c.left, 1);
    }
}

TEST(MathElementwise, ValuesAtTheEdgesOfTheRules)
{
    // This local type hides the Case of the harness; its cases hold one number and cannot list
    // error codes, so each of them must succeed.
    struct Case {
        const char *name;
        double x;
        // Text rather than a number, so that "-0" and "nan" can be told from "0" and from each
        // other.
        const char *expected;
    };
    // The two cases next to one half catch rounding done as floor(x + 0.5): 0.49999999999999994 +
    // 0.5 rounds up to 1.0 in doubles. At 4503599627370497, which is 2^52 + 1, adding 0.5 would
    // land on the next even number. Halves go away from zero. The logarithm of a negative number
    // gives nan and still succeeds, where sqrt fails, and sign gives 1 for nan.
    const Case cases[] = {
        {"sqrt", -0.0, "-0"}, {"sqrt", nan, "nan"}, {"sqrt", 16, "4"}, {"sqrt", inf, "inf"},
        {"cbrt", -8, "-2"}, {"cbrt", -0.0, "-0"},
        {"exp", 0, "1"}, {"exp", 1000, "inf"}, {"exp", -inf, "0"},
        {"pow2", 10, "1024"}, {"pow2", -inf, "0"}, {"pow2", 2000, "inf"},
        {"pow10", 3, "1000"}, {"pow10", -2, "0.01"}, {"pow10", 400, "inf"},
        {"log", 0, "-inf"}, {"log", -1, "nan"}, {"log", 1, "0"}, {"log", inf, "inf"},
        {"log10", 0, "-inf"}, {"log10", -1, "nan"}, {"log10", 1000, "3"},
        {"log2", 0, "-inf"}, {"log2", -1, "nan"}, {"log2", 8, "3"},
        {"abs", -0.0, "0"}, {"abs", -3.5, "3.5"}, {"abs", -inf, "inf"},
        {"sign", 0.0, "0"}, {"sign", -0.0, "0"}, {"sign", nan, "1"}, {"sign", -1e-300, "-1"},
        {"sign", 7, "1"}, {"sign", -inf, "-1"},
        {"round", 2.5, "3"}, {"round", -2.5, "-3"}, {"round", 0.5, "1"}, {"round", -0.5, "-1"},
        {"round", 0.49999999999999994, "0"}, {"round", -0.49999999999999994, "-0"},
        {"round", 4503599627370497.0, "4503599627370497"}, {"round", inf, "inf"},
        {"round", nan, "nan"}, {"round", 1.4, "1"},
        {"fix", -2.7, "-2"}, {"fix", 2.7, "2"}, {"floor", -2.7, "-3"}, {"ceil", -2.7, "-2"},
        {"floor", 2.7, "2"}, {"ceil", 2.2, "3"},
        {"d2r", 180, "3.141592653589793"}, {"d2r", 0, "0"},
        {"r2d", 3.141592653589793, "180"},
        {"is_nan", nan, "true"}, {"is_nan", inf, "false"}, {"is_nan", 1, "false"},
        {"is_inf", inf, "true"}, {"is_inf", -inf, "true"}, {"is_inf", nan, "false"},
        {"is_inf", 1e308, "false"},
    };
    for (const Case &c : cases) {
        Call result = call(c.name, {D(c.x)});
        EXPECT_TRUE(result.ok) << c.name << "(" << c.x << ")";
        EXPECT_EQ(result.text(), c.expected) << c.name << "(" << c.x << ")";
    }
}

// ---- hypot ----

TEST(MathElementwise, HypotForms)
{
    // The expected text is the result, or the argument left after a failure.
    run_cases({
        {"hypot", {D(3), D(4)}, "5", {}},
        {"hypot", {row({3, 4})}, "5", {}},
        {"hypot", {col({3, 4})}, "5", {}},
        {"hypot", {E()}, "[]", {}},
        {"hypot", {E(), E()}, "[]", {}},
        {"hypot", {D(1e300), D(1e300)}, "1.4142135623730952e+300", {}},
        {"hypot", {D(3), row({4, 0, -4})}, "d1x3:5,3,5", {}},
        {"hypot", {M(2, 1, {4, 0}), D(3)}, "d2x1:5;3", {}},
        {"hypot", {M(2, 2, {3, 5, 8, 9}), M(2, 2, {4, 12, 15, 40})}, "d2x2:5,13;17,41", {}},
        {"hypot", {D(inf), D(nan)}, "inf", {}},
        // failures
        {"hypot", {row({1, 2, 3})}, "d1x3:1,2,3", {ERR_BAD_HYPOT_ARG}},
        {"hypot", {BM(1, 2, {true, true})}, "b1x2:1,1", {ERR_BAD_HYPOT_ARG}},
        {"hypot", {D(5)}, "5", {ERR_BAD_HYPOT_ARG}},
        {"hypot", {U()}, "undef", {ERR_BAD_HYPOT_ARG}},
        {"hypot", {E(), D(5)}, "[]", {ERR_DIFFERENT_MATRIX_SIZE}},
        {"hypot", {D(5), E()}, "5", {ERR_DIFFERENT_MATRIX_SIZE}},
        {"hypot", {U(), E()}, "undef", {ERR_DIFFERENT_MATRIX_SIZE}},
        {"hypot", {D(3), S("a")}, "3", {ERR_TYPE_MISMATCH}},
        {"hypot", {D(3), U()}, "3", {ERR_TYPE_MISMATCH}},
        {"hypot", {D(3), BM(1, 1, {true})}, "3", {ERR_TYPE_MISMATCH}},
        {"hypot", {row({1, 2}), S("a")}, "d1x2:1,2", {ERR_BAD_HYPOT_ARG}},
        {"hypot", {row({1, 2}), B(true)}, "d1x2:1,2", {ERR_BAD_HYPOT_ARG}},
        {"hypot", {S("a"), D(3)}, "'a'", {ERR_BAD_HYPOT_ARG}},
        {"hypot", {B(true), D(3)}, "true", {ERR_BAD_HYPOT_ARG}},
        {"hypot", {BM(1, 2, {true, false}), D(3)}, "b1x2:1,0", {ERR_TYPE_MISMATCH}},
        {"hypot", {M(2, 3, {1, 2, 3, 4, 5, 6}), M(3, 2, {1, 2, 3, 4, 5, 6})}, "d2x3:1,2,3;4,5,6", {ERR_COLUMN_COUNT_MISMATCH}},
        {"hypot", {M(2, 3, {1, 2, 3, 4, 5, 6}), M(1, 3, {1, 2, 3})}, "d2x3:1,2,3;4,5,6", {ERR_ROW_COUNT_MISMATCH}},
        {"hypot", {row({1, 2, 3}), col({1, 2, 3})}, "d1x3:1,2,3", {ERR_COLUMN_COUNT_MISMATCH}},
        {"hypot", {row({1, 2}), SM(1, 2, {"a", "b"})}, "d1x2:1,2", {ERR_TYPE_MISMATCH}},
        {"hypot", {BM(2, 2, {true, false, true, false}), BM(2, 2, {true, true, false, false})}, "b2x2:1,0;1,0", {ERR_OPERATION_NOT_SUPPORTED}},
        {"hypot", {D(1), D(2), D(3)}, "", {ERR_WRONG_PARAMETER_COUNT}},
        {"hypot", {}, "", {ERR_WRONG_PARAMETER_COUNT}},
    });
}

// ---- mod and rem ----

TEST(MathElementwise, ModAndRemValues)
{
    // Both results are kept in one row, so the cases where the two members part, such as 5 with 3,
    // stand side by side.
    struct Case {
        double a, b;
        const char *mod, *rem;
    };
    // mod cuts the quotient off and keeps the sign of a: -7 with 3 gives -7 + 6 = -1. rem takes
    // the nearest quotient, and the even one on a tie: 5 / 3 is 1.67, so 5 - 6 = -1; 7 / 2 is 3.5,
    // so 7 - 8 = -1; 5 / 2 is 2.5, so 5 - 4 = 1. A zero divisor or an infinite dividend gives nan,
    // while an infinite divisor leaves a as it is.
    const Case cases[] = {
        {7, 3, "1", "1"},       {-7, 3, "-1", "-1"},   {7, -3, "1", "1"},   {5, 3, "2", "-1"},
        {7, 2, "1", "-1"},      {5, 2, "1", "1"},      {5.5, 2, "1.5", "-0.5"},
        {1, 0, "nan", "nan"},   {inf, 2, "nan", "nan"}, {3, inf, "3", "3"}, {-0.0, 3, "-0", "-0"},
        {1e20, 3, "1", "1"},  // exact: 10^20 = 3 * 33333333333333333333 + 1
    };
    for (const Case &c : cases) {
        Call m = call("mod", {D(c.a), D(c.b)});
        EXPECT_TRUE(m.ok);
        EXPECT_EQ(m.text(), c.mod) << "mod(" << c.a << ", " << c.b << ")";
        Call r = call("rem", {D(c.a), D(c.b)});
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.text(), c.rem) << "rem(" << c.a << ", " << c.b << ")";
    }
}

TEST(MathElementwise, ModAndRemShapesAndErrors)
{
    for (const char *name : {"mod", "rem"}) {
        SCOPED_TRACE(name);
        const std::string prefix = std::string(name) == "mod" ? "mod" : "rem";
        // Scalar with a matrix in either order, two matrices.
        Call sm = call(name, {D(7), M(2, 3, {1, 2, 3, 4, 5, 0})});
        ASSERT_TRUE(sm.ok);
        // The scalar 7 is the dividend for each element. With 4 mod leaves 3, while rem takes the
        // quotient 1.75 as 2 and leaves 7 - 8 = -1. The 0 in the last place gives nan for that
        // element only, not an error.
        EXPECT_EQ(sm.text(), prefix == "mod" ? "d2x3:0,1,1;3,2,nan" : "d2x3:0,-1,1;-1,2,nan");
        Call ms = call(name, {M(3, 1, {7, -7, 8}), D(3)});
        ASSERT_TRUE(ms.ok);
        // Here the matrix holds the dividends, so swapped operands would show: 8 with 3 leaves 2
        // for mod, and 8 - 9 = -1 for rem.
        EXPECT_EQ(ms.text(), prefix == "mod" ? "d3x1:1;-1;2" : "d3x1:1;-1;-1");
        Call mm = call(name, {M(1, 2, {7, 5}), M(1, 2, {2, 2})});
        ASSERT_TRUE(mm.ok);
        EXPECT_EQ(mm.text(), prefix == "mod" ? "d1x2:1,1" : "d1x2:-1,1");

        // Rows are compared before columns.
        EXPECT_EQ(call(name, {M(2, 3, {1, 2, 3, 4, 5, 6}), M(3, 2, {1, 2, 3, 4, 5, 6})}).codes,
                  std::vector<int>{ERR_ROW_COUNT_MISMATCH});
        // The rows agree here, so the column check is reached.
        EXPECT_EQ(call(name, {row({1, 2, 3}), row({1, 2})}).codes, std::vector<int>{ERR_COLUMN_COUNT_MISMATCH});
        // A 1x3 and a 3x1 matrix differ in both sizes and report the row code. hypot reports the
        // column code for the same pair.
        EXPECT_EQ(call(name, {row({1, 2, 3}), col({1, 2, 3})}).codes, std::vector<int>{ERR_ROW_COUNT_MISMATCH});

        EXPECT_EQ(call(name, {D(1)}).codes, std::vector<int>{ERR_WRONG_PARAMETER_COUNT});
        EXPECT_EQ(call(name, {D(1), D(2), D(3)}).codes, std::vector<int>{ERR_WRONG_PARAMETER_COUNT});

        // Bad arguments name the first offending argument and the type found.
        struct Bad {
            // The index counts from 0. For a matrix, given is the type of its elements, not
            // VECTOR_TYPE.
            std::vector<Variable> args;
            int index, given;
        };
        // The pair of U() and S("x") has two bad arguments, and the index 0 shows that the first
        // one is reported. The empty matrix has no element type, so it is refused as
        // UNDEFINED_TYPE.
        const Bad bads[] = {
            {{B(true), D(2)}, 0, BOOLEAN_TYPE},
            {{row({1, 2}), E()}, 1, UNDEFINED_TYPE},
            {{U(), S("x")}, 0, UNDEFINED_TYPE},
            {{D(1), S("x")}, 1, STRING_TYPE},
            {{D(1), IM(1, 1, {3})}, 1, INTEGER_TYPE},
            {{SM(1, 1, {"a"}), D(1)}, 0, STRING_TYPE},
        };
        for (const Bad &bad : bads) {
            Call c = call(name, bad.args);
            EXPECT_FALSE(c.ok);
            EXPECT_EQ(c.codes, std::vector<int>{ERR_BAD_ARGUMENT});
            // last_bad_argument() describes the most recent call, so it must be read before
            // another call is made.
            EXPECT_EQ(last_bad_argument().index, bad.index);
            EXPECT_EQ(last_bad_argument().given, bad.given);
            EXPECT_EQ(last_bad_argument().expected, int(DOUBLE_TYPE));
            EXPECT_EQ(c.left, 1);
        }
    }
}

// ---- fact, is_even, is_odd ----

TEST(MathElementwise, Factorial)
{
    // n! formed as 1 * 2 * ... * n in doubles, here independently of the built-in.
    auto product = [](int n) {
        // Starting from 1.0 gives 1 for n = 0 and n = 1, where the loop does not run. The
        // ascending order matters: beyond the exact range each product is rounded, and another
        // order could end on a different last digit.
        double p = 1.0;
        for (int k = 2; k <= n; ++k)
            p *= k;
        return p;
    };
    // 170 is the last n whose factorial is finite in a double; 171 is included to see the overflow
    // to infinity, which is a result and not an error.
    for (int n = 0; n <= 171; ++n) {
        Call c = call("fact", {D(n)});
        ASSERT_TRUE(c.ok) << n;
        EXPECT_EQ(c.value.getDouble(), product(n)) << n;
    }
    // Past 1e17 number_text writes the shortest digits that read back to the same double, here 17
    // of them.
    EXPECT_EQ(call("fact", {D(22)}).text(), "1.1240007277776077e+21");
    EXPECT_EQ(call("fact", {D(170)}).text(), number_text(product(170)));
    EXPECT_TRUE(std::isfinite(product(170)));

    struct Case {
        double x;
        const char *expected;
    };
    // The argument is rounded to the nearest integer first: 2.5 becomes 3 and gives 6, and -0.4
    // becomes 0 and gives 1. 2147483647.4 still rounds to the largest 32-bit int and is accepted.
    const Case cases[] = {
        {0.4, "1"}, {-0.4, "1"}, {2.5, "6"}, {5, "120"}, {171, "inf"}, {2147483647.0, "inf"},
        {2147483647.4, "inf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(call("fact", {D(c.x)}).text(), c.expected) << c.x;

    // The other side of the same limits: -0.5 rounds to -1, and 2147483647.5 rounds to 2^31, which
    // no longer fits a 32-bit int. Neither nan nor an infinity has an integer to round to.
    for (double bad : {-0.5, -1.0, nan, inf, -inf, 3e9, 2147483647.5}) {
        Call c = call("fact", {D(bad)});
        EXPECT_FALSE(c.ok) << bad;
        EXPECT_EQ(c.codes, std::vector<int>{ERR_BAD_FACT_ARG}) << bad;
    }

    Call m = call("fact", {M(2, 2, {0, 1, 2, 3})});
    EXPECT_EQ(m.text(), "d2x2:1,1;2,6");
    // The -1 comes after two valid elements, and the whole call fails with one code and no partial
    // matrix.
    Call bad = call("fact", {M(2, 2, {0, 1, -1, 3})});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.codes, std::vector<int>{ERR_BAD_FACT_ARG});
    EXPECT_EQ(bad.left, 1);
}

TEST(MathElementwise, EvenAndOdd)
{
    struct Case {
        double x;
        bool even;
    };
    // 9007199254740992 is 2^53, from where on every double is an even integer; 9007199254740991
    // just below it is the largest odd one. Fractions, nan and the infinities are not even.
    const Case cases[] = {
        {0, true},    {-0.0, true}, {2, true},   {-4, true},  {1e300, true}, {9007199254740992.0, true},
        {1, false},   {-3, false},  {2.5, false}, {0.5, false}, {nan, false}, {inf, false},
        {-inf, false}, {9007199254740991.0, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(call("is_even", {D(c.x)}).text(), c.even ? "true" : "false") << c.x;
        // is_odd is the exact opposite of is_even, so it is also true for 2.5, nan and the
        // infinities. It does not mean "an odd integer".
        EXPECT_EQ(call("is_odd", {D(c.x)}).text(), c.even ? "false" : "true") << c.x;
    }
    // Covers both ways of not being even, an odd integer and a value that is no integer, within
    // one matrix.
    Variable m = M(2, 3, {0, 1, 2, 3, 2.5, nan});
    EXPECT_EQ(call("is_even", {m}).text(), "b2x3:1,0,1;0,0,0");
    EXPECT_EQ(call("is_odd", {m}).text(), "b2x3:0,1,0;1,1,1");
}

TEST(MathElementwise, IntegerMembersRefuseAllButDoubles)
{
    for (const char *name : {"fact", "is_even", "is_odd"}) {
        SCOPED_TRACE(name);
        struct Bad {
            Variable arg;
            int given;
        };
        // Unlike the members of the one-argument frame, these refuse the empty matrix E(). It and
        // the undefined value U() both report UNDEFINED_TYPE, so given cannot tell them apart.
        const Bad bads[] = {
            {E(), UNDEFINED_TYPE}, {U(), UNDEFINED_TYPE}, {B(true), BOOLEAN_TYPE}, {S("2"), STRING_TYPE},
            {BM(1, 1, {true}), BOOLEAN_TYPE}, {IM(1, 1, {2}), INTEGER_TYPE},
        };
        for (const Bad &bad : bads) {
            Call c = call(name, {bad.arg});
            EXPECT_FALSE(c.ok);
            EXPECT_EQ(c.codes, std::vector<int>{ERR_BAD_ARGUMENT});
            EXPECT_EQ(last_bad_argument().index, 0);
            EXPECT_EQ(last_bad_argument().given, bad.given);
        }
        EXPECT_EQ(call(name, {}).codes, std::vector<int>{ERR_WRONG_PARAMETER_COUNT});
        EXPECT_EQ(call(name, {D(1), D(2)}).codes, std::vector<int>{ERR_WRONG_PARAMETER_COUNT});
        Call one = call(name, {M(1, 1, {2})});
        EXPECT_TRUE(one.ok);
        // A 1x1 matrix is not turned into a scalar.
        EXPECT_EQ(one.value.type(), VECTOR_TYPE);
    }
}

} // namespace

// A typed matrix without elements (which the operators never make) is taken like the empty
// matrix and never read: no member touches an element that is not there.
TEST(MathFrame, TypedMatricesWithoutElementsAreNeverRead)
{
    // These carry an element type but no elements, so a type check lets them through where E()
    // would be stopped. That makes them the inputs that reach the element loops with nothing to
    // read.
    const Variable typedEmpty[] = {Variable(Vector(DOUBLE_TYPE)), Variable(Vector(BOOLEAN_TYPE)),
                                   Variable(Vector(STRING_TYPE))};
    const char *names[] = {"sqrt", "abs", "is_nan", "hypot", "mod", "rem", "fact", "is_even", "sum",
                           "sumsq", "prod", "mean", "all", "any", "min", "max", "length", "size",
                           "find", "count", "diag", "reshape", "part", "cross", "dot", "zeros",
                           "rand", "eye", "cs", "lpart"};
    for (const Variable &empty : typedEmpty) {
        for (const char *name : names) {
            SCOPED_TRACE(std::string(name) + " of a " + std::to_string(empty.getVector().type()));
            // The results are ignored, since many of these calls are meant to fail. What counts is
            // that they return, and that the check inside call() finds the value below the
            // arguments unchanged.
            call(name, {empty});
            call(name, {empty, empty});
            call(name, {empty, D(2)});
            call(name, {D(2), empty});
            call(name, {empty, D(1), D(1)});
        }
        EXPECT_EQ(call("length", {empty}).text(), "0");
        EXPECT_EQ(call("size", {empty}).text(), "d1x2:0,0");
        EXPECT_EQ(call("find", {empty}).text(), "[]");
        EXPECT_EQ(call("count", {empty}).text(), "0");
        EXPECT_EQ(call("diag", {empty}).text(), "[]");
        // Without elements "all" is false, not true as an empty conjunction would be.
        EXPECT_EQ(call("all", {empty}).text(), "false");
    }
    // The braces matter: with parentheses the line would declare a function that takes a Vector.
    const Variable doubles{Vector(DOUBLE_TYPE)};
    // Each of these starts from 0 for no elements, so prod gives 0 rather than 1 and mean gives 0
    // rather than nan.
    for (const char *name : {"sum", "prod", "sumsq", "mean"})
        EXPECT_EQ(call(name, {doubles}).text(), "0") << name;
    for (const char *name : {"sqrt", "min", "fact", "is_odd"})
        EXPECT_EQ(call(name, {doubles}).text(), "[]") << name;
    EXPECT_EQ(call("count", {row({1, 2}), doubles}).text(), "0");
    // No shape mismatch is reported for a scalar with a matrix of no elements; the empty matrix
    // comes back. With E() in the same place mod refuses the argument.
    EXPECT_EQ(call("mod", {D(3), doubles}).text(), "[]");
}
