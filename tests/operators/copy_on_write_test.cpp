#include "index_harness.h"

#include "vector.h"

#include <set>

namespace {

// Every writing function: after w = v, changing v leaves w exactly as it was.
TEST(CopyOnWrite, SharedValueIsCopiedAndTheOtherHolderNeverChanges)
{
    struct Case
    {
        const char *name;
        bool (*function)(CallContext *);
        const char *v, *i, *j, *e;
    };
    const Case cases[] = {
        {"v[0] = 9", index_assign1, "[1, 2, 3]", "0", nullptr, "9"},
        {"v[[0, 1]] = 9", index_assign1, "[1, 2, 3]", "[0, 1]", nullptr, "9"},
        {"v[mask] = 9", index_assign1, "[1, 2, 3]", "[true, false, true]", nullptr, "9"},
        {"v[5] = 9", index_assign1, "[1, 2, 3]", "5", nullptr, "9"},
        {"v[0, 0] = 9", index_assign2, "[1, 2; 3, 4]", "0", "0", "9"},
        {"v[4, 4] = 9", index_assign2, "[1, 2; 3, 4]", "4", "4", "9"},
        {"v[[0, 1], 1] = 9", index_assign2, "[1, 2; 3, 4]", "[0, 1]", "1", "9"},
        {"v[0] = []", index_delete1, "[1, 2, 3]", "0", nullptr, "[]"},
        {"v[0, *] = []", index_delete2, "[1, 2; 3, 4]", "0", "[0, 1]", "[]"},
        {"++v[0]", index_increment1, "[1, 2, 3]", "0", nullptr, nullptr},
        {"++v[0, 0]", index_increment2, "[1, 2; 3, 4]", "0", "0", nullptr},
        {"++v", op_increment, "[1, 2, 3]", nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IndexHarness h;
        h.v() = parse_value(c.v);
        h.w() = h.v();  // w = v: both share one element block
        ASSERT_TRUE(h.w().getVector().sharesElementsWith(h.v().getVector()));
        if (c.i)
            h.push(parse_value(c.i));
        if (c.j)
            h.left() = parse_value(c.j);
        if (c.e)
            h.right() = parse_value(c.e);
        ASSERT_TRUE(c.function(h.context()));
        EXPECT_NE(value_text(h.v()), c.v);
        EXPECT_EQ(value_text(h.w()), c.v);
    }
}

// The interpreter's copy of a value on the stack must not see a later write either.
TEST(CopyOnWrite, StackCopyKeepsTheOldElements)
{
    IndexHarness h;
    h.v() = parse_value("[1, 2, 3]");
    h.push(h.v());  // as a push of v for an expression
    h.push(Variable(0.0));
    h.right() = Variable(9.0);
    ASSERT_TRUE(index_assign1(h.context()));
    h.machine.stack().next();
    EXPECT_EQ(value_text(h.top()), "[1, 2, 3]");
    EXPECT_EQ(value_text(h.v()), "[9, 2, 3]");
}

// A value that indexes or feeds its own variable reads the old elements.
TEST(CopyOnWrite, SelfReferencingAssignment)
{
    IndexHarness h;
    h.v() = parse_value("[1, 2; 3, 4]");
    h.push(parse_value("[1, 0]"));
    h.left() = parse_value("[1, 0]");
    h.right() = h.v();  // v[[1, 0], [1, 0]] = v
    ASSERT_TRUE(index_assign2(h.context()));
    EXPECT_EQ(value_text(h.v()), "[4, 3; 2, 1]");
}

// v[i] = e on a matrix that nothing else holds writes in place: the block stays the same.
TEST(InPlace, UnsharedWritesKeepTheBlock)
{
    IndexHarness h;
    h.v() = parse_value("[1, 2, 3; 4, 5, 6]");
    const double *block = h.v().getVector().doubleArray();
    for (int k = 0; k < 6; ++k) {
        h.push(Variable(double(k)));
        h.right() = Variable(10.0 * k);
        ASSERT_TRUE(index_assign1(h.context()));
        h.machine.releaseOperands();
        h.machine.stack().next();
        h.push(Variable(double(k % 2)));
        h.left() = Variable(double(k % 3));
        h.right() = Variable(7.0);
        ASSERT_TRUE(index_assign2(h.context()));
        h.machine.releaseOperands();
        h.machine.stack().next();
        h.push(Variable(double(k)));
        ASSERT_TRUE(index_increment1(h.context()));
        h.machine.stack().next();
    }
    EXPECT_EQ(h.v().getVector().doubleArray(), block);
}

// v[end + 1] = x grows the block geometrically: few reallocations for many appends.
TEST(InPlace, AppendingGrowsGeometrically)
{
    IndexHarness h;
    std::set<const double *> blocks;
    const int n = 20000;
    for (int k = 0; k < n; ++k) {
        h.push(Variable(double(k)));
        h.right() = Variable(double(k));
        ASSERT_TRUE(index_assign1(h.context()));
        h.machine.releaseOperands();
        h.machine.stack().next();
        blocks.insert(h.v().getVector().doubleArray());
    }
    const Vector &v = h.v().getVector();
    ASSERT_EQ(v.count(), unsigned(n));
    EXPECT_EQ(v.rowCount(), 1u);
    EXPECT_EQ(v.getDouble(n - 1), double(n - 1));
    EXPECT_LE(blocks.size(), 40u);  // about log2(n) reallocations, not n
}

// A write far beyond the end builds the block once at its final size.
TEST(InPlace, JumpBeyondTheEndFillsTheGap)
{
    IndexHarness h;
    h.v() = parse_value("[1, 2]");
    h.push(Variable(99999.0));
    h.right() = Variable(5.0);
    ASSERT_TRUE(index_assign1(h.context()));
    const Vector &v = h.v().getVector();
    ASSERT_EQ(v.count(), 100000u);
    EXPECT_EQ(v.getDouble(1), 2.0);
    EXPECT_EQ(v.getDouble(50000), 0.0);
    EXPECT_EQ(v.getDouble(99999), 5.0);
}

} // namespace
