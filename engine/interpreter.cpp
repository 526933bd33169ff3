// The byte-code interpreter: run_code (at the end of this file) makes one activation of the
// loop (engine_loop::Interpreter, interpreter_activation.h) and runs it. A map of this file, in
// its order:
//
//   Interpreter::run       the loop: a handler for every kind of step (steps.h), each going on
//                          to the next step itself; the stop flag, the end of the code (which
//                          returns from a call) and failures
//   plainInstruction       a plain step, or a group that declined: one switch over the opcode
//                          byte
//   Interpreter::finish    every way out of an activation: the calls it entered and the loops
//                          it started are left
//   Grouped steps          the groups the scalar loops are made of, on double scalars: x OP K
//                          pushed, stored or jumped on, accumulations, element reads and stores,
//                          the top OP K
//   Loop turns             the one executor of a loop's turns run in registers (turns): a while
//                          or three-part for loop under its condition, a for-in loop over
//                          doubles under its step, each turn computing a few groups
//   Jumps                  jumps and conditional jumps, and the loops a jump leaves
//   Constants, variables   pushes, loads, stores (and what the workspace hears of them), show
//   Calls                  built-ins and user functions: the frame, arguments into parameters,
//                          the body's start, the return (leaveCall), and the shortcuts of
//                          one-argument calls and of bodies that return at once
//   For-in loops over      the step of a loop over a row, column or unmade range of doubles,
//   doubles                the jump back that makes it, and the start of a loop over a : b
//   run_code               the entry, and the last guard against memory running out
//
// The cold paths, the instructions that go through the operator table or build values of any
// kind, are in interpreter_cold.cpp: the operator protocols, clear, compound assignment and
// duplicates, the lookup of a called function, matrix literals and size, for-in loops over any
// value, ranges and indexing, increments.

#include "interpreter.h"

#include "interpreter_activation.h"

namespace engine_loop {

Step declinedCall;
Step declinedLoop;

// Goes on at `position`. The step there may be STEP_END, past the last instruction, which returns
// from a call or ends the run. Steps that only compute on scalars go straight on; the stop flag
// is tested after every step that may take long or repeat (a plain instruction: an operator, a
// jump, a loop step; a call, built-in or user function) and after a grouped jump backwards, so
// an endless loop and a long operator both end at a stop.
//
// A step reaches the one after it, and a grouped jump its landing, through a pointer the
// decoder stored in it: one load from the step just run. Working the address out from the
// position (its span loaded, added, scaled and added to the table) put several dependent
// instructions between one step and the next on every step, and the loop ran as fast as that
// chain allowed, not as its instructions did. A plain step, which reads the code, works its
// position out from its step.
#define QRL_GO_ON_UNLESS_STOPPED(position)                                    \
    do {                                                                      \
        if (__builtin_expect(stopRequested.load(std::memory_order_relaxed), 0)) \
            goto stopped;                                                     \
        step = &steps[position];                                              \
        goto *handlers[step->kind];                                           \
    } while (0)
// The step after this one.
#define QRL_GO_NEXT()                                                         \
    do {                                                                      \
        step = step->next;                                                    \
        goto *handlers[step->kind];                                           \
    } while (0)
// The step `target` of the running code.
#define QRL_GO_TO(target)                                                     \
    do {                                                                      \
        step = (target);                                                      \
        goto *handlers[step->kind];                                           \
    } while (0)
#define QRL_GO_TO_UNLESS_STOPPED(target)                                      \
    do {                                                                      \
        step = (target);                                                      \
        if (__builtin_expect(stopRequested.load(std::memory_order_relaxed), 0)) \
            goto stopped;                                                     \
        goto *handlers[step->kind];                                           \
    } while (0)
// Where this grouped jump lands; the stop flag is tested when that is backwards.
#define QRL_LAND(compare)                                                     \
    do {                                                                      \
        Step *landing = (compare).landing;                                    \
        if (landing <= step && __builtin_expect(stopRequested.load(std::memory_order_relaxed), 0)) \
            goto stopped;                                                     \
        QRL_GO_TO(landing);                                                   \
    } while (0)

// The loop: a step of the table first, and when it is a plain step or a group that declined,
// the instruction as the byte code has it (plainInstruction), which gives the position to go on
// at. A user-function call switches the running code to the body and its end switches back.
// The stop flag is tested where QRL_GO_ON_UNLESS_STOPPED says.
// The loop starts on a cache line of its own, so that where its handlers fall in the lines does
// not depend on the code placed before it: a function added in front of it once moved it by 48
// bytes and cost the recursive and indexing loops 2-3% in time at the same instructions.
__attribute__((flatten, aligned(64))) int Interpreter::run()
{
    m._line = 1;
    if (running->length <= 0)
        return 0;
    if (m.isTerminating())
        return finish(raise(ERR_PROCESS_TERMINATED));

    const std::atomic<bool> &stopRequested = m._terminate;
    // One handler per kind of step; each ends by going on to the next step itself.
    static void *const handlers[] = {
#define QRL_STEP_HANDLER(kind, payload) &&kind,
        QRL_STEP_KINDS(QRL_STEP_HANDLER)
#undef QRL_STEP_HANDLER
    };
    int next;
    Step *step = steps;
    Step *to;
    goto *handlers[step->kind];

STEP_STORE_POP:
    storePop(step->variable());
    QRL_GO_NEXT();
STEP_PUSH_BINARY:
    if (!pushBinary(step->group()))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_UPDATE:
    if (!updateVariable(step->group()) && !appendVariable(step->group()))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_BINARY_STORE:
    if (!binaryStore(step->group()))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_COMPARE_JUMP:
    next = compareJump(step->compare());
    if (next == FAIL)
        goto STEP_PLAIN;
    if (!next)
        QRL_GO_NEXT();
    QRL_LAND(step->compare());
STEP_JOINED_JUMP:
    next = joinedJump(step->joined());
    if (next == FAIL)
        goto STEP_PLAIN;
    if (!next)
        QRL_GO_NEXT();
    QRL_LAND(step->joined());
STEP_LOAD_ELEMENT:
    if (!loadElement(step->elementIndex(), step->elementMatrix()))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_JUMP_LINE:
    if (step->jump().landsOnForStep && loopBack(step->jump()))
        QRL_GO_TO_UNLESS_STOPPED(step->jump().forBody);
    jumpLine(step->jump());
    if (step->jump().landsOnForStep && forStepOnDoubles(step->jump().forExit))
        QRL_GO_TO_UNLESS_STOPPED(step->jump().forBody);
    QRL_GO_TO_UNLESS_STOPPED(step->jump().landing);
STEP_LOOP_TURNS:
    if (!firstTargetHoldsDouble(step->jump().forBody))
        goto STEP_JUMP_LINE;
    to = turns<TurnTest::FOR_IN>(*step);
    goto turns_ended;
STEP_CONDITION_TURNS:
    if (!firstTargetHoldsDouble(step->jump().landing->next))
        goto STEP_JUMP_LINE;
    to = conditionTurns(*step);
// Where a step that runs a loop's turns goes on: the plain jump when it declined, the stop, or
// the step it gave.
turns_ended:
    if (to == &declinedLoop)
        goto STEP_JUMP_LINE;
    if (!to)
        goto stopped;
    QRL_GO_TO(to);
STEP_ACCUMULATE:
    if (!accumulate(step->accumulate()))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_LAST_BINARY:
    if (!pushLastBinary(step->group()))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_STORE_ELEMENT:
    if (!storeElement(step->variable()))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_STORE_BY_END:
    if (!storeByEnd(step->byEnd()))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_LINE:
    m._line = step->line().applyTo(m._line);
    QRL_GO_NEXT();
STEP_LOAD:
    if (!load(step->variable()))
        goto failed;
    QRL_GO_NEXT();
STEP_POP:
    pop();
    QRL_GO_NEXT();
STEP_CONST:
    if (!pushConstant(step->constant()))
        goto failed;
    QRL_GO_NEXT();
STEP_BINARY:
    if (!onDoubles(step->group().op))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_CALL:
    to = callStep(step->call(), step->next);
    if (!to)
        goto failed;
    QRL_GO_TO_UNLESS_STOPPED(to);
STEP_RETURN:
    if (!inCall())
        return finish(0);
    to = leaveCall();
    QRL_GO_TO(to);
STEP_FOR_STEP:
    if (!forStepOnDoubles(step->forExit()))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_RANGE_FOR_IN:
    if (!rangeForIn(step->range()))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_RETURN_LOAD:
    if (!replaceTopByVariable(step->variable()))
        goto STEP_PLAIN;
    goto STEP_RETURN;
STEP_RETURN_BINARY:
    if (inCall()) {
        to = returnBinary(step->group());
        if (!to)
            goto STEP_PLAIN;
        QRL_GO_TO(to);
    }
    if (!replaceTopByBinary(step->group()))
        goto STEP_PLAIN;
    goto STEP_RETURN;
STEP_REPLACE_BINARY:
    if (!replaceTopByBinary(step->group()))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_BINARY_RETURN:
    if (!onDoubles(step->group().op))
        goto STEP_PLAIN;
    goto STEP_RETURN;
STEP_LOAD_CALL:
    to = callWithArgument<STEP_LOAD_CALL>(*step);
    if (to == &declinedCall)
        goto load_call_declined;
    if (!to)
        goto failed;
    if (__builtin_expect(returns_at_once(*to), 1))
        goto return_binary_without_cell;
    QRL_GO_TO_UNLESS_STOPPED(to);
STEP_PUSH_BINARY_CALL:
    to = callWithArgument<STEP_PUSH_BINARY_CALL>(*step);
    if (to == &declinedCall)
        goto STEP_PUSH_BINARY;
    if (!to)
        goto failed;
    if (__builtin_expect(returns_at_once(*to), 1))
        goto return_binary_without_cell;
    // The call left the result cell to this step.
    pushResultCell();
    QRL_GO_TO_UNLESS_STOPPED(to);
// A body that starts with `return x OP K`, entered by one of the two steps above, which left
// the call's result cell out (the return's POP would take it off at once): the return computes
// x OP K and gives it to the caller itself. When it declines, the cell goes on top and the
// body's first instruction runs as it would have. The front and the steps ask returns_at_once
// of the same step, the body's first, so they cannot disagree.
return_binary_without_cell:
    step = to;
    if (__builtin_expect(stopRequested.load(std::memory_order_relaxed), 0)) {
        push(m._undefined);
        goto stopped;
    }
    to = returnBinaryWithoutCell(step->group());
    if (!to) {
        push(m._undefined);
        goto STEP_PLAIN;
    }
    QRL_GO_TO(to);
STEP_REPLACE_BINARY_CALL:
    to = callWithArgument<STEP_REPLACE_BINARY_CALL>(*step);
    if (to == &declinedCall)
        goto STEP_REPLACE_BINARY;
    if (!to)
        goto failed;
    QRL_GO_TO_UNLESS_STOPPED(to);
STEP_APPEND:
    if (step->append().constant >= running->constantCount
        || !appendString(step->append().x, running->constants[step->append().constant]))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_TOP_BINARY:
    if (!topBinary(step->group()))
        goto STEP_PLAIN;
    QRL_GO_NEXT();
STEP_ARGUMENTS_CALL:
    to = callWithArguments(*step);
    if (to == &declinedCall)
        goto STEP_PLAIN;
    if (!to)
        goto failed;
    QRL_GO_TO_UNLESS_STOPPED(to);
// A LOAD x; CALL whose front entered no body: a built-in is called here, anything else runs as
// LOAD and then CALL.
load_call_declined:
    if (step->next->call().found.parameters != builtInTarget)
        goto STEP_LOAD;
    to = loadCallingBuiltIn(*step);
    if (!to)
        goto failed;
    QRL_GO_TO_UNLESS_STOPPED(to);
STEP_END:
    next = int(step - steps);
    goto ended;

STEP_PLAIN:
    next = plainInstruction(int(step - steps));
    if (__builtin_expect(next < 0, 0)) {
        if (next == RETURNED)
            return finish(0);
        goto failed;
    }
    QRL_GO_ON_UNLESS_STOPPED(next);
#undef QRL_GO_ON_UNLESS_STOPPED
#undef QRL_GO_NEXT
#undef QRL_GO_TO
#undef QRL_GO_TO_UNLESS_STOPPED
#undef QRL_LAND

ended:
    // The end of a called body returns to its caller, the end of the activation's own code
    // ends the run.
    while (next >= running->length) {
        if (!inCall())
            return finish(0);
        next = int(leaveCall() - steps);
    }
    if (stopRequested.load(std::memory_order_relaxed))
        goto stopped;
    step = &steps[next];
    goto *handlers[step->kind];
stopped:
    m.setError(ERR_PROCESS_TERMINATED, -1);
    return finish(-1);
failed:
    return finish(-1);
}

// ---- The plain steps' cases that do more than call one handler -------------------------------

// OP_AND and OP_OR: on two boolean or double scalars at once while the operator table holds the
// built-in operators, else through the table.
inline bool Interpreter::logicalStep(bool isAnd)
{
    const OperatorFunction op = isAnd ? operatorTable.op_and : operatorTable.op_or;
    const OperatorFunction builtIn = isAnd ? inlineScalarOperators.op_and : inlineScalarOperators.op_or;
    return (op == builtIn && logicalOnScalars(isAnd)) || binary(op);
}

// OP_NEG: a double on top negated in place, anything else through the table.
inline bool Interpreter::negateStep()
{
    if (operatorTable.op_negate == inlineScalarOperators.op_negate && top().holdsDouble()) {
        top().overwriteDouble(-top().doubleInBlock());
        return true;
    }
    return unary(operatorTable.op_negate);
}

// OP_NOT: a double or boolean on top replaced by its negated truth, anything else through the
// table.
inline bool Interpreter::notStep()
{
    if (operatorTable.op_not == inlineScalarOperators.op_not) {
        if (top().holdsDouble()) {
            top().overwriteBoolean(top().doubleInBlock() == 0.0);
            return true;
        }
        if (top().holdsBoolean()) {
            top().overwriteBoolean(!top().booleanInBlock());
            return true;
        }
    }
    return unary(operatorTable.op_not);
}

// OP_TRUE and OP_FALSE.
inline void Interpreter::pushBoolean(bool value)
{
    push(m._zero);
    top().setBoolean(value);
}

// OP_LOAD_INDEX1 x: an element of a double matrix read at once, anything else as LOAD and INDEX1.
inline bool Interpreter::loadIndex1Step(int id)
{
    return (operatorTable.index_read1 == inlineScalarOperators.index_read1 && readDoubleElement(var(id)))
           || indexReadVariable(id, 1);
}

// OP_CALL at `pc`, whose next instruction is at `next`: the position where the run goes on (the
// called body's start, or `next` after a built-in), or FAIL.
inline int Interpreter::callInstruction(int pc, int next)
{
    Step *const to = call(u16(pc, 1), call_argc(running->code, pc), steps + next);
    return to ? int(to - steps) : FAIL;
}

// OP_RETURN: the caller's next position, or RETURNED outside any call.
inline int Interpreter::returnInstruction()
{
    return inCall() ? int(leaveCall() - steps) : RETURNED;
}

// A plain step: the instruction at `pc`, read from the byte code as it is, by one switch over
// its opcode byte. Gives the position of the next instruction (a handler that does not jump
// leaves the one after it), FAIL when the run is to end with -1, and RETURNED when a RETURN
// outside any call ends it.
QRL_HOT int Interpreter::plainInstruction(int pc)
{
    const OperatorTable &ops = operatorTable;
    const uint8_t op = running->code[pc];
    int next = pc + instructionLengths.length[op];
    // Operands cut off by the end of the code, or a byte beyond the opcode list.
    if (__builtin_expect(next > running->length, 0))
        return failFlow(ERR_COMMAND_NOT_SUPPORTED);
    if (op >= OPCODE_COUNT)
        __builtin_unreachable();  // refused just above by its length

    switch (Opcode(op)) {
    case OP_STORE: if (!store(u16(pc, 1))) return FAIL; break;
    case OP_LOAD: if (!load(u16(pc, 1))) return FAIL; break;
    case OP_CONST8: if (!pushConstant(running->code[pc + 1])) return FAIL; break;
    case OP_CONST16: if (!pushConstant(u16(pc, 1))) return FAIL; break;
    case OP_CONST32: if (!pushConstant(u32(pc, 1))) return FAIL; break;

    case OP_ADD: if (!binaryOp(OP_ADD, ops.op_add)) return FAIL; break;
    case OP_SUB: if (!binaryOp(OP_SUB, ops.op_subtract)) return FAIL; break;
    case OP_MUL: if (!binaryOp(OP_MUL, ops.op_multiply)) return FAIL; break;
    case OP_ELEM_MUL: if (!binaryOp(OP_ELEM_MUL, ops.op_elem_multiply)) return FAIL; break;
    case OP_DIV: if (!binaryOp(OP_DIV, ops.op_right_divide)) return FAIL; break;
    case OP_ELEM_DIV: if (!binaryOp(OP_ELEM_DIV, ops.op_elem_right_divide)) return FAIL; break;
    case OP_LEFT_DIV: if (!binaryOp(OP_LEFT_DIV, ops.op_left_divide)) return FAIL; break;
    case OP_ELEM_LEFT_DIV: if (!binaryOp(OP_ELEM_LEFT_DIV, ops.op_elem_left_divide)) return FAIL; break;
    case OP_MOD: if (!binaryOp(OP_MOD, ops.op_remainder)) return FAIL; break;
    case OP_POW: if (!binaryOp(OP_POW, ops.op_power)) return FAIL; break;
    case OP_ELEM_POW: if (!binaryOp(OP_ELEM_POW, ops.op_elem_power)) return FAIL; break;
    case OP_LT: if (!binaryOp(OP_LT, ops.op_less)) return FAIL; break;
    case OP_LE: if (!binaryOp(OP_LE, ops.op_less_equal)) return FAIL; break;
    case OP_GT: if (!binaryOp(OP_GT, ops.op_greater)) return FAIL; break;
    case OP_GE: if (!binaryOp(OP_GE, ops.op_greater_equal)) return FAIL; break;
    case OP_EQ: if (!binaryOp(OP_EQ, ops.op_equal)) return FAIL; break;
    case OP_NE: if (!binaryOp(OP_NE, ops.op_not_equal)) return FAIL; break;
    case OP_AND: if (!logicalStep(true)) return FAIL; break;
    case OP_OR: if (!logicalStep(false)) return FAIL; break;
    case OP_RANGE: if (!binary(ops.make_range)) return FAIL; break;
    case OP_MATCH: if (!binary(ops.op_regexp_match)) return FAIL; break;

    case OP_NEG: if (!negateStep()) return FAIL; break;
    case OP_NOT: if (!notStep()) return FAIL; break;
    case OP_PLUS: if (!unary(ops.op_unary_plus)) return FAIL; break;
    case OP_TRANSPOSE: if (!unary(ops.op_transpose)) return FAIL; break;

    case OP_JUMP_IF_FALSE: next = conditionalJump(pc, false); if (next < 0) return FAIL; break;
    case OP_JUMP_IF_TRUE: next = conditionalJump(pc, true); if (next < 0) return FAIL; break;
    case OP_JUMP: next = jump(pc); if (next < 0) return FAIL; break;

    case OP_MAKE_ROW: if (!joinLiteral(u16(pc, 1), true)) return FAIL; break;
    case OP_MAKE_MATRIX: if (!joinLiteral(u16(pc, 1), false)) return FAIL; break;
    case OP_INDEX1: if (!indexRead(1)) return FAIL; break;
    case OP_INDEX2: if (!indexRead(2)) return FAIL; break;
    case OP_RANGE3: if (!stepRange()) return FAIL; break;

    case OP_ADD_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_add)) return FAIL; break;
    case OP_SUB_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_subtract)) return FAIL; break;
    case OP_MUL_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_multiply)) return FAIL; break;
    case OP_ELEM_MUL_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_elem_multiply)) return FAIL; break;
    case OP_LEFT_DIV_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_left_divide)) return FAIL; break;
    case OP_ELEM_LEFT_DIV_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_elem_left_divide)) return FAIL; break;
    case OP_DIV_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_right_divide)) return FAIL; break;
    case OP_ELEM_DIV_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_elem_right_divide)) return FAIL; break;
    case OP_POW_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_power)) return FAIL; break;
    case OP_ELEM_POW_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_elem_power)) return FAIL; break;

    case OP_DOUBLE_0: push(m._zero); break;
    case OP_DOUBLE_1: push(m._one); break;
    case OP_DOUBLE_2: push(m._two); break;
    case OP_DOUBLE_M1: push(m._minusOne); break;
    case OP_TRUE: pushBoolean(true); break;
    case OP_FALSE: pushBoolean(false); break;
    case OP_PI: pushDouble(pi); break;

    case OP_LINE_INC1: m._line += 1; break;
    case OP_LINE_INC2: m._line += 2; break;
    case OP_LINE_INC3: m._line += 3; break;
    case OP_LINE_INC4: m._line += 4; break;
    case OP_LINE_INC5: m._line += 5; break;
    case OP_LINE16: m._line = int(u16(pc, 1)); break;
    case OP_LINE32: m._line = int(u32(pc, 1)); break;

    case OP_POP: pop(); break;
    case OP_SHOW: if (!show(u16(pc, 1))) return FAIL; break;
    case OP_SIZE: if (!size()) return FAIL; break;
    case OP_DUP: push(top()); break;
    case OP_DUP2: if (!duplicateTwo()) return FAIL; break;

    case OP_FOR_IN: if (!forInStart(u16(pc, 1), 0, false, next)) return FAIL; break;
    case OP_FOR_IN_INDEXED: if (!forInStart(u16(pc, 1), u16(pc, 3), true, next)) return FAIL; break;
    case OP_FOR_IN_STEP: next = forInStep(pc, false); if (next < 0) return FAIL; break;
    case OP_FOR_IN_INDEXED_STEP: next = forInStep(pc, true); if (next < 0) return FAIL; break;

    case OP_INDEX_STORE1: if (!indexStore(u16(pc, 1), 1)) return FAIL; break;
    case OP_INDEX_STORE2: if (!indexStore(u16(pc, 1), 2)) return FAIL; break;
    case OP_LAST_INDEX: if (!lastIndex(u16(pc, 1), 0)) return FAIL; break;
    case OP_LAST_ROW: if (!lastIndex(u16(pc, 1), 1)) return FAIL; break;
    case OP_LAST_COLUMN: if (!lastIndex(u16(pc, 1), 2)) return FAIL; break;
    case OP_LOAD_INDEX1: if (!loadIndex1Step(u16(pc, 1))) return FAIL; break;
    case OP_LOAD_INDEX2: if (!indexReadVariable(u16(pc, 1), 2)) return FAIL; break;

    case OP_CALL: next = callInstruction(pc, next); if (next < 0) return FAIL; break;
    case OP_RETURN: next = returnInstruction(); if (next < 0) return RETURNED; break;
    case OP_CLEAR: if (!clearVariable(u16(pc, 1))) return FAIL; break;

    case OP_INCREMENT: if (!increment(u16(pc, 1), ops.op_increment)) return FAIL; break;
    case OP_DECREMENT: if (!increment(u16(pc, 1), ops.op_decrement)) return FAIL; break;
    case OP_INCREMENT_INDEX1: if (!indexIncrement(u16(pc, 1), 1, ops.index_increment1)) return FAIL; break;
    case OP_DECREMENT_INDEX1: if (!indexIncrement(u16(pc, 1), 1, ops.index_decrement1)) return FAIL; break;
    case OP_INCREMENT_INDEX2: if (!indexIncrement(u16(pc, 1), 2, ops.index_increment2)) return FAIL; break;
    case OP_DECREMENT_INDEX2: if (!indexIncrement(u16(pc, 1), 2, ops.index_decrement2)) return FAIL; break;

    // Integer scalars never exist in script values, so the integer presets are refused
    // like the unassigned bytes. Every opcode is listed and there is no default, so an
    // opcode added to the list without a case here does not build.
    case OP_INT_0:
    case OP_INT_1:
    case OP_INT_2:
    case OP_INT_3:
    case OP_INT_4:
    case OP_INT_5:
    case OP_INT_M1:
    case OP_PLACEHOLDER:
    case OP_INVALID_40:
    case OP_INVALID_41:
    case OP_INVALID_42:
    case OP_INVALID_43:
    case OP_INVALID_44:
    case OP_INVALID_45:
    case OP_INVALID_46:
    case OP_INVALID_47:
    case OP_INVALID_82:
    case OP_INVALID_83:
    case OP_INVALID_84:
        return failFlow(ERR_COMMAND_NOT_SUPPORTED);
    }
    return next;
}

// Every exit of an activation drops the loops it started, whatever ended it; a failure inside
// called bodies leaves each of them in turn, innermost first, as their returns would.
int Interpreter::finish(int result)
{
    while (inCall()) {
        if (m._callTop[-1].isBuiltIn())
            leaveBuiltIn();
        else
            leaveCall();
    }
    discardLoopsAbove(loopBase);
    return result;
}

// ---- Grouped steps ------------------------------------------------------------------------------

// LOAD x; K; OP
QRL_HOT bool Interpreter::pushBinary(const ScalarGroup &group)
{
    Scalar result;
    if (!groupResult(group, result))
        return false;
    Variable *cell = scalarCellAbove();
    if (!cell)
        return false;
    assign_scalar(*cell, result);
    return true;
}

// LOAD x; K; OP; STORE x; POP: x changes in place and reaches the workspace like a store.
QRL_HOT bool Interpreter::updateVariable(const ScalarGroup &group)
{
    Scalar result;
    if (!groupResult(group, result))
        return false;
    Variable &x = var(group.x);
    assign_scalar(x, result);
    noteStored(group.x, x.isTemporary());
    return true;
}

// x = x + t where x and t hold strings and `+` is the language's own: t's characters are
// appended to x's (in place when x holds its characters alone, see String::append), which
// leaves x as the operator and the store would, without copying what x held. False, with
// nothing changed, leaves the case to them: any other values, a string grown too long or no
// memory for it (which they report).
QRL_HOT bool Interpreter::appendString(uint16_t id, const Variable &tail)
{
    Variable &x = var(id);
    if (!scalarsInline || !x.holdsString() || !tail.holdsString()
        || !x.appendString(tail.getString()))
        return false;
    noteStored(id, x.isTemporary());
    return true;
}

// STORE x; POP. A double on top goes into a block of x that holds no string or matrix as the
// store would copy it (`fresh` set, `temporary` kept), and the top, which holds nothing to
// free, is popped: a call's result stored into a variable, at every turn of a loop of calls.
QRL_HOT void Interpreter::storePop(uint16_t id)
{
    Variable &x = var(id);
    const Variable &value = stack.current();
    if (__builtin_expect(value.holdsDouble() && x.hasBlock() && !x.holdsStorage(), 1)) {
        x.assignDouble(value.doubleInBlock());
        noteStored(id, x.isTemporary());
        stack.next();
        return;
    }
    store(id);
    pop();
}

// LOAD x; LOAD y; ADD; STORE x; POP where the operands are no doubles: x = x + y on strings.
bool Interpreter::appendVariable(const ScalarGroup &group)
{
    return group.op == OP_ADD && group.k.isVariable && appendString(group.x, var(group.k.variable));
}

// OP; STORE x; POP on two double scalars on top.
QRL_HOT bool Interpreter::binaryStore(const ScalarGroup &group)
{
    if (stack.currentIndex() < 2)
        return false;
    ListNode<Variable> *node = stack.currentNode();
    const Variable &right = node->value;
    const Variable &left = node->prev->value;
    Variable &x = var(group.x);
    Scalar result;
    if (!scalarsInline || !left.holdsDouble() || !right.holdsDouble() || !x.hasBlock() || x.holdsStorage()
        || !scalar_binary(group.op, left.doubleInBlock(), right.doubleInBlock(), result))
        return false;
    assign_scalar(x, result);
    noteStored(group.x, x.isTemporary());
    stack.next();
    stack.next();
    return true;
}

// LOAD x; K; OP; JUMP_IF_FALSE or JUMP_IF_TRUE: whether it jumps (1) or goes on (0), or FAIL
// to decline.
QRL_HOT int Interpreter::compareJump(const CompareJump &compare)
{
    bool truth;
    if (!groupCondition(compare.test, truth))
        return FAIL;
    return jumpOn(compare, truth);
}

// LOAD x; K; OP; LOAD y; K; OP; AND or OR; JUMP_IF_FALSE or JUMP_IF_TRUE: as compareJump, on the
// truth of both comparisons joined, as the logical operator joins two scalars.
QRL_HOT int Interpreter::joinedJump(const JoinedJump &joined)
{
    const Variable &x = var(joined.x);
    double k;
    bool first, second;
    if (!logicalInline || !scalarsInline || !x.holdsDouble() || !operandValue(joined.k, k)
        || !scalar_condition(joined.op, x.doubleInBlock(), k, first)
        || !groupCondition(joined.second->group(), second))
        return FAIL;
    if (joined_truth(joined.either(), first, second) != joined.jumpWhenTrue())
        return 0;
    if (joined.target < running->length)
        leaveLoopsOutside(joined.target);
    if (joined.setsLine())
        m._line = joined.line.applyTo(m._line);
    return 1;
}

// The jump of a grouped conditional jump whose condition has the truth `truth`: 1 when it is
// taken (the loops it leaves dropped, the line it lands on set), 0 when the run goes on.
QRL_HOT int Interpreter::jumpOn(const CompareJump &compare, bool truth)
{
    if (truth != compare.jumpWhenTrue)
        return 0;
    if (compare.target < running->length)
        leaveLoopsOutside(compare.target);
    if (compare.setsLine)
        m._line = compare.line.applyTo(m._line);
    return 1;
}

// LOAD x; LOAD_INDEX1 y: pushes the element of a double matrix y that a double x selects.
QRL_HOT bool Interpreter::loadElement(uint16_t index, uint16_t matrix)
{
    double value;
    if (!elementOf(matrix, index, value))
        return false;
    Variable *cell = scalarCellAbove();
    if (!cell)
        return false;
    cell->assignDouble(value);
    return true;
}

// LOAD x; E; OP; STORE x; POP: x changes in place by the double that E gives.
QRL_HOT bool Interpreter::accumulate(const AccumulateGroup &group)
{
    Variable &x = var(group.x);
    const Variable &y = var(group.y);
    if (!scalarsInline || !x.holdsDouble() || !y.holdsDouble())
        return false;
    double k = 0.0, e;
    DoubleElements elements;
    Scalar result;
    if ((group.inner == OP_LOAD_INDEX1 ? !double_elements(var(group.k.variable), elements)
                                       : !operandValue(group.k, k))
        || !group_operand(group.inner, y.doubleInBlock(), k, elements, e)
        || !scalar_binary(group.op, x.doubleInBlock(), e, result))
        return false;
    assign_scalar(x, result);
    noteStored(group.x, x.isTemporary());
    return true;
}

// LAST_INDEX v; K; OP: pushes end OP K, where end is the last position of v.
QRL_HOT bool Interpreter::pushLastBinary(const ScalarGroup &group)
{
    double last, k;
    Scalar result;
    if (!scalarsInline || !last_position(var(group.x), 0, last) || !operandValue(group.k, k)
        || !scalar_binary(group.op, last, k, result))
        return false;
    Variable *cell = scalarCellAbove();
    if (!cell)
        return false;
    assign_scalar(*cell, result);
    return true;
}

// v[x] = e for the double index x, where e is a double or boolean (e.boolean) and v a row or
// column of e's type: the element at x is written (a block shared with another value is copied
// first), or e is appended when x lies just past the last element, a row or a single element
// growing as a row and a column as a column; the store reaches the workspace as any other.
// False, with nothing changed, leaves every other case to the indexing operator (also a block
// that can't be allocated: the operator reports it). Kept out of the loop, its own calls inlined
// into it: inlined into the loop, it saved some 25 instructions an append but changed how the
// whole loop's registers were assigned, so that every user-function call took one more.
__attribute__((noinline, flatten)) bool Interpreter::writeLineElement(uint16_t id, double x,
                                                                      const Scalar &e)
{
    Variable &target = var(id);
    if (!elementStoresInline || target.type() != VECTOR_TYPE)
        return false;
    Vector &line = target.getVector();
    const uint32_t n = line.count();
    // Positions are signed 32-bit numbers, so a line that holds as many elements as they name
    // grows no further here.
    if (!(x >= 0.0 && x < double(n) + 1.0) || n >= uint32_t(INT32_MAX) || !is_line(line))
        return false;
    const uint32_t k = uint32_t(x);  // x >= 0: truncation is the operator's
    const uint32_t rows = line.rowCount();
    bool stored;
    if (!e.boolean && line.type() == DOUBLE_TYPE)
        stored = k < n ? line.trySetDouble(k, e.value) : line.tryAppendDouble(e.value);
    else if (e.boolean && line.type() == BOOLEAN_TYPE)
        stored = k < n ? line.trySetBoolean(k, e.value != 0.0)
                       : line.tryAppendBoolean(e.value != 0.0);
    else
        return false;
    if (!stored)
        return false;
    if (k == n) {
        if (rows <= 1)
            line.setSize(1, n + 1);
        else
            line.setSize(n + 1, 1);
    }
    noteStored(id, target.isTemporary());
    return true;
}

// INDEX_STORE1 v; POP where a double index lies below a double or boolean on top: written by
// writeLineElement, both cells popped.
QRL_HOT bool Interpreter::storeElement(uint16_t id)
{
    if (stack.currentIndex() < 2)
        return false;
    ListNode<Variable> *node = stack.currentNode();
    const Variable &index = node->prev->value;
    Scalar e;
    if (!index.holdsDouble() || !scalarOf(node->value, e)
        || !writeLineElement(id, index.doubleInBlock(), e))
        return false;
    stack.next();  // both scalars: nothing to release
    stack.next();
    return true;
}

// LAST_INDEX v; K; OP; E; INDEX_STORE1 v; POP: v[end OP K] = E by writeLineElement, nothing
// pushed.
QRL_HOT bool Interpreter::storeByEnd(const StoreByEnd &store)
{
    const ScalarGroup &index = store.index;
    double last, k;
    Scalar position, e;
    return scalarsInline && last_position(var(index.x), 0, last) && operandValue(index.k, k)
           && scalar_binary(index.op, last, k, position) && !position.boolean
           && storedValue(store.value, e) && writeLineElement(index.x, position.value, e);
}

// LOAD y; OP or K; OP on a double on top and a double K: the top takes top OP K, as the push of
// K and the operator would leave it.
QRL_HOT bool Interpreter::topBinary(const ScalarGroup &group)
{
    if (!scalarsInline || stack.currentIndex() < 1)
        return false;
    Variable &left = top();
    double y;
    Scalar result;
    if (!left.holdsDouble() || !operandValue(group.k, y)
        || !scalar_binary(group.op, left.doubleInBlock(), y, result))
        return false;
    assign_scalar(left, result);
    return true;
}

// POP; LOAD x (and RETURN): the top (a function's result cell) takes x's value, as the pop
// and the push into the same cell would leave it.
QRL_HOT bool Interpreter::replaceTopByVariable(uint16_t id)
{
    const Variable &x = var(id);
    if (stack.currentIndex() < 1 || never_assigned(x))
        return false;
    top() = x;
    return true;
}

// POP; LOAD x; K; OP on doubles: the top, a cell that a scalar can overwrite, when x OP K
// gives `result`; null, with nothing changed, when the group declines.
QRL_HOT Variable *Interpreter::topForBinary(const ScalarGroup &group, Scalar &result)
{
    if (stack.currentIndex() < 1 || !groupResult(group, result))
        return nullptr;
    Variable &cell = top();
    if (!cell.hasBlock() || cell.holdsStorage())
        return nullptr;
    return &cell;
}

// POP; LOAD x; K; OP (and RETURN) on doubles: the top takes x OP K.
QRL_HOT bool Interpreter::replaceTopByBinary(const ScalarGroup &group)
{
    Scalar result;
    Variable *const cell = topForBinary(group, result);
    if (!cell)
        return false;
    assign_scalar(*cell, result);
    return true;
}

// ---- Loop turns ---------------------------------------------------------------------------------

// One turn's groups, in their order, each after its line instruction. Gives the number of them
// that ran: all of them, or those before the one that hands the loop back (its value is for the
// operator to make, or is a boolean, which no register holds).
QRL_HOT static int turn_groups(const TurnPlan::Group *groups, int count, int &line)
{
    const TurnPlan::Group *const end = groups + count;
    for (const TurnPlan::Group *g = groups; g != end; ++g) {
        if (g->setsLine)
            line = g->line.applyTo(line);
        double e;
        Scalar result;
        if (!group_operand(g->inner, *g->y, *g->k, g->elements, e)
            || !scalar_binary(g->op, *g->x, e, result) || result.boolean)
            return int(g - groups);
        *g->x = result.value;
    }
    return count;
}

// The truth of a loop's condition at a turn; false where the operator has to compute it.
template <TurnTest test>
QRL_HOT static bool turn_condition(const TurnPlan &plan, bool &truth)
{
    const TurnPlan::Comparison &first = plan.first;
    if (!scalar_condition(first.op, *first.x, *first.k, truth))
        return false;
    if constexpr (test == TurnTest::JOINED) {
        const TurnPlan::Comparison &second = plan.second;
        bool secondTruth;
        if (!scalar_condition(second.op, *second.x, *second.k, secondTruth))
            return false;
        truth = joined_truth(plan.either, truth, secondTruth);
    }
    return true;
}

// The turns of a loop on its plan, from its line and position (plan.line, plan.index) on: each
// turn runs its test, its groups and the jump back, the stop flag tested after it. Leaves the
// line, the position and the groups that have assigned their targets in the plan, and gives the
// step to go on at (see Interpreter::turns). A function of its own, so that the registers go
// to the turns and not to what happens before and after them.
template <TurnTest test>
__attribute__((noinline)) static Step *run_turns(TurnPlan &plan,
                                                 const std::atomic<bool> &stopRequested)
{
    // What no turn changes is read once.
    const LineChange jumpChange = plan.jumpChange;
    Step *const head = plan.head;
    const ForLoopState *const loop = plan.loop;
    double *const element = plan.element;
    const int groupCount = plan.groupCount;
    int line = plan.line;
    int64_t index = plan.index;
    // The groups that have assigned their targets: all of them once a turn ran whole, else those
    // of the first turn that ran before it ended.
    int assigning = 0;
    Step *to;
    for (;;) {
        if constexpr (test == TurnTest::FOR_IN) {
            double next;
            if (!loop->nextDouble(index, next)) {
                to = head;
                break;
            }
            *element = next;
            ++index;
        } else {
            bool truth;
            if (!turn_condition<test>(plan, truth) || truth == plan.jumpWhenTrue) {
                to = head;
                break;
            }
        }
        const int ran = turn_groups(plan.groups, groupCount, line);
        if (ran < groupCount) {
            to = plan.groups[ran].step;
            assigning = std::max(assigning, ran);
            break;
        }
        assigning = ran;
        // The jump back: the loops it leaves were left at the first.
        line = jumpChange.applyTo(line);
        if (__builtin_expect(stopRequested.load(std::memory_order_relaxed), 0)) {
            to = nullptr;
            break;
        }
    }
    plan.line = line;
    plan.index = index;
    plan.assigning = assigning;
    return to;
}

// The jump back of a loop whose body is 1 to maxTurnGroups groups x = x OP E or x = x OP K, each
// after its line instruction or not (STEP_LOOP_TURNS over a for-in loop of doubles,
// STEP_CONDITION_TURNS under a condition of one comparison or two joined), and the turns after
// it, computed in the registers of a TurnPlan: the jump is made as its step makes it (the loops
// it leaves dropped, the line set, the stop flag tested), and then each turn runs its test (the
// condition, or the loop's step to its next element), its groups in their order and the jump back
// again, testing the stop flag as the jump's step does. Everything a turn computes, it computes
// by the steps' own rules, in their order, and where a rule declines the loop goes back to the
// steps. When the turns end, the targets that a group assigned get their values as the groups
// would have assigned them, and the workspace hears of them; the loop variable of a for-in loop
// and its position are where its step left them. Gives the step to go on at: the test's step
// when the loop ends there or its test is for the operator (the condition computes it again, the
// loop's step ends the loop), and so when an operand holds no double as the turns begin; the step
// of a group that declined; null at a stop; declinedLoop, with nothing done, when the loop's
// turns don't run here. Kept out of the loop, as writeLineElement is.
template <TurnTest test>
__attribute__((noinline, flatten)) Step *Interpreter::turns(Step &jumpStep)
{
    constexpr bool forIn = test == TurnTest::FOR_IN;
    const JumpLine &jump = jumpStep.jump();
    Step *const head = jump.landing;  // the condition, or the loop's FOR_IN_STEP
    ForLoopState *loop = nullptr;
    if constexpr (forIn) {
        loop = loopJumpedBack(jump);
        if (!loop || !loop->overDoubles() || !scalarsInline)
            return &declinedLoop;
    } else if (!scalarsInline || (test == TurnTest::JOINED && !logicalInline)) {
        return &declinedLoop;
    }
    jumpLine(jump);
    if (__builtin_expect(m._terminate.load(std::memory_order_relaxed), 0))
        return nullptr;

    TurnPlan plan;
    plan.head = head;
    plan.jumpChange = jump.line;
    plan.line = m._line;
    if constexpr (forIn) {
        if (loop->exitPosition < 0)
            loop->exitPosition = jump.forExit;
        Variable &variable = var(loop->variable);
        if (!variable.holdsDouble())
            return head;
        plan.loop = loop;
        plan.index = loop->index;
        plan.element = &plan.registers[plan.target(variable, uint16_t(loop->variable))];
    }
    if (!planGroups(plan, forIn ? jump.forBody : head->next, jumpStep)
        || (!forIn && !planCondition(plan, *head)))
        return head;
    QRL_HOT_ASSERT(plan.copiesNoTarget());

    Step *const to = run_turns<test>(plan, m._terminate);
    m._line = plan.line;
    if constexpr (forIn) {
        // The loop variable as the loop's step leaves it, flags kept; a group that assigned it
        // writes it back as any other target.
        if (plan.index != loop->index) {
            loop->index = plan.index;
            var(loop->variable).setDoubleInBlock(*plan.element);
        }
    }
    writeBack(plan);
    return to;
}

// The turns of a three-part for or a while loop, by its condition.
Step *Interpreter::conditionTurns(Step &jumpStep)
{
    return jumpStep.jump().landing->kind == STEP_JOINED_JUMP ? turns<TurnTest::JOINED>(jumpStep)
                                                              : turns<TurnTest::COMPARE>(jumpStep);
}

// The groups from `body` up to the jump back, each with the line instruction before it: first
// their targets' registers, so that every operand that is a target reads its register, then
// their operands. False when a target or an operand holds no double, or the K of a y[K] no
// matrix of doubles.
QRL_HOT bool Interpreter::planGroups(TurnPlan &plan, Step *body, const Step &jumpStep)
{
    bool lineBefore = false;
    LineChange lineChange;
    for (Step *step = body; step != &jumpStep; step = step->next) {
        if (step->kind == STEP_LINE) {
            lineChange = step->line();
            lineBefore = true;
            continue;
        }
        QRL_HOT_ASSERT(plan.groupCount < maxTurnGroups);  // as the decoder counted them
        TurnPlan::Group &g = plan.groups[plan.groupCount++];
        g.step = step;
        g.setsLine = lineBefore;
        g.line = lineChange;
        lineBefore = false;
        const uint16_t id = assigned_variable(*step);
        Variable &x = var(id);
        if (!x.holdsDouble())
            return false;
        g.target = plan.target(x, id);
        g.x = &plan.registers[g.target];
    }
    static const double unread = 0.0;  // the operand of a group that has none there
    for (int i = 0; i < plan.groupCount; ++i) {
        TurnPlan::Group &g = plan.groups[i];
        g.y = &unread;
        g.matrix = nullptr;
        if (g.step->kind == STEP_UPDATE) {
            const ScalarGroup &group = g.step->group();
            g.op = group.op;
            g.inner = 0;
            if (!planOperand(plan, group.k, g.k))
                return false;
            continue;
        }
        const AccumulateGroup &group = g.step->accumulate();
        g.op = group.op;
        g.inner = group.inner;
        if (!plan.operand(var(group.y), g.y))
            return false;
        if (group.inner != OP_LOAD_INDEX1) {
            if (!planOperand(plan, group.k, g.k))
                return false;
            continue;
        }
        g.k = &unread;
        g.matrix = &var(group.k.variable);
        if (!double_elements(*g.matrix, g.elements))
            return false;
    }
    return true;
}

// K of a group or a comparison: its register or copy, or the number the step holds.
QRL_HOT bool Interpreter::planOperand(TurnPlan &plan, const StepOperand &k, const double *&at)
{
    if (k.isVariable)
        return plan.operand(var(k.variable), at);
    at = &k.number;
    return true;
}

// The comparisons of a loop's condition, the second one's unread when it has one only.
QRL_HOT bool Interpreter::planCondition(TurnPlan &plan, const Step &condition)
{
    if (condition.kind == STEP_JOINED_JUMP) {
        const JoinedJump &both = condition.joined();
        const ScalarGroup &other = both.second->group();
        plan.first.op = both.op;
        plan.second.op = other.op;
        plan.either = both.either();
        plan.jumpWhenTrue = both.jumpWhenTrue();
        return plan.operand(var(both.x), plan.first.x) && planOperand(plan, both.k, plan.first.k)
               && plan.operand(var(other.x), plan.second.x)
               && planOperand(plan, other.k, plan.second.k);
    }
    const CompareJump &compare = condition.compare();
    plan.first.op = compare.test.op;
    plan.jumpWhenTrue = compare.jumpWhenTrue;
    return plan.operand(var(compare.test.x), plan.first.x)
           && planOperand(plan, compare.test.k, plan.first.k);
}

// The targets of the groups that have assigned them get their registers' values as the groups'
// stores assign them, and the workspace hears of them.
QRL_HOT void Interpreter::writeBack(const TurnPlan &plan)
{
    unsigned written = 0;  // bit t: target t
    for (int i = 0; i < plan.assigning; ++i)
        written |= 1u << plan.groups[i].target;
    for (int t = 0; t < plan.targetCount; ++t) {
        if (!(written & (1u << t)))
            continue;
        plan.targets[t]->assignDouble(plan.registers[t]);
        noteStored(plan.targetIds[t], plan.targets[t]->isTemporary());
    }
}

// ---- Jumps --------------------------------------------------------------------------------------

QRL_HOT int Interpreter::jump(int at)
{
    const int target = jump_target(running->code, at);
    if (target > running->length || target < 0)
        return failFlow(ERR_SHIFT_GREATER_THAN_SIZE);
    if (target < running->length)
        leaveLoopsOutside(target);
    return target;
}

// The condition is tested and always popped, also when the jump ends the run; a failing test
// leaves it on the stack. Boolean and double scalars are tested here, everything else by
// condition_value.
QRL_HOT int Interpreter::conditionalJump(int at, bool jumpWhen)
{
    const int target = jump_target(running->code, at);
    if (target > running->length || target < 0)
        return failFlow(ERR_SHIFT_GREATER_THAN_SIZE);
    bool condition;
    const Variable &value = top();
    if (operatorTable.condition_value == inlineScalarOperators.condition_value
        && stack.currentIndex() > 0 && is_truth_scalar(value)) {
        condition = scalar_truth(value);
    } else {
        m._left = value;
        const bool ok = operatorTable.condition_value(&ctx);
        m.releaseOperands();
        if (!ok)
            return FAIL;
        condition = top().type() == BOOLEAN_TYPE && top().getBoolean();
    }
    pop();
    if (condition != jumpWhen)
        return at + instruction_length(OP_JUMP_IF_FALSE);
    if (target < running->length)
        leaveLoopsOutside(target);
    return target;
}

void Interpreter::discardLoopsAbove(size_t depth)
{
    while (m._loopCount > depth) {
        --m._loopCount;
        m._loopStack[m._loopCount].value.clear();
    }
}

// A jump that lands outside the innermost loops of this activation (a break, or a jump past
// their end) leaves them: their states are dropped.
void Interpreter::leaveLoopsFor(int target)
{
    while (m._loopCount > loopBase) {
        const ForLoopState &state = m._loopStack[m._loopCount - 1];
        if (state.exitPosition < 0
            || (target >= state.startPosition && target < state.exitPosition))
            return;
        discardLoopsAbove(m._loopCount - 1);
    }
}

// ---- Constants, variables, display --------------------------------------------------------------

QRL_HOT bool Interpreter::pushConstant(uint32_t index)
{
    if (index >= running->constantCount)
        return fail(ERR_COMMAND_NOT_SUPPORTED);
    push(running->constants[index]);
    return true;
}

QRL_HOT bool Interpreter::store(int id)
{
    Variable &v = var(id);
    const bool temporary = v.isTemporary();
    v = top();
    if (is_undefined(v))
        v.setFlag(false);  // assigned, though undefined
    if (temporary)
        v.setTemporary(true);
    noteStored(id, temporary);
    return true;
}

QRL_HOT bool Interpreter::load(int id)
{
    const Variable &v = var(id);
    if (never_assigned(v)) {
        m.setError(ERR_UNDEFINED_VARIABLE, id);
        return false;
    }
    push(v);
    return true;
}

bool Interpreter::show(int id)
{
    const IndexHashPair<Variable> &record = *records[checkedId(id)];
    consoleOutput.addVariable(QString::fromLatin1(record.name.str()), record.value);
    return true;
}

// ---- Calls --------------------------------------------------------------------------------------

// A CALL that no step decoded (a plain step): the function is looked up at every call. Every
// error of a call names the function: its frame names it for invokeIdStack while the call runs,
// and an entry of its own for the time an error before the frame is raised. "Function not found" leaves it there, until the host's reset or the return of the
// call around it. Gives the step to go on at: `next` after a built-in, the body's start for a
// user function; null when the call failed.
Step *Interpreter::call(int id, int argc, Step *next)
{
    Function *function = findFunction(id);
    CallTarget uncached{function, functionTablesVersion, -1, nullptr};
    return callFunction(function, id, argc, uncached, next);
}

// A call step keeps the function it found, and the steps of its body, for as long as no
// function table changes: the steps belong to one unit's code, so the same lookup would find
// the same function again.
QRL_HOT Step *Interpreter::callStep(CallStep &call, Step *next)
{
    return callFunction(calledFunction(call), call.function, call.argc, call.found, next);
}

QRL_HOT Function *Interpreter::calledFunction(CallStep &call)
{
    CallTarget &found = call.found;
    if (__builtin_expect(!found.function || found.version != functionTablesVersion, 0)) {
        Function *const function = findFunction(call.function);
        found = {function, functionTablesVersion,
                 function && !function->ownsBody ? builtInTarget : -1, nullptr};
    }
    return found.function;
}

QRL_HOT Step *Interpreter::callFunction(Function *function, int id, int argc, CallTarget &found,
                                         Step *next)
{
    if (__builtin_expect(!function || (function->ownsBody && !function->body), 0)) {
        // Named by the entry, which stays until the host's reset.
        invokeIdStack.push_back(id);
        return failCall(ERR_FUNCTION_NOT_FOUND);
    }
    if (function->ownsBody) {
        if (function->paramCount != argc) {
            ErrorRecord record(ERR_WRONG_PARAMETER_COUNT, m._line);
            record.fileName = m.fileName();
            record.row = argc;
            record.column = function->paramCount;
            reportNaming(id, [&] { m.raiseError(record); });
            return nullptr;
        }
        bindBody(*function, found);
        BodySteps::CallLocals *const locals = enterCall(*function, id, found, next, false);
        if (!locals)
            return nullptr;
        BodySteps &callee = *found.body;
        const bool withoutCell = callee.entryAfterCell != nullptr;
        takeStackArguments(*locals->table, function->firstParamId, argc, withoutCell);
        return startBody(function->body, callee, *locals->table, withoutCell);
    }
    const bool ok = callBuiltIn(*function, id, argc);
    bindRecords();  // a built-in may have added names or run code
    return ok ? next : nullptr;
}

// A built-in's call: its frame, which names it, stands for as long as it runs (a failure that
// ends the run before its end, running out of memory, leaves it in finish).
QRL_HOT bool Interpreter::callBuiltIn(Function &function, int id, int argc)
{
    if (__builtin_expect(m._callLimit == m._callEnd, 0)) {
        reportNaming(id, [&] { m.setError(ERR_NOT_ENOUGH_MEMORY, -1); });
        return false;
    }
    CallFrame &frame = *m._callTop;
    frame.function = id;
    frame.invokeDepth = invokeIdStack.entryCount();
    frame.callee = nullptr;
    ++m._callTop;
    ++m._callLimit;
    ctx.argc = argc;
    const bool ok = function.native(&ctx);
    m.releaseOperands();
    leaveBuiltIn();
    return ok;
}

// Leaves the innermost call, a built-in's; entries that it left above its frame go with it.
QRL_HOT void Interpreter::leaveBuiltIn()
{
    --m._callLimit;
    invokeIdStack.truncate((--m._callTop)->invokeDepth);
}

// Reports an error about the call of function `id`, which no frame names yet, with its entry
// on invokeIdStack for as long as `report` raises it, so that the error names the function.
template <typename Report>
void Interpreter::reportNaming(int id, Report report)
{
    invokeIdStack.push_back(id);
    report();
    invokeIdStack.pop_back();
}

// A user-function call of function `id`, the one way into a body: the call's own table of
// locals and its CallFrame, which keeps where the caller resumes. The caller then puts the
// arguments into the parameters and leaves the call's result cell, undefined, on top (or no
// cell, where the body starts after its first POP, see BodySteps::entryAfterCell), and
// startBody makes the body the running code. The locals of a call are the table kept with the
// body for its nesting (a recursive call takes the next one), which the previous call there
// left fresh: a call touches its parameters and nothing else of the table. Gives the locals, or
// null when the call is one too deep.
QRL_HOT BodySteps::CallLocals *Interpreter::enterCall(Function &function, int id, CallTarget &found,
                                                       Step *returnStep, bool scalarArguments)
{
    if (__builtin_expect(m._callTop == m._callLimit, 0)) {
        reportNaming(id, [&] { m.setError(ERR_NOT_ENOUGH_MEMORY, -1); });
        return nullptr;
    }
    QRL_HOT_ASSERT(found.body && found.function == &function);
    // Making a table for a new nesting may run out of memory, before anything of the call.
    BodySteps::CallLocals &locals = callLocals(*found.body, function);
    // Once the frame stands, a failure leaves the call like any other.
    pushFrame(id, function.body, *found.body, *locals.table, returnStep, scalarArguments);
    return &locals;
}

// The arguments on the stack move into the parameters, whose fresh values their cells take;
// the first argument's cell becomes the call's result cell, undefined, as popping it and
// pushing the undefined value would leave it. Without a cell (`withoutCell`: the body's first
// POP would take it off at once) every argument's cell is popped.
QRL_HOT void Interpreter::takeStackArguments(IndexHash<Variable> &locals, int firstParameter, int argc,
                                             bool withoutCell)
{
    QRL_HOT_ASSERT(firstParameter + argc <= locals.size());
    IndexHashPair<Variable> *const *parameters = locals.records() + firstParameter;
    for (int k = argc - 1; k > 0; --k) {
        parameters[k]->value.exchangeFrom(top());
        pop();
    }
    if (withoutCell) {
        if (argc > 0) {
            parameters[0]->value.exchangeFrom(top());
            pop();
        }
        return;
    }
    if (argc == 0) {
        push(m._undefined);
        return;
    }
    parameters[0]->value.exchangeFrom(top());
    Variable &cell = top();
    if (cell.hasBlock() && !cell.holdsStorage()) {
        cell.overwriteUndefined();
    } else {
        if (cell.holdsStorage())
            cell.clear();
        cell = m._undefined;
    }
}

// The body's decoded steps, kept in `found` (the call step's, bound under the version it
// was found at, in which the record and its body stay the same: that keeps the body and its
// cache off the way from the call to the body's first step). A call step whose target counts
// the parameters has its body bound; every other way into a call binds it first. Decoding the
// body may run out of memory; nothing of the call has been done before.
QRL_HOT void Interpreter::bindBody(Function &function, CallTarget &found)
{
    if (__builtin_expect(!found.body, 0)) {
        // Kept only once bound: a binding cut short by a failed allocation is made again at
        // the next call.
        BodySteps &steps = body_steps(*function.body);
        if (__builtin_expect(steps.owner.function != &function, 0))
            bind_body_owner(steps, function);
        found.body = &steps;
        found.parameters = function.paramCount;
    }
}

// The call's frame, filled in place (a frame built aside and copied in makes the copy wait for
// its stores): where the caller resumes, and what runs in the call; the caller's code, unit and
// variables stay where they are, in the frame below or the activation. The frame names the called
// function for invokeIdStack, which reads the machine's frames, so its pop in leaveCall is the
// call's only pop. The call is counted at once: should anything after it fail, the frame is
// left like any other.
QRL_HOT void Interpreter::pushFrame(int id, Script *unit, BodySteps &callee,
                                    IndexHash<Variable> &locals, Step *returnStep,
                                    bool scalarArguments)
{
    CallFrame &frame = *m._callTop++;
    frame.invokeDepth = invokeIdStack.entryCount();
    frame.function = id;
    frame.leavesNothing = scalarArguments && callee.owner.scalarCallsLeaveNothing;
    frame.returnStep = returnStep;
    frame.callerLine = m._line;
    frame.loopBase = m._loopCount;
    frame.unit = unit;
    frame.callee = &callee;
    frame.locals = &locals;
}

// The body becomes the running code with `locals` as its variables; gives the step it starts at.
QRL_HOT Step *Interpreter::startBody(Script *body, BodySteps &callee, IndexHash<Variable> &locals,
                                      bool withoutCell)
{
    bindUnit(body, &locals);
    // A recursive call stays in the code it runs.
    if (running != &callee)
        enter(callee);
    bindRecords(locals);
    loopBase = m._loopCount;
    functionBody = true;  // a body's unit is a function's
    // An empty body returns at once (its STEP_END); otherwise the body starts after its first
    // line instruction, taken here, or at 0.
    m._line = callee.entryLine;
    // A step of the body's own table: the callers' tests for a declined or failed call fall
    // away where this is inlined.
    Step *const entry = withoutCell ? callee.entryAfterCell : callee.entryStep;
    QRL_HOT_ASSERT(entry >= callee.steps.data() && entry < callee.steps.data() + callee.steps.size());
    if (entry == nullptr || entry == &declinedCall)
        __builtin_unreachable();
    return entry;
}

// The front of a one-argument CALL right after the group `step` that computes the argument:
// when it calls a user function of one parameter, the argument goes straight into the
// parameter and the result cell is pushed (by the handler, for STEP_PUSH_BINARY_CALL; after
// POP it is the top), as the group and the call would leave them, and the call enters the body
// as any other. Gives the body's first step, where a body that returns at once
// (returns_at_once) is entered without the cell; null when the call failed; and &declinedCall,
// with nothing changed, when the group is to run alone and the call step after it to make the
// call (any other function, an argument the group does not compute).
template <StepKind kind>
QRL_HOT Step *Interpreter::callWithArgument(Step &step)
{
    Step &callStep = *step.next;
    QRL_HOT_ASSERT(callStep.kind == STEP_CALL && callStep.call().argc == 1);
    CallStep &call = callStep.call();
    CallTarget &found = call.found;
    // A function this step entered before, under the same version, needs no test.
    if (__builtin_expect(found.version != functionTablesVersion || found.parameters != 1, 0)) {
        Function *const function = calledFunction(call);
        if (!function || !function->ownsBody || !function->body || function->paramCount != 1)
            return &declinedCall;
        bindBody(*function, found);
    }
    Function &function = *found.function;
    const Variable *loaded = nullptr;
    bool loadedDouble = false;  // read once: the frame's stores may alias the block
    Scalar result;
    if constexpr (kind == STEP_LOAD_CALL) {
        loaded = &var(step.variable());
        loadedDouble = loaded->holdsDouble();
        if (!loadedDouble && never_assigned(*loaded))
            return &declinedCall;
    } else if constexpr (kind == STEP_PUSH_BINARY_CALL) {
        if (!groupResult(step.group(), result))
            return &declinedCall;
    } else if (!topForBinary(step.group(), result)) {
        return &declinedCall;
    }

    // A computed argument is a double or a boolean.
    const bool scalarArgument = kind != STEP_LOAD_CALL || loadedDouble;
    BodySteps::CallLocals *const locals =
        enterCall(function, call.function, found, callStep.next, scalarArgument);
    if (!locals)
        return nullptr;
    // The return before left the parameter no string or matrix (leaveCall), and at most the
    // block of a scalar to write into.
    Variable &parameter = *locals->firstParameter;
    QRL_HOT_ASSERT(!parameter.holdsStorage());
    if constexpr (kind == STEP_LOAD_CALL) {
        // A double goes into the parameter's block as the copy would write it.
        if (loadedDouble && parameter.hasBlock())
            parameter.copyDouble(loaded->doubleInBlock());
        else
            parameter = *loaded;
    } else if (parameter.hasBlock()) {
        assign_scalar(parameter, result);
    } else if (result.boolean) {
        parameter.setBoolean(result.value != 0.0);
    } else {
        parameter.setDouble(result.value);
    }
    BodySteps &callee = *found.body;
    if constexpr (kind == STEP_REPLACE_BINARY_CALL) {
        top().overwriteUndefined();
    } else if (kind == STEP_PUSH_BINARY_CALL
               || __builtin_expect(returns_at_once(*callee.entryStep), 1)) {
        // No result cell: see return_binary_without_cell, where the handler goes next, or the
        // handler of STEP_PUSH_BINARY_CALL pushes it.
    } else {
        pushResultCell();
    }
    return startBody(function.body, callee, *locals->table, false);
}

// LOAD x; CALL of a built-in whose front declined (callWithArgument, which found the function
// under the tables' version): called as the two instructions call it, x pushed (or its error)
// and the built-in called. Gives the step after the call, or null when either failed.
QRL_HOT Step *Interpreter::loadCallingBuiltIn(Step &step)
{
    const uint16_t id = step.variable();
    Step &callStep = *step.next;
    CallStep &call = callStep.call();
    // A double goes into a cell's block as the push would copy it.
    const Variable &value = var(id);
    Variable *cell;
    if (value.holdsDouble() && (cell = scalarCellAbove()))
        cell->copyDouble(value.doubleInBlock());
    else if (!load(id))
        return nullptr;
    const bool ok = callBuiltIn(*call.found.function, call.function, 1);
    bindRecords();  // a built-in may have added names or run code
    return ok ? callStep.next : nullptr;
}

// A CALL whose arguments are variables and numbers (STEP_ARGUMENTS_CALL): a user function of as
// many parameters takes them straight into its parameters, a double into the block the
// parameter keeps from the call before, with no value pushed and popped on the way; the result
// cell is pushed unless the body's first POP would take it off at once. For any other function
// the arguments go on the stack as their instructions would push them and the call is made as
// CALL makes it. Gives &declinedCall, with nothing changed, when an argument's variable was
// never assigned: its LOAD, run alone, reports it. Each count of arguments has its own copy,
// whose loops over them unroll whole.
QRL_HOT Step *Interpreter::callWithArguments(Step &step)
{
    static_assert(maxArgumentOperands == 4, "a copy for each count of arguments");
    switch (step.arguments().count) {
    case 1:
        return callWithArgumentsOf<1>(step);
    case 2:
        return callWithArgumentsOf<2>(step);
    case 3:
        return callWithArgumentsOf<3>(step);
    default:
        QRL_HOT_ASSERT(step.arguments().count == 4);
        return callWithArgumentsOf<4>(step);
    }
}

template <int argc>
QRL_HOT Step *Interpreter::callWithArgumentsOf(Step &step)
{
    const ArgumentOperands &arguments = step.arguments();
    // Each argument is read once, before the frame's stores (which may alias a value block):
    // a double into `values`; the variable of any other value is read again below.
    double values[argc] = {};
    bool allDoubles = true;
    for (int k = 0; k < argc; ++k) {
        if (!arguments.isVariable(k)) {
            values[k] = arguments.numbers[k];
            continue;
        }
        const Variable &value = var(arguments.variables[k]);
        if (__builtin_expect(value.holdsDouble(), 1)) {
            values[k] = value.doubleInBlock();
            continue;
        }
        if (never_assigned(value))
            return &declinedCall;
        allDoubles = false;
    }
    Step &callStep = *step.next;
    QRL_HOT_ASSERT(callStep.kind == STEP_CALL && callStep.call().argc == argc);
    CallStep &call = callStep.call();
    CallTarget &found = call.found;
    // A function this step entered before, under the same version, needs no test.
    if (__builtin_expect(found.version != functionTablesVersion || found.parameters != argc, 0)) {
        Function *const function = calledFunction(call);
        if (!function || !function->ownsBody || !function->body || function->paramCount != argc)
            return callPushingArguments(arguments, function, call, callStep.next);
        bindBody(*function, found);
    }
    Function &function = *found.function;
    BodySteps::CallLocals *const locals =
        enterCall(function, call.function, found, callStep.next, allDoubles);
    if (!locals)
        return nullptr;
    // The return before left each parameter no string or matrix (leaveCall), and at most the
    // block of a scalar to write into.
    IndexHashPair<Variable> *const *parameters = &locals->table->records()[function.firstParamId];
    if (__builtin_expect(allDoubles, 1)) {
        for (int k = 0; k < argc; ++k) {
            Variable &parameter = parameters[k]->value;
            QRL_HOT_ASSERT(!parameter.holdsStorage());
            if (__builtin_expect(parameter.hasBlock(), 1))
                parameter.copyDouble(values[k]);
            else
                parameter.setDouble(values[k]);
        }
    } else {
        for (int k = 0; k < argc; ++k) {
            Variable &parameter = parameters[k]->value;
            QRL_HOT_ASSERT(!parameter.holdsStorage());
            if (!arguments.isVariable(k)) {
                if (parameter.hasBlock())
                    parameter.copyDouble(arguments.numbers[k]);
                else
                    parameter.setDouble(arguments.numbers[k]);
                continue;
            }
            const Variable &value = var(arguments.variables[k]);
            if (parameter.hasBlock() && value.holdsDouble())
                parameter.copyDouble(value.doubleInBlock());
            else
                parameter = value;
        }
    }
    BodySteps &callee = *found.body;
    const bool withoutCell = callee.entryAfterCell != nullptr;
    if (!withoutCell)
        pushResultCell();
    return startBody(function.body, callee, *locals->table, withoutCell);
}

// The call of any function but a user function of as many parameters: the arguments go on the
// stack as their instructions push them, and the call is made as CALL makes it.
Step *Interpreter::callPushingArguments(const ArgumentOperands &arguments, Function *function,
                                        CallStep &call, Step *next)
{
    const int argc = arguments.count;
    for (int k = 0; k < argc; ++k) {
        if (arguments.isVariable(k))
            push(var(arguments.variables[k]));
        else
            pushDouble(arguments.numbers[k]);
    }
    return callFunction(function, call.function, argc, call.found, next);
}

// Leaves the innermost call, whether its body returned or failed: its loops are dropped, its
// locals are made undefined again for the next call of its nesting (strings and matrices
// released, the value blocks kept), and the caller's unit, variables, line and code come back:
// those of the frame below, or the activation's own when the call was its outermost. Gives the
// step of the caller's next instruction.
QRL_HOT Step *Interpreter::leaveCall()
{
    if (m._loopCount > loopBase)
        discardLoopsAbove(loopBase);
    const CallFrame &frame = m._callTop[-1];
    BodySteps &callee = *frame.callee;
    const BodySteps::Owner &owner = callee.owner;

    // Entries that a failed call left above the frame go with it.
    invokeIdStack.truncate(frame.invokeDepth);
    // Doubles and booleans in parameters that the body never replaces, and no other local
    // assigned: nothing to release or reset.
    if (__builtin_expect(!frame.leavesNothing, 0))
        releaseLocals(frame, owner);
    --callee.nextNesting;
    m._line = frame.callerLine;
    Step *const returnStep = frame.returnStep;
    --m._callTop;
    if (__builtin_expect(m._callTop != frameBase, 1)) {
        const CallFrame &caller = m._callTop[-1];
        bindUnit(caller.unit, caller.locals);
        bindRecords(*caller.locals);
        if (caller.callee != running)
            enter(*caller.callee);
        loopBase = caller.loopBase;
        functionBody = true;
    } else {
        bindUnit(outside.unit, outside.variables);
        bindRecords(*outside.variables);
        if (outside.run != running)
            enter(*outside.run);
        loopBase = outside.loopBase;
        functionBody = outside.functionBody;
    }
    return returnStep;
}

// The locals of the call that `frame` stands for, about to be left, as the next call of its
// nesting expects them: see leaveCall.
QRL_HOT void Interpreter::releaseLocals(const CallFrame &frame, const BodySteps::Owner &owner)
{
    IndexHashPair<Variable> *const *locals = frame.locals->records();
    // A parameter only lets go of a string or matrix: the next call moves its argument in.
    if (__builtin_expect(owner.oneParameterOnly, 1)) {
        Variable &parameter = locals[owner.firstParameter]->value;
        if (__builtin_expect(parameter.holdsStorage(), 0))
            release_storage(parameter);
    } else {
        IndexHashPair<Variable> *const *const parametersEnd = locals + owner.parameterEnd;
        for (IndexHashPair<Variable> *const *parameter = locals + owner.firstParameter;
             parameter != parametersEnd; ++parameter) {
            if (__builtin_expect((*parameter)->value.holdsStorage(), 0))
                release_storage((*parameter)->value);
        }
        // The other locals a call can have assigned go back to what the template gives a
        // call. A local without a value block and one with a declared, never assigned block
        // are the same to running code; the block is kept so the next call allocates nothing,
        // and a local that has none (never assigned, or cleared) is left as it is, so that
        // leaving a call never needs a block (running out of memory here would leave the call
        // half left).
        if (!owner.assignedLocals.empty()) {
            IndexHashPair<Variable> *const *initial = owner.function->variables.records();
            for (const uint16_t id : owner.assignedLocals) {
                Variable &local = locals[id]->value;
                if (!local.hasBlock())
                    continue;
                const Variable &value = initial[id]->value;
                local = value.hasBlock() ? value : m._declared;
            }
        }
    }
}

// POP; LOAD x; K; OP; RETURN on doubles in a called body: the call returns x OP K, in its
// result cell on top or as returnIntoStore gives it to the caller (the cell popped). Gives the
// step the caller goes on at, or null, with nothing done, for STEP_PLAIN to run the first
// instruction alone.
QRL_HOT Step *Interpreter::returnBinary(const ScalarGroup &group)
{
    Scalar result;
    Variable *const cell = topForBinary(group, result);
    if (!cell)
        return nullptr;
    if (Step *const after = returnIntoStore(result)) {
        stack.next();  // the cell holds a scalar: nothing to free
        return after;
    }
    assign_scalar(*cell, result);
    return leaveCall();
}

// The same return as the body's first step, where the call left the result cell out (see
// return_binary_without_cell): the result goes into y, or into a cell pushed for it. Null,
// with nothing done, where returnBinary would decline or no cell can be reused.
QRL_HOT Step *Interpreter::returnBinaryWithoutCell(const ScalarGroup &group)
{
    Scalar result;
    if (!groupResult(group, result))
        return nullptr;
    if (Step *const after = returnIntoStore(result))
        return after;
    Variable *const cell = scalarCellAbove();
    if (!cell)
        return nullptr;
    assign_scalar(*cell, result);
    return leaveCall();
}

// A double that a call returns, where the caller goes on with STORE y; POP, as `y = f(x)`
// does, and y takes a double in place: the result goes straight into y and the call is left,
// as the return and the store would leave them (but for the result cell, the caller's to pop).
// Gives the step after the STORE_POP, or null with nothing done.
QRL_HOT Step *Interpreter::returnIntoStore(const Scalar &result)
{
    const CallFrame &frame = m._callTop[-1];
    Step *const resume = frame.returnStep;
    if (resume->kind != STEP_STORE_POP || result.boolean)
        return nullptr;
    const uint16_t id = resume->variable();
    const IndexHash<Variable> &variables = *callerVariables();
    QRL_HOT_ASSERT(id < variables.size());
    Variable &y = variables.records()[id]->value;
    if (__builtin_expect(!y.hasBlock() || y.holdsStorage(), 0))
        return nullptr;
    y.assignDouble(result.value);
    if (!callerIsBody() && !y.isTemporary())
        updateItemSet.insert(id);
    leaveCall();
    return resume->next;
}

// ---- For-in loops over doubles ------------------------------------------------------------------

// The step of a loop over doubles that does not end here (FOR_IN_STEP, exit `exit`): the next
// element goes straight into the loop variable. False, with nothing done, when the loop ends
// there or runs over other values.
QRL_HOT bool Interpreter::stepOnDoubles(ForLoopState &state, int exit)
{
    double element;
    if (!state.nextDouble(state.index, element))
        return false;
    if (state.exitPosition < 0)
        state.exitPosition = exit;
    ++state.index;
    setLoopVariable(var(state.variable), element);
    return true;
}

// FOR_IN_STEP (exit `exit`) of the innermost loop, by stepOnDoubles.
QRL_HOT bool Interpreter::forStepOnDoubles(int exit)
{
    return m._loopCount > loopBase && stepOnDoubles(m._loopStack[m._loopCount - 1], exit);
}

// The innermost loop of this activation when `jump` goes back to the line instruction before its
// FOR_IN_STEP: the jump lands on the loop's own first position, which lies inside the loop (or
// the loop's end is not known yet), so it leaves no loop. Null when it lands anywhere else.
QRL_HOT ForLoopState *Interpreter::loopJumpedBack(const JumpLine &jump)
{
    if (m._loopCount <= loopBase)
        return nullptr;
    ForLoopState &state = m._loopStack[m._loopCount - 1];
    // An exit not yet known (-1) is no bound: as unsigned it lies beyond every position.
    if (state.startPosition != jump.target || unsigned(state.exitPosition) <= unsigned(jump.target))
        return nullptr;
    return &state;
}

// JUMP to the line instruction before the FOR_IN_STEP of the innermost loop, a loop over
// doubles that goes on: the line is set and the next element goes into the loop variable, as
// jumpLine and forStepOnDoubles would do, with the loop's state found once. False, with nothing
// done, when it lands anywhere else or the loop is not one of those.
QRL_HOT bool Interpreter::loopBack(const JumpLine &jump)
{
    ForLoopState *const state = loopJumpedBack(jump);
    if (!state || !stepOnDoubles(*state, jump.forExit))
        return false;
    m._line = jump.line.applyTo(m._line);
    return true;
}

// RANGE; FOR_IN: a loop over a : b of two finite doubles (a range with elements, that the
// range operator would make) starts without making the range; its steps compute the elements
// as the operator would have stored them.
QRL_HOT bool Interpreter::rangeForIn(const RangeForIn &range)
{
    if (!scalarsInline || stack.currentIndex() < 2)
        return false;
    ListNode<Variable> *node = stack.currentNode();
    const Variable &end = node->value;
    const Variable &start = node->prev->value;
    if (!start.holdsDouble() || !end.holdsDouble())
        return false;
    const double a = start.doubleInBlock(), b = end.doubleInBlock();
    if (std::isinf(a) || std::isinf(b))
        return false;
    const double count = std::floor(b - a) + 1;
    // An empty range, and one longer than a matrix can hold, are left to the operator.
    if (!(count > 0.0) || count >= double(UINT32_MAX))
        return false;

    if (m._loopCount == m._loopStack.size())
        m._loopStack.emplace_back();
    ForLoopState &state = m._loopStack[m._loopCount++];
    state.index = -1;
    state.count = int64_t(count);
    state.variable = range.variable;
    state.value.clear();
    state.indexVariable = range.indexed ? range.indexVariable : 0;
    state.startPosition = range.bodyStart;
    state.exitPosition = -1;
    state.doubles = nullptr;
    state.unmadeRange = true;
    state.rangeStart = a;
    stack.next();  // both ends are double scalars: nothing to release
    stack.next();
    noteLoopVariables(range.variable, range.indexed ? range.indexVariable : -1);
    return true;
}

} // namespace engine_loop

int run_code(Machine *machine, const uint8_t *code, int length)
{
    // The last guard against running out of memory: whatever step or built-in could not get a
    // block, only this run ends.
    try {
        engine_loop::Interpreter interpreter(*machine, code, length);
        try {
            return interpreter.run();
        } catch (const std::bad_alloc &) {
            return interpreter.outOfMemory();
        }
    } catch (const std::bad_alloc &) {
        machine->releaseReserve();  // room for the report
        try {
            machine->setError(ERR_NOT_ENOUGH_MEMORY, -1);
        } catch (const std::bad_alloc &) {
        }
        return -1;
    }
}
