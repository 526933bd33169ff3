// For-in loops: iteration over scalars, rows, columns, matrices and the empty matrix, the
// index variable, and the loop stack after break, continue, return, errors and stops.

#include "engine_test_support.h"

#include "item_sets.h"

#include "error_messages.h"
#include "invoke_id_stack.h"
#include "opcodes.h"
#include "output.h"

using namespace engine_test;

namespace {

// Each test runs a for-in program whose body records its progress in workspace variables, such as
// a count of passes or the last element seen, and reads them after the run. Within a program,
// loops() records how many for-in loops are open at that point. The machine's own loop depth is
// checked afterwards: it must be back at zero however the loops were left.
class Loops : public EngineTest
{
};

// A collection written as program text, the number of passes it must give and the value that
// `last` must hold afterwards.
struct IterationCase
{
    const char *collection;
    double iterations;
    double lastElement;  // for scalar elements
};

TEST_F(Loops, IterateOverScalarsRowsColumnsAndEmpty)
{
    // A scalar counts as one element. For [] the body never runs, so `last` keeps the -1 it was
    // given before the loop.
    const IterationCase cases[] = {
        {"5", 1, 5},
        {"[1, 2, 3]", 3, 3},
        {"[1; 2; 3]", 3, 3},
        {"[7]", 1, 7},
        {"[]", 0, -1},
    };
    for (const IterationCase &c : cases) {
        consoleOutput.clear();
        // Each case must show the report for x from its own run, not one left by the case before.
        updateItemSet.clear();
        const QString text = QString("n = 0;\nlast = -1;\nfor (x in %1) {\n  n = n + 1;\n"
                                     "  last = x;\n}\n")
                                 .arg(c.collection);
        EXPECT_EQ(runText(text), 0) << c.collection;
        EXPECT_TRUE(errorCodes().empty()) << c.collection;
        EXPECT_EQ(number("n"), c.iterations) << c.collection;
        EXPECT_EQ(number("last"), c.lastElement) << c.collection;
        EXPECT_EQ(machine.loopDepth(), 0u) << c.collection;
        EXPECT_TRUE(machine.isStackEmpty()) << c.collection;
        // The loop variable is reported at the console even when the loop never runs.
        EXPECT_EQ(updateItemSet.count(id("x")), 1u) << c.collection;
    }
}

TEST_F(Loops, MatrixIteratesOverRowsAndStringsOverElements)
{
    EXPECT_EQ(runText("n = 0;\nfor (r in [1, 2, 3; 4, 5, 6]) {\n  n = n + 1;\n  last = r;\n}\n"
                      "for (s in [\"a\", \"bc\"]) {\n  t = s;\n}\n"
                      "for (b in [true, false]) {\n  u = b;\n}\n"),
              0);
    EXPECT_EQ(number("n"), 2.0);
    const Variable &last = value("last");
    // A 2 by 3 matrix gives two passes, each with a whole row as a 1 by 3 matrix, so `last` ends
    // as 4, 5, 6.
    ASSERT_EQ(last.type(), VECTOR_TYPE);
    const Vector &row = last.getVector();
    EXPECT_EQ(row.rowCount(), 1u);
    EXPECT_EQ(row.columnCount(), 3u);
    EXPECT_EQ(row.getDouble(0), 4.0);
    EXPECT_EQ(row.getDouble(2), 6.0);
    // Elements of string and boolean rows arrive as plain values of their type, not as matrices of
    // one element.
    ASSERT_EQ(value("t").type(), STRING_TYPE);
    EXPECT_STREQ(value("t").getString().str(), "bc");
    ASSERT_EQ(value("u").type(), BOOLEAN_TYPE);
    EXPECT_FALSE(value("u").getBoolean());
}

TEST_F(Loops, IndexedLoopNumbersItsElementsFromZero)
{
    EXPECT_EQ(runText("ks = 0;\nxs = 0;\nfor (k, x in [7, 8, 9]) {\n  ks = ks + k;\n"
                      "  xs = xs + x;\n  lastk = k;\n}\n"),
              0);
    // The indices 0, 1 and 2 add up to 3, the elements 7, 8 and 9 to 24, and the last index is 2.
    EXPECT_EQ(number("ks"), 3.0);
    EXPECT_EQ(number("xs"), 24.0);
    EXPECT_EQ(number("lastk"), 2.0);
    EXPECT_EQ(updateItemSet.count(id("k")), 1u);
    EXPECT_EQ(updateItemSet.count(id("x")), 1u);
}

TEST_F(Loops, TheLoopRunsOverItsOwnCopy)
{
    // The body replaces v with a scalar in its first pass. The loop still makes three passes over
    // the original elements, while v itself ends as 5.
    EXPECT_EQ(runText("v = [1, 2, 3];\nn = 0;\nfor (x in v) {\n  v = 5;\n  n = n + 1;\n}\n"), 0);
    EXPECT_EQ(number("n"), 3.0);
    EXPECT_EQ(number("v"), 5.0);
}

TEST_F(Loops, BreakLeavesOnlyTheInnerLoop)
{
    EXPECT_EQ(runText("n = 0;\nfor (a in [1, 2, 3]) {\n  for (b in [1, 2, 3]) {\n"
                      "    if (b == 2) {\n      break;\n    }\n    n = n + 1;\n  }\n"
                      "  depth = loops();\n  outer = a;\n}\n"),
              0);
    // The inner loop counts b = 1 and breaks at b = 2, so each of the three outer passes adds one.
    EXPECT_EQ(number("n"), 3.0);
    // Read after the inner loop was left: the break gave up one level and kept the outer loop
    // open.
    EXPECT_EQ(number("depth"), 1.0);
    EXPECT_EQ(number("outer"), 3.0);
    EXPECT_EQ(machine.loopDepth(), 0u);
}

TEST_F(Loops, ContinueGoesToTheNextElement)
{
    EXPECT_EQ(runText("s = 0;\nfor (x in [1, 2, 3]) {\n  if (x == 2) {\n    continue;\n  }\n"
                      "  s = s + x;\n  depth = loops();\n}\n"),
              0);
    // The pass with x = 2 skips the addition, leaving 1 + 3. The depth read in the last pass is
    // still 1, so the earlier continue neither closed the loop nor added a level.
    EXPECT_EQ(number("s"), 4.0);
    EXPECT_EQ(number("depth"), 1.0);
    EXPECT_EQ(machine.loopDepth(), 0u);
}

TEST_F(Loops, ReturnFromInsideALoopLeavesTheCallersLoopAlone)
{
    EXPECT_EQ(runText("function first(v) {\n  for (x in v) {\n    for (y in v) {\n"
                      "      return x + y;\n    }\n  }\n}\n"
                      "n = 0;\nfor (a in [1, 2, 3]) {\n  n = n + first([5, 6]);\n"
                      "  depth = loops();\n}\n"),
              0);
    // first([5, 6]) returns in the first pass of both its loops with 5 + 5 = 10, and three calls
    // make 30.
    EXPECT_EQ(number("n"), 30.0);
    // The return leaves two loops of the function open at once. Both must go, while the caller's
    // loop stays.
    EXPECT_EQ(number("depth"), 1.0);
    EXPECT_EQ(machine.loopDepth(), 0u);
}

TEST_F(Loops, ALoopInsideAWhileLoopIsLeftByTheWhilesBreak)
{
    EXPECT_EQ(runText("i = 0;\nwhile (i < 3) {\n  i = i + 1;\n  for (x in [1, 2]) {\n"
                      "    d = loops();\n  }\n  after = loops();\n}\n"),
              0);
    // The while loop adds no level of its own: the depth is 1 inside the for-in loop and 0 once
    // that loop has finished.
    EXPECT_EQ(number("d"), 1.0);
    EXPECT_EQ(number("after"), 0.0);
    EXPECT_EQ(machine.loopDepth(), 0u);
}

TEST_F(Loops, ErrorsAndStopsInsideLoopsLeaveNoLoopState)
{
    // Three ways to end a run two loops deep: a failing call, a stop and the read of an undefined
    // name. Each leaves exactly one error.
    for (const char *failing : {"fail();", "stop();", "q = undefined_name;"}) {
        consoleOutput.clear();
        const QString text = QString("for (a in [1, 2]) {\n  for (b in [1, 2]) {\n    %1\n"
                                     "  }\n}\n")
                                 .arg(failing);
        EXPECT_EQ(runText(text), -1) << failing;
        EXPECT_EQ(errorCodes().size(), 1u) << failing;
        EXPECT_EQ(machine.loopDepth(), 0u) << failing;
    }
}

TEST_F(Loops, ErrorInsideAFunctionCalledFromALoopLeavesNoLoopState)
{
    EXPECT_EQ(runText("function f(v) {\n  for (x in v) {\n    fail();\n  }\n}\n"
                      "for (a in [1, 2]) {\n  f([3, 4]);\n}\n"),
              -1);
    // Loops were open in the caller and in the function when the error came. Both levels must be
    // unwound, and the call's entry on invokeIdStack as well.
    EXPECT_EQ(machine.loopDepth(), 0u);
    EXPECT_TRUE(invokeIdStack.empty());
}

TEST_F(Loops, UndefinedCollectionIsRefusedWithoutAName)
{
    EXPECT_EQ(runText("for (x in nothing()) {\n  y = 1;\n}\n"), -1);
    ASSERT_EQ(errorCodes(), std::vector<int>{ERR_UNDEFINED_VARIABLE});
    // The collection is the result of a call and not a variable, so the error has no name to give.
    EXPECT_TRUE(firstError().text.isEmpty());
    EXPECT_EQ(machine.loopDepth(), 0u);
}

TEST_F(Loops, StepWithoutALoopIsRefused)
{
    // Assembled by hand so that the step runs with no loop opened before it. It must end in an
    // error and not read an empty loop stack.
    assemble(Code().op(OP_FOR_IN_STEP).u16(0));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_COMMAND_NOT_SUPPORTED});
}

} // namespace
