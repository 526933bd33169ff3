// Every control form compiled and run: if/else, while, do-while, the three-part for, switch,
// break and continue, return inside a switch. Each case leaves a variable with a known value
// and the value stack as it found it.

#include "engine_test_support.h"

#include "invoke_id_stack.h"
#include "output.h"

using namespace engine_test;

namespace {

// Adds nothing to EngineTest; the separate name groups these tests, which still get the operators,
// script and machine that SetUp prepares.
class ControlFlow : public EngineTest
{
};

// One script and the number it must leave in r. Each text is compiled on its own, but the symbol
// table carries over from case to case, so a script in which no branch may run sets r itself
// first.
struct FlowCase
{
    // Printed with a failed check, since all cases share one test.
    const char *name;
    const char *text;
    double r;  // expected value of r
};

TEST_F(ControlFlow, EveryFormRunsAndLeavesTheStackBalanced)
{
    // The numbers tell a right jump from a wrong one. A continue in the three-part for still steps
    // i, so r is 0 + 2 + 3 + 4 = 9. A matched case does not run on into the next: x = 2 gives 20,
    // not the 30 of default. A break inside a switch leaves the loop around it: over [1, 2, 3], r
    // is 1 after the first element and stays 1, where leaving the switch alone would go on to add
    // 3 and give 4.
    const FlowCase cases[] = {
        {"if taken", "r = 0;\nif (1) {\n  r = 1;\n}\n", 1},
        {"if not taken", "r = 0;\nif (0) {\n  r = 1;\n}\n", 0},
        {"else", "r = 0;\nif (0) {\n  r = 1;\n} else {\n  r = 2;\n}\n", 2},
        {"else if", "x = 3;\nif (x == 1) {\n  r = 1;\n} else if (x == 3) {\n  r = 3;\n} else {\n"
                    "  r = 9;\n}\n",
         3},
        {"while", "r = 0;\nwhile (r < 5) {\n  r = r + 1;\n}\n", 5},
        {"while never", "r = 7;\nwhile (r < 5) {\n  r = r + 1;\n}\n", 7},
        {"while break", "r = 0;\nwhile (1) {\n  r = r + 1;\n  if (r == 4) {\n    break;\n"
                        "  }\n}\n",
         4},
        {"while continue", "i = 0;\nr = 0;\nwhile (i < 5) {\n  i = i + 1;\n  if (i == 2) {\n"
                           "    continue;\n  }\n  r = r + i;\n}\n",
         13},
        {"do", "r = 0;\ndo {\n  r = r + 1;\n} while (r < 3);\n", 3},
        {"do runs once", "r = 10;\ndo {\n  r = r + 1;\n} while (r < 3);\n", 11},
        {"do continue", "i = 0;\nr = 0;\ndo {\n  i = i + 1;\n  if (i == 2) {\n    continue;\n"
                        "  }\n  r = r + i;\n} while (i < 4);\n",
         8},
        {"for", "r = 0;\nfor (i = 0; i < 4; i = i + 1) {\n  r = r + i;\n}\n", 6},
        {"for never", "r = 5;\nfor (i = 9; i < 4; i = i + 1) {\n  r = r + 100;\n}\n", 5},
        {"for continue runs the increment",
         "r = 0;\nfor (i = 0; i < 5; i = i + 1) {\n  if (i == 1) {\n    continue;\n  }\n"
         "  r = r + i;\n}\n",
         9},
        {"for break", "r = 0;\nfor (i = 0; i < 5; i = i + 1) {\n  if (i == 3) {\n    break;\n"
                      "  }\n  r = r + 1;\n}\n",
         3},
        {"switch case", "x = 2;\nswitch (x) {\n  case 1:\n    r = 10;\n  case 2, 3:\n    r = 20;\n"
                        "  default:\n    r = 30;\n}\n",
         20},
        {"switch second label", "x = 3;\nswitch (x) {\n  case 1:\n    r = 10;\n  case 2, 3:\n"
                                "    r = 20;\n  default:\n    r = 30;\n}\n",
         20},
        {"switch default", "x = 5;\nswitch (x) {\n  case 1:\n    r = 10;\n  default:\n"
                           "    r = 30;\n}\n",
         30},
        {"switch default first", "x = 1;\nr = 0;\nswitch (x) {\n  default:\n    r = 30;\n"
                                 "  case 1:\n    r = 10;\n}\n",
         10},
        {"switch no match", "x = 9;\nr = 0;\nswitch (x) {\n  case 1:\n    r = 10;\n}\n", 0},
        {"break in switch leaves the loop",
         "r = 0;\nwhile (1) {\n  r = r + 1;\n  switch (r) {\n    case 3:\n      break;\n  }\n"
         "  if (r > 10) {\n    r = -1;\n    break;\n  }\n}\n",
         3},
        {"break in switch leaves a for-in loop",
         "r = 0;\nfor (x in [1, 2, 3]) {\n  switch (x) {\n    case 2:\n      break;\n"
         "    default:\n      r = r + x;\n  }\n}\n",
         1},
        {"continue in switch steps a for-in loop",
         "r = 0;\nfor (x in [1, 2, 3]) {\n  switch (x) {\n    case 2:\n      continue;\n"
         "  }\n  r = r + x;\n}\n",
         4},
        {"return inside switch",
         "function pick(x) {\n  switch (x) {\n    case 1:\n      return 100;\n    default:\n"
         "      return 200;\n  }\n}\nr = pick(1) + pick(2);\n",
         300},
        {"nested loops", "r = 0;\nfor (i = 0; i < 3; i = i + 1) {\n  j = 0;\n  while (j < i) {\n"
                         "    r = r + 1;\n    j = j + 1;\n  }\n}\n",
         3},
    };
    for (const FlowCase &c : cases) {
        // The script, machine and output queue are shared by the whole loop, so errors or values
        // left by one failed case would otherwise count against the next.
        consoleOutput.clear();
        machine.clearStack();
        // A script that does not compile gives -2 here, and the remaining cases still run.
        EXPECT_EQ(runText(c.text), 0) << c.name;
        EXPECT_TRUE(errorCodes().empty()) << c.name;
        // number gives NaN when r is not a double, and NaN equals nothing, so a wrong type fails
        // here too.
        EXPECT_EQ(number("r"), c.r) << c.name;
        EXPECT_TRUE(machine.isStackEmpty()) << c.name << ": " << machine.stackDepth();
        EXPECT_TRUE(invokeIdStack.empty()) << c.name;
        // A for-in loop left by break at x = 2 still has an element to come; its entry must be
        // gone all the same.
        EXPECT_EQ(machine.loopDepth(), 0u) << c.name;
    }
}

} // namespace
