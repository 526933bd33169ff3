#pragma once

#include "script.h"

#include <cstdint>
#include <memory>
#include <vector>

class Variable;
struct Function;
struct BodySteps;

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
//
// The kinds of step, one X(kind) each; the enumerators and the interpreter's table of step
// handlers are both made from this list.
#define QRL_STEP_KINDS(X)                                                                      \
    X(STEP_PLAIN)                                                                              \
    X(STEP_STORE_POP)     /* STORE x; POP                                                  */ \
    X(STEP_PUSH_BINARY)   /* LOAD x; K; OP                -> pushes x OP K                 */ \
    X(STEP_UPDATE)        /* LOAD x; K; OP; STORE x; POP  -> x = x OP K                    */ \
    X(STEP_BINARY_STORE)  /* OP; STORE x; POP             -> x = a OP b, both popped       */ \
    X(STEP_COMPARE_JUMP)  /* LOAD x; K; OP; JUMP_IF_FALSE or JUMP_IF_TRUE                  */ \
    X(STEP_LOAD_ELEMENT)  /* LOAD x; LOAD_INDEX1 y        -> pushes y[x]                   */ \
    X(STEP_JUMP_LINE)     /* JUMP to a line instruction: sets the line, lands after it, and */ \
                          /* runs a FOR_IN_STEP found there (LANDS_ON_FOR_STEP)            */ \
    X(STEP_ACCUMULATE)    /* LOAD x; E; OP; STORE x; POP  -> x = x OP E, where E is        */ \
                          /* LOAD y; K; OP1 or LOAD y; LOAD_INDEX1 z                        */ \
    /* Single instructions that the loop runs from their decoded operands: */                 \
    X(STEP_LINE)          /* a line instruction                                            */ \
    X(STEP_LOAD)          /* LOAD x                                                        */ \
    X(STEP_POP)           /* POP                                                           */ \
    X(STEP_CONST)         /* CONST8 or CONST16 of constant `target`                        */ \
    X(STEP_BINARY)        /* OP on two double scalars on top                               */ \
    X(STEP_CALL)          /* CALL of function x with y arguments                           */ \
    X(STEP_RETURN)        /* RETURN                                                        */ \
    X(STEP_FOR_STEP)      /* FOR_IN_STEP with exit `target`, over a row or column of doubles */ \
    X(STEP_RANGE_FOR_IN)  /* RANGE; FOR_IN x or FOR_IN_INDEXED x y (opcode `op`), body at    */ \
                          /* `target`: the loop steps through the range without making it  */ \
    X(STEP_RETURN_LOAD)   /* POP; LOAD x; RETURN: a function's `return x`                  */ \
    X(STEP_RETURN_BINARY) /* POP; LOAD x; K; OP; RETURN: a function's `return x OP K`      */ \
    X(STEP_REPLACE_BINARY) /* POP; LOAD x; K; OP: the top is replaced by x OP K            */ \
    X(STEP_BINARY_RETURN) /* OP; RETURN on two double scalars on top                       */ \
    /* A one-argument CALL after a group that computes its argument: the argument goes       */ \
    /* straight into the parameter of a user function of one parameter; the group alone     */ \
    /* (`span` bytes, the call's own step after it) runs for any other function:             */ \
    X(STEP_LOAD_CALL)     /* LOAD x; CALL                                                  */ \
    X(STEP_PUSH_BINARY_CALL)    /* LOAD x; K; OP; CALL                                     */ \
    X(STEP_REPLACE_BINARY_CALL) /* POP; LOAD x; K; OP; CALL                                */ \
    X(STEP_END)           /* the position just past the code: the running code ends there  */

enum StepKind : uint8_t {
#define QRL_STEP_ENUM(kind) kind,
    QRL_STEP_KINDS(QRL_STEP_ENUM)
#undef QRL_STEP_ENUM
    STEP_KIND_COUNT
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
    int32_t target = 0;    // jump target, or constant index
    int32_t line = 0;      // the line, or the line increment (LINE_IS_STEP)
    int32_t exit = 0;      // STEP_JUMP_LINE onto a FOR_IN_STEP (LANDS_ON_FOR_STEP): its exit;
                           // STEP_CALL: the functionTablesVersion of `function`
    union {
        double number = 0.0;  // K when it is a number
        // STEP_CALL: the function that the call found last, while the function tables were
        // at version `exit` (a cache the interpreter fills; null before the first call)
        Function *function;
    };
    // The step at the position `span` bytes on, and where STEP_COMPARE_JUMP and STEP_JUMP_LINE
    // land when they jump (past the line instruction they set, when they set one): set by
    // decode_steps, which is why a table of steps is never copied, only decoded again.
    const Step *next = nullptr;
    union {
        const Step *landing = nullptr;
        // STEP_CALL: the steps of the body of `function` that a one-argument call found there
        // last (a cache the interpreter fills and checks against the body at every call)
        const BodySteps *callee;
    };
};

// Flag bits of Step::operand beside the StepOperand.
enum : uint8_t {
    JUMP_WHEN_TRUE = 0x10,  // STEP_COMPARE_JUMP jumps when the comparison holds
    LINE_IS_STEP = 0x20,    // `line` is added to the current line
    LANDS_ON_LINE = 0x40,   // STEP_COMPARE_JUMP jumps onto a line instruction: it sets `line`
                            // and lands `z` bytes after the target
    LANDS_ON_FOR_STEP = 0x80,  // STEP_JUMP_LINE lands on a FOR_IN_STEP, which it runs too when
                               // that step goes through a row, column or range of doubles
};

// Whether decode_steps forms groups (on unless a test compares runs without them).
void set_step_grouping(bool on);

// The steps of `length` bytes of code whose constants are `constants` (count entries): one per
// code position and a STEP_END after them, so that going on past the last instruction needs no
// test of its own.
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
    // The locals of the calls of this body in progress, one table per nesting (a recursive
    // call nests): table k serves the k-th call in progress. A table is copied from the
    // function's template when a call first reaches its nesting, and kept for the later calls
    // there, each of which finds it as its return left it: parameters and locals undefined,
    // strings and matrices released.
    struct CallLocals
    {
        std::unique_ptr<IndexHash<Variable>> table;
        // The value of the table's first parameter, null without parameters: a record never
        // moves, so a one-argument call puts its argument there without going through the table.
        Variable *firstParameter = nullptr;
    };
    mutable std::vector<CallLocals> frames;
    mutable size_t callsInProgress = 0;
    // The variables that the code may assign, each once. Every byte of the code that could
    // open an assigning instruction counts, so a jump into the middle of an instruction can
    // assign nothing that is not listed; some of them are no variable at all.
    std::vector<uint16_t> assigned;
    // What the return of a call of the function `owner` puts back, bound at its first call
    // (a body belongs to one function): its parameters, ids firstParameter to parameterEnd - 1,
    // and `assignedLocals`, the identifiers of `assigned` that name a local of its table other than a
    // parameter: the only locals besides the parameters that a call can leave assigned.
    mutable const Function *owner = nullptr;
    mutable int firstParameter = 0;
    mutable int parameterEnd = 0;
    mutable std::vector<uint16_t> assignedLocals;
    // The step where a call starts and its line there: after the body's first line
    // instruction, taken at the call, or at 0 on line 1.
    const Step *entryStep = nullptr;
    int entryLine = 1;
};
const BodySteps &decode_body_steps(Script &body);
// Binds `steps` to `function`, whose body they are (see BodySteps::owner).
void bind_body_owner(const BodySteps &steps, const Function &function);
inline const BodySteps &body_steps(Script &body)
{
    // Only the engine stores a run cache, and only this kind.
    const auto *cache = static_cast<const BodySteps *>(body.runCache());
    if (cache && cache->code == body.code().data() && size_t(cache->length) == body.code().size())
        return *cache;
    return decode_body_steps(body);
}
