/*
 * Checks how a Variable holds one value in an optional block whose flag byte combines the type
 * with a fresh and a temporary bit. The first tests take construction, assignment, setters, moves
 * and wrong-type reads one by one. The later ones run a table of sources against a table of
 * targets, so that copy construction and assignment are held to the same result. Strings and
 * matrix elements are shared by reference count, so many checks compare counts before and after a
 * step. Builder functions make new values for each row, so no state passes from one row to the
 * next.
 */
#include "variable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VariableTest, NoBlockReadsAsDefaults)
{
    // Without a block the scalar getters return zero values instead of stopping, while getString()
    // on such a variable trips the data check in the death test further down.
    Variable v;
    EXPECT_FALSE(v.hasBlock());
    EXPECT_EQ(v.type(), UNDEFINED_TYPE);
    EXPECT_EQ(v.getDouble(), 0.0);
    EXPECT_FALSE(v.getBoolean());
    EXPECT_EQ(v.getInteger(), 0);
    EXPECT_EQ(v.flags(), 0);
}

TEST(VariableTest, ConstructorsSetTypeAndFreshFlag)
{
    struct Case {
        Variable value;
        VariableType type;
    };
    Vector vec(DOUBLE_TYPE);
    vec.appendDouble(1.0);
    vec.setSize(1, 1);
    const Case cases[] = {
        {Variable(true), BOOLEAN_TYPE},     {Variable(2.5), DOUBLE_TYPE},
        {Variable(7), INTEGER_TYPE},        {Variable("text"), STRING_TYPE},
        {Variable(String("s")), STRING_TYPE}, {Variable(vec), VECTOR_TYPE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.value.type(), c.type);
        // The flag byte holds the type in the same number as the flag bits, so one comparison
        // proves both that the fresh bit is set and that the temporary bit is not.
        EXPECT_EQ(c.value.flags(), VariableData::FRESH | c.type);
    }
}

TEST(VariableTest, AssignmentGivesOwnBlockWithFreshFlagsAndSharesStorage)
{
    Variable source("shared");
    source.setTemporary(true);
    Variable target(1.0);
    // The target is temporary as well, so the check after the assignment shows that neither the
    // source's bit nor the target's old one survives.
    target.setTemporary(true);
    target = source;
    EXPECT_EQ(target.flags(), VariableData::FRESH | STRING_TYPE);  // temporary not copied
    EXPECT_TRUE(target.getString().sharesWith(source.getString()));
    // The two handles are those of source and target. getString() itself adds none, or the count
    // would be higher.
    EXPECT_EQ(source.getString().refCount(), 2);
    // Replacing the target's string drops its handle on the shared characters and must not write
    // into them, since source still reads them.
    target.setString(String("other"));
    EXPECT_STREQ(source.getString().str(), "shared");
}

TEST(VariableTest, UndefinedBlockCopiesItsFreshBit)
{
    Variable declared;
    // On a variable without a block, setFlag() creates an undefined one. An undefined block with
    // the fresh bit set is what isDeclaredOnly() reports.
    declared.setFlag(true);
    EXPECT_TRUE(declared.isDeclaredOnly());
    Variable copy(declared);
    EXPECT_TRUE(copy.isDeclaredOnly());
    // An undefined type adds nothing to the flag byte, so the fresh bit stands alone here.
    EXPECT_EQ(copy.flags(), VariableData::FRESH);

    Variable cleared;
    cleared.setFlag(false);
    EXPECT_TRUE(cleared.hasBlock());
    // Starts as a fresh double, so a cleared fresh bit after the assignment can only have come
    // from the source. An undefined source is the case where the bit is copied; a typed source
    // gives a fresh copy.
    Variable copy2(2.0);
    copy2 = cleared;
    EXPECT_TRUE(copy2.hasBlock());
    EXPECT_EQ(copy2.type(), UNDEFINED_TYPE);
    EXPECT_FALSE(copy2.isFresh());
    EXPECT_FALSE(copy2.isDeclaredOnly());
}

TEST(VariableTest, AssigningNoBlockFreesTheMatrix)
{
    Vector vec(DOUBLE_TYPE);
    vec.appendDouble(3.0);
    Variable target(vec);
    // Building a Variable from a Vector shares the elements: one handle is in vec, the other in
    // target.
    EXPECT_EQ(vec.doubleElements().refCount(), 2);
    target = Variable();
    EXPECT_FALSE(target.hasBlock());
    EXPECT_EQ(vec.doubleElements().refCount(), 1);
}

TEST(VariableTest, MatrixCopiesAreIndependentBothWays)
{
    Vector vec(DOUBLE_TYPE);
    vec.appendDouble(1.0);
    vec.appendDouble(2.0);
    vec.setSize(1, 2);
    Variable b(vec);
    Variable a;
    // Now vec, b and a share one element block. The write through b detaches b, and the later
    // write through a detaches a from vec, so vec still reads 1.0 at index 0.
    a = b;
    b.getVector().setDouble(0, 10.0);
    EXPECT_EQ(a.getVector().getDouble(0), 1.0);
    a.getVector().setDouble(1, 20.0);
    EXPECT_EQ(b.getVector().getDouble(1), 2.0);
    EXPECT_EQ(b.getVector().getDouble(0), 10.0);
    EXPECT_EQ(vec.getDouble(0), 1.0);
}

TEST(VariableTest, ScalarSettersKeepTheBlockFlags)
{
    Variable v("text");
    // Clearing fresh and setting temporary gives a pattern that no new block has, so the next
    // checks can tell a kept block from a replaced one.
    v.setFlag(false);
    v.setTemporary(true);
    v.setBoolean(true);
    EXPECT_EQ(v.flags(), VariableData::TEMPORARY | BOOLEAN_TYPE);
    v.setDouble(4.0);
    EXPECT_EQ(v.flags(), VariableData::TEMPORARY | DOUBLE_TYPE);
    EXPECT_EQ(v.getDouble(), 4.0);

    Variable none;
    // With no block to keep, the setter makes one, and it starts fresh like a constructed value.
    none.setDouble(1.0);
    EXPECT_EQ(none.flags(), VariableData::FRESH | DOUBLE_TYPE);
}

TEST(VariableTest, SetStringOnOtherTypeMakesAFreshBlock)
{
    Variable v(true);
    v.setTemporary(true);
    v.setString(String("s"));
    // Going from boolean to string resets the flags, so the temporary bit is gone. This differs
    // from the scalar setters, which keep the flags even when the type changes.
    EXPECT_EQ(v.flags(), VariableData::FRESH | STRING_TYPE);

    Variable w("a");
    w.setTemporary(true);
    w.setString(String("b"));  // keeps a string block
    EXPECT_EQ(w.flags(), VariableData::FRESH | VariableData::TEMPORARY | STRING_TYPE);
    EXPECT_STREQ(w.getString().str(), "b");
}

// Regression: setString with a String that belongs to the value being replaced.
TEST(VariableTest, SetStringFromOwnValueIsSafe)
{
    Variable v("self");
    // The argument refers to the string held by v itself, so setString() must take its own handle
    // before it lets the old value go. The final count of 1 shows that no extra handle is left
    // behind.
    v.setString(v.getString());
    EXPECT_STREQ(v.getString().str(), "self");
    EXPECT_EQ(v.getString().refCount(), 1);

    Vector strings(STRING_TYPE);
    strings.appendString(String("inside"));
    Variable m(std::move(strings));
    // Here the argument lives inside the matrix that the call releases. Freeing the elements first
    // would leave the argument dangling.
    m.setString(m.getVector().getString(0));
    EXPECT_EQ(m.type(), STRING_TYPE);
    EXPECT_STREQ(m.getString().str(), "inside");
    EXPECT_EQ(m.getString().refCount(), 1);

    Variable c("abc");
    // The argument is a bare character pointer into c's own storage, which holds no reference
    // count to keep the characters alive during the replacement.
    c.setString(c.getString().str());
    EXPECT_STREQ(c.getString().str(), "abc");
}

TEST(VariableTest, SetFlagMakesAnUndefinedBlock)
{
    // Even setFlag(false) creates a block. Its flag byte is 0, the same as with no block, so
    // hasBlock() is needed to tell the two apart.
    for (bool fresh : {true, false}) {
        Variable v;
        v.setFlag(fresh);
        EXPECT_TRUE(v.hasBlock());
        EXPECT_EQ(v.type(), UNDEFINED_TYPE);
        EXPECT_EQ(v.isFresh(), fresh);
    }
}

TEST(VariableTest, MoveHandsOverTheBlockWithItsFlags)
{
    Variable a(3.0);
    a.setTemporary(true);
    Variable b(std::move(a));
    EXPECT_FALSE(a.hasBlock());
    // A move passes the block on as it is, so the temporary bit survives, whereas a copy drops it.
    // The moved-from variable is left without a block.
    EXPECT_TRUE(b.isTemporary());
    Variable c("x");
    c = std::move(b);
    EXPECT_EQ(c.getDouble(), 3.0);
    EXPECT_FALSE(b.hasBlock());
}

TEST(VariableDeathTest, GetterOfWrongTypeIsAnInternalError)
{
    Variable d(1.0);
    // The pattern is a regular expression matched against the failed check's message, hence the
    // escaped parentheses.
    EXPECT_DEATH(d.getBoolean(), "data->type\\(\\) == BOOLEAN_TYPE");
    Variable none;
    // The missing block is caught before the type is looked at, so the message names the data
    // pointer.
    EXPECT_DEATH(none.getString(), "data != 0");
}

} // namespace

namespace {

// Builders of the values that the copy-rule table below copies.
Variable noBlock() { return Variable(); }
Variable undefinedFresh()
{
    Variable v;
    v.setFlag(true);
    return v;
}
Variable undefinedStale()
{
    Variable v;
    v.setFlag(false);
    return v;
}
Variable undefinedTemporary()
{
    // Has both bits set, to show that copying an undefined block keeps fresh and drops temporary.
    Variable v = undefinedFresh();
    v.setTemporary(true);
    return v;
}
Variable temporaryBoolean()
{
    Variable v(true);
    v.setTemporary(true);
    return v;
}
Variable staleDouble()
{
    Variable v(2.5);
    v.setFlag(false);
    return v;
}
Variable temporaryString()
{
    Variable v("str");
    v.setTemporary(true);
    return v;
}
// A 2 x 1 matrix that is temporary and not fresh, so both bits must change in a copy. The shape is
// set after the appends because setSize() checks it against the element count.
Variable matrix()
{
    Vector m(DOUBLE_TYPE);
    m.appendDouble(1.0);
    m.appendDouble(2.0);
    m.setSize(2, 1);
    Variable v(m);
    v.setTemporary(true);
    v.setFlag(false);
    return v;
}
Variable integer() { return Variable(42); }

struct CopySource {
    const char *name;
    // A function instead of a stored value, so each use gets a new variable with flags that no
    // earlier copy has passed through.
    Variable (*make)();
    bool hasBlock;
    uint8_t expectedFlags;  // flag byte of any copy
};

// Typed rows expect fresh plus the type, whatever bits the source has; undefined rows keep the
// source's fresh bit. The rows "no block" and "undefined stale" both expect flags 0 and differ
// only in hasBlock.
const CopySource copySources[] = {
    {"no block", noBlock, false, 0},
    {"undefined fresh", undefinedFresh, true, VariableData::FRESH},
    {"undefined stale", undefinedStale, true, 0},
    {"undefined temporary", undefinedTemporary, true, VariableData::FRESH},
    {"temporary boolean", temporaryBoolean, true, VariableData::FRESH | BOOLEAN_TYPE},
    {"stale double", staleDouble, true, VariableData::FRESH | DOUBLE_TYPE},
    {"temporary string", temporaryString, true, VariableData::FRESH | STRING_TYPE},
    {"stale temporary matrix", matrix, true, VariableData::FRESH | VECTOR_TYPE},
    {"integer", integer, true, VariableData::FRESH | INTEGER_TYPE},
};

struct CopyTarget {
    const char *name;
    Variable (*make)();
};

// The targets differ in what an assignment has to release or overwrite: nothing, an undefined
// block, a scalar, a string handle and a matrix.
const CopyTarget copyTargets[] = {
    {"no block", noBlock},
    {"undefined stale", undefinedStale},
    {"temporary boolean", temporaryBoolean},
    {"temporary string", temporaryString},
    {"stale temporary matrix", matrix},
};

// Same value, compared by type.
void expectSameValue(const Variable &copy, const Variable &source)
{
    // A failed ASSERT leaves this helper only, not the calling test. It must come first, because a
    // getter of the wrong type would end the whole test program.
    ASSERT_EQ(copy.type(), source.type());
    switch (source.type()) {
    case BOOLEAN_TYPE: EXPECT_EQ(copy.getBoolean(), source.getBoolean()); break;
    case INTEGER_TYPE: EXPECT_EQ(copy.getInteger(), source.getInteger()); break;
    case DOUBLE_TYPE: EXPECT_EQ(copy.getDouble(), source.getDouble()); break;
    case STRING_TYPE:
        // Tests for the same storage, not just equal characters, since a copy is expected to share
        // them.
        EXPECT_TRUE(copy.getString().sharesWith(source.getString()));
        break;
    case VECTOR_TYPE:
        EXPECT_TRUE(copy.getVector().sharesElementsWith(source.getVector()));
        EXPECT_EQ(copy.getVector().rowCount(), source.getVector().rowCount());
        EXPECT_EQ(copy.getVector().columnCount(), source.getVector().columnCount());
        break;
    // An undefined value has nothing to read; its flags are compared by the caller.
    default: break;
    }
}

TEST(VariableCopyRuleTest, CopyConstructorAndAssignmentGiveTheSameFlags)
{
    for (const CopySource &s : copySources) {
        SCOPED_TRACE(s.name);
        const Variable source = s.make();
        const uint8_t sourceFlags = source.flags();

        const Variable constructed(source);
        EXPECT_EQ(constructed.hasBlock(), s.hasBlock);
        EXPECT_EQ(constructed.flags(), s.expectedFlags);
        expectSameValue(constructed, source);

        for (const CopyTarget &t : copyTargets) {
            SCOPED_TRACE(std::string("onto ") + t.name);
            Variable target = t.make();
            target = source;
            EXPECT_EQ(target.hasBlock(), s.hasBlock);
            EXPECT_EQ(target.flags(), s.expectedFlags);
            expectSameValue(target, source);
        }
        EXPECT_EQ(source.flags(), sourceFlags);  // the source is never touched
    }
}

TEST(VariableCopyRuleTest, AssignmentReleasesWhatTheTargetHeld)
{
    String text("held");
    Vector m(STRING_TYPE);
    m.appendString(text);
    for (const CopySource &s : copySources) {
        SCOPED_TRACE(s.name);
        Variable holdsString(text);
        Variable holdsMatrix(m);
        // The three handles are text, the element of m and holdsString. holdsMatrix adds none,
        // because it shares the element block of m and not the single strings.
        EXPECT_EQ(text.refCount(), 3);
        EXPECT_EQ(m.stringElements().refCount(), 2);
        const Variable source = s.make();
        holdsString = source;
        holdsMatrix = source;
        EXPECT_EQ(text.refCount(), 2);  // text itself and the element of m
        EXPECT_EQ(m.stringElements().refCount(), 1);
    }
}

TEST(VariableCopyRuleTest, StringAndMatrixCopiesAreIndependent)
{
    Variable a("one");
    Variable b(a);
    a.setString(String("two"));
    EXPECT_STREQ(b.getString().str(), "one");

    const Variable source = matrix();
    Variable copy(source);
    // The append detaches copy first, so source keeps 2 elements while copy has 3.
    copy.getVector().appendDouble(3.0);
    EXPECT_EQ(source.getVector().count(), 2u);
    EXPECT_EQ(copy.getVector().count(), 3u);
    // Assigning again drops the 3 elements and shares with source once more, so the next write has
    // to detach a second time.
    copy = source;
    copy.getVector().setDouble(1, -1.0);
    EXPECT_EQ(source.getVector().getDouble(1), 2.0);
}

TEST(VariableTest, SetVectorFollowsTheSetStringRule)
{
    Vector m(BOOLEAN_TYPE);
    m.appendBoolean(true);

    Variable v(1.0);
    v.setTemporary(true);
    v.setVector(m);
    // The double block is replaced, so the temporary bit set above is lost.
    EXPECT_EQ(v.flags(), VariableData::FRESH | VECTOR_TYPE);
    EXPECT_TRUE(v.getVector().sharesElementsWith(m));

    v.setTemporary(true);
    Vector other(DOUBLE_TYPE);
    other.appendDouble(5.0);
    v.setVector(std::move(other));  // keeps a matrix block
    EXPECT_EQ(v.flags(), VariableData::FRESH | VariableData::TEMPORARY | VECTOR_TYPE);
    EXPECT_EQ(v.getVector().getDouble(0), 5.0);
    // Replacing the matrix released the handle that v held on the elements of m.
    EXPECT_EQ(m.booleanElements().refCount(), 1);

    // The argument is the value being replaced. The elements must survive the call and end with a
    // single handle.
    v.setVector(v.getVector());  // its own matrix
    EXPECT_EQ(v.getVector().getDouble(0), 5.0);
    EXPECT_EQ(v.getVector().doubleElements().refCount(), 1);
}

TEST(VariableTest, ClearFreesEverythingAndLeavesNoBlock)
{
    String text("t");
    Variable v(text);
    v.setTemporary(true);
    v.clear();
    EXPECT_FALSE(v.hasBlock());
    EXPECT_EQ(v.flags(), 0);
    EXPECT_EQ(text.refCount(), 1);
    // The second call finds no block and must accept that.
    v.clear();  // twice is harmless
    EXPECT_FALSE(v.hasBlock());
}

} // namespace
