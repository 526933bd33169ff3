#pragma once

// One activation of the byte-code loop (Interpreter) and the scalar rules its steps compute by,
// private to the interpreter: interpreter.cpp (the loop itself, run_code and Interpreter::run,
// and its hot paths) and interpreter_cold.cpp (its cold paths) alone include this file and keep
// the members' definitions. The members that the loop runs on every step are defined inline
// (QRL_HOT), so that the loop, built with `flatten`, takes them into itself.

#include "item_sets.h"
#include "machine.h"
#include "operator_table.h"
#include "assertion.h"
#include "error_messages.h"
#include "function_map.h"
#include "invoke_id_stack.h"
#include "opcodes.h"
#include "output.h"
#include "script.h"
#include "vector.h"
#include "vector_parts.h"
#include "steps.h"
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace engine_loop {


// A length no code reaches (code is far shorter than 1 GB).
constexpr int32_t beyondAnyCode = 0x40000000;

// Instruction lengths (opcode byte plus operands), indexed by opcode byte; 1 for the invalid
// bytes of the opcode list, beyondAnyCode for the bytes after it, so that the loop's one
// bounds test refuses those too.
struct InstructionLengths
{
    int32_t length[256];
    constexpr InstructionLengths() : length()
    {
        for (int op = 0; op < 256; ++op)
            length[op] = op < OPCODE_COUNT ? instruction_length(op) : beyondAnyCode;
    }
};
constexpr InstructionLengths instructionLengths;

constexpr double pi = 3.141592653589793;

// What the front of a call gives when the instructions before the call are to run alone and
// the call step after them to make the call.
extern Step declinedCall;
// What the turns of a loop give when its jump back is to run as a STEP_JUMP_LINE.
extern Step declinedLoop;

// A check on the hot paths of something the program itself guarantees (a variable identifier of
// compiled code names a record of its table): made in the builds that run the tests, left out
// of release builds, where it would cost every access.
#ifdef NDEBUG
#define QRL_HOT_ASSERT(expression) static_cast<void>(sizeof(static_cast<bool>(expression)))
#else
#define QRL_HOT_ASSERT(expression) QRL_ASSERT(expression)
#endif

// A double or boolean result that the loop computed itself.
struct Scalar
{
    double value;
    bool boolean;
};

inline bool number(Scalar &out, double value)
{
    out = {value, false};
    return true;
}

// The results of the scalar rules below. A false return leaves the case to the general
// operator, which computes the same value and then records or fails as the error modes say: an
// infinite result, a zero divisor.
inline bool finite(Scalar &out, double value)
{
    return !std::isinf(value) && number(out, value);
}

inline bool quotient(Scalar &out, double dividend, double divisor)
{
    return divisor != 0.0 && number(out, dividend / divisor);
}

inline bool remainder(Scalar &out, double dividend, double divisor)
{
    return divisor != 0.0 && number(out, std::fmod(dividend, divisor));
}

inline bool flag(Scalar &out, bool value)
{
    out = {value ? 1.0 : 0.0, true};
    return true;
}

// The double-scalar case of binary opcode `op` (one that decode_steps groups); false leaves it
// to the operator.
inline __attribute__((always_inline)) bool scalar_binary(uint8_t op, double x, double y, Scalar &out)
{
    // The commonest operators of loops are tested before the jump through the table, which
    // cost the scalar loop a tenth of its time.
    if (op == OP_ADD)
        return finite(out, x + y);
    if (op == OP_SUB)
        return finite(out, x - y);
    if (op == OP_MUL)
        return finite(out, x * y);
    switch (op) {
    case OP_ELEM_MUL: return finite(out, x * y);
    case OP_DIV:
    case OP_ELEM_DIV: return quotient(out, x, y);
    // x \ y is y / x.
    case OP_LEFT_DIV:
    case OP_ELEM_LEFT_DIV: return quotient(out, y, x);
    case OP_MOD: return remainder(out, x, y);
    case OP_POW:
    case OP_ELEM_POW: return finite(out, std::pow(x, y));
    case OP_LT: return flag(out, x < y);
    case OP_LE: return flag(out, x <= y);
    case OP_GT: return flag(out, x > y);
    case OP_GE: return flag(out, x >= y);
    case OP_EQ: return flag(out, x == y);
    case OP_NE: return flag(out, x != y);
    default:
        // Only the opcodes named in this function reach it: decode_steps groups no other, and
        // the loop's own calls name these.
        QRL_HOT_ASSERT(false);
        __builtin_unreachable();
    }
}

// The truth of x OP y where a grouped jump tests it: a comparison gives its truth straight, an
// arithmetic result its being nonzero; false leaves it to the operator, as scalar_binary does.
inline __attribute__((always_inline)) bool scalar_condition(uint8_t op, double x, double y, bool &truth)
{
    // The commonest test of loops first, as in scalar_binary.
    if (op == OP_LT) {
        truth = x < y;
        return true;
    }
    switch (op) {
    case OP_LE: truth = x <= y; return true;
    case OP_GT: truth = x > y; return true;
    case OP_GE: truth = x >= y; return true;
    case OP_EQ: truth = x == y; return true;
    case OP_NE: truth = x != y; return true;
    default: {
        Scalar result;
        if (!scalar_binary(op, x, y, result))
            return false;
        truth = result.value != 0.0;
        return true;
    }
    }
}

// Whether the loop may compute the scalar cases itself: every operator it computes (the binary
// ones above, the truth of a condition, v[i] and a : b) is the one that install_operators recorded in
// inlineScalarOperators. A test's stand-in for any of them is always called.
inline bool scalar_operators_inline()
{
    const OperatorTable &ops = operatorTable;
    const OperatorTable &fast = inlineScalarOperators;
    return ops.op_add == fast.op_add && ops.op_subtract == fast.op_subtract
           && ops.op_multiply == fast.op_multiply && ops.op_elem_multiply == fast.op_elem_multiply
           && ops.op_right_divide == fast.op_right_divide
           && ops.op_elem_right_divide == fast.op_elem_right_divide
           && ops.op_left_divide == fast.op_left_divide
           && ops.op_elem_left_divide == fast.op_elem_left_divide
           && ops.op_remainder == fast.op_remainder && ops.op_power == fast.op_power
           && ops.op_elem_power == fast.op_elem_power && ops.op_less == fast.op_less
           && ops.op_less_equal == fast.op_less_equal && ops.op_greater == fast.op_greater
           && ops.op_greater_equal == fast.op_greater_equal && ops.op_equal == fast.op_equal
           && ops.op_not_equal == fast.op_not_equal && ops.condition_value == fast.condition_value
           && ops.index_read1 == fast.index_read1 && ops.make_range == fast.make_range
           && ops.op_add != nullptr;
}

// Whether the interpreter may write v[i] = e itself where e is a double or boolean scalar that
// goes into, or just past the end of, a row or column of its type: the function installed for
// indexed assignments is the one that install_operators recorded (a test's stand-in is always
// called).
inline bool element_stores_inline()
{
    const OperatorFunction installed = operatorTable.index_assign1;
    return installed && installed == inlineScalarOperators.index_assign1;
}

// The 0-based position of the last element (which 0), row (1) or column (2) of a matrix or
// undefined value, as `end` gives it: -1 for an undefined or empty value. False for any other
// value, which has no end.
inline bool last_position(const Variable &v, int which, double &last)
{
    last = -1.0;
    switch (v.type()) {
    case UNDEFINED_TYPE:
        return true;
    case VECTOR_TYPE: {
        const Vector &matrix = v.getVector();
        if (matrix.type() != UNDEFINED_TYPE && matrix.count() != 0) {
            const unsigned count = which == 0 ? matrix.count()
                                   : which == 1 ? matrix.rowCount()
                                                : matrix.columnCount();
            last = double(count) - 1.0;
        }
        return true;
    }
    default:
        return false;
    }
}

// The elements of a matrix of doubles, in storage order, as v[i] reads them.
struct DoubleElements
{
    const double *elements = nullptr;
    uint32_t count = 0;
};

// The elements of `v` when it holds a matrix of doubles; false for any other value.
inline bool double_elements(const Variable &v, DoubleElements &out)
{
    if (v.type() != VECTOR_TYPE)
        return false;
    const Vector &matrix = v.getVector();
    if (matrix.type() != DOUBLE_TYPE)
        return false;
    out = {matrix.doubleArray(), matrix.count()};
    return true;
}

// v[x] of a matrix of doubles where the interpreter reads it itself (a plain LOAD_INDEX1, the
// groups that read an element and the turns of a loop): the element at a position
// 0 <= x < count, x taken down to the whole position below it, as the indexing operator takes
// it. False for every other x (below 0, -0.5 among them, past the end, NaN), which the operator
// decides with its own error. The one copy of this rule: a fast path that reads an element
// calls it, or hands the read to the operator.
inline __attribute__((always_inline)) bool element_at(const DoubleElements &v, double x,
                                                      double &value)
{
    if (!(x >= 0.0 && x < double(v.count)))
        return false;
    value = v.elements[uint32_t(x)];  // x >= 0: truncation is floor
    return true;
}

// E of a group x = x OP E on doubles: K itself (inner 0), y[K] (inner OP_LOAD_INDEX1, K the
// matrix `elements`) or y OP1 K. False where the group's instructions have to make it: an
// element the operator reads, a result of OP1 that the operator makes, or a boolean one.
inline __attribute__((always_inline)) bool group_operand(uint8_t inner, double y, double k,
                                                        const DoubleElements &elements, double &e)
{
    if (!inner) {
        e = k;
        return true;
    }
    if (inner == OP_LOAD_INDEX1)
        return element_at(elements, y, e);
    Scalar value;
    if (!scalar_binary(inner, y, k, value) || value.boolean)
        return false;
    e = value.value;
    return true;
}

// The truth of two comparisons joined by | (`either`) or &, as the logical operator joins two
// scalars.
inline bool joined_truth(bool either, bool first, bool second)
{
    return either ? (first || second) : (first && second);
}

// Writes a computed result into a block that holds no string or matrix, as an assignment does.
inline __attribute__((always_inline)) void assign_scalar(Variable &cell, const Scalar &result)
{
    if (result.boolean)
        cell.assignBoolean(result.value != 0.0);
    else
        cell.assignDouble(result.value);
}

// The truth of a boolean or double scalar (holdsBoolean or holdsDouble).
inline bool scalar_truth(const Variable &v)
{
    return v.holdsBoolean() ? v.booleanInBlock() : v.doubleInBlock() != 0.0;
}

inline bool is_truth_scalar(const Variable &v)
{
    return v.holdsDouble() || v.holdsBoolean();
}


// Frees the string or matrix of a value, out of the loops that seldom meet one.
__attribute__((noinline, cold)) inline void release_storage(Variable &value)
{
    value.clear();
}

// What a never-assigned variable looks like: no block, or a declared block never given a
// value. A variable assigned an undefined value (an undefined block with `fresh` clear) is
// assigned.
inline bool never_assigned(const Variable &v)
{
    return !v.hasBlock() || v.isDeclaredOnly();
}

inline bool is_undefined(const Variable &v)
{
    return v.type() == UNDEFINED_TYPE;
}

// The empty matrix literal [] as the right value of an indexed assignment: a deletion.
inline bool is_empty_literal(const Variable &v)
{
    return v.type() == VECTOR_TYPE && v.getVector().type() == UNDEFINED_TYPE;
}


// What opens each turn of a loop whose turns run in one step (Interpreter::turns): the loop's
// condition, x OP K (COMPARE) or two such comparisons joined by & or | (JOINED), or the step of
// a for-in loop over doubles (FOR_IN), a condition "index + 1 < count" and a first group "loop
// variable = the next element".
enum class TurnTest : uint8_t { COMPARE, JOINED, FOR_IN };

// What a loop's turns compute in. Every variable that a group assigns (a target), and the loop
// variable of a for-in loop, has a register; every other operand is read once, when the turns
// begin, into a copy that every turn reads. That is sound because no group changes an operand
// read as a copy: a group assigns its target and nothing else, every variable that is some
// group's target reads its register wherever it is an operand, and nothing else runs until the
// turns end (copiesNoTarget, asserted where the tests run). A group reads its operands through
// pointers to registers and copies.
struct TurnPlan
{
    static constexpr int maxTargets = maxTurnGroups + 1;
    // y and K of every group, and x and K of both comparisons.
    static constexpr int maxCopies = 2 * maxTurnGroups + 4;

    struct Group
    {
        Step *step;                 // where the loop is handed back when the group declines
        LineChange line;            // the line instruction before the group, when setsLine
        bool setsLine;
        uint8_t op, inner;          // as in AccumulateGroup; inner 0 when E is K
        uint8_t target;             // x's register
        double *x;
        const double *y, *k;
        DoubleElements elements;    // K of y[K]
        const Variable *matrix;     // and its variable
    };
    struct Comparison
    {
        uint8_t op;
        const double *x, *k;
    };

    Group groups[maxTurnGroups];
    int groupCount = 0;
    Comparison first{}, second{};
    bool either = false;
    bool jumpWhenTrue = false;
    Variable *targets[maxTargets];
    uint16_t targetIds[maxTargets];
    double registers[maxTargets];
    int targetCount = 0;
    double copies[maxCopies];
    const Variable *copied[maxCopies];  // the variable each copy was read from
    int copyCount = 0;

    // Where the turns are: the test's step (the condition, or the loop's FOR_IN_STEP), the jump
    // back's line change, the line, and for a for-in loop its state, its variable's register and
    // its position; and when they end, the groups that have assigned their targets (all of them
    // once a turn ran whole, else those before the one that ended the first turn).
    Step *head = nullptr;
    LineChange jumpChange;
    int line = 0;
    ForLoopState *loop = nullptr;
    double *element = nullptr;
    int64_t index = 0;
    int assigning = 0;

    // The register of variable `v`, -1 when it has none.
    int registerOf(const Variable *v) const
    {
        for (int t = 0; t < targetCount; ++t)
            if (targets[t] == v)
                return t;
        return -1;
    }
    // The register of `v`, variable `id`, which holds a double: made for it when it has none.
    uint8_t target(Variable &v, uint16_t id)
    {
        int t = registerOf(&v);
        if (t < 0) {
            t = targetCount++;
            targets[t] = &v;
            targetIds[t] = id;
            registers[t] = v.doubleInBlock();
        }
        return uint8_t(t);
    }
    // Variable `v` as an operand: its register, or a copy of its double; false when it has no
    // register and holds no double.
    bool operand(const Variable &v, const double *&at)
    {
        if (const int t = registerOf(&v); t >= 0) {
            at = &registers[t];
            return true;
        }
        if (!v.holdsDouble())
            return false;
        copied[copyCount] = &v;
        copies[copyCount] = v.doubleInBlock();
        at = &copies[copyCount++];
        return true;
    }
    // No variable read once (a copy, the matrix of a y[K]) is one that a group assigns.
    bool copiesNoTarget() const
    {
        for (int c = 0; c < copyCount; ++c)
            if (registerOf(copied[c]) >= 0)
                return false;
        for (int i = 0; i < groupCount; ++i)
            if (groups[i].inner == OP_LOAD_INDEX1 && registerOf(groups[i].matrix) >= 0)
                return false;
        return true;
    }
};

// The handlers of the commonest instructions go into the loop itself.
#define QRL_HOT inline __attribute__((always_inline))

// One activation of the byte-code loop: the code, the position and the loop-stack depth at
// entry. Handlers are small members; each returns false when the run is to end with -1.
class Interpreter
{
public:
    Interpreter(Machine &machine, const uint8_t *code, int length)
        : m(machine), stack(machine._stack), ctx(machine._context), loopBase(machine._loopCount),
          functionBody(machine._script->isFunction()), frameBase(machine._callTop)
    {
        // The code and the constants are the running unit's; nothing compiles into a unit
        // while it runs.
        Script &script = *machine._script;
        if (functionBody && code == script.code().data() && size_t(length) == script.code().size()) {
            running = &body_steps(script);
        } else {
            const std::vector<Variable> *list = script.constantList();
            own.code = code;
            own.length = length;
            own.constants = list ? list->data() : nullptr;
            own.constantCount = list ? uint32_t(list->size()) : 0;
            // The outermost activation decodes into the machine's room (a swap moves no step,
            // so the steps' pointers to each other stay good when it goes back).
            DecodeRoom *room = machine._decodeRoom.get();
            if (room && !room->inUse) {
                room->inUse = true;
                room->steps.swap(own.steps);
                try {
                    decode_steps(code, length, own.constants, own.constantCount, own.steps,
                                 room->starts);
                } catch (const std::bad_alloc &) {
                    // No destructor runs for an activation that could not be made.
                    room->steps.swap(own.steps);
                    room->inUse = false;
                    throw;
                }
                keptRoom = room;
            } else {
                decode_steps(code, length, own.constants, own.constantCount, own.steps);
            }
            running = &own;
        }
        enter(*running);
        bindRecords();
        outside = {running, machine._script, machine._variables, loopBase, functionBody};
        lentBefore = invokeIdStack.lendFrames(&m.frames());
    }
    ~Interpreter()
    {
        invokeIdStack.lendFrames(lentBefore);
        if (keptRoom) {
            keptRoom->steps.swap(own.steps);
            keptRoom->inUse = false;
        }
    }

    int run();
    // A block that could not be allocated ended the run in the middle of a step: it is
    // recorded as "Not enough memory" and the activation ends as a failed one does.
    int outOfMemory()
    {
        m.releaseOperands();
        m.releaseReserve();  // room for the report
        try {
            m.setError(ERR_NOT_ENOUGH_MEMORY, -1);
        } catch (const std::bad_alloc &) {
            // Not even the report fits: the run still ends, unreported.
        }
        return finish(-1);
    }

private:
    // What the jumping handlers return: the position of the next instruction, `length` when
    // the run ends there, or FAIL; a plain step's RETURN outside any call gives RETURNED.
    enum : int { FAIL = -1, RETURNED = -2 };

    // ---- Operand readers: the operand at `offset` of the instruction at `at` ------------------
    uint16_t u16(int at, int offset) const { return read_u16(running->code + at + offset); }
    uint32_t u32(int at, int offset) const { return read_u32(running->code + at + offset); }

    // ---- Stack --------------------------------------------------------------------------------
    Variable &top() { return stack.current(); }
    QRL_HOT void push(const Variable &v)
    {
        if (Variable *cell = stack.reuseAbove())
            *cell = v;
        else
            pushOnNewNode(v);
    }
    // The stack grows by a node (once per depth reached).
    __attribute__((noinline)) void pushOnNewNode(const Variable &v) { stack.push(v); }
    void pushDouble(double value)
    {
        stack.push(m._zero);
        stack.current().setDouble(value);
    }
    // The cell above the top with a scalar block to write into, made the new top; null (the
    // stack unchanged) when there is no such cell yet, and a plain push makes one.
    QRL_HOT Variable *scalarCellAbove()
    {
        Variable *cell = stack.reuseAbove();
        if (cell && !cell->hasBlock()) {
            stack.next();
            return nullptr;
        }
        return cell;
    }
    // Pushes the result cell of a user call, undefined, into a scalar block above the top
    // where there is one.
    QRL_HOT void pushResultCell()
    {
        if (Variable *cell = scalarCellAbove())
            cell->overwriteUndefined();
        else
            push(m._undefined);
    }
    // Pops the top; a string or matrix in the vacated cell is released first, a scalar stays
    // for the next push to overwrite.
    QRL_HOT void pop()
    {
        Variable &cell = stack.current();
        if (cell.holdsStorage())
            cell.clear();
        stack.next();
    }
    // Moves the top into `slot` and pops it (the slot's old value goes into the vacated cell).
    void popInto(Variable &slot)
    {
        std::swap(slot, stack.current());
        pop();
    }

    // The variables of the running code, by identifier: the records of the bound table, read
    // again whenever the table may have changed (a call entered or left, a built-in run).
    void bindRecords()
    {
        if (m._variables) {
            bindRecords(*m._variables);
        } else {
            records = nullptr;
            recordCount = 0;
        }
    }
    // The records of `table`; their count only serves the identifier check.
    QRL_HOT void bindRecords(const IndexHash<Variable> &table)
    {
        records = table.records();
#ifndef NDEBUG
        recordCount = table.size();
#endif
    }
    int checkedId(int id) const
    {
        QRL_HOT_ASSERT(unsigned(id) < unsigned(recordCount));
        return id;
    }
    Variable &var(int id) { return records[checkedId(id)]->value; }
    bool inFunctionBody() const { return functionBody; }

    bool fail(int code)
    {
        m.setError(code, -1);
        return false;
    }
    int failFlow(int code)
    {
        m.setError(code, -1);
        return FAIL;
    }
    Step *failCall(int code)
    {
        m.setError(code, -1);
        return nullptr;
    }
    // Records `code` and gives the result of a failed run.
    int raise(int code)
    {
        m.setError(code, -1);
        return -1;
    }

    // ---- Scalar fast paths ----------------------------------------------------------------------
    // Binary opcode `op` on two double scalars on top: the result goes into the left cell and
    // the right one is popped; false (other operands, or the rule declined) leaves the stack as
    // it was for the general operator.
    QRL_HOT bool onDoubles(uint8_t op)
    {
        if (!scalarsInline || stack.currentIndex() < 2)
            return false;
        ListNode<Variable> *node = stack.currentNode();
        const Variable &right = node->value;
        Variable &left = node->prev->value;
        Scalar result;
        if (!left.holdsDouble() || !right.holdsDouble()
            || !scalar_binary(op, left.doubleInBlock(), right.doubleInBlock(), result))
            return false;
        assign_scalar(left, result);
        stack.next();
        return true;
    }
    // A binary operator: computed here on double scalars, else through the operator.
    QRL_HOT bool binaryOp(uint8_t op, OperatorFunction function)
    {
        return onDoubles(op) || binary(function);
    }
    // v[i] for a double matrix v and a double scalar i on top that selects one of its elements:
    // the element replaces i. False leaves everything to the indexing operator.
    bool readDoubleElement(const Variable &matrix)
    {
        Variable &index = top();
        DoubleElements elements;
        double value;
        if (!double_elements(matrix, elements) || !index.holdsDouble() || stack.currentIndex() < 1
            || !element_at(elements, index.doubleInBlock(), value))
            return false;
        index.overwriteDouble(value);
        return true;
    }
    // & and | of two boolean or double scalars.
    bool logicalOnScalars(bool isAnd)
    {
        if (stack.currentIndex() < 2)
            return false;
        ListNode<Variable> *node = stack.currentNode();
        const Variable &right = node->value;
        Variable &left = node->prev->value;
        if (!is_truth_scalar(left) || !is_truth_scalar(right))
            return false;
        left.overwriteBoolean(joined_truth(!isAnd, scalar_truth(left), scalar_truth(right)));
        stack.next();
        return true;
    }

    // ---- Grouped steps (see steps.h): true, or a next position, when the group ran whole;
    // false, or FAIL, leaves its first instruction to run alone ---------------------------------
    // K of a group: its number, or the double of its variable `id`.
    QRL_HOT bool operandValue(const StepOperand &k, double &value)
    {
        if (!k.isVariable) {
            value = k.number;
            return true;
        }
        const Variable &v = var(k.variable);
        value = v.holdsDouble() ? v.doubleInBlock() : 0.0;
        return v.holdsDouble();
    }
    // Variable `left` OP K, when both are doubles and the loop computes OP.
    QRL_HOT bool binaryOf(uint8_t op, uint16_t left, const StepOperand &k, Scalar &result)
    {
        const Variable &x = var(left);
        double y;
        return scalarsInline && x.holdsDouble() && operandValue(k, y)
               && scalar_binary(op, x.doubleInBlock(), y, result);
    }
    // x OP K of a group.
    QRL_HOT bool groupResult(const ScalarGroup &group, Scalar &result)
    {
        return binaryOf(group.op, group.x, group.k, result);
    }
    // The truth of x OP K of a group that jumps on it.
    QRL_HOT bool groupCondition(const ScalarGroup &group, bool &truth)
    {
        const Variable &x = var(group.x);
        double y;
        return scalarsInline && x.holdsDouble() && operandValue(group.k, y)
               && scalar_condition(group.op, x.doubleInBlock(), y, truth);
    }
    // The element of double matrix `matrix` that double `index` selects, as v[i] reads it.
    QRL_HOT bool elementOf(uint16_t matrix, uint16_t index, double &value)
    {
        const Variable &i = var(index);
        DoubleElements elements;
        return scalarsInline && i.holdsDouble() && double_elements(var(matrix), elements)
               && element_at(elements, i.doubleInBlock(), value);
    }
    // A jump to `target` leaves the innermost loops it lands outside of.
    QRL_HOT void leaveLoopsOutside(int target)
    {
        if (m._loopCount <= loopBase)
            return;
        const ForLoopState &state = m._loopStack[m._loopCount - 1];
        if (state.exitPosition >= 0 && (target < state.startPosition || target >= state.exitPosition))
            leaveLoopsFor(target);
    }
    bool pushBinary(const ScalarGroup &group);
    bool updateVariable(const ScalarGroup &group);
    bool appendString(uint16_t id, const Variable &tail);
    void storePop(uint16_t id);
    bool appendVariable(const ScalarGroup &group);
    bool binaryStore(const ScalarGroup &group);
    int compareJump(const CompareJump &compare);
    int joinedJump(const JoinedJump &joined);
    int jumpOn(const CompareJump &compare, bool truth);
    bool loadElement(uint16_t index, uint16_t matrix);
    // JUMP to a line instruction: the loops the jump leaves are dropped, the line is set and the
    // run goes on after the line instruction.
    QRL_HOT void jumpLine(const JumpLine &jump)
    {
        leaveLoopsOutside(jump.target);
        m._line = jump.line.applyTo(m._line);
    }
    ForLoopState *loopJumpedBack(const JumpLine &jump);
    bool loopBack(const JumpLine &jump);
    // Kept out of the loop (see turns).
    template <TurnTest test> __attribute__((noinline, flatten)) Step *turns(Step &jumpStep);
    Step *conditionTurns(Step &jumpStep);
    bool planGroups(TurnPlan &plan, Step *body, const Step &jumpStep);
    bool planOperand(TurnPlan &plan, const StepOperand &k, const double *&at);
    bool planCondition(TurnPlan &plan, const Step &condition);
    void writeBack(const TurnPlan &plan);
    // Whether the variable that the first group of a loop body assigns holds a double; `body` is
    // the body's first step, a line instruction or the group. When it holds none, the turns
    // would hand the loop back at once, so the jump is made as a plain one without entering them
    // (a loop that appends to a string at every turn).
    bool firstTargetHoldsDouble(const Step *body)
    {
        if (body->kind == STEP_LINE)
            body = body->next;
        return var(assigned_variable(*body)).holdsDouble();
    }
    bool accumulate(const AccumulateGroup &group);
    bool pushLastBinary(const ScalarGroup &group);
    bool storeElement(uint16_t id);
    bool storeByEnd(const StoreByEnd &store);
    bool writeLineElement(uint16_t id, double x, const Scalar &e);
    // A double or boolean value as a Scalar; false for any other.
    static bool scalarOf(const Variable &v, Scalar &out)
    {
        if (v.holdsDouble())
            out = {v.doubleInBlock(), false};
        else if (v.holdsBoolean())
            out = {v.booleanInBlock() ? 1.0 : 0.0, true};
        else
            return false;
        return true;
    }
    // E of a group that stores it: its number, or its variable's double or boolean.
    QRL_HOT bool storedValue(const StepOperand &e, Scalar &out)
    {
        if (e.isVariable)
            return scalarOf(var(e.variable), out);
        out = {e.number, false};
        return true;
    }
    bool stepOnDoubles(ForLoopState &state, int exit);
    bool forStepOnDoubles(int exit);
    // The loop variable takes the next double; it keeps its block, and the block its flags, when
    // it holds one already.
    QRL_HOT static void setLoopVariable(Variable &variable, double value)
    {
        if (__builtin_expect(variable.holdsDouble(), 1))
            variable.setDoubleInBlock(value);
        else
            variable.setDouble(value);
    }
    bool rangeForIn(const RangeForIn &range);
    bool topBinary(const ScalarGroup &group);
    bool replaceTopByVariable(uint16_t id);
    Variable *topForBinary(const ScalarGroup &group, Scalar &result);
    bool replaceTopByBinary(const ScalarGroup &group);
    Step *returnBinary(const ScalarGroup &group);
    Step *returnBinaryWithoutCell(const ScalarGroup &group);
    Step *returnIntoStore(const Scalar &result);
    void noteLoopVariables(int variable, int indexVariable);

    // ---- Handlers -----------------------------------------------------------------------------
    int plainInstruction(int pc);
    bool logicalStep(bool isAnd);
    bool negateStep();
    bool notStep();
    void pushBoolean(bool value);
    bool loadIndex1Step(int id);
    int callInstruction(int pc, int next);
    int returnInstruction();
    bool operate(OperatorFunction op);
    bool operateStoring(int id, OperatorFunction op);
    bool binary(OperatorFunction op);
    bool unary(OperatorFunction op);
    int conditionalJump(int at, bool jumpWhen);
    int jump(int at);
    bool pushConstant(uint32_t index);
    bool store(int id);
    bool load(int id);
    bool clearVariable(int id);
    bool compoundAssign(int id, OperatorFunction op);
    bool show(int id);
    bool duplicateTwo();
    Function *findFunction(int id);
    Step *call(int id, int argc, Step *next);
    Step *callStep(CallStep &call, Step *next);
    Step *callFunction(Function *function, int id, int argc, CallTarget &found, Step *next);
    Function *calledFunction(CallStep &call);
    BodySteps::CallLocals *enterCall(Function &function, int id, CallTarget &found,
                                     Step *returnStep, bool scalarArguments);
    template <typename Report> void reportNaming(int id, Report report);
    void takeStackArguments(IndexHash<Variable> &locals, int firstParameter, int argc,
                            bool withoutCell);
    void bindBody(Function &function, CallTarget &found);
    void pushFrame(int id, Script *unit, BodySteps &callee, IndexHash<Variable> &locals,
                   Step *returnStep, bool scalarArguments);
    Step *startBody(Script *body, BodySteps &callee, IndexHash<Variable> &locals, bool withoutCell);
    template <StepKind kind> Step *callWithArgument(Step &step);
    Step *loadCallingBuiltIn(Step &step);
    Step *callWithArguments(Step &step);
    template <int argc> Step *callWithArgumentsOf(Step &step);
    Step *callPushingArguments(const ArgumentOperands &arguments, Function *function, CallStep &call,
                               Step *next);
    // Makes `run` the running code; its bytes, length and constants are read through `running`.
    void enter(BodySteps &run)
    {
        running = &run;
        steps = run.steps.data();
    }
    // Binds the unit that runs and its variables (a call's locals) as Machine::setScript does,
    // without copying the unit's file name: while calls run, the machine reads the file name of
    // errors from the bound unit when it records one.
    QRL_HOT void bindUnit(Script *unit, IndexHash<Variable> *variables)
    {
        m._script = unit;
        m.setVariables(variables);
    }
    // The running state of the caller of the innermost call: the frame below's body, or what
    // runs outside the calls of this activation.
    QRL_HOT bool callerIsBody() const { return m._callTop - 1 != frameBase || outside.functionBody; }
    QRL_HOT IndexHash<Variable> *callerVariables() const
    {
        return m._callTop - 1 != frameBase ? m._callTop[-2].locals : outside.variables;
    }
    // The locals for a call of `function`, whose body's steps are `callee`, about to start: those
    // of its nesting, made from the function's template when the nesting is reached for the
    // first time.
    QRL_HOT BodySteps::CallLocals &callLocals(BodySteps &callee, const Function &function)
    {
        BodySteps::CallLocals *const nesting = callee.nextNesting;
        if (__builtin_expect(nesting != callee.nestingsEnd, 1)) {
            callee.nextNesting = nesting + 1;
            return *nesting;
        }
        return newCallLocals(callee, function);
    }
    __attribute__((noinline)) BodySteps::CallLocals &newCallLocals(BodySteps &callee,
                                                                   const Function &function)
    {
        BodySteps::CallLocals locals;
        locals.table = std::make_unique<IndexHash<Variable>>(function.variables);
        if (function.paramCount > 0)
            locals.firstParameter = &locals.table->records()[function.firstParamId]->value;
        const size_t inProgress = callee.callsInProgress();
        callee.nestings.push_back(std::move(locals));
        callee.nestingsEnd = callee.nestings.data() + callee.nestings.size();
        callee.nextNesting = callee.nestings.data() + inProgress + 1;
        return callee.nestings[inProgress];
    }
    Step *leaveCall();
    void releaseLocals(const CallFrame &frame, const BodySteps::Owner &owner);
    bool callBuiltIn(Function &function, int id, int argc);
    void leaveBuiltIn();
    bool joinLiteral(unsigned n, bool row);
    bool size();
    bool forInStart(int variable, int indexVariable, bool indexed, int bodyStart);
    int forInStep(int at, bool indexed);
    void takeIndices(int dimensions);
    bool stepRange();
    bool indexRead(int dimensions);
    bool indexReadVariable(int id, int dimensions);
    bool readSelection(int dimensions);
    bool indexStore(int id, int dimensions);
    bool lastIndex(int id, int which);
    bool increment(int id, OperatorFunction op);
    bool indexIncrement(int id, int dimensions, OperatorFunction op);
    // Assignment made by a store: the workspace hears of it unless the code is a function body
    // or the variable a compiler temporary.
    QRL_HOT void noteStored(int id, bool temporary)
    {
        if (!inFunctionBody() && !temporary)
            updateItemSet.insert(id);
    }
    void leaveLoopsFor(int target);
    void discardLoopsAbove(size_t depth);
    int finish(int result);

    Machine &m;
    List<Variable> &stack;
    CallContext &ctx;
    // The running code's steps: the activation's own, or a called function body's while a call
    // runs (the caller's are kept in its CallFrame). Its bytes, length and constants are read
    // through `running`, so that entering a call and returning set two pointers.
    Step *steps = nullptr;
    size_t loopBase;     // loop-stack depth at the entry of the running code
    bool functionBody;   // the running code is a function body (its stores are local)
    BodySteps *running = nullptr;  // where code, steps, length and constants come from
    IndexHashPair<Variable> *const *records = nullptr;
    int recordCount = 0;
    const bool scalarsInline = scalar_operators_inline();
    // & and | of two scalars are computed here too (the operators are the program's own).
    const bool logicalInline = operatorTable.op_and == inlineScalarOperators.op_and
                               && operatorTable.op_or == inlineScalarOperators.op_or;
    const bool elementStoresInline = element_stores_inline();
    // The frames of the calls this activation entered stand above this one; none when the
    // machine's top of frames is here.
    CallFrame *const frameBase;
    bool inCall() const { return m._callTop != frameBase; }
    // What runs outside the calls of this activation: the return of its outermost call binds it
    // again (a call's frame holds only what runs in the call).
    struct
    {
        BodySteps *run;
        Script *unit;
        IndexHash<Variable> *variables;
        size_t loopBase;
        bool functionBody;
    } outside{};
    BodySteps own;           // the activation's own code, decoded (unless it is a body's)
    DecodeRoom *keptRoom = nullptr;  // the machine's room, which `own` holds while it runs
    // invokeIdStack reads the calls of this machine while the activation runs, and the view it
    // read before once it ends (an activation nests in a built-in of another's).
    const InvokeIdStack::Frames *lentBefore = nullptr;
};

} // namespace engine_loop
