#pragma once

#include "array_functions.h"
#include "call_context.h"
#include "index_hash.h"
#include "list.h"
#include "machine.h"
#include "output.h"
#include "value_text.h"
#include "increment_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A machine with a variable table holding "v" and "w", through which one indexing or
// increment function is called exactly as the interpreter calls it.
class IndexHarness
{
public:
    IndexHarness()
    {
        consoleOutput.clear();
        vId = table.insert(String("v"), Variable());
        wId = table.insert(String("w"), Variable());
        machine.setVariables(&table);
        machine.context()->id = vId;
    }
    ~IndexHarness() { consoleOutput.clear(); }

    Variable &v() { return table.at(vId); }
    Variable &w() { return table.at(wId); }
    CallContext *context() { return machine.context(); }
    Variable &top() { return machine.stack().current(); }
    void push(const Variable &value) { machine.stack().push(value); }
    Variable &left() { return machine.left(); }
    Variable &right() { return machine.right(); }

    // The codes of the errors recorded so far, in order.
    std::vector<int> errors() const
    {
        std::vector<int> codes;
        for (const OutputRecord &item : consoleOutput.items())
            if (item.kind() == OutputRecord::ERROR_ITEM)
                codes.push_back(item.error().code);
        return codes;
    }

    Machine machine;
    IndexHash<Variable> table;
    int vId = 0;
    int wId = 0;
};

// What a call left behind: the call's result, the recorded errors, the variable v and the
// top of the value stack, as value text.
struct Outcome
{
    bool ok = false;
    std::vector<int> errors;
    std::string v;
    std::string top;
};

// Checks an outcome against an expected error code (0: success) and, on success, the
// expected text of `actual` (v or the top cell); on failure `unchanged` must still hold.
inline void expectOutcome(const Outcome &outcome, int error, const char *expected,
                          const std::string &actual, const std::string &unchanged,
                          const std::string &actualAfterError)
{
    if (error == 0) {
        EXPECT_TRUE(outcome.ok);
        EXPECT_TRUE(outcome.errors.empty()) << "first error 0x" << std::hex
                                            << (outcome.errors.empty() ? 0 : outcome.errors[0]);
        EXPECT_EQ(actual, expected);
    } else {
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.errors, std::vector<int>{error});
        EXPECT_EQ(actualAfterError, unchanged) << "changed by a failing call";
    }
}
