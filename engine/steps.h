#pragma once

#include "script.h"

#include <cstdint>
#include <vector>

class Variable;

// The interpreter runs byte code through a table of steps, one per code position. Most
// positions hold a plain step: the instruction there, read from the byte code as it is. Where
// a few instructions that the scalar loops are made of follow each other, the step at the
// first of them runs the whole group at once when its operands are double scalars, and runs
// only that first instruction (as a plain step) otherwise. Every instruction of a group keeps
// its own step, so a jump into the middle of a group lands where it always did.
//
// In the groups below, K is a number operand (a constant that holds a double, or one of the
// preset numbers 0, 1, 2, -1) or a second variable, and OP a binary operator that the loop
// computes on double scalars itself (arithmetic and comparisons).
enum StepKind : uint8_t {
    STEP_PLAIN,
    STEP_STORE_POP,     // STORE x; POP
    STEP_PUSH_BINARY,   // LOAD x; K; OP                    -> pushes x OP K
    STEP_UPDATE,        // LOAD x; K; OP; STORE x; POP      -> x = x OP K
    STEP_BINARY_STORE,  // OP; STORE x; POP                 -> x = a OP b, both popped
    STEP_COMPARE_JUMP,  // LOAD x; K; OP; JUMP_IF_FALSE or JUMP_IF_TRUE
    STEP_LOAD_ELEMENT,  // LOAD x; LOAD_INDEX1 y            -> pushes y[x]
    STEP_JUMP_LINE,     // JUMP to a line instruction: sets the line and lands after it
    STEP_ACCUMULATE,    // LOAD x; E; OP; STORE x; POP, where E is LOAD y; K; OP1 or
                        // LOAD y; LOAD_INDEX1 z      -> x = x OP E
};

// What K of a group is.
enum StepOperand : uint8_t {
    OPERAND_NUMBER,    // Step::number
    OPERAND_VARIABLE,  // variable Step::y
};

struct Step
{
    StepKind kind = STEP_PLAIN;
    uint8_t op = 0;        // the group's binary opcode
    uint8_t span = 0;      // bytes of the group's instructions
    uint8_t operand = 0;   // StepOperand of K; for STEP_COMPARE_JUMP also JUMP_WHEN_TRUE
    uint16_t x = 0;        // the group's (first) variable
    uint16_t y = 0;        // K's variable, the indexed variable of STEP_LOAD_ELEMENT, or E's
                           // first variable
    uint16_t z = 0;        // STEP_ACCUMULATE: E's K variable or indexed variable
    uint8_t inner = 0;     // STEP_ACCUMULATE: OP1, or OP_LOAD_INDEX1
    int32_t target = 0;    // jump target of STEP_COMPARE_JUMP and STEP_JUMP_LINE
    int32_t line = 0;      // STEP_JUMP_LINE: the line, or the line increment (LINE_IS_STEP)
    double number = 0.0;   // K when it is a number
};

// Flag bits of Step::operand beside the StepOperand.
enum : uint8_t {
    JUMP_WHEN_TRUE = 0x10,  // STEP_COMPARE_JUMP jumps when the comparison holds
    LINE_IS_STEP = 0x20,    // STEP_JUMP_LINE adds `line` to the current line
};

// Whether decode_steps forms groups (on unless a test compares runs without them).
void set_step_grouping(bool on);

// The steps of `length` bytes of code whose constants are `constants` (count entries).
void decode_steps(const uint8_t *code, int length, const Variable *constants, uint32_t count,
                  std::vector<Step> &steps);

// What a call of a function body runs: its code, steps and constants, decoded at its first
// call and kept with the unit (its code does not change once its definition is compiled).
struct BodySteps : Script::RunCache
{
    const uint8_t *code = nullptr;
    int length = 0;
    std::vector<Step> steps;
    const Variable *constants = nullptr;
    uint32_t constantCount = 0;
};
const BodySteps &body_steps(Script &body);
