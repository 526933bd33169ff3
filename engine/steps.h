#pragma once

#include "assertion.h"
#include "opcodes.h"
#include "script.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

class Variable;
struct Function;
struct BodySteps;
struct Step;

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
// The kinds of step, one X(kind, payload) each with the member of Step's payload that it holds
// and the instructions it runs; the enumerators, the interpreter's table of step handlers and
// the check of every read of a payload (Step's accessors) are made from this list.
#define QRL_STEP_KINDS(X)                                                                          \
    X(STEP_PLAIN, none)                 /* the instruction, read from the byte code as it is       */\
    X(STEP_STORE_POP, variable)         /* STORE x; POP                                            */\
    X(STEP_PUSH_BINARY, group)          /* LOAD x; K; OP         -> pushes x OP K                  */\
    X(STEP_UPDATE, group)               /* LOAD x; K; OP; STORE x; POP  -> x = x OP K; on strings, */\
                                        /* x = x + y appends y to x in place                       */\
    X(STEP_BINARY_STORE, group)         /* OP; STORE x; POP      -> x = a OP b, both popped        */\
    X(STEP_COMPARE_JUMP, compare)       /* LOAD x; K; OP; JUMP_IF_FALSE or JUMP_IF_TRUE            */\
    X(STEP_JOINED_JUMP, joined)         /* LOAD x; K; OP; LOAD y; K; OP; AND or OR; JUMP_IF_FALSE  */\
                                        /* or JUMP_IF_TRUE: a condition of two comparisons         */\
    X(STEP_LOAD_ELEMENT, element)       /* LOAD i; LOAD_INDEX1 v  -> pushes v[i]                   */\
    X(STEP_JUMP_LINE, jump)             /* JUMP to a line instruction, and a FOR_IN_STEP after it  */\
    X(STEP_LOOP_TURNS, jump)            /* STEP_JUMP_LINE back to a FOR_IN_STEP whose loop body is */\
                                        /* 1 to maxTurnGroups STEP_ACCUMULATE or STEP_UPDATE       */\
                                        /* groups, each after a line instruction or not, and then  */\
                                        /* this jump: runs the loop's turns itself                 */\
    X(STEP_CONDITION_TURNS, jump)       /* STEP_JUMP_LINE (or a JUMP to no line instruction) back  */\
                                        /* to a STEP_COMPARE_JUMP or STEP_JOINED_JUMP whose loop   */\
                                        /* body is as STEP_LOOP_TURNS's (a three-part for or a     */\
                                        /* while loop): runs the loop's turns itself               */\
    X(STEP_ACCUMULATE, accumulate)      /* LOAD x; E; OP; STORE x; POP  -> x = x OP E              */\
    X(STEP_LAST_BINARY, group)          /* LAST_INDEX v; K; OP   -> pushes end OP K, end v's last  */\
                                        /* position (-1 for [] and an undefined v)                 */\
    X(STEP_STORE_ELEMENT, variable)     /* INDEX_STORE1 v; POP  -> v[i] = e, i and e popped: e a   */\
                                        /* double or boolean that i writes into, or appends to, a  */\
                                        /* row or column v of its type                             */\
    X(STEP_STORE_BY_END, byEnd)         /* LAST_INDEX v; K; OP; E; INDEX_STORE1 v; POP -> v[end OP */\
                                        /* K] = E as STEP_STORE_ELEMENT does it, E a number or a   */\
                                        /* variable (v[end + 1] = x appends x)                     */\
    /* Single instructions that the loop runs from their decoded operands: */                      \
    X(STEP_LINE, line)                  /* a line instruction                                      */\
    X(STEP_LOAD, variable)              /* LOAD x                                                  */\
    X(STEP_POP, none)                   /* POP                                                     */\
    X(STEP_CONST, constant)             /* CONST8 or CONST16                                       */\
    X(STEP_BINARY, group)               /* OP on two double scalars on top                         */\
    X(STEP_CALL, call)                  /* CALL                                                    */\
    X(STEP_RETURN, none)                /* RETURN                                                  */\
    X(STEP_FOR_STEP, forExit)           /* FOR_IN_STEP over a row, column or range of doubles      */\
    X(STEP_RANGE_FOR_IN, range)         /* RANGE; FOR_IN or FOR_IN_INDEXED: the loop steps through */\
                                        /* the range without making it                             */\
    X(STEP_RETURN_LOAD, variable)       /* POP; LOAD x; RETURN: a function's `return x`            */\
    X(STEP_RETURN_BINARY, group)        /* POP; LOAD x; K; OP; RETURN: `return x OP K`             */\
    X(STEP_REPLACE_BINARY, group)       /* POP; LOAD x; K; OP: the top is replaced by x OP K       */\
    X(STEP_BINARY_RETURN, group)        /* OP; RETURN on two double scalars on top                 */\
    /* A one-argument CALL after a group that computes its argument: the argument goes straight */ \
    /* into the parameter of a user function of one parameter; the group alone (`span` bytes, */   \
    /* the call's own step after it) runs for any other function: */                               \
    X(STEP_LOAD_CALL, variable)         /* LOAD x; CALL                                            */\
    X(STEP_PUSH_BINARY_CALL, group)     /* LOAD x; K; OP; CALL                                     */\
    X(STEP_REPLACE_BINARY_CALL, group)  /* POP; LOAD x; K; OP; CALL                                */\
    X(STEP_APPEND, append)              /* LOAD x; CONST k; ADD; STORE x; POP, k a string: x = x + */\
                                        /* k, a string x appended to in place                      */\
    X(STEP_TOP_BINARY, group)           /* LOAD y; OP or K; OP   -> the top becomes top OP K       */\
    /* A CALL of n arguments, 1 to maxArgumentOperands, each a variable or a number: a user     */ \
    /* function of n parameters takes them straight from the variables and numbers; for any    */ \
    /* other the arguments are pushed as their instructions push them, and the call made:      */ \
    X(STEP_ARGUMENTS_CALL, arguments)   /* LOAD x or K, n times; CALL                              */\
    X(STEP_END, none)                   /* the position just past the code: the running code ends  */\
                                        /* there                                                   */

enum StepKind : uint8_t {
#define QRL_STEP_ENUM(kind, payload) kind,
    QRL_STEP_KINDS(QRL_STEP_ENUM)
#undef QRL_STEP_ENUM
    STEP_KIND_COUNT
};

// A body whose first step is `return x OP K` (after its first line instruction) returns at once:
// a one-argument call step that enters it (STEP_LOAD_CALL, STEP_PUSH_BINARY_CALL) leaves the
// call's result cell out, and the return computes x OP K and hands it to the caller itself.
// The call (which decides whether to push the cell) and the two steps (which decide where to
// go on) ask this one test of the same step, the first of the body entered, which the call
// gives its step; a call that enters no body gives no step of code, so they cannot disagree.
constexpr bool returns_at_once(const Step &entry);

// Byte positions of the byte code that the steps work out once. A relative jump (JUMP,
// JUMP_IF_FALSE, JUMP_IF_TRUE) counts its offset from its second byte; a loop step
// (FOR_IN_STEP, FOR_IN_INDEXED_STEP) counts its exit from the instruction after it.
constexpr int jumpOffsetOrigin = 2;
constexpr int forStepLength = instruction_length(OP_FOR_IN_STEP);
constexpr int callLength = instruction_length(OP_CALL);
inline int jump_target(const uint8_t *code, int at)
{
    return at + jumpOffsetOrigin + read_i16(code + at + 1);
}
inline int loop_exit(const uint8_t *code, int at)
{
    return at + forStepLength + read_i16(code + at + 1);
}
// A CALL's argument count is its last byte.
inline int call_argc(const uint8_t *code, int at)
{
    return code[at + callLength - 1];
}

// K of a group: a number (a constant that holds a double, or a preset) or a variable's double.
struct StepOperand
{
    double number = 0.0;     // K when it is a number
    uint16_t variable = 0;   // K's variable when isVariable
    bool isVariable = false;
};

// What a line instruction does to the current line: sets it, or adds to it.
struct LineChange
{
    int32_t value = 0;
    bool increment = false;
    int applyTo(int line) const { return increment ? line + value : value; }
};

// The payload of each kind of step; a step holds the one of its kind.

// x OP K: STEP_PUSH_BINARY, STEP_UPDATE, STEP_REPLACE_BINARY, STEP_RETURN_BINARY and the calls
// after them; end OP K in STEP_LAST_BINARY, x the matrix whose end it takes. OP alone on the
// two values on top: STEP_BINARY, STEP_BINARY_RETURN, and STEP_BINARY_STORE, which stores into
// x.
struct ScalarGroup
{
    uint8_t op = 0;
    uint16_t x = 0;
    StepOperand k;
};

// STEP_ACCUMULATE: x = x OP E, where E is y OP1 K (inner is OP1) or y[k.variable] (inner is
// OP_LOAD_INDEX1: k is the indexed variable).
struct AccumulateGroup
{
    uint8_t op = 0;
    uint8_t inner = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    StepOperand k;
};

// STEP_STORE_BY_END: v[end OP K] = E, where `index` is end OP K (its x the matrix v) and `value`
// is E.
struct StoreByEnd
{
    ScalarGroup index;
    StepOperand value;
};

// STEP_COMPARE_JUMP: the jump taken when the truth of x OP K is jumpWhenTrue. When it lands on a
// line instruction the step makes that change and lands after it.
struct CompareJump
{
    ScalarGroup test;
    bool jumpWhenTrue = false;
    bool setsLine = false;
    LineChange line;
    int32_t target = 0;       // the position jumped to
    Step *landing = nullptr;
};

// STEP_JOINED_JUMP: the jump taken when the truth of x OP K & y OP2 K2 (| when `either`) is
// jumpWhenTrue; both comparisons are computed, as the operator computes both of its operands.
// The second is read from its own step (`second`, the STEP_PUSH_BINARY of LOAD y; K2; OP2). The
// fields are those of a CompareJump laid out so that a step stays 64 bytes (a larger step costs
// every step of every loop an index multiplied by a size that is no power of two).
struct JoinedJump
{
    StepOperand k;                  // the first comparison's K
    Step *landing = nullptr;        // as CompareJump's
    const Step *second = nullptr;
    LineChange line;
    int32_t target = 0;
    uint16_t x = 0;                 // the first comparison's x
    uint8_t op = 0;                 // and its OP
    uint8_t flags = 0;
    enum : uint8_t { JUMP_WHEN_TRUE = 1, SETS_LINE = 2, EITHER = 4 };
    bool jumpWhenTrue() const { return flags & JUMP_WHEN_TRUE; }
    bool setsLine() const { return flags & SETS_LINE; }
    bool either() const { return flags & EITHER; }
};

// The groups at most in the body of a loop whose turns run in one step.
constexpr int maxTurnGroups = 4;

// STEP_JUMP_LINE, STEP_LOOP_TURNS and STEP_CONDITION_TURNS (whose landing is the loop's
// STEP_COMPARE_JUMP or STEP_JOINED_JUMP): a JUMP to the line instruction at `target`; the run
// goes on at `landing`, just after it (a STEP_CONDITION_TURNS whose target is no line
// instruction changes the line by 0 and lands on the target itself). When a FOR_IN_STEP is
// there (landsOnForStep), the jump runs it too on a loop over doubles and goes on at `forBody`,
// the loop body's first step.
struct JumpLine
{
    LineChange line;
    int32_t target = 0;
    Step *landing = nullptr;
    bool landsOnForStep = false;
    int32_t forExit = 0;      // that FOR_IN_STEP's exit position
    Step *forBody = nullptr;
};

// STEP_CALL: CALL of the function that identifier `function` names with `argc` arguments. The
// call keeps what it found last (see CallTarget).
constexpr int builtInTarget = -2;
struct CallTarget
{
    Function *function = nullptr;  // the function found, null before the first call
    unsigned version = 0;          // functionTablesVersion when it was found
    // The parameters of a user function whose body is bound in `body`, builtInTarget for a
    // built-in, -1 for any other: while the version stands, the record is the same (a definition
    // changes the version), so a call of as many arguments goes in with no test of the record.
    int parameters = -1;
    BodySteps *body = nullptr;     // its body's steps, bound by a call under this version
};
struct CallStep
{
    uint16_t function = 0;
    uint8_t argc = 0;
    CallTarget found;
};

// STEP_ARGUMENTS_CALL: the n arguments of the CALL after them, first argument first: argument k
// is the variable variables[k] when bit k of fromVariable is set, else the number numbers[k].
constexpr int maxArgumentOperands = 4;
struct ArgumentOperands
{
    double numbers[maxArgumentOperands];
    uint16_t variables[maxArgumentOperands];
    uint8_t count;
    uint8_t fromVariable;
    bool isVariable(int k) const { return (fromVariable >> k) & 1; }
};

// STEP_APPEND: x = x + k, k the index of a constant that holds a string.
struct StringAppend
{
    uint16_t x = 0;
    uint32_t constant = 0;
};

// STEP_RANGE_FOR_IN: RANGE and then FOR_IN `variable` or FOR_IN_INDEXED `variable`
// `indexVariable`, the body starting at `bodyStart`.
struct RangeForIn
{
    bool indexed = false;
    uint16_t variable = 0;
    uint16_t indexVariable = 0;
    int32_t bodyStart = 0;
};

// The member of Step's payload that a kind of step holds (the list's second column).
enum class StepPayload : uint8_t {
    none, group, accumulate, byEnd, compare, joined, jump, line, variable, element, constant, call,
    forExit, range, append, arguments,
};
constexpr StepPayload stepPayloads[] = {
#define QRL_STEP_PAYLOAD(kind, payload) StepPayload::payload,
    QRL_STEP_KINDS(QRL_STEP_PAYLOAD)
#undef QRL_STEP_PAYLOAD
};
static_assert(sizeof(stepPayloads) / sizeof(stepPayloads[0]) == STEP_KIND_COUNT,
              "one payload per kind of step");

struct Step
{
    StepKind kind = STEP_PLAIN;
    uint8_t span = 0;  // bytes of the step's instructions
    // The step at the position `span` bytes on: set by decode_steps, which is why a table of
    // steps is never copied, only decoded again.
    Step *next = nullptr;
    // What the decoder worked out for the step, one member per kind (the list above says
    // which). The decoder writes it here; running code reads it through the accessors below,
    // which in the builds that run the tests check that the step's kind holds that member.
    union Payload {
        char none = 0;
        ScalarGroup group;
        AccumulateGroup accumulate;
        StoreByEnd byEnd;
        CompareJump compare;
        JoinedJump joined;
        JumpLine jump;
        LineChange line;
        uint16_t variable;
        struct {
            uint16_t index;        // STEP_LOAD_ELEMENT: pushes matrix[index]
            uint16_t matrix;
        } element;
        uint32_t constant;         // STEP_CONST: the constant's index
        CallStep call;
        int32_t forExit;           // STEP_FOR_STEP
        RangeForIn range;
        StringAppend append;
        ArgumentOperands arguments;
        Payload() {}
    } payload;
    Step() {}

#ifdef NDEBUG
#define QRL_STEP_READ(member) return payload.member
#else
#define QRL_STEP_READ(member)                                                               \
    QRL_ASSERT(stepPayloads[kind] == StepPayload::member);                                   \
    return payload.member
#endif
    const ScalarGroup &group() const { QRL_STEP_READ(group); }
    const AccumulateGroup &accumulate() const { QRL_STEP_READ(accumulate); }
    const StoreByEnd &byEnd() const { QRL_STEP_READ(byEnd); }
    const CompareJump &compare() const { QRL_STEP_READ(compare); }
    const JoinedJump &joined() const { QRL_STEP_READ(joined); }
    const JumpLine &jump() const { QRL_STEP_READ(jump); }
    const LineChange &line() const { QRL_STEP_READ(line); }
    uint16_t variable() const { QRL_STEP_READ(variable); }
    uint16_t elementIndex() const { QRL_STEP_READ(element).index; }
    uint16_t elementMatrix() const { QRL_STEP_READ(element).matrix; }
    uint32_t constant() const { QRL_STEP_READ(constant); }
    CallStep &call() { QRL_STEP_READ(call); }  // a call step keeps what it found
    const CallStep &call() const { QRL_STEP_READ(call); }
    int32_t forExit() const { QRL_STEP_READ(forExit); }
    const RangeForIn &range() const { QRL_STEP_READ(range); }
    const StringAppend &append() const { QRL_STEP_READ(append); }
    const ArgumentOperands &arguments() const { QRL_STEP_READ(arguments); }
#undef QRL_STEP_READ
};
// The variable that a STEP_ACCUMULATE or STEP_UPDATE group assigns.
inline uint16_t assigned_variable(const Step &group)
{
    return group.kind == STEP_ACCUMULATE ? group.accumulate().x : group.group().x;
}
constexpr bool returns_at_once(const Step &entry)
{
    return entry.kind == STEP_RETURN_BINARY;
}

static_assert(sizeof(Step) == 64, "a step is a power of two bytes (see JoinedJump)");
static_assert(std::is_trivially_destructible<StepOperand>::value
                  && std::is_trivially_copyable<CompareJump>::value
                  && std::is_trivially_copyable<JoinedJump>::value
                  && std::is_trivially_copyable<JumpLine>::value
                  && std::is_trivially_copyable<StoreByEnd>::value,
              "a step's payload is plain data");

// Whether decode_steps forms groups (on unless a test compares runs without them).
void set_step_grouping(bool on);

// The steps of `length` bytes of code whose constants are `constants` (count entries): one per
// code position and a STEP_END after them, so that going on past the last instruction needs no
// test of its own.
void decode_steps(const uint8_t *code, int length, const Variable *constants, uint32_t count,
                  std::vector<Step> &steps);
// The same with `starts` as the decoder's list of instruction starts: a table and a list whose
// room is kept between decodings (the worker's, for commands) take no memory for code that fits.
void decode_steps(const uint8_t *code, int length, const Variable *constants, uint32_t count,
                  std::vector<Step> &steps, std::vector<int> &starts);

// Room for decoding the code of commands, kept by the machine from one command to the next: a
// command whose code fits takes no memory before it runs, so a session whose heap is full can
// still run `clear` and `save`.
struct DecodeRoom
{
    std::vector<Step> steps;
    std::vector<int> starts;
    bool inUse = false;  // by the outermost activation; one nested in it decodes its own
    // Room made with the machine: commands of up to this many bytes of code.
    static constexpr size_t initialCodeBytes = 256;
};

// What a call of a function body runs: its code, steps and constants, decoded at its first
// call and kept with the unit (its code does not change once its definition is compiled).
struct BodySteps : Script::RunCache
{
    const uint8_t *code = nullptr;
    int length = 0;
    std::vector<Step> steps;
    const Variable *constants = nullptr;
    uint32_t constantCount = 0;
    // The variables that the code may assign, each once. Every byte of the code that could
    // open an assigning instruction counts, so a jump into the middle of an instruction can
    // assign nothing that is not listed; some of them are no variable at all.
    std::vector<uint16_t> assigned;
    // The step where a call starts and its line there: after the body's first line
    // instruction, taken at the call, or at 0 on line 1.
    Step *entryStep = nullptr;
    int entryLine = 1;
    // Where a call starts that pushes no result cell, null where it must push one: the step after
    // the body's first instruction when that is a POP (a body that begins with `return x`, whose
    // POP takes the call's result cell off at once). No jump comes back to that POP: the return
    // after it leaves the body first.
    Step *entryAfterCell = nullptr;

    // The function whose body this is, bound at its first call (a body belongs to one
    // function): its parameters, ids firstParameter to parameterEnd - 1, and `assignedLocals`,
    // the identifiers of `assigned` that name a local of its table other than a parameter: the
    // only locals besides the parameters that a call can leave assigned.
    struct Owner
    {
        const Function *function = nullptr;
        int firstParameter = 0;
        int parameterEnd = 0;
        std::vector<uint16_t> assignedLocals;
        // One parameter and no other local a call can assign: all a return has to look at.
        bool oneParameterOnly = false;
        // The body assigns none of its parameters (no assigning instruction names one) and
        // no other local: a call whose arguments were all doubles and booleans leaves its
        // return nothing to release or reset.
        bool scalarCallsLeaveNothing = false;
    } owner;

    // The tables of locals of the calls of this body, one per nesting (a recursive call
    // nests): table k serves the k-th call in progress, which its CallFrame names. A table is
    // copied from the function's template when a call first reaches its nesting and kept for
    // the later calls there; between calls it is fresh, as the return of the last call there
    // left it (Interpreter::leaveCall): parameters and locals undefined, strings and matrices
    // released.
    struct CallLocals
    {
        std::unique_ptr<IndexHash<Variable>> table;
        // The value of the table's first parameter, null without parameters: a record never
        // moves, so a one-argument call puts its argument there without going through the table.
        Variable *firstParameter = nullptr;
    };
    std::vector<CallLocals> nestings;
    // The nesting the next call takes, and the end of the nestings made: a call takes the
    // table at `nextNesting` and moves it on by one, its return moves it back.
    CallLocals *nextNesting = nullptr;
    CallLocals *nestingsEnd = nullptr;
    size_t callsInProgress() const { return size_t(nextNesting - nestings.data()); }
};
BodySteps &decode_body_steps(Script &body);
// Binds `steps` to `function`, whose body they are (see BodySteps::owner).
void bind_body_owner(BodySteps &steps, const Function &function);
inline BodySteps &body_steps(Script &body)
{
    // Only the engine stores a run cache, and only this kind.
    auto *cache = static_cast<BodySteps *>(body.runCache());
    if (cache && cache->code == body.code().data() && size_t(cache->length) == body.code().size())
        return *cache;
    return decode_body_steps(body);
}
