/*
 * Feeds short hand-written byte sequences to disassemble and compares the text exactly, including
 * the column of addresses. A table covers the operand layouts without name callbacks, so
 * identifiers appear as plain numbers; a second test supplies callbacks and checks where their
 * text goes. The last test checks the opcode list that decoding rests on: which numbers are gaps,
 * and how long an instruction is.
 */
#include "disassembler.h"
#include "opcodes.h"

#include <gtest/gtest.h>

namespace {

struct DisassemblyCase {
    const char* name;
    std::vector<uint8_t> code;
    const char* expected;
};

// Operands are stored high byte first: 1, 0 is 256. Jump offsets are signed and count from the
// last operand byte: for a JUMP at 0 that is 2, so offset 1 leads to 3 and -2 (0xff 0xfe) leads to
// 0. The exit of FOR_IN_STEP counts from 3, so offset 0 leads to 3. Counts and line numbers are
// unsigned, so the same two bytes read 65534. An invalid opcode takes one byte, and decoding goes
// on after it.
const DisassemblyCase cases[] = {
    {"jump to the next instruction has offset 1", {OP_JUMP, 0, 1, OP_POP, OP_POP},
     "   0 JUMP -> 3\n   3 POP\n   4 POP\n"},
    {"jump back to its own opcode has offset -2", {OP_JUMP, 0xff, 0xfe}, "   0 JUMP -> 0\n"},
    {"loop exit counts one byte further", {OP_FOR_IN_STEP, 0, 0}, "   0 FOR_IN_STEP exit -> 3\n"},
    {"constant widths", {OP_CONST8, 255, OP_CONST16, 1, 0, OP_CONST32, 0, 1, 0, 0},
     "   0 CONST8 #255\n   2 CONST16 #256\n   5 CONST32 #65536\n"},
    {"line records", {OP_LINE16, 0xff, 0xfe, OP_LINE32, 0, 0, 0xff, 0xff, OP_LINE_INC5},
     "   0 LINE16 65534\n   3 LINE32 65535\n   8 LINE_INC5\n"},
    {"call with identifier and count", {OP_CALL, 0, 7, 255}, "   0 CALL @7 255\n"},
    {"two variable operands", {OP_FOR_IN_INDEXED, 0, 1, 0, 2}, "   0 FOR_IN_INDEXED @1 @2\n"},
    {"matrix counts", {OP_MAKE_ROW, 0xff, 0xfe}, "   0 MAKE_ROW 65534\n"},
    {"invalid opcodes", {40, 84, 106, 255}, "   0 INVALID 40\n   1 INVALID 84\n   2 INVALID 106\n   3 INVALID 255\n"},
    {"placeholder still has its operand", {OP_PLACEHOLDER, 0, 3}, "   0 PLACEHOLDER @3\n"},
    {"cut-off instruction", {OP_POP, OP_STORE, 0}, "   0 POP\n   1 STORE <truncated>\n"},
};

} // namespace

TEST(Disassembler, RendersEveryOperandLayout)
{
    for (const DisassemblyCase& c : cases)
        EXPECT_EQ(disassemble(c.code), c.expected) << c.name;
}

TEST(Disassembler, NamesComeFromTheCallbacks)
{
    DisassemblyNames names;
    names.variable = [](int id) { return "v" + std::to_string(id); };
    names.function = [](int id) { return "f" + std::to_string(id); };
    names.constant = [](uint32_t index) { return "k" + std::to_string(index); };
    // LOAD takes three bytes and CALL four, which puts the next addresses at 3 and 7. A name
    // replaces the "@" number of a variable or function, while a constant keeps its index and gets
    // the text in brackets after it.
    EXPECT_EQ(disassemble({OP_LOAD, 0, 4, OP_CALL, 0, 9, 2, OP_CONST8, 3}, names),
              "   0 LOAD v4\n   3 CALL f9 2\n   7 CONST8 #3 (k3)\n");
}

TEST(Opcodes, ValidityAndLengthsFollowTheList)
{
    EXPECT_FALSE(opcode_valid(0));
    // The numbering has gaps: 0, 40 to 47, 82 to 84 and 106 belong to no instruction and must stay
    // refused.
    for (int op = 40; op <= 47; ++op)
        EXPECT_FALSE(opcode_valid(op)) << op;
    for (int op = 82; op <= 84; ++op)
        EXPECT_FALSE(opcode_valid(op)) << op;
    EXPECT_FALSE(opcode_valid(106));
    EXPECT_TRUE(opcode_valid(OP_PI));
    // Lengths include the opcode byte: CALL is 1 + 2 for the identifier + 1 for the count = 4, and
    // FOR_IN_INDEXED is 1 + 2 + 2 = 5.
    EXPECT_EQ(instruction_length(OP_CALL), 4);
    EXPECT_EQ(instruction_length(OP_FOR_IN_INDEXED), 5);
    EXPECT_EQ(instruction_length(OP_LINE32), 5);
    EXPECT_EQ(instruction_length(OP_CONST8), 2);
    EXPECT_STREQ(opcode_name(OP_JUMP_IF_FALSE), "JUMP_IF_FALSE");
}
