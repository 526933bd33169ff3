// The dispatch loop on hand-assembled byte code: stop handling, invalid opcodes, jumps, line
// numbers, the operator protocols, presets and the statement-level opcodes.

#include "engine_test_support.h"

#include "call_context.h"
#include "interpreter.h"
#include "item_sets.h"
#include "operator_table.h"

#include "error_messages.h"
#include "opcodes.h"
#include "output.h"

using namespace engine_test;

namespace {

// Feeds short programs to the dispatch loop and checks the run's result (0 for a normal end, -1
// for a failure), the errors it queued and what it left on the value stack. Most tests build bytes
// with Code, install them with assemble(), execute them with run() and read the outcome through
// errorCodes() or value(). The stack survives the end of a run, and queued errors pile up in the
// global consoleOutput, so a test that runs several programs clears what its later checks depend
// on. The operator table is global too, and some tests replace its entries.
class Interpreter : public EngineTest
{
};

TEST_F(Interpreter, EmptyCodeEndsAtOnceWithoutLookingAtTheStopFlag)
{
    machine.terminate();
    // Goes straight to run_code because run() clears the stop flag first. With length 0 the null
    // pointer is never read, and the flag is neither reported nor cleared.
    EXPECT_EQ(run_code(&machine, nullptr, 0), 0);
    EXPECT_TRUE(errorCodes().empty());
    EXPECT_TRUE(machine.isTerminating());
}

TEST_F(Interpreter, ReturnAloneEndsNormally)
{
    // No value is pushed and no call is in progress, so a bare return has to count as a normal end
    // of the run.
    assemble(Code().op(OP_RETURN));
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(errorCodes().empty());
}

TEST_F(Interpreter, StopFlagAtEntryRecordsOnceAndExecutesNothing)
{
    const int x = id("x");
    assemble(Code().op(OP_DOUBLE_2).op16(OP_STORE, x).op(OP_POP));
    machine.terminate();
    const uint8_t *code = script.code().data();
    // Bypasses run(), which would clear the stop just requested. Unlike empty code, code with
    // instructions reports the pending stop before the first one.
    EXPECT_EQ(run_code(&machine, code, int(script.code().size())), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_PROCESS_TERMINATED});
    EXPECT_FALSE(value("x").type() == DOUBLE_TYPE);
    // An empty stack shows that not even the first push happened; the check on x alone would only
    // rule out the store.
    EXPECT_TRUE(machine.isStackEmpty());
}

TEST_F(Interpreter, RunsKeepAPendingStopUntilTheHostClearsIt)
{
    const int x = id("x");
    assemble(Code().op(OP_DOUBLE_2).op16(OP_STORE, x).op(OP_POP));
    // A stop pressed before the run begins (the worker still starting) is not lost.
    machine.terminate();
    // Calls the machine directly, since the fixture's run() clears the flag as the host does and
    // would hide the pending stop.
    EXPECT_EQ(machine.run(&script), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_PROCESS_TERMINATED});
    EXPECT_NE(value("x").type(), DOUBLE_TYPE);

    // The host clears the flag when it starts the next command.
    consoleOutput.clear();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(number("x"), 2.0);
    EXPECT_TRUE(errorCodes().empty());
}

TEST_F(Interpreter, StopRequestedDuringARunEndsItAfterTheInstruction)
{
    // stop() sets the flag; the next instruction never runs.
    const int x = id("x");
    compile("stop(); x = 5;");
    // run() clears the flag before starting, so the stop reported here can only come from the
    // built-in called inside the code.
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_PROCESS_TERMINATED});
    EXPECT_NE(value("x").type(), DOUBLE_TYPE);
    (void)x;
}

TEST_F(Interpreter, InvalidOpcodesEndTheRun)
{
    // 0 and 255 are the ends of the range an opcode byte can hold. Output is cleared for each
    // opcode so that exactly one error can be pinned on it.
    for (int opcode : {0, 25, 31, 40, 47, 82, 84, 106, 255}) {
        consoleOutput.clear();
        assemble(Code().op(opcode));
        EXPECT_EQ(run(), -1) << opcode;
        EXPECT_EQ(errorCodes(), std::vector<int>{ERR_COMMAND_NOT_SUPPORTED}) << opcode;
    }
}

TEST_F(Interpreter, OperandsCutOffByTheEndOfTheCodeAreRefused)
{
    // OP_LINE32 takes four operand bytes and gets two. The loop must notice this before reading
    // past the code, and reports it with the same error as an invalid opcode.
    assemble(Code().op(OP_LINE32).u8(0).u8(1));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_COMMAND_NOT_SUPPORTED});
}

// One row of the table below: which jump to assemble, the condition to push before it, if there is
// one, and the expected outcome.
struct JumpCase
{
    const char *name;
    int opcode;
    bool pushCondition;
    bool condition;
    int extra;  // target = code length + extra
    int result;
    // True when exactly one error, 0xd02, is expected; otherwise the run must queue none.
    bool shiftError;
};

TEST_F(Interpreter, JumpTargetsAreCheckedAgainstTheCodeLength)
{
    // The untaken rows fail as well: a conditional jump's target is checked even when the
    // condition means it won't be followed.
    const JumpCase cases[] = {
        {"jump to end", OP_JUMP, false, false, 0, 0, false},
        {"jump past end", OP_JUMP, false, false, 1, -1, true},
        {"taken false-jump to end", OP_JUMP_IF_FALSE, true, false, 0, 0, false},
        {"untaken false-jump past end", OP_JUMP_IF_FALSE, true, true, 1, -1, true},
        {"untaken true-jump past end", OP_JUMP_IF_TRUE, true, false, 1, -1, true},
        {"taken true-jump to end", OP_JUMP_IF_TRUE, true, true, 0, 0, false},
    };
    for (const JumpCase &c : cases) {
        consoleOutput.clear();
        machine.clearStack();
        Code code;
        if (c.pushCondition)
            code.op(c.condition ? OP_TRUE : OP_FALSE);
        const int position = code.size();
        // The jump is followed by one more instruction, a pop of nothing we pushed.
        const int length = position + 3 + 1;
        // Offsets count from the last byte of the jump, at position + 2. With no condition,
        // position is 0 and length 4, so offset 2 lands on 4, the end, and offset 3 lands on 5,
        // one past it. The trailing push would leave a value behind if it ran, so an empty stack
        // proves it was skipped.
        code.op(c.opcode).u16(length + c.extra - position - 2).op(OP_DOUBLE_1);
        assemble(code);
        EXPECT_EQ(run(), c.result) << c.name;
        EXPECT_EQ(errorCodes().size(), c.shiftError ? 1u : 0u) << c.name;
        if (c.shiftError) {
            EXPECT_EQ(errorCodes()[0], 0xd02) << c.name;
        } else {
            // A conditional jump that ends the run has popped its condition first.
            EXPECT_TRUE(machine.isStackEmpty()) << c.name;
        }
    }
}

TEST_F(Interpreter, JumpBeforeTheStartIsRefused)
{
    // The jump is at 0 and its offset counts from byte 2, so -3 gives target -1, the nearest
    // position before the code.
    assemble(Code().op(OP_JUMP).u16(uint16_t(-3)));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{0xd02});
}

TEST_F(Interpreter, ConditionalJumpsPopTheirConditionWhetherOrNotTheyJump)
{
    const int x = id("x"), y = id("y");
    Code code;
    // The skipped push, store and pop take 1 + 3 + 1 = 5 bytes, and the offset counts from the
    // jump's last byte, hence 6: from byte 3 to byte 9, where OP_FALSE stands.
    code.op(OP_TRUE).op(OP_JUMP_IF_FALSE).u16(6);  // not taken
    code.op(OP_DOUBLE_1).op16(OP_STORE, x).op(OP_POP);
    code.op(OP_FALSE).op(OP_JUMP_IF_FALSE).u16(6);  // taken: skips the store of 2
    code.op(OP_DOUBLE_2).op16(OP_STORE, x).op(OP_POP);
    // Both paths meet here; y becoming 0 shows that the taken jump landed on an instruction
    // boundary.
    code.op(OP_DOUBLE_0).op16(OP_STORE, y).op(OP_POP);
    assemble(code);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(number("x"), 1.0);
    EXPECT_EQ(number("y"), 0.0);
    EXPECT_TRUE(machine.isStackEmpty());
}

TEST_F(Interpreter, FailingTruthTestLeavesTheConditionOnTheStack)
{
    const int u = id("u");
    machine.setScript(&script);
    script.symbolTable().at(u).setFlag(false);  // assigned, undefined
    assemble(Code().op16(OP_LOAD, u).op(OP_JUMP_IF_FALSE).u16(0));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_UNDEFINED_VARIABLE});
    // Depth 1 means the load succeeded and the truth test failed, before the pop that a successful
    // test makes.
    EXPECT_EQ(machine.stackDepth(), 1);
}

TEST_F(Interpreter, LineOpcodesSetAndAdvanceTheLineOfLaterErrors)
{
    // 0x00010000 is 65536, too large for a 16-bit operand; adding 5 gives the 65541 expected in
    // the error record.
    assemble(Code().op(OP_LINE32).u32(0x00010000).op(OP_LINE_INC5).op(OP_INVALID_40));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(firstError().line, 65541);

    consoleOutput.clear();
    // The increments add up: 7 + 1 + 2 + 3 + 4 = 17, the line recorded for the invalid opcode 0.
    assemble(Code().op16(OP_LINE16, 7).op(OP_LINE_INC1).op(OP_LINE_INC2).op(OP_LINE_INC3)
                 .op(OP_LINE_INC4).op(0));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(firstError().line, 17);
}

TEST_F(Interpreter, ShowQueuesOneNamedValueAndLeavesTheStack)
{
    const int x = id("x");
    // Both the store and the show leave the value on the stack, so the single pop at the end
    // empties it.
    assemble(Code().op(OP_DOUBLE_2).op16(OP_STORE, x).op16(OP_SHOW, x).op(OP_POP));
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(shownValues(), 1);
    const NamedValue &shown = consoleOutput.items().front().namedValue();
    EXPECT_EQ(shown.name, QString("x"));
    EXPECT_EQ(shown.value.getDouble(), 2.0);
    EXPECT_TRUE(machine.isStackEmpty());

    consoleOutput.clear();
    assemble(Code().op(OP_DOUBLE_2).op(OP_POP));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(shownValues(), 0);
}

TEST_F(Interpreter, PresetsPushCopiesThatStoresCannotChange)
{
    const int a = id("a"), b = id("b"), c = id("c"), d = id("d"), t = id("t"), f = id("f"),
              p = id("p");
    Code code;
    for (auto [opcode, variable] : {std::pair{OP_DOUBLE_0, a}, {OP_DOUBLE_1, b},
                                    {OP_DOUBLE_2, c}, {OP_DOUBLE_M1, d}, {OP_TRUE, t},
                                    {OP_FALSE, f}, {OP_PI, p}})
        code.op(opcode).op16(OP_STORE, variable).op(OP_POP);
    // Change a stored zero in place; the next push of the preset is still 0.0.
    code.op16(OP_INCREMENT, a).op(OP_POP).op16(OP_INCREMENT, a).op(OP_POP);
    // By now a has gone from 0 to 1 to 2. If the increments had reached the preset itself, this
    // push would no longer give 0, and b, which held 1, would show it.
    code.op(OP_DOUBLE_0).op16(OP_STORE, b).op(OP_POP);
    assemble(code);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(number("a"), 2.0);
    EXPECT_EQ(number("b"), 0.0);
    EXPECT_EQ(number("c"), 2.0);
    EXPECT_EQ(number("d"), -1.0);
    EXPECT_TRUE(value("t").getBoolean());
    EXPECT_EQ(value("f").type(), BOOLEAN_TYPE);
    EXPECT_FALSE(value("f").getBoolean());
    EXPECT_EQ(number("p"), 3.141592653589793);
}

TEST_F(Interpreter, DuplicatesCopyTheTopValues)
{
    const int a = id("a"), b = id("b");
    // 1 2 88 -> 1 2 1 2; store b <- 2, pop; store a <- 1, pop; pop; pop.
    assemble(Code().op(OP_DOUBLE_1).op(OP_DOUBLE_2).op(OP_DUP2).op16(OP_STORE, b).op(OP_POP)
                 .op16(OP_STORE, a).op(OP_POP).op(OP_POP).op(OP_DUP).op(OP_POP).op(OP_POP));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(number("a"), 1.0);
    EXPECT_EQ(number("b"), 2.0);
    // The last steps pop the original 2, duplicate the remaining 1 and pop twice, so an empty
    // stack also proves that OP_DUP added exactly one value.
    EXPECT_TRUE(machine.isStackEmpty());
}

// Operator that checks what the interpreter handed it: left and right slots, and the left
// operand's cell as the top.
bool recorded_ok = false;
bool recording_operator(CallContext *c)
{
    recorded_ok = c->left->getDouble() == 1.0 && c->right->getDouble() == 2.0
                  && c->stack->current().getDouble() == 1.0;
    // An operator returns its result by overwriting the top cell: the left operand's 1.0 becomes
    // 42.0, which the following store puts in r.
    c->stack->current().setDouble(42.0);
    return true;
}

TEST_F(Interpreter, TwoOperandProtocolHandsSlotsAndTakesTheResultFromTheTop)
{
    // op_remainder is the entry that OP_MOD calls.
    operatorTable.op_remainder = &recording_operator;
    const int r = id("r");
    assemble(Code().op(OP_DOUBLE_1).op(OP_DOUBLE_2).op(OP_MOD).op16(OP_STORE, r).op(OP_POP));
    // Reset so that a true value afterwards can only have been set by the operator during this
    // run.
    recorded_ok = false;
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(recorded_ok);
    EXPECT_EQ(number("r"), 42.0);
    EXPECT_TRUE(machine.isStackEmpty());
}

TEST_F(Interpreter, FailingOperatorsLeaveTheStackAsTheProtocolSays)
{
    // Two-operand: the stack is as before the two operands.
    assemble(Code().op(OP_DOUBLE_0).op(OP_DOUBLE_1).op(OP_TRUE).op(OP_ADD));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_OPERATION_NOT_SUPPORTED});
    // Of the three values pushed, only the first 0.0 remains; the failed addition has consumed
    // both 1.0 and true.
    EXPECT_EQ(machine.stackDepth(), 1);

    // One-operand: the operand stays.
    machine.clearStack();
    consoleOutput.clear();
    assemble(Code().op(OP_DOUBLE_0).op(OP_TRUE).op(OP_NEG));
    EXPECT_EQ(run(), -1);
    // Here both 0.0 and true remain, since a one-operand operator works on the top cell without
    // popping it.
    EXPECT_EQ(machine.stackDepth(), 2);
}

TEST_F(Interpreter, SlotsReleaseStringsAndMatricesButKeepScalars)
{
    machine.left() = Variable("text");
    machine.right() = Variable(2.0);
    // After this the left slot no longer holds the string's block, while the double on the right
    // stays readable.
    machine.releaseOperands();
    EXPECT_EQ(machine.left().type(), UNDEFINED_TYPE);
    EXPECT_FALSE(machine.left().hasBlock());
    EXPECT_EQ(machine.right().getDouble(), 2.0);
}

TEST_F(Interpreter, ClearStackEmptiesTheStack)
{
    machine.clearStack();
    EXPECT_TRUE(machine.isStackEmpty());
    assemble(Code().op(OP_DOUBLE_1).op(OP_PI));
    EXPECT_EQ(run(), 0);
    // Reaching the end of the code does not empty the stack; values left there stay until
    // clearStack() or a later pop.
    EXPECT_EQ(machine.stackDepth(), 2);
    machine.clearStack();
    EXPECT_TRUE(machine.isStackEmpty());
}

TEST_F(Interpreter, MissingOperatorsRecordOperationNotSupported)
{
    reset_operator_table();
    assemble(Code().op(OP_DOUBLE_1).op(OP_DOUBLE_2).op(OP_ADD));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_OPERATION_NOT_SUPPORTED});
    consoleOutput.clear();
    // Conditional jumps get their truth test from the operator table too, so after the reset even
    // a plain true cannot be tested.
    assemble(Code().op(OP_TRUE).op(OP_JUMP_IF_FALSE).u16(0));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_OPERATION_NOT_SUPPORTED});
}

TEST_F(Interpreter, ConstantsOutsideTheTableAreRefused)
{
    // Code holds only instruction bytes and adds no constants, so index 3 has no entry behind it.
    assemble(Code().op(OP_CONST8).u8(3));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_COMMAND_NOT_SUPPORTED});
}

TEST_F(Interpreter, ErrorRecordsCarryTheFileNameOfTheBoundScript)
{
    script.setFileName("/tmp/file.l");
    assemble(Code().op(OP_INVALID_41));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(firstError().fileName, QString("/tmp/file.l"));
    script.setFileName(QString());
    // Binds the script again after its name changed, then runs the same invalid opcode, which is
    // still the script's code.
    machine.setScript(&script);
    consoleOutput.clear();
    EXPECT_EQ(run(), -1);
    EXPECT_TRUE(firstError().fileName.isEmpty());
}

} // namespace
