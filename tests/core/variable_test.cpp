#include "variable.h"

#include <gtest/gtest.h>

namespace {

TEST(VariableTest, NoBlockReadsAsDefaults)
{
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
        EXPECT_EQ(c.value.flags(), VariableData::FRESH | c.type);
    }
}

TEST(VariableTest, AssignmentGivesOwnBlockWithFreshFlagsAndSharesStorage)
{
    Variable source("shared");
    source.setTemporary(true);
    Variable target(1.0);
    target.setTemporary(true);
    target = source;
    EXPECT_EQ(target.flags(), VariableData::FRESH | STRING_TYPE);  // temporary not copied
    EXPECT_TRUE(target.getString().sharesWith(source.getString()));
    EXPECT_EQ(source.getString().refCount(), 2);
    target.setString(String("other"));
    EXPECT_STREQ(source.getString().str(), "shared");
}

TEST(VariableTest, UndefinedBlockCopiesItsFreshBit)
{
    Variable declared;
    declared.setFlag(true);
    EXPECT_TRUE(declared.isDeclaredOnly());
    Variable copy(declared);
    EXPECT_TRUE(copy.isDeclaredOnly());
    EXPECT_EQ(copy.flags(), VariableData::FRESH);

    Variable cleared;
    cleared.setFlag(false);
    EXPECT_TRUE(cleared.hasBlock());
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
    v.setFlag(false);
    v.setTemporary(true);
    v.setBoolean(true);
    EXPECT_EQ(v.flags(), VariableData::TEMPORARY | BOOLEAN_TYPE);
    v.setDouble(4.0);
    EXPECT_EQ(v.flags(), VariableData::TEMPORARY | DOUBLE_TYPE);
    EXPECT_EQ(v.getDouble(), 4.0);

    Variable none;
    none.setDouble(1.0);
    EXPECT_EQ(none.flags(), VariableData::FRESH | DOUBLE_TYPE);
}

TEST(VariableTest, SetStringOnOtherTypeMakesAFreshBlock)
{
    Variable v(true);
    v.setTemporary(true);
    v.setString(String("s"));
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
    v.setString(v.getString());
    EXPECT_STREQ(v.getString().str(), "self");
    EXPECT_EQ(v.getString().refCount(), 1);

    Vector strings(STRING_TYPE);
    strings.appendString(String("inside"));
    Variable m(std::move(strings));
    m.setString(m.getVector().getString(0));
    EXPECT_EQ(m.type(), STRING_TYPE);
    EXPECT_STREQ(m.getString().str(), "inside");
    EXPECT_EQ(m.getString().refCount(), 1);

    Variable c("abc");
    c.setString(c.getString().str());
    EXPECT_STREQ(c.getString().str(), "abc");
}

TEST(VariableTest, SetFlagMakesAnUndefinedBlock)
{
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
    EXPECT_TRUE(b.isTemporary());
    Variable c("x");
    c = std::move(b);
    EXPECT_EQ(c.getDouble(), 3.0);
    EXPECT_FALSE(b.hasBlock());
}

TEST(VariableDeathTest, GetterOfWrongTypeIsAnInternalError)
{
    Variable d(1.0);
    EXPECT_DEATH(d.getBoolean(), "data->type\\(\\) == BOOLEAN_TYPE");
    Variable none;
    EXPECT_DEATH(none.getString(), "data != 0");
}

} // namespace
