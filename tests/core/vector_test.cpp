/*
 * Checks Vector, which adds an element type and a row and column shape to shared element storage.
 * The tests cover how elements, type and shape behave under copies, moves, clearing and adopted
 * arrays, and which misuse stops the program. The shape is stored apart from the elements and is
 * set after they are in place. A table of function pointers runs the same sharing scenario over
 * several element types, and the size helpers are tried at the edge of a 32-bit count.
 */
#include "vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The number of values must equal rows times columns, because setSize() stops the program on a
// mismatch. For that reason the values are appended before the shape is set.
Vector doubles(std::initializer_list<double> values, unsigned rows, unsigned columns)
{
    Vector v(DOUBLE_TYPE);
    for (double d : values)
        v.appendDouble(d);
    v.setSize(rows, columns);
    return v;
}

TEST(VectorTest, EmptyVectorsCountZero)
{
    Vector untyped;
    EXPECT_EQ(untyped.type(), UNDEFINED_TYPE);
    EXPECT_EQ(untyped.count(), 0u);
    for (VariableType t : {BOOLEAN_TYPE, INTEGER_TYPE, DOUBLE_TYPE, STRING_TYPE}) {
        Vector v(t);
        EXPECT_EQ(v.type(), t);
        EXPECT_EQ(v.count(), 0u);
        EXPECT_EQ(v.rowCount(), 0u);
        EXPECT_EQ(v.columnCount(), 0u);
    }
}

TEST(VectorTest, WriteToCopyNeverShowsInOriginal)
{
    Vector a = doubles({1, 2, 3, 4, 5, 6}, 2, 3);
    Vector b(a);
    EXPECT_TRUE(a.sharesElementsWith(b));
    // The store detaches b's elements only. Both vectors keep the 2 x 3 shape, since each has its
    // own row and column counts.
    b.setDouble(0, 9.0);
    EXPECT_EQ(a.getDouble(0), 1.0);
    EXPECT_EQ(b.getDouble(0), 9.0);
    EXPECT_FALSE(a.sharesElementsWith(b));
    EXPECT_EQ(a.rowCount(), 2u);
    EXPECT_EQ(a.columnCount(), 3u);
    EXPECT_EQ(b.rowCount(), 2u);
    EXPECT_EQ(b.columnCount(), 3u);

    Vector c;
    c = a;
    // The write now goes through the vector that was copied from, so a must detach and c keeps its
    // 6 elements.
    a.appendDouble(7.0);  // and the reverse direction
    EXPECT_EQ(c.count(), 6u);
    EXPECT_EQ(a.count(), 7u);
}

TEST(VectorTest, StringVectorGapsAreEmptyStrings)
{
    Vector v(STRING_TYPE);
    // Storing at index 4 makes 5 elements, with empty strings in 0 to 3. The shape stays at 0 rows
    // until setSize() is called.
    v.setString(4, String("last"));
    EXPECT_EQ(v.count(), 5u);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_TRUE(v.getString(k).isEmpty()) << k;
    EXPECT_STREQ(v.getString(4).str(), "last");
    EXPECT_EQ(v.rowCount(), 0u);
    v.setSize(1, 5);
    EXPECT_EQ(v.rowCount(), 1u);
    EXPECT_EQ(v.columnCount(), 5u);
    // The same 5 elements can be reshaped freely as long as the product stays 5.
    v.setSize(5, 1);
    EXPECT_EQ(v.rowCount(), 5u);
}

TEST(VectorTest, ClearKeepsCounts)
{
    Vector v = doubles({1, 2, 3, 4}, 2, 2);
    v.clear();
    EXPECT_EQ(v.type(), UNDEFINED_TYPE);
    // The count comes from the elements and not from the shape, so after clear() it is 0 while the
    // rows and columns still say 2 x 2. Code that reuses a cleared vector has to set the shape
    // again.
    EXPECT_EQ(v.count(), 0u);
    EXPECT_EQ(v.rowCount(), 2u);
    EXPECT_EQ(v.columnCount(), 2u);
}

TEST(VectorTest, SelfAssignmentChangesNothing)
{
    Vector v = doubles({1, 2}, 1, 2);
    const double *before = v.doubleArray();
    v = v;
    // The same address and a count of 1 show that the elements were neither freed, copied nor left
    // with an extra handle.
    EXPECT_EQ(v.doubleArray(), before);
    EXPECT_EQ(v.count(), 2u);
    EXPECT_EQ(v.doubleElements().refCount(), 1);
}

TEST(VectorTest, AdoptedIntegerAndBooleanArrays)
{
    int *ints = new int[4]{4, 3, 2, 1};
    Vector v(INTEGER_TYPE, ints, 4);
    v.setSize(2, 2);
    EXPECT_EQ(v.getInteger(3), 1);
    // The vector uses the given array itself, so the array belongs to the vector afterwards.
    EXPECT_EQ(v.integerArray(), ints);

    bool *bools = allocate_elements<bool>(1, 2);
    // allocate_elements() returns null when the size does not fit, so the result is tested before
    // it is written to.
    ASSERT_NE(bools, nullptr);
    bools[0] = true;
    bools[1] = false;
    Vector b(BOOLEAN_TYPE, bools, 2);
    EXPECT_TRUE(b.getBoolean(0));
    EXPECT_FALSE(b.getBoolean(1));
}

TEST(VectorTest, MutableDoubleArrayDetachesSharedElements)
{
    Vector a = doubles({1, 2}, 1, 2);
    Vector b(a);
    // The pointer is for writing, so b gets its own elements before it is handed out and the store
    // misses a.
    b.mutableDoubleArray()[1] = 5.0;
    EXPECT_EQ(a.getDouble(1), 2.0);
    EXPECT_EQ(b.getDouble(1), 5.0);
}

struct SizeCase {
    uint64_t rows, columns;
    bool fits;
};

// The limit is a 32-bit count: 65536 x 65535 is 4294901760 and fits, while 65536 x 65536 is
// 4294967296 and is one too many. The last rows overflow even 64 bits: 2^32 x 2^32 wraps to 0,
// which a test of the product alone would accept.
TEST(VectorTest, ElementCountRejectsOverflow)
{
    const SizeCase cases[] = {
        {0, 5, true}, {3, 4, true}, {65536, 65535, true}, {65536, 65536, false},
        {0xffffffffull, 1, true}, {0x100000000ull, 1, false}, {1ull << 32, 1ull << 32, false},
        {0xffffffffffffffffull, 2, false},
    };
    for (const SizeCase &c : cases) {
        // Preset to a value that no row produces, so an accepted row proves that the count was
        // written, also when it is 0.
        unsigned count = 12345;
        EXPECT_EQ(matrix_element_count(c.rows, c.columns, count), c.fits) << c.rows << " x " << c.columns;
        if (c.fits) {
            EXPECT_EQ(count, unsigned(c.rows * c.columns));
        }
    }
    // rows * columns wraps to a small number in 64 bits: still a failure, not a tiny array.
    EXPECT_EQ(allocate_elements<double>(0x100000001ull, 0xffffffff00000000ull), nullptr);
    // The product does not wrap here, but 2^32 elements are more than the count can hold.
    EXPECT_EQ(allocate_elements<double>(1ull << 32, 1), nullptr);
}

TEST(VectorDeathTest, TypeAndShapeChecks)
{
    // A matrix cannot have matrices or undefined values as its elements.
    EXPECT_DEATH(Vector{VECTOR_TYPE}, "Vector\\(type\\): type is not valid");
    EXPECT_DEATH(Vector{UNDEFINED_TYPE}, "Vector\\(type\\): type is not valid");
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_DEATH((Vector{VECTOR_TYPE, nullptr, 0}), "Vector\\(type\\): type is not valid");
    Vector v = doubles({1, 2, 3}, 1, 3);
    EXPECT_DEATH(v.getBoolean(0), "_type == BOOLEAN_TYPE");
    // The shape 2 x 2 needs 4 elements and the vector has 3.
    EXPECT_DEATH(v.setSize(2, 2), "count\\(\\)");
}

} // namespace

namespace {

// One element type's operations, so the sharing rules run over every type in one table.
struct ElementKind {
    const char *name;
    VariableType type;
    // The seed stands for a value that set and equals derive in the same way. For booleans only
    // odd or even counts, so a test must choose seeds of different parity to see a change.
    void (*append)(Vector &, int seed);
    void (*set)(Vector &, unsigned i, int seed);
    bool (*equals)(const Vector &, unsigned i, int seed);
    int (*refCount)(const Vector &);
};

// The lambdas capture nothing, which lets them convert to the plain function pointers of the
// struct.
const ElementKind elementKinds[] = {
    {"boolean", BOOLEAN_TYPE,
     [](Vector &v, int seed) { v.appendBoolean(seed % 2 != 0); },
     [](Vector &v, unsigned i, int seed) { v.setBoolean(i, seed % 2 != 0); },
     [](const Vector &v, unsigned i, int seed) { return v.getBoolean(i) == (seed % 2 != 0); },
     [](const Vector &v) { return v.booleanElements().refCount(); }},
    {"double", DOUBLE_TYPE,
     [](Vector &v, int seed) { v.appendDouble(seed * 1.5); },
     [](Vector &v, unsigned i, int seed) { v.setDouble(i, seed * 1.5); },
     [](const Vector &v, unsigned i, int seed) { return v.getDouble(i) == seed * 1.5; },
     [](const Vector &v) { return v.doubleElements().refCount(); }},
    {"string", STRING_TYPE,
     [](Vector &v, int seed) { v.appendString(String(std::to_string(seed).c_str())); },
     [](Vector &v, unsigned i, int seed) { v.setString(i, String(std::to_string(seed).c_str())); },
     [](const Vector &v, unsigned i, int seed) {
         return v.getString(i) == String(std::to_string(seed).c_str());
     },
     [](const Vector &v) { return v.stringElements().refCount(); }},
};

TEST(VectorSharingTest, WritesThroughAnyCopyStayInThatCopy)
{
    for (const ElementKind &k : elementKinds) {
        SCOPED_TRACE(k.name);
        Vector original(k.type);
        for (int seed = 1; seed <= 4; ++seed)
            k.append(original, seed);
        original.setSize(2, 2);

        Vector byCopy(original);
        Vector byAssignment;
        byAssignment = original;
        // One block is held by original, byCopy and byAssignment. The two writes that follow take
        // one handle off each, leaving original alone with it.
        EXPECT_EQ(k.refCount(original), 3);

        // Seed 10 replaces seed 1, so the boolean turns from true to false and the change shows
        // for that type too.
        k.set(byCopy, 0, 10);        // store inside
        k.append(byAssignment, 11);  // append
        EXPECT_EQ(k.refCount(original), 1);
        EXPECT_EQ(k.refCount(byCopy), 1);
        EXPECT_EQ(k.refCount(byAssignment), 1);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_TRUE(k.equals(original, i, int(i) + 1)) << i;
        EXPECT_TRUE(k.equals(byCopy, 0, 10));
        EXPECT_TRUE(k.equals(byCopy, 1, 2));
        EXPECT_EQ(byAssignment.count(), 5u);
        EXPECT_TRUE(k.equals(byAssignment, 4, 11));
        EXPECT_EQ(original.count(), 4u);

        // The original writes too, leaving the copies alone.
        Vector later(original);
        // Storing at index 7 grows original from 4 to 8 elements while it still shares its block
        // with later, so it has to copy and grow in one step.
        k.set(original, 7, 12);
        EXPECT_EQ(original.count(), 8u);
        EXPECT_EQ(later.count(), 4u);
        EXPECT_TRUE(k.equals(later, 3, 4));
    }
}

TEST(VectorSharingTest, MovedFromVectorIsUntypedAndKeepsNothingShared)
{
    Vector a(DOUBLE_TYPE);
    a.appendDouble(1.0);
    a.setSize(1, 1);
    Vector b(std::move(a));
    // The type leaves together with the elements and the shape, so the moved-from vector does not
    // claim to hold doubles.
    EXPECT_EQ(a.type(), UNDEFINED_TYPE);
    EXPECT_EQ(b.type(), DOUBLE_TYPE);
    EXPECT_EQ(b.doubleElements().refCount(), 1);
    EXPECT_EQ(b.rowCount(), 1u);
    Vector c(STRING_TYPE);
    c = std::move(b);
    // Move assignment replaces the string type as well, so a vector can change its element type
    // this way.
    EXPECT_EQ(c.type(), DOUBLE_TYPE);
    EXPECT_EQ(c.getDouble(0), 1.0);
}

} // namespace
