// The matrix constructors and their size rules, diag, and the random-number built-ins: the
// first draws after start, matrices as runs of scalar draws, failures that draw nothing.
#include "math_harness.h"
#include "support/special_values.h"

#include "error_codes.h"
#include "random_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace math_test;

namespace {

// Compared with the whole code list of a call, so a second error reported beside this one fails
// the test too.
const std::vector<int> memory{ERR_NOT_ENOUGH_MEMORY};

// A null element switches off the fill comparison: rand and randi have no fixed fill, so only
// their type and shape are checked. The tag 'b' asks for a boolean matrix, 'd' for doubles.
struct SizeMember {
    const char *name;
    int badCode;
    const char *noArgument;  // null: 782
    const char *element;     // the fill as written in a matrix
    char tag;
};

const SizeMember sizeMembers[] = {
    {"zeros", ERR_BAD_ZEROS_ARG, "0", "0", 'd'},
    {"ones", ERR_BAD_ONES_ARG, "1", "1", 'd'},
    {"inf", ERR_BAD_INF_ARG, "inf", "inf", 'd'},
    {"nan", ERR_BAD_NAN_ARG, "nan", "nan", 'd'},
    {"mtrue", ERR_BAD_MTRUE_ARG, nullptr, "1", 'b'},
    {"mfalse", ERR_BAD_MFALSE_ARG, nullptr, "0", 'b'},
    {"rand", ERR_BAD_RAND_ARG, nullptr, nullptr, 'd'},
    {"randi", ERR_BAD_RAND_ARG, nullptr, nullptr, 'd'},
};

// "d2x3:x,x,x;x,x,x" for a fill x.
std::string filled(char tag, unsigned rows, unsigned columns, const char *element)
{
    // For 2x3 the element at index 3 opens the second row, since 3 % 3 is 0, and is preceded by
    // ";". Index 0 is tested first because 0 % columns is 0 as well.
    std::string text = std::string(1, tag) + std::to_string(rows) + "x" + std::to_string(columns) + ":";
    for (unsigned i = 0; i < rows * columns; ++i)
        text += std::string(i == 0 ? "" : (i % columns == 0 ? ";" : ",")) + element;
    return text;
}

// Every size-taking member reads its sizes alike: the forms, the truncation, the sizes refused
// with its own code, and an element count past the 32-bit count refused as "Not enough memory"
// before anything is allocated.
TEST(MathConstructors, SizeRulesOfEveryMember)
{
    for (const SizeMember &m : sizeMembers) {
        SCOPED_TRACE(m.name);
        struct Shape {
            std::vector<Variable> args;
            unsigned rows, columns;
        };
        // One number n asks for a 1 x n row, not a square. Fractions are cut off, not rounded:
        // (3.99, 1.5) gives 3x1. A two-element row or column is read as (rows, columns).
        const Shape shapes[] = {
            {{D(3)}, 1, 3},
            {{D(2.9)}, 1, 2},
            {{D(1)}, 1, 1},
            {{D(2), D(3)}, 2, 3},
            {{row({2, 3})}, 2, 3},
            {{col({2, 3})}, 2, 3},
            {{D(3.99), D(1.5)}, 3, 1},
        };
        for (const Shape &s : shapes) {
            Call c = call(m.name, s.args);
            ASSERT_TRUE(c.ok) << describe(s.args[0]);
            EXPECT_TRUE(c.codes.empty());
            EXPECT_EQ(c.left, 1);
            // Even the size 1 yields a 1x1 matrix, not a scalar.
            ASSERT_EQ(c.value.type(), VECTOR_TYPE);
            EXPECT_EQ(c.value.getVector().type(), m.tag == 'b' ? BOOLEAN_TYPE : DOUBLE_TYPE);
            EXPECT_EQ(c.value.getVector().rowCount(), s.rows);
            EXPECT_EQ(c.value.getVector().columnCount(), s.columns);
            // filled() appends the element to a string, so a null must not reach it.
            if (m.element) {
                EXPECT_EQ(c.text(), filled(m.tag, s.rows, s.columns, m.element));
            }
        }

        const std::vector<int> bad{m.badCode};
        // 0.9 truncates to 0 and is refused like 0. 2147483648 is 2^31, just past the largest size
        // taken. A 1x1 matrix is refused although the scalar 3 is accepted, and a matrix of sizes
        // cannot be joined by a second argument.
        const std::vector<std::vector<Variable>> refused = {
            {D(0.9)}, {D(0.5)}, {D(0)}, {D(-1)}, {D(nan)}, {D(inf)}, {D(-inf)}, {D(2147483648.0)}, {D(1e10)},
            {D(0), D(2)}, {D(2), D(-0.5)}, {D(2), D(nan)}, {D(2147483648.0), D(1)},
            {row({1, 2, 3})}, {row({0, 3})}, {col({3, nan})}, {M(1, 1, {3})}, {E()}, {S("3")},
            {B(true)}, {U()}, {D(2), S("3")}, {S("2"), D(3)}, {row({2, 3}), D(1)}, {BM(1, 2, {true, true})},
            {SM(1, 2, {"1", "2"})},
        };
        for (const std::vector<Variable> &args : refused) {
            Call c = call(m.name, args);
            EXPECT_FALSE(c.ok) << describe(args[0]);
            EXPECT_EQ(c.codes, bad) << describe(args[0]);
            // After a failure with two arguments the second is gone and the first is on top, so
            // only args[0] is compared.
            EXPECT_EQ(c.text(), describe(args[0]));
            EXPECT_EQ(c.left, 1);
        }

        // 65536 x 65536 elements are one more than the 32-bit count holds; the largest sizes
        // overflow any 32-bit product.
        for (const std::vector<Variable> &args : std::vector<std::vector<Variable>>{
                 {D(65536), D(65536)}, {row({65536, 65536})}, {D(2147483647.0), D(2147483647.0)},
                 {D(2147483647.9), D(3)}}) {
            // Each size alone is legal here, which is why the memory code is expected and not
            // m.badCode. A product taken in 32 bits would wrap to a tiny count: 65536 * 65536 to
            // 0, and 2147483647 squared to 1.
            Call c = call(m.name, args);
            EXPECT_FALSE(c.ok);
            EXPECT_EQ(c.codes, memory);
        }

        EXPECT_EQ(call(m.name, {D(1), D(2), D(3)}).codes, countError);
        Call none = call(m.name, {});
        if (m.noArgument) {
            EXPECT_TRUE(none.ok);
            EXPECT_EQ(none.text(), m.noArgument);
            EXPECT_EQ(none.left, 1);
        } else if (std::string(m.name).rfind("rand", 0) != 0) {
            // rfind with position 0 matches only a prefix, so mtrue and mfalse get here. rand and
            // randi are left out because without arguments they draw a scalar, as draw_at relies
            // on.
            EXPECT_EQ(none.codes, countError);
        }
    }
}

// number_text writes "nan" for either sign, so a text comparison cannot tell a NaN whose sign bit
// is set. These checks read the bit itself, for the scalar and for a matrix element.
TEST(MathConstructors, InfinityAndNaNAreThePositiveOnes)
{
    Call i = call("inf", {D(1)});
    ASSERT_TRUE(i.ok);
    const double infinity = i.value.getVector().getDouble(0);
    EXPECT_TRUE(std::isinf(infinity) && infinity > 0);
    Call n = call("nan", {});
    ASSERT_TRUE(n.ok);
    EXPECT_TRUE(std::isnan(n.value.getDouble()));
    EXPECT_FALSE(std::signbit(n.value.getDouble()));
    Call nm = call("nan", {D(2)});
    EXPECT_FALSE(std::signbit(nm.value.getVector().getDouble(1)));
}

TEST(MathConstructors, Eye)
{
    // A single number gives a square here, unlike zeros: 2.5 truncates to 2 and yields 2x2. An
    // empty expected text makes run_cases skip the text comparison.
    run_cases({
        {"eye", {D(3)}, "d3x3:1,0,0;0,1,0;0,0,1", ok},
        {"eye", {D(1)}, "d1x1:1", ok},
        {"eye", {D(2), D(3)}, "d2x3:1,0,0;0,1,0", ok},
        {"eye", {D(3), D(2)}, "d3x2:1,0;0,1;0,0", ok},
        {"eye", {col({3, 2})}, "d3x2:1,0;0,1;0,0", ok},
        {"eye", {D(2.5)}, "d2x2:1,0;0,1", ok},
        {"eye", {D(0)}, "0", {ERR_BAD_EYE_ARG}},
        {"eye", {S("a")}, "'a'", {ERR_BAD_EYE_ARG}},
        {"eye", {D(65536)}, "", memory},
        {"eye", {}, "", countError},
        {"eye", {D(1), D(1), D(1)}, "", countError},
    });
}

TEST(MathConstructors, Diag)
{
    // Elements lie row by row, so the 2x3 diagonal takes indices 0 and 4, giving 1,5, and the 3x2
    // one indices 0 and 3, giving 1,4. The result is a row of min(rows, columns) elements, hence a
    // single one for a row or a column.
    run_cases({
        {"diag", {M(2, 3, {1, 2, 3, 4, 5, 6})}, "d1x2:1,5", ok},
        {"diag", {M(3, 2, {1, 2, 3, 4, 5, 6})}, "d1x2:1,4", ok},
        {"diag", {M(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9})}, "d1x3:1,5,9", ok},
        {"diag", {SM(3, 3, {"a", "b", "c", "d", "e", "f", "g", "h", "i"})}, "s1x3:'a','e','i'", ok},
        {"diag", {BM(2, 2, {true, false, false, false})}, "b1x2:1,0", ok},
        {"diag", {row({7, 8, 9})}, "d1x1:7", ok},
        {"diag", {col({7, 8, 9})}, "d1x1:7", ok},
        {"diag", {E()}, "[]", ok},
        {"diag", {D(5)}, "5", {ERR_BAD_DIAG_ARG}},
        {"diag", {S("ab")}, "'ab'", {ERR_BAD_DIAG_ARG}},
        {"diag", {U()}, "undef", {ERR_BAD_DIAG_ARG}},
        {"diag", {IM(2, 2, {1, 2, 3, 4})}, "i2x2:1,2;3,4", {ERR_BAD_DIAG_ARG}},
        {"diag", {}, "", countError},
        {"diag", {E(), E()}, "", countError},
    });
    // The strings of the diagonal are the argument's, shared.
    Variable m = SM(2, 2, {"left", "x", "y", "right"});
    Call c = call("diag", {m});
    ASSERT_TRUE(c.ok);
    // Index 1 of the diagonal is index 3 of the 2x2 argument. Comparing the text alone would also
    // pass for a copied string.
    EXPECT_TRUE(c.value.getVector().getString(1).sharesWith(m.getVector().getString(3)));
}

// ---- Random numbers ----

// A scalar draw and its text, replayed from a counter value.
double draw_at(uint32_t counter, const char *name)
{
    // Setting the counter first makes the draw independent of what earlier tests drew.
    set_random_counter(counter);
    Call c = call(name, {});
    // The ASSERT macros return without a value, so they do not compile in a function that returns
    // a double.
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.value.type(), DOUBLE_TYPE);
    return c.value.getDouble();
}

TEST(MathRandom, FirstDrawsOfTheSequence)
{
    // The values that counters 0, 1 and 2 give, to 15 digits.
    EXPECT_NEAR(draw_at(0, "rand"), 0.357224196278775, 5e-16);
    // The tolerance is half a unit of the last digit written: this value has 16 decimals, its
    // neighbours 15, hence 5e-17 against 5e-16.
    EXPECT_NEAR(draw_at(1, "rand"), 0.0674875544075592, 5e-17);
    EXPECT_NEAR(draw_at(2, "rand"), 0.102660912811444, 5e-16);
    EXPECT_EQ(random_counter(), 3u);
    EXPECT_EQ(draw_at(0, "randi"), 4.0);

    // random_next: the right word is the draw that rand scales; each draw advances by one.
    set_random_counter(0);
    const uint64_t first = random_next();
    EXPECT_EQ(random_counter(), 1u);
    // The divisor is 2^32 - 1, so the largest word gives exactly 1.0.
    EXPECT_NEAR(double(uint32_t(first)) / 4294967295.0, 0.357224196278775, 5e-16);
}

TEST(MathRandom, AMatrixIsARunOfScalarDraws)
{
    const uint32_t start = 1000;
    std::vector<double> scalars, integers;
    for (uint32_t k = 0; k < 6; ++k) {
        // Both names replay the same counter value, so entry k of either list comes from counter
        // 1000 + k.
        scalars.push_back(draw_at(start + k, "rand"));
        integers.push_back(draw_at(start + k, "randi"));
    }
    for (const char *name : {"rand", "randi"}) {
        SCOPED_TRACE(name);
        const std::vector<double> &expected = std::string(name) == "rand" ? scalars : integers;
        // The scalar draws above moved the counter, so it is set back before each matrix is drawn.
        set_random_counter(start);
        Call m = call(name, {D(2), D(3)});
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(random_counter(), start + 6);
        EXPECT_EQ(m.text(), describe(M(2, 3, expected)));

        set_random_counter(start);
        Call r = call(name, {D(5)});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(random_counter(), start + 5);
        EXPECT_EQ(r.value.getVector().rowCount(), 1u);
        EXPECT_EQ(r.value.getVector().columnCount(), 5u);
        EXPECT_EQ(number_text(r.value.getVector().getDouble(4)), number_text(expected[4]));
    }
    // The counter wraps at 2^32.
    set_random_counter(0xffffffffu);
    Call wrap = call("rand", {D(2)});
    ASSERT_TRUE(wrap.ok);
    // The first element uses counter 0xffffffff and the second counter 0, which leaves 1. This
    // must be read before draw_at below sets the counter again.
    EXPECT_EQ(random_counter(), 1u);
    EXPECT_EQ(number_text(wrap.value.getVector().getDouble(1)), number_text(draw_at(0, "rand")));
}

TEST(MathRandom, ValuesStayInTheirRanges)
{
    // A fixed start makes the 10000 draws the same on each run, so the count limits below cannot
    // fail by chance.
    set_random_counter(123456789u);
    Call u = call("rand", {D(100), D(100)});
    Call i = call("randi", {D(100), D(100)});
    ASSERT_TRUE(u.ok && i.ok);
    int seen[11] = {};
    for (unsigned k = 0; k < 10000; ++k) {
        const double x = u.value.getVector().getDouble(k);
        EXPECT_TRUE(x >= 0 && x <= 1) << x;
        const double n = i.value.getVector().getDouble(k);
        // This has to stop the test, because n becomes an index into seen, which has room for 0 to
        // 10 only. A NaN fails the comparisons too.
        ASSERT_TRUE(n >= 0 && n <= 10 && n == std::floor(n)) << n;
        ++seen[int(n)];
    }
    // 0 and 10 come half as often as the others (expected 500 against 1000).
    for (int n = 1; n < 10; ++n)
        EXPECT_GT(seen[n], 800) << n;
    // The limits leave out an even spread over eleven values, which would give about 909 each.
    EXPECT_LT(seen[0], 650);
    EXPECT_LT(seen[10], 650);
    EXPECT_GT(seen[0], 350);
    EXPECT_GT(seen[10], 350);
}

TEST(MathRandom, AFailedCallDrawsNothing)
{
    for (const char *name : {"rand", "randi"}) {
        // Set once for the whole list, so a draw made by one refused call would also show in the
        // calls after it.
        set_random_counter(77);
        for (const std::vector<Variable> &args : std::vector<std::vector<Variable>>{
                 {D(0)}, {D(-1)}, {S("a")}, {D(2), D(3), D(4)}, {D(65536), D(65536)}, {row({1, 2, 3})}}) {
            Call c = call(name, args);
            EXPECT_FALSE(c.ok);
            EXPECT_EQ(random_counter(), 77u) << name << " " << describe(args[0]);
        }
    }
}

} // namespace
