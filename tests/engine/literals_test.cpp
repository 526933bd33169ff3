// Matrix literals, the size operator, last-index values, indexed reads, stores and
// deletions, and increments.

#include "engine_test_support.h"

#include "item_sets.h"

#include "error_messages.h"
#include "opcodes.h"
#include "output.h"

using namespace engine_test;

namespace {

// Programs run here either as text or as hand-assembled code, and the checks read the workspace
// variables, error codes and stack they leave behind. The two helpers fetch a matrix variable by
// name, so a test can compare its element order and its shape separately. Workspace values persist
// from one run to the next within a test, which lets a set-up run prepare variables for the run
// being checked.
class Literals : public EngineTest
{
protected:
    // The doubles of a matrix variable, row by row.
    std::vector<double> elements(const char *name)
    {
        std::vector<double> out;
        const Variable &v = value(name);
        // Both conditions must hold before getDouble is called below. A wrong type is recorded as
        // a failure, and the empty list lets the calling test go on to its other checks.
        if (v.type() != VECTOR_TYPE || v.getVector().type() != DOUBLE_TYPE) {
            ADD_FAILURE() << name << " is not a double matrix";
            return out;
        }
        for (unsigned i = 0; i < v.getVector().count(); ++i)
            out.push_back(v.getVector().getDouble(i));
        return out;
    }
    std::pair<unsigned, unsigned> shape(const char *name)
    {
        const Variable &v = value(name);
        // No failure is recorded here: a value that is not a matrix reads as 0 by 0, and the
        // caller's comparison with the expected shape reports it.
        if (v.type() != VECTOR_TYPE)
            return {0, 0};
        return {v.getVector().rowCount(), v.getVector().columnCount()};
    }
};

TEST_F(Literals, RowsAndMatricesAreBuiltInPushOrder)
{
    EXPECT_EQ(runText("m = [1, 2; 3, 4];\nr = [[1, 2], 3, [4, 5]];\nc = [[1; 2]; 3];\n"
                      "b = [[1; 2], [3; 4]];\n"),
              0);
    EXPECT_TRUE(errorCodes().empty());
    EXPECT_EQ(shape("m"), std::make_pair(2u, 2u));
    EXPECT_EQ(elements("m"), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(shape("r"), std::make_pair(1u, 5u));
    EXPECT_EQ(elements("r"), (std::vector<double>{1, 2, 3, 4, 5}));
    // A column part followed by a scalar part stacks downwards: two rows plus one row gives 3 by
    // 1.
    EXPECT_EQ(shape("c"), std::make_pair(3u, 1u));
    EXPECT_EQ(elements("c"), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(shape("b"), std::make_pair(2u, 2u));
    // The columns [1; 2] and [3; 4] stand side by side, so the rows are 1, 3 and 2, 4, and reading
    // row by row gives 1, 3, 2, 4.
    EXPECT_EQ(elements("b"), (std::vector<double>{1, 3, 2, 4}));
    EXPECT_TRUE(machine.isStackEmpty());
}

TEST_F(Literals, StringAndBooleanLiterals)
{
    EXPECT_EQ(runText("s = [\"a\", \"b\"; \"c\", \"d\"];\nt = [true; false];\n"), 0);
    const Vector &s = value("s").getVector();
    EXPECT_EQ(s.type(), STRING_TYPE);
    // Flat index 2 of a 2 by 2 matrix is the first element of the second row.
    EXPECT_STREQ(s.getString(2).str(), "c");
    const Vector &t = value("t").getVector();
    EXPECT_EQ(t.type(), BOOLEAN_TYPE);
    EXPECT_EQ(t.rowCount(), 2u);
    EXPECT_FALSE(t.getBoolean(1));
}

// A program that must fail and the one error code it must leave.
struct LiteralError
{
    const char *text;
    int code;
};

TEST_F(Literals, MismatchedPartsAreRefusedBeforeAnythingIsPopped)
{
    // Parts must agree in element type and in shape. A two-row column beside a single number ends
    // in 0xb00, and a row of two above a row of one ends in 0xb01.
    const LiteralError cases[] = {
        {"x = [1, \"a\"];\n", ERR_TYPE_MISMATCH},
        {"x = [[1; 2], 3];\n", 0xb00},
        {"x = [1, 2; 3];\n", 0xb01},
        {"x = [1; \"a\"];\n", ERR_TYPE_MISMATCH},
        {"x = [[1, 2]; [true, false]];\n", ERR_TYPE_MISMATCH},
        // Undefined parts (functions that return nothing) have no element type.
        {"x = [nothing(), nothing()];\n", ERR_TYPE_MISMATCH},
        {"x = [nothing()];\n", ERR_TYPE_MISMATCH},
        {"x = [1, nothing()];\n", ERR_TYPE_MISMATCH},
    };
    for (const LiteralError &c : cases) {
        consoleOutput.clear();
        // A refused literal leaves its parts on the stack. Without this reset the depth check
        // below could pass on the leftovers of an earlier case.
        machine.clearStack();
        EXPECT_EQ(runText(c.text), -1) << c.text;
        EXPECT_EQ(errorCodes(), std::vector<int>{c.code}) << c.text;
        // At least one value still on the stack shows that the parts were checked before being
        // popped.
        EXPECT_GE(machine.stackDepth(), 1) << c.text;
    }
}

TEST_F(Literals, EmptyPartsGiveTheEmptyMatrixOneValueDeep)
{
    // [[], []]: two empty rows joined into one value.
    assemble(Code().op16(OP_MAKE_ROW, 0).op16(OP_MAKE_ROW, 0).op16(OP_MAKE_ROW, 2));
    EXPECT_EQ(run(), 0);
    // The first two instructions each push an empty row and the third joins the two, so the depth
    // goes 1, 2, 1.
    EXPECT_EQ(machine.stackDepth(), 1);
    const Variable &top = machine.stack().current();
    ASSERT_EQ(top.type(), VECTOR_TYPE);
    // With no element to take a type from, the joined matrix has the undefined element type.
    EXPECT_EQ(top.getVector().type(), UNDEFINED_TYPE);
    EXPECT_EQ(top.getVector().count(), 0u);
}

struct SizeCase
{
    const char *expression;
    std::vector<double> size;  // one number, or [rows, columns]
};

TEST_F(Literals, SizeOfScalarsAndMatrices)
{
    // A single row or column is measured by its element count, so [1; 2] gives 2 and not a pair.
    // The 2 by 3 matrix gives both dimensions.
    const SizeCase cases[] = {
        {"\"abc\"", {1}},
        {"true", {1}},
        {"[]", {0}},
        {"[1, 2, 3]", {3}},
        {"[1; 2]", {2}},
        {"[5]", {1}},
        {"[1, 2, 3; 4, 5, 6]", {2, 3}},
    };
    for (const SizeCase &c : cases) {
        EXPECT_EQ(runText(QString("s = #%1;\n").arg(c.expression)), 0) << c.expression;
        // The length of the expected list chooses how s is read: as a plain number, or as a matrix
        // holding the row and column counts.
        if (c.size.size() == 1)
            EXPECT_EQ(number("s"), c.size[0]) << c.expression;
        else
            EXPECT_EQ(elements("s"), c.size) << c.expression;
    }
}

TEST_F(Literals, SizeOfAnUndefinedValueIsAnError)
{
    EXPECT_EQ(runText("s = #nothing();\n"), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_UNDEFINED_VARIABLE});
}

TEST_F(Literals, EndIsTheLastIndex)
{
    // Indices count from zero: with four elements end is 3, so v[end] reads 4 and v[end - 1] reads
    // 3.
    EXPECT_EQ(runText("v = [1, 2, 3, 4];\ne = v[end];\nf = v[end - 1];\n"), 0);
    EXPECT_EQ(number("e"), 4.0);
    EXPECT_EQ(number("f"), 3.0);

    // Empty and undefined values give -1, which the read then refuses.
    EXPECT_EQ(runText("u = [];\nw = u[end];\n"), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{0x800});

    // Without clearing, the error of the previous run would still be listed beside the one
    // expected next.
    consoleOutput.clear();
    EXPECT_EQ(runText("s = 5;\nw = s[end];\n"), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{0x800});
}

TEST_F(Literals, LastIndexValuesOfAMatrix)
{
    // The assembled instructions name variables by index. u gets an index here but no value before
    // the code runs.
    const int m = id("m"), a = id("a"), b = id("b"), c = id("c"), u = id("u");
    ASSERT_EQ(runText("m = [1, 2, 3; 4, 5, 6];\n"), 0);
    // A store leaves its value on the stack, so each one is followed by a pop to keep the stack
    // level.
    assemble(Code().op16(OP_LAST_INDEX, m).op16(OP_STORE, a).op(OP_POP)
                 .op16(OP_LAST_ROW, m).op16(OP_STORE, b).op(OP_POP)
                 .op16(OP_LAST_COLUMN, m).op16(OP_STORE, c).op(OP_POP)
                 .op16(OP_LAST_INDEX, u).op16(OP_STORE, u).op(OP_POP));
    EXPECT_EQ(run(), 0);
    // For 2 rows of 3 the last flat index is 5, the last row 1 and the last column 2. The
    // unassigned u gives -1 instead of an error.
    EXPECT_EQ(number("a"), 5.0);
    EXPECT_EQ(number("b"), 1.0);
    EXPECT_EQ(number("c"), 2.0);
    EXPECT_EQ(number("u"), -1.0);
}

TEST_F(Literals, IndexedReadOfAVariableNeedsAnAssignedVariable)
{
    EXPECT_EQ(runText("v = [4, 5, 6];\nx = v[1];\n"), 0);
    EXPECT_EQ(number("x"), 5.0);
    EXPECT_EQ(elements("v"), (std::vector<double>{4, 5, 6}));
    // Asks for the index of the name without assigning it, so the read below meets a variable that
    // has no value.
    id("never");
    EXPECT_EQ(runText("x = never[1];\n"), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_UNDEFINED_VARIABLE});
    EXPECT_EQ(firstError().text, QString("never"));
}

TEST_F(Literals, IndexedStoreLeavesTheNewValueAndDeletionTheShortenedVariable)
{
    const int v = id("v"), r = id("r");
    ASSERT_EQ(runText("v = [1, 2, 3];\n"), 0);
    // Drops the entry made by the set-up assignment, so that the set shows just what the assembled
    // code changes.
    updateItemSet.clear();
    // v[1] = 2 -> the statement's value is 2
    assemble(Code().op(OP_DOUBLE_1).op(OP_DOUBLE_2).op16(OP_INDEX_STORE1, v)
                 .op16(OP_STORE, r).op(OP_POP));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(number("r"), 2.0);
    // Element 1 held 2 already, so the contents stay the same, yet v still counts as updated
    // below.
    EXPECT_EQ(elements("v"), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(updateItemSet, (std::set<int>{v, r}));

    // v[0] = [] -> deletion; the statement's value is the shortened v
    assemble(Code().op(OP_DOUBLE_0).op16(OP_MAKE_ROW, 0).op16(OP_INDEX_STORE1, v)
                 .op16(OP_STORE, r).op(OP_POP));
    EXPECT_EQ(run(), 0);
    // Removing element 0 from 1, 2, 3 leaves 2, 3. r receives this whole matrix, where the plain
    // store above gave it one element.
    EXPECT_EQ(elements("v"), (std::vector<double>{2, 3}));
    EXPECT_EQ(elements("r"), (std::vector<double>{2, 3}));
    EXPECT_TRUE(machine.isStackEmpty());
}

TEST_F(Literals, FailedIndexedStoreEndsTheRunWithoutTouchingTheWorkspace)
{
    ASSERT_EQ(runText("v = [1, 2, 3];\n"), 0);
    updateItemSet.clear();
    // Index 7 lies well past the three elements. The failed store must not report v as updated.
    EXPECT_EQ(runText("v[7] = 1;\n"), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{0x801});
    EXPECT_TRUE(updateItemSet.empty());
}

TEST_F(Literals, IncrementsReachTheWorkspace)
{
    ASSERT_EQ(runText("x = 1;\nv = [1, 2, 3];\n"), 0);
    updateItemSet.clear();
    // x goes from 1 to 2, back to 1 and to 2 again. The set holds its index once however often it
    // changes.
    EXPECT_EQ(runText("++x;\n--x;\n++x;\n"), 0);
    EXPECT_EQ(number("x"), 2.0);
    EXPECT_EQ(updateItemSet, std::set<int>{id("x")});

    updateItemSet.clear();
    // Just the element at index 2 grows, from 3 to 4; the report is for the whole variable.
    EXPECT_EQ(runText("++v[2];\n"), 0);
    EXPECT_EQ(elements("v"), (std::vector<double>{1, 2, 4}));
    EXPECT_EQ(updateItemSet, std::set<int>{id("v")});
    EXPECT_TRUE(machine.isStackEmpty());
}

TEST_F(Literals, IncrementOfANeverAssignedVariableNamesIt)
{
    id("fresh");
    EXPECT_EQ(runText("++fresh;\n"), -1);
    ASSERT_EQ(errorCodes(), std::vector<int>{ERR_UNDEFINED_VARIABLE});
    EXPECT_EQ(firstError().text, QString("fresh"));
}

} // namespace
