/*
 * Drives table tests of operators: a test lists cases as data, and a runner calls each operator
 * and compares what it left behind. For each case the runner applies the error modes, calls the
 * operator through a harness, then checks success or failure, the result as text and the recorded
 * codes. The checks are EXPECT macros, so a failing case is reported under its label and the
 * remaining cases still run.
 */
#pragma once

#include "operator_harness.h"
#include "support/special_values.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The error codes that the tables expect.
constexpr int UNDEF = 0x300, RANGE_TYPE = 0x301, MISMATCH = 0x302, UNSUPPORTED = 0x303, DIV0 = 0x305,
              MEMORY = 0x306, INFINITE_RANGE = 0x307, INF = 0x308, FIRST = 0x30a, SECOND = 0x30b,
              NOT_SQUARE = 0x900, SINGULAR = 0x901, ROWS = 0xb00, COLUMNS = 0xb01, SIZE = 0xb02;

inline Variable row3() { return row({1, 2, 3}); }

// One row of an operator table: operands, then either the expected result ("!" when the
// operator must fail and leave the cell as it was) and the error codes recorded, in order.
struct BinaryCase {
    BinaryCase(OperatorFn fn, const char *name, Variable left, Variable right, std::string expect,
               std::vector<int> codes, std::vector<std::pair<int, int>> modes = {})
        : fn(fn), name(name), left(std::move(left)), right(std::move(right)),
          expect(std::move(expect)), codes(std::move(codes)), modes(std::move(modes))
    {
    }

    OperatorFn fn;
    // Only the pointer is kept, so the text must outlive the case, as a string literal does.
    const char *name;
    Variable left;
    Variable right;
    std::string expect;
    std::vector<int> codes;
    std::vector<std::pair<int, int>> modes; // error modes set before the call
};

inline void run_binary_cases(const std::vector<BinaryCase> &cases)
{
    for (const BinaryCase &c : cases) {
        // Built inside the loop, so each case has its own harness, and its modes are set before
        // the operator runs.
        OperatorHarness h;
        for (const auto &m : c.modes)
            h.setMode(m.first, m.second);
        const std::string label = describe(c.left) + " " + c.name + " " + describe(c.right);
        const Outcome o = h.binary(c.fn, c.left, c.right);
        if (c.expect == "!") {
            EXPECT_FALSE(o.ok) << label;
            // A failed call is compared with the left operand's text, not the right's.
            EXPECT_EQ(o.result, describe(c.left)) << label << ": the cell must be left alone";
        } else {
            EXPECT_TRUE(o.ok) << label;
            EXPECT_EQ(o.result, c.expect) << label;
        }
        // Checked after success too, since an operator may give a result and still record errors.
        // Order and repeats count: a code recorded twice must be listed twice, and an empty list
        // demands no errors.
        EXPECT_EQ(o.codes, c.codes) << label;
    }
}

// Follows the same conventions as the binary case, including "!" for failure.
struct UnaryCase {
    UnaryCase(OperatorFn fn, const char *name, Variable operand, std::string expect,
              std::vector<int> codes, std::vector<std::pair<int, int>> modes = {})
        : fn(fn), name(name), operand(std::move(operand)), expect(std::move(expect)),
          codes(std::move(codes)), modes(std::move(modes))
    {
    }

    OperatorFn fn;
    const char *name;
    Variable operand;
    std::string expect;
    std::vector<int> codes;
    std::vector<std::pair<int, int>> modes;
};

inline void run_unary_cases(const std::vector<UnaryCase> &cases)
{
    for (const UnaryCase &c : cases) {
        OperatorHarness h;
        for (const auto &m : c.modes)
            h.setMode(m.first, m.second);
        const std::string label = std::string(c.name) + " " + describe(c.operand);
        const Outcome o = h.unary(c.fn, c.operand);
        if (c.expect == "!") {
            EXPECT_FALSE(o.ok) << label;
            // With one operand, the unchanged cell must still read as that operand.
            EXPECT_EQ(o.result, describe(c.operand)) << label;
        } else {
            EXPECT_TRUE(o.ok) << label;
            EXPECT_EQ(o.result, c.expect) << label;
        }
        EXPECT_EQ(o.codes, c.codes) << label;
    }
}
