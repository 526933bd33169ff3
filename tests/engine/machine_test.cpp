// The machine's own state: call context wiring, operand slots, stack reset, the operator
// table's defaults and the stop flag.

#include "call_context.h"
#include "machine.h"
#include "operator_table.h"

#include "error_messages.h"
#include "output.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The machines here are built directly, with no program loaded, and their parts are called one at
// a time. Each test owns its Machine, but the operator table and consoleOutput are shared by the
// whole process, so tests that touch them reset or clear them.
TEST(MachineTest, CallContextIsWiredToTheMachine)
{
    Machine machine;
    CallContext *context = machine.context();
    EXPECT_EQ(context->left, &machine.left());
    EXPECT_EQ(context->right, &machine.right());
    EXPECT_EQ(context->stack, &machine.stack());
    EXPECT_EQ(context->machine, &machine);
    // There is no variable table until one is set. The context obtained earlier must then see it,
    // since callers keep the pointer.
    EXPECT_EQ(context->variables, nullptr);
    IndexHash<Variable> table;
    machine.setVariables(&table);
    EXPECT_EQ(context->variables, &table);
    EXPECT_EQ(machine.variables(), &table);
    EXPECT_EQ(machine.line(), 0);
    EXPECT_TRUE(machine.isStackEmpty());
    EXPECT_FALSE(machine.isTerminating());
}

TEST(MachineTest, ReleaseOperandsFreesOnlyStringsAndMatrices)
{
    Machine machine;
    // `kept` tells whether an operand still has its block after the release: strings and matrices
    // give theirs up, numbers and booleans keep theirs.
    const struct
    {
        Variable value;
        bool kept;
    } cases[] = {
        {Variable("text"), false},
        {Variable(Vector(DOUBLE_TYPE)), false},
        {Variable(2.5), true},
        {Variable(true), true},
    };
    for (const auto &c : cases) {
        machine.left() = c.value;
        machine.right() = c.value;
        machine.releaseOperands();
        EXPECT_EQ(machine.left().hasBlock(), c.kept);
        EXPECT_EQ(machine.right().hasBlock(), c.kept);
        if (c.kept) {
            EXPECT_EQ(machine.left().type(), c.value.type());
        }
    }
}

TEST(MachineTest, ClearStackReleasesStorageAndKeepsNodes)
{
    Machine machine;
    String text("kept alive by the stack");
    machine.stack().push(Variable(text));
    machine.stack().push(Variable(1.0));
    // One reference belongs to text and one to the copy on the stack; clearing the stack must
    // bring the count back to 1.
    EXPECT_EQ(text.refCount(), 2);
    machine.clearStack();
    EXPECT_TRUE(machine.isStackEmpty());
    EXPECT_EQ(text.refCount(), 1);
    // count() counts nodes, not values in use, so it stays 2 although the stack is empty.
    EXPECT_EQ(machine.stack().count(), 2u);
    machine.clearStack();
    EXPECT_TRUE(machine.isStackEmpty());
}

TEST(MachineTest, EveryDefaultOperatorRecordsOperationNotSupported)
{
    consoleOutput.clear();
    // An earlier test may have installed an operator in the shared table.
    reset_operator_table();
    Machine machine;
    machine.stack().push(Variable(1.0));
    int slotCount = 0;
// QRL_OPERATOR_SLOTS applies this to each slot it lists, so a slot added there is covered without
// a change here.
#define CALL_DEFAULT(name)                                      \
    EXPECT_FALSE(operatorTable.name(machine.context())) << #name; \
    ++slotCount;
    QRL_OPERATOR_SLOTS(CALL_DEFAULT)
#undef CALL_DEFAULT
    ASSERT_EQ(consoleOutput.itemCount(), unsigned(slotCount));
    for (const OutputRecord &item : consoleOutput.items())
        EXPECT_EQ(item.error().code, ERR_OPERATION_NOT_SUPPORTED);
    consoleOutput.clear();
}

// Succeeds without using the context, so it can be told from the default, which returns false.
bool installed_add(CallContext *) { return true; }

TEST(MachineTest, InstalledOperatorsReplaceTheDefaultsUntilReset)
{
    Machine machine;
    operatorTable.op_add = &installed_add;
    EXPECT_TRUE(operatorTable.op_add(machine.context()));
    // Also keeps installed_add from staying in the table for the tests that follow.
    reset_operator_table();
    consoleOutput.clear();
    EXPECT_FALSE(operatorTable.op_add(machine.context()));
    consoleOutput.clear();
}

TEST(MachineTest, StopFlagSetFromAnotherThreadIsSeen)
{
    Machine machine;
    // Joining before the flag is read makes the result independent of thread timing.
    std::thread([&machine] { machine.terminate(); }).join();
    EXPECT_TRUE(machine.isTerminating());
}

} // namespace
