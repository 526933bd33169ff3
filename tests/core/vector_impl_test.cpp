/*
 * Checks VectorImpl, a reference-counted array whose handles share one block until one of them
 * writes. The tests follow size, capacity and reference count through appends, stores past the
 * end, resizes and adopted arrays. A write through a shared handle first gives that handle its own
 * copy, while an unshared block is changed or grown for its one owner. String and Variable
 * elements bring in element lifetimes, including calls whose argument lies in the block being
 * replaced.
 */
#include "mystring.h"
#include "variable.h"
#include "vector_impl.h"

#include <gtest/gtest.h>

namespace {

TEST(VectorImplTest, AppendDoublesCapacity)
{
    VectorImpl<int> v;
    EXPECT_EQ(v.size(), 0u);
    EXPECT_FALSE(v.hasBlock());
    // The capacity doubles when a full block gets one more element: the fifth append finds 4 of 4
    // used and moves to 8, the ninth finds 8 of 8 and moves to 16. The first append makes a block
    // of 1.
    const unsigned expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (unsigned k = 0; k < 9; ++k) {
        v.append(int(k * 10));
        EXPECT_EQ(v.capacity(), expected[k]) << "after append " << k;
        EXPECT_EQ(v.size(), k + 1);
    }
    for (unsigned k = 0; k < 9; ++k)
        EXPECT_EQ(v.at(k), int(k * 10));
}

TEST(VectorImplTest, AppendThroughOneSharerLeavesTheOtherAlone)
{
    VectorImpl<double> a;
    a.append(1.0);
    a.append(2.0);
    VectorImpl<double> b(a);
    EXPECT_EQ(a.refCount(), 2);
    // The block is shared, so b copies it before appending. That also takes b's handle off the old
    // block, which is why a is back to a count of 1.
    b.append(3.0);
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(a.refCount(), 1);
    EXPECT_EQ(b.refCount(), 1);
    EXPECT_EQ(a.at(1), 2.0);
    EXPECT_EQ(b.at(2), 3.0);
    EXPECT_FALSE(a.sharesWith(b));
}

TEST(VectorImplTest, StoreBeyondEndFillsGapWithDefaults)
{
    VectorImpl<double> v;
    v.set(5, 7.5);
    EXPECT_EQ(v.size(), 6u);
    // A store past the end sizes the block to exactly index + 1, here 6, and does not double as an
    // append does.
    EXPECT_EQ(v.capacity(), 6u);
    for (unsigned k = 0; k < 5; ++k)
        EXPECT_EQ(v.at(k), 0.0);
    EXPECT_EQ(v.at(5), 7.5);
    v.set(2, 1.0);
    EXPECT_EQ(v.size(), 6u);
    EXPECT_EQ(v.at(2), 1.0);
}

TEST(VectorImplTest, StoreIntoExclusiveBlockGrowsToExactSize)
{
    VectorImpl<int> v;
    for (int k = 0; k < 3; ++k)
        v.append(k + 1);
    ASSERT_EQ(v.capacity(), 4u);
    v.set(10, 99);
    EXPECT_EQ(v.capacity(), 11u);
    EXPECT_EQ(v.size(), 11u);
    EXPECT_EQ(v.at(0), 1);
    EXPECT_EQ(v.at(2), 3);
    // Index 3 was unused room in the old block of 4, and 4 to 9 are new. Both kinds must read as
    // default elements.
    for (unsigned k = 3; k < 10; ++k)
        EXPECT_EQ(v.at(k), 0) << k;
    EXPECT_EQ(v.at(10), 99);
}

TEST(VectorImplTest, StoreIntoSharedBlockCopiesWithLargerCapacity)
{
    VectorImpl<int> a;
    for (int k = 0; k < 3; ++k)
        a.append(k);
    VectorImpl<int> b(a);
    b.set(1, 42);
    EXPECT_EQ(a.at(1), 1);
    EXPECT_EQ(b.at(1), 42);
    // The copy takes the larger of the old capacity and the size needed. Index 1 needs 2, so the
    // old 4 stays; index 6 below needs 7, so c gets 7.
    EXPECT_EQ(b.capacity(), 4u);
    VectorImpl<int> c(a);
    c.set(6, 5);
    EXPECT_EQ(c.capacity(), 7u);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(c.size(), 7u);
}

TEST(VectorImplTest, ReleasingLastHandleReleasesStringElements)
{
    String s("element");
    {
        VectorImpl<String> v;
        v.append(s);
        v.append(s);
        VectorImpl<String> w(v);
        // The handles are s and the two elements of v. Copying v into w shares the block and
        // touches no string.
        EXPECT_EQ(s.refCount(), 3);
        w.set(0, String("other"));  // detaches w: copies both elements first
        // Detaching adds two handles for w's own elements, making 5, and the store into slot 0
        // gives one up, leaving 4.
        EXPECT_EQ(s.refCount(), 4);
    }
    EXPECT_EQ(s.refCount(), 1);
}

// Regression: appending one of the block's own elements while the block grows.
TEST(VectorImplTest, AppendOwnElementWhileGrowing)
{
    VectorImpl<String> v;
    v.append(String("a"));
    v.append(String("b"));
    ASSERT_EQ(v.size(), v.capacity());
    // The argument refers into the full block of 2 that this append replaces. Its value has to be
    // secured before the old elements are moved or freed.
    v.append(v.at(0));
    v.append(v.at(1));  // no grow this time
    v.append(v.at(3));  // grows again
    ASSERT_EQ(v.size(), 5u);
    const char *expected[] = {"a", "b", "a", "b", "b"};
    for (unsigned k = 0; k < 5; ++k)
        EXPECT_STREQ(v.at(k).str(), expected[k]) << k;

    VectorImpl<Variable> consts;
    consts.append(Variable(1.5));
    // A moved-from Variable has no block, so reading the argument after the elements were moved
    // would lose the 1.5. The block is full at 1 and then at 2, so both of these appends grow.
    consts.append(consts.at(0));
    consts.append(consts.at(1));
    EXPECT_EQ(consts.at(2).getDouble(), 1.5);
}

TEST(VectorImplTest, StoreOwnElementWhileGrowing)
{
    VectorImpl<String> v;
    v.append(String("x"));
    // One store combines a growth from 1 to 9 elements with an argument that lies in the old
    // block.
    v.set(8, v.at(0));
    EXPECT_STREQ(v.at(8).str(), "x");
    EXPECT_STREQ(v.at(0).str(), "x");
    VectorImpl<String> w(v);
    // The old block also belongs to v, so w must leave it with its 9 elements while copying from
    // it.
    w.set(20, w.at(8));  // shared and growing
    EXPECT_STREQ(w.at(20).str(), "x");
    EXPECT_EQ(v.size(), 9u);
}

TEST(VectorImplTest, AdoptedArray)
{
    double *array = new double[3]{1.0, 2.0, 3.0};
    VectorImpl<double> v(array, 3);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.capacity(), 3u);
    // The same address shows that the array was taken over without a copy. The vector owns it from
    // here on, so the test does not delete it.
    EXPECT_EQ(v.constData(), array);
    v.append(4.0);
    // An adopted block has no spare room, so the first append doubles 3 to 6.
    EXPECT_EQ(v.capacity(), 6u);
    EXPECT_EQ(v.at(3), 4.0);

    // A block with capacity 0 is a special case for growth: twice 0 is still 0, yet the append
    // needs room for one element.
    VectorImpl<int> empty(new int[0], 0);
    empty.append(7);
    EXPECT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty.at(0), 7);
}

TEST(VectorImplDeathTest, ReadOutsideSizeIsAnInternalError)
{
    VectorImpl<int> v;
    // Without a block the data check fails; with one element, index 1 fails the bound check
    // instead.
    EXPECT_DEATH(v.at(0), "data != 0");
    v.append(1);
    EXPECT_DEATH(v.at(1), "i < data->size");
}

} // namespace

namespace {

TEST(VectorImplTest, DetachCopiesVariableElementsByTheCopyRule)
{
    VectorImpl<Variable> a;
    Variable temp("constant");
    temp.setTemporary(true);
    a.append(temp);
    a.append(Variable(1.0));
    VectorImpl<Variable> b(a);
    b.set(1, Variable(2.0));
    EXPECT_EQ(a.at(1).getDouble(), 1.0);
    EXPECT_EQ(b.at(1).getDouble(), 2.0);
    // Element 0 was copied into b's block: its own value block, shared characters.
    EXPECT_TRUE(b.at(0).getString().sharesWith(a.at(0).getString()));
    EXPECT_FALSE(b.at(0).isTemporary());
    // The handles are temp, element 0 of a and element 0 of b. Each Variable has its own value
    // block, but the characters are held once.
    EXPECT_EQ(a.at(0).getString().refCount(), 3);
}

TEST(VectorImplTest, ExclusiveGrowthMovesElementsWithoutCopying)
{
    String s("moved");
    VectorImpl<String> v;
    v.append(s);
    EXPECT_EQ(s.refCount(), 2);
    for (int k = 0; k < 20; ++k)
        v.append(String("x"));  // several grows
    // Growing from 1 to 32 slots on the way to 21 elements leaves s with two handles, its own and
    // the one in slot 0.
    EXPECT_EQ(s.refCount(), 2);
    EXPECT_TRUE(v.at(0).sharesWith(s));
    v.set(100, String("far"));
    EXPECT_EQ(s.refCount(), 2);
    EXPECT_EQ(v.size(), 101u);
    // Slots filled by the gap hold default strings, which are null and not merely empty.
    EXPECT_TRUE(v.at(50).isNull());
}

TEST(VectorImplTest, MutableDataDetachesOnlyWhenShared)
{
    VectorImpl<double> a;
    a.append(1.0);
    double *own = a.mutableData();
    EXPECT_EQ(own, a.constData());
    VectorImpl<double> b(a);
    double *copy = b.mutableData();
    // The block is shared at this point, so asking for a writable pointer already makes the copy,
    // before anything is written.
    EXPECT_NE(copy, a.constData());
    copy[0] = 2.0;
    EXPECT_EQ(a.at(0), 1.0);
    EXPECT_EQ(b.at(0), 2.0);
    VectorImpl<double> none;
    // With no block there is nothing to detach, and the call returns null without creating one.
    EXPECT_EQ(none.mutableData(), nullptr);
}

} // namespace

namespace {

// tryResize grows as the same number of appends would, in one step: new slots hold default
// elements, a shared block is copied first, and a smaller count changes nothing.
TEST(VectorImplTest, ResizeGrowsAsAppendsWould)
{
    VectorImpl<String> v;
    ASSERT_TRUE(v.tryResize(3));
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.capacity(), 4u);  // 1, 2, 4: as three appends to no block
    v.set(0, String("a"));

    VectorImpl<String> shared(v);
    ASSERT_TRUE(v.tryResize(7));
    EXPECT_EQ(v.size(), 7u);
    EXPECT_EQ(v.capacity(), 8u);  // copied at twice the capacity of 4, as appends would
    EXPECT_FALSE(v.sharesWith(shared));
    EXPECT_EQ(shared.size(), 3u);
    EXPECT_STREQ(v.at(0).str(), "a");
    for (unsigned k = 1; k < 7; ++k)
        EXPECT_TRUE(v.at(k).isEmpty()) << k;

    const String *elements = v.constData();
    ASSERT_TRUE(v.tryResize(8));  // within the capacity: in place
    EXPECT_EQ(v.constData(), elements);
    EXPECT_TRUE(v.at(7).isEmpty());
    // A smaller count still reports success, but the size stays at 8. tryResize() cannot be used
    // to shorten a vector.
    ASSERT_TRUE(v.tryResize(5));
    EXPECT_EQ(v.size(), 8u);
}

// A store at the last 32-bit index would need one element more than a block can count: it is
// refused and the elements stay as they were.
TEST(VectorImplTest, StorePastTheElementCountIsRefused)
{
    VectorImpl<double> v;
    v.append(1.5);
    VectorImpl<double> shared(v);
    // Index 4294967295 needs 4294967296 elements, which wraps to 0 in a 32-bit count. The refusal
    // comes before any detach, so the two handles still share their block.
    EXPECT_FALSE(v.trySet(UINT32_MAX, 2.0));
    EXPECT_EQ(v.size(), 1u);
    EXPECT_TRUE(v.sharesWith(shared));
    EXPECT_EQ(v.at(0), 1.5);
}

} // namespace
