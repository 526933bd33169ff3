#include "interpreter.h"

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

#include <cmath>
#include <utility>

namespace {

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

// Results of the scalar fast paths, written into the left operand's cell. A false return
// leaves the case to the general operator, which computes the same value and then records or
// fails as the error modes say: an infinite result, a zero divisor.
inline bool store_finite(Variable &cell, double value)
{
    if (std::isinf(value))
        return false;
    cell.overwriteDouble(value);
    return true;
}

inline bool store_quotient(Variable &cell, double dividend, double divisor)
{
    if (divisor == 0.0)
        return false;
    cell.overwriteDouble(dividend / divisor);
    return true;
}

inline bool store_remainder(Variable &cell, double dividend, double divisor)
{
    if (divisor == 0.0)
        return false;
    cell.overwriteDouble(std::fmod(dividend, divisor));
    return true;
}

inline bool store_flag(Variable &cell, bool value)
{
    cell.overwriteBoolean(value);
    return true;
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

// The scalar fast paths of the binary operators, as functors for Interpreter::onDoubles.
struct ScalarSum { bool operator()(Variable &r, double x, double y) const { return store_finite(r, x + y); } };
struct ScalarDifference { bool operator()(Variable &r, double x, double y) const { return store_finite(r, x - y); } };
struct ScalarProduct { bool operator()(Variable &r, double x, double y) const { return store_finite(r, x * y); } };
struct ScalarPower { bool operator()(Variable &r, double x, double y) const { return store_finite(r, std::pow(x, y)); } };
struct ScalarQuotient { bool operator()(Variable &r, double x, double y) const { return store_quotient(r, x, y); } };
// x \ y is y / x.
struct ScalarLeftQuotient { bool operator()(Variable &r, double x, double y) const { return store_quotient(r, y, x); } };
struct ScalarRemainder { bool operator()(Variable &r, double x, double y) const { return store_remainder(r, x, y); } };
struct ScalarLess { bool operator()(Variable &r, double x, double y) const { return store_flag(r, x < y); } };
struct ScalarLessEqual { bool operator()(Variable &r, double x, double y) const { return store_flag(r, x <= y); } };
struct ScalarGreater { bool operator()(Variable &r, double x, double y) const { return store_flag(r, x > y); } };
struct ScalarGreaterEqual { bool operator()(Variable &r, double x, double y) const { return store_flag(r, x >= y); } };
struct ScalarEqual { bool operator()(Variable &r, double x, double y) const { return store_flag(r, x == y); } };
struct ScalarNotEqual { bool operator()(Variable &r, double x, double y) const { return store_flag(r, x != y); } };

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

} // namespace

// The handlers of the commonest instructions go into the loop itself.
#define QRL_HOT inline __attribute__((always_inline))

// One activation of the byte-code loop: the code, the position and the loop-stack depth at
// entry. Handlers are small members; each returns false when the run is to end with -1.
class Interpreter
{
public:
    Interpreter(Machine &machine, const uint8_t *code, int length)
        : m(machine), stack(machine._stack), ctx(machine._context), code(code), length(length),
          loopBase(machine._loopCount), functionBody(machine._script->isFunction())
    {
        // The code and the constants are the running unit's; nothing compiles into a unit
        // while it runs.
        if (const std::vector<Variable> *list = machine._script->constantList()) {
            constants = list->data();
            constantCount = uint32_t(list->size());
        }
    }

    int run();

private:
    // What the jumping handlers return: the position of the next instruction, `length` when
    // the run ends there, or FAIL.
    enum : int { FAIL = -1 };

    // ---- Operand readers: the operand at `offset` of the instruction at `at` ------------------
    uint16_t u16(int at, int offset) const { return read_u16(code + at + offset); }
    int16_t rel16(int at, int offset) const { return read_i16(code + at + offset); }
    uint32_t u32(int at, int offset) const { return read_u32(code + at + offset); }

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

    IndexHash<Variable> &variables() { return *m._variables; }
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
    // Records `code` and gives the result of a failed run.
    int raise(int code)
    {
        m.setError(code, -1);
        return -1;
    }

    // ---- Scalar fast paths ----------------------------------------------------------------------
    // Two double scalars on top: compute(leftCell, x, y) leaves the result in the left cell
    // and the right one is popped; false (other operands, or compute declined) leaves the
    // stack as it was for the general operator.
    template<class Compute>
    bool onDoubles(Compute compute)
    {
        if (stack.currentIndex() < 2)
            return false;
        ListNode<Variable> *node = stack.currentNode();
        const Variable &right = node->value;
        Variable &left = node->prev->value;
        if (!left.holdsDouble() || !right.holdsDouble())
            return false;
        if (!compute(left, left.doubleInBlock(), right.doubleInBlock()))
            return false;
        stack.next();
        return true;
    }
    // A binary operator: inline when `op` is the installed operator `twin` and the operands
    // are double scalars, else through the operator.
    template<class Compute>
    bool binaryOn(OperatorFunction op, OperatorFunction twin, Compute compute)
    {
        return (op == twin && onDoubles(compute)) || binary(op);
    }
    // v[i] for a double matrix v and a double scalar i on top that selects one of its elements:
    // the element replaces i. False leaves everything to the indexing operator.
    bool readDoubleElement(const Variable &matrix)
    {
        Variable &index = top();
        if (matrix.type() != VECTOR_TYPE || !index.holdsDouble() || stack.currentIndex() < 1)
            return false;
        const Vector &v = matrix.getVector();
        const double x = index.doubleInBlock();
        if (v.type() != DOUBLE_TYPE || !(x >= 0.0 && x < double(v.count())))
            return false;
        index.overwriteDouble(v.doubleArray()[uint32_t(x)]);  // x >= 0: truncation is floor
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
        const bool x = scalar_truth(left), y = scalar_truth(right);
        left.overwriteBoolean(isAnd ? (x && y) : (x || y));
        stack.next();
        return true;
    }

    // ---- Handlers -----------------------------------------------------------------------------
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
    bool call(int id, int argc);
    bool callUser(Function &function, int argc);
    bool joinLiteral(unsigned n, bool row);
    bool size();
    bool forInStart(int variable, int indexVariable, bool indexed, int bodyStart);
    int forInStep(int at, bool indexed);
    void takeIndices(int dimensions);
    bool stepRange();
    bool indexRead(int dimensions);
    bool indexReadVariable(int id, int dimensions);
    bool indexStore(int id, int dimensions);
    bool lastIndex(int id, int which);
    bool increment(int id, OperatorFunction op);
    bool indexIncrement(int id, int dimensions, OperatorFunction op);
    void noteStored(int id, bool temporary);
    void leaveLoopsFor(int target);
    void discardLoopsAbove(size_t depth);
    int finish(int result);

    Machine &m;
    List<Variable> &stack;
    CallContext &ctx;
    const uint8_t *code;
    const int length;
    const size_t loopBase;
    const bool functionBody;  // the running unit is a function body (its stores are local)
    const Variable *constants = nullptr;
    uint32_t constantCount = 0;
};

int run_code(Machine *machine, const uint8_t *code, int length)
{
    return Interpreter(*machine, code, length).run();
}

// The loop: one switch over the opcode byte. A handler leaves `pc` alone and the loop steps
// over the instruction, unless it jumped. After every instruction that does not end the run
// the stop flag is tested.
int Interpreter::run()
{
    m._line = 1;
    if (length <= 0)
        return 0;
    if (m.isTerminating())
        return finish(raise(ERR_PROCESS_TERMINATED));

    const OperatorTable &ops = operatorTable;
    const OperatorTable &fast = inlineScalarOperators;
    // Locals, so that they stay in registers across the handlers' calls.
    const uint8_t *const code = this->code;
    const int length = this->length;
    const std::atomic<bool> &stopRequested = m._terminate;
    int pc = 0;
    for (;;) {
        const uint8_t op = code[pc];
        int next = pc + instructionLengths.length[op];
        // Operands cut off by the end of the code, or a byte beyond the opcode list.
        if (__builtin_expect(next > length, 0))
            return finish(raise(ERR_COMMAND_NOT_SUPPORTED));
        if (op >= OPCODE_COUNT)
            __builtin_unreachable();  // refused just above by its length

        switch (Opcode(op)) {
        case OP_STORE: if (!store(u16(pc, 1))) goto failed; break;
        case OP_LOAD: if (!load(u16(pc, 1))) goto failed; break;
        case OP_CONST8: if (!pushConstant(code[pc + 1])) goto failed; break;
        case OP_CONST16: if (!pushConstant(u16(pc, 1))) goto failed; break;
        case OP_CONST32: if (!pushConstant(u32(pc, 1))) goto failed; break;

        case OP_ADD:
            if (!binaryOn(ops.op_add, fast.op_add, ScalarSum()))
                goto failed;
            break;
        case OP_SUB:
            if (!binaryOn(ops.op_subtract, fast.op_subtract, ScalarDifference()))
                goto failed;
            break;
        case OP_MUL:
            if (!binaryOn(ops.op_multiply, fast.op_multiply, ScalarProduct()))
                goto failed;
            break;
        case OP_ELEM_MUL:
            if (!binaryOn(ops.op_elem_multiply, fast.op_elem_multiply, ScalarProduct()))
                goto failed;
            break;
        case OP_DIV:
            if (!binaryOn(ops.op_right_divide, fast.op_right_divide, ScalarQuotient()))
                goto failed;
            break;
        case OP_ELEM_DIV:
            if (!binaryOn(ops.op_elem_right_divide, fast.op_elem_right_divide, ScalarQuotient()))
                goto failed;
            break;
        case OP_LEFT_DIV:
            if (!binaryOn(ops.op_left_divide, fast.op_left_divide, ScalarLeftQuotient()))
                goto failed;
            break;
        case OP_ELEM_LEFT_DIV:
            if (!binaryOn(ops.op_elem_left_divide, fast.op_elem_left_divide, ScalarLeftQuotient()))
                goto failed;
            break;
        case OP_MOD:
            if (!binaryOn(ops.op_remainder, fast.op_remainder, ScalarRemainder()))
                goto failed;
            break;
        case OP_POW:
            if (!binaryOn(ops.op_power, fast.op_power, ScalarPower()))
                goto failed;
            break;
        case OP_ELEM_POW:
            if (!binaryOn(ops.op_elem_power, fast.op_elem_power, ScalarPower()))
                goto failed;
            break;
        case OP_LT:
            if (!binaryOn(ops.op_less, fast.op_less, ScalarLess()))
                goto failed;
            break;
        case OP_LE:
            if (!binaryOn(ops.op_less_equal, fast.op_less_equal, ScalarLessEqual()))
                goto failed;
            break;
        case OP_GT:
            if (!binaryOn(ops.op_greater, fast.op_greater, ScalarGreater()))
                goto failed;
            break;
        case OP_GE:
            if (!binaryOn(ops.op_greater_equal, fast.op_greater_equal, ScalarGreaterEqual()))
                goto failed;
            break;
        case OP_EQ:
            if (!binaryOn(ops.op_equal, fast.op_equal, ScalarEqual()))
                goto failed;
            break;
        case OP_NE:
            if (!binaryOn(ops.op_not_equal, fast.op_not_equal, ScalarNotEqual()))
                goto failed;
            break;
        case OP_AND:
            if (!(ops.op_and == fast.op_and && logicalOnScalars(true)) && !binary(ops.op_and))
                goto failed;
            break;
        case OP_OR:
            if (!(ops.op_or == fast.op_or && logicalOnScalars(false)) && !binary(ops.op_or))
                goto failed;
            break;
        case OP_RANGE: if (!binary(ops.make_range)) goto failed; break;
        case OP_MATCH: if (!binary(ops.op_regexp_match)) goto failed; break;

        case OP_NEG:
            if (ops.op_negate == fast.op_negate && top().holdsDouble())
                top().overwriteDouble(-top().doubleInBlock());
            else if (!unary(ops.op_negate))
                goto failed;
            break;
        case OP_NOT:
            if (ops.op_not == fast.op_not && top().holdsDouble())
                top().overwriteBoolean(top().doubleInBlock() == 0.0);
            else if (ops.op_not == fast.op_not && top().holdsBoolean())
                top().overwriteBoolean(!top().booleanInBlock());
            else if (!unary(ops.op_not))
                goto failed;
            break;
        case OP_PLUS: if (!unary(ops.op_unary_plus)) goto failed; break;
        case OP_TRANSPOSE: if (!unary(ops.op_transpose)) goto failed; break;

        case OP_JUMP_IF_FALSE: next = conditionalJump(pc, false); if (next < 0) goto failed; break;
        case OP_JUMP_IF_TRUE: next = conditionalJump(pc, true); if (next < 0) goto failed; break;
        case OP_JUMP: next = jump(pc); if (next < 0) goto failed; break;

        case OP_MAKE_ROW: if (!joinLiteral(u16(pc, 1), true)) goto failed; break;
        case OP_MAKE_MATRIX: if (!joinLiteral(u16(pc, 1), false)) goto failed; break;
        case OP_INDEX1: if (!indexRead(1)) goto failed; break;
        case OP_INDEX2: if (!indexRead(2)) goto failed; break;
        case OP_RANGE3: if (!stepRange()) goto failed; break;

        case OP_ADD_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_add)) goto failed; break;
        case OP_SUB_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_subtract)) goto failed; break;
        case OP_MUL_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_multiply)) goto failed; break;
        case OP_ELEM_MUL_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_elem_multiply)) goto failed; break;
        case OP_LEFT_DIV_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_left_divide)) goto failed; break;
        case OP_ELEM_LEFT_DIV_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_elem_left_divide)) goto failed; break;
        case OP_DIV_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_right_divide)) goto failed; break;
        case OP_ELEM_DIV_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_elem_right_divide)) goto failed; break;
        case OP_POW_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_power)) goto failed; break;
        case OP_ELEM_POW_ASSIGN: if (!compoundAssign(u16(pc, 1), ops.op_elem_power)) goto failed; break;

        case OP_DOUBLE_0: push(m._zero); break;
        case OP_DOUBLE_1: push(m._one); break;
        case OP_DOUBLE_2: push(m._two); break;
        case OP_DOUBLE_M1: push(m._minusOne); break;
        case OP_TRUE:
            push(m._zero);
            top().setBoolean(true);
            break;
        case OP_FALSE:
            push(m._zero);
            top().setBoolean(false);
            break;
        case OP_PI: pushDouble(pi); break;

        case OP_LINE_INC1: m._line += 1; break;
        case OP_LINE_INC2: m._line += 2; break;
        case OP_LINE_INC3: m._line += 3; break;
        case OP_LINE_INC4: m._line += 4; break;
        case OP_LINE_INC5: m._line += 5; break;
        case OP_LINE16: m._line = int(u16(pc, 1)); break;
        case OP_LINE32: m._line = int(u32(pc, 1)); break;

        case OP_POP: pop(); break;
        case OP_SHOW: if (!show(u16(pc, 1))) goto failed; break;
        case OP_SIZE: if (!size()) goto failed; break;
        case OP_DUP: push(top()); break;
        case OP_DUP2: if (!duplicateTwo()) goto failed; break;

        case OP_FOR_IN: if (!forInStart(u16(pc, 1), 0, false, next)) goto failed; break;
        case OP_FOR_IN_INDEXED: if (!forInStart(u16(pc, 1), u16(pc, 3), true, next)) goto failed; break;
        case OP_FOR_IN_STEP: next = forInStep(pc, false); if (next < 0) goto failed; break;
        case OP_FOR_IN_INDEXED_STEP: next = forInStep(pc, true); if (next < 0) goto failed; break;

        case OP_INDEX_STORE1: if (!indexStore(u16(pc, 1), 1)) goto failed; break;
        case OP_INDEX_STORE2: if (!indexStore(u16(pc, 1), 2)) goto failed; break;
        case OP_LAST_INDEX: if (!lastIndex(u16(pc, 1), 0)) goto failed; break;
        case OP_LAST_ROW: if (!lastIndex(u16(pc, 1), 1)) goto failed; break;
        case OP_LAST_COLUMN: if (!lastIndex(u16(pc, 1), 2)) goto failed; break;
        case OP_LOAD_INDEX1:
            if (!(ops.index_read1 == fast.index_read1 && readDoubleElement(variables().at(u16(pc, 1))))
                && !indexReadVariable(u16(pc, 1), 1))
                goto failed;
            break;
        case OP_LOAD_INDEX2: if (!indexReadVariable(u16(pc, 1), 2)) goto failed; break;

        case OP_CALL: if (!call(u16(pc, 1), code[pc + 3])) goto failed; break;
        case OP_RETURN: return finish(0);
        case OP_CLEAR: if (!clearVariable(u16(pc, 1))) goto failed; break;

        case OP_INCREMENT: if (!increment(u16(pc, 1), ops.op_increment)) goto failed; break;
        case OP_DECREMENT: if (!increment(u16(pc, 1), ops.op_decrement)) goto failed; break;
        case OP_INCREMENT_INDEX1: if (!indexIncrement(u16(pc, 1), 1, ops.index_increment1)) goto failed; break;
        case OP_DECREMENT_INDEX1: if (!indexIncrement(u16(pc, 1), 1, ops.index_decrement1)) goto failed; break;
        case OP_INCREMENT_INDEX2: if (!indexIncrement(u16(pc, 1), 2, ops.index_increment2)) goto failed; break;
        case OP_DECREMENT_INDEX2: if (!indexIncrement(u16(pc, 1), 2, ops.index_decrement2)) goto failed; break;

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
            if (!(fail(ERR_COMMAND_NOT_SUPPORTED)))
                goto failed;
            break;
        }

        if (next >= length)
            return finish(0);
        pc = next;
        if (stopRequested.load(std::memory_order_relaxed)) {
            m.setError(ERR_PROCESS_TERMINATED, -1);
            return finish(-1);
        }
    }
failed:
    return finish(-1);
}

// Every exit of an activation drops the loops it started, whatever ended it.
int Interpreter::finish(int result)
{
    discardLoopsAbove(loopBase);
    return result;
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

// ---- Operator protocols ---------------------------------------------------------------------

// a b -> r: the right operand leaves the stack, the left stays and receives the result.
bool Interpreter::binary(OperatorFunction op)
{
    popInto(m._right);
    m._left = top();
    if (!op(&ctx)) {
        m.releaseOperands();
        pop();
        return false;
    }
    m.releaseOperands();
    return true;
}

// a -> r: the operand stays and receives the result.
bool Interpreter::unary(OperatorFunction op)
{
    m._left = top();
    const bool ok = op(&ctx);
    m.releaseOperands();
    return ok;
}

// ---- Jumps ----------------------------------------------------------------------------------

QRL_HOT int Interpreter::jump(int at)
{
    const int target = at + 2 + rel16(at, 1);
    if (target > length || target < 0)
        return failFlow(ERR_SHIFT_GREATER_THAN_SIZE);
    if (target < length && m._loopCount > loopBase)
        leaveLoopsFor(target);
    return target;
}

// The condition is tested and always popped, also when the jump ends the run; a failing test
// leaves it on the stack. Boolean and double scalars are tested here, everything else by
// condition_value.
QRL_HOT int Interpreter::conditionalJump(int at, bool jumpWhen)
{
    const int target = at + 2 + rel16(at, 1);
    if (target > length || target < 0)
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
        return at + 3;
    if (target < length && m._loopCount > loopBase)
        leaveLoopsFor(target);
    return target;
}

// ---- Constants, variables, display ----------------------------------------------------------

QRL_HOT bool Interpreter::pushConstant(uint32_t index)
{
    if (index >= constantCount)
        return fail(ERR_COMMAND_NOT_SUPPORTED);
    push(constants[index]);
    return true;
}

// Assignment made by a store: the workspace hears of it unless the code is a function body
// or the variable a compiler temporary.
QRL_HOT void Interpreter::noteStored(int id, bool temporary)
{
    if (!temporary && !inFunctionBody())
        updateItemSet.insert(id);
}

QRL_HOT bool Interpreter::store(int id)
{
    Variable &v = variables().at(id);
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
    const Variable &v = variables().at(id);
    if (never_assigned(v)) {
        m.setError(ERR_UNDEFINED_VARIABLE, id);
        return false;
    }
    push(v);
    return true;
}

bool Interpreter::clearVariable(int id)
{
    Variable &v = variables().at(id);
    if (never_assigned(v)) {
        m.setError(ERR_UNDEFINED_VARIABLE, id);
        return false;
    }
    // Identifiers of a function body's table are not workspace variables.
    if (!v.isTemporary() && !inFunctionBody())
        removeItemSet.insert(id);
    v.clear();
    return true;
}

// v OP= e: e stays on the stack and receives the result, which is then stored into v.
bool Interpreter::compoundAssign(int id, OperatorFunction op)
{
    m._right = top();
    m._left = variables().at(id);
    if (!op(&ctx)) {
        m.releaseOperands();
        return false;
    }
    variables().at(id) = top();
    m.releaseOperands();
    return true;
}

bool Interpreter::show(int id)
{
    const IndexHashPair<Variable> &record = variables().pairAt(id);
    consoleOutput.addVariable(QString::fromLatin1(record.name.str()), record.value);
    return true;
}

// [.. a b] -> [.. a b a b]
bool Interpreter::duplicateTwo()
{
    if (stack.currentIndex() < 2)
        return fail(ERR_COMMAND_NOT_SUPPORTED);
    push(stack.below(1));
    push(stack.below(1));
    return true;
}

// ---- Calls ----------------------------------------------------------------------------------

// The innermost local function table that knows the identifier wins, then the global map.
// The identifier goes on invokeIdStack before the global lookup, so "Function not found"
// names the function; it stays there until the host's reset in that case.
bool Interpreter::call(int id, int argc)
{
    ctx.argc = argc;
    Script *const caller = m._script;
    Machine::ResolvedCall &resolved =
        m._resolvedCalls[(reinterpret_cast<uintptr_t>(caller) / alignof(Script) * 31u + unsigned(id))
                         & (Machine::resolvedCallCount - 1)];
    Function *function = nullptr;
    if (resolved.unit == caller && resolved.id == id && resolved.version == functionTablesVersion) {
        function = resolved.function;
    } else {
        for (Script *unit = caller; unit && !function; unit = unit->parent())
            function = unit->localFunctions().find(id);
        if (!function)
            function = globalFunctionMap.find(id);
        if (function)
            resolved = {caller, id, functionTablesVersion, function};
    }
    invokeIdStack.push_back(id);
    if (!function || (function->ownsBody && !function->body)) {
        m.setError(ERR_FUNCTION_NOT_FOUND, -1);
        return false;
    }
    if (!function->ownsBody) {
        const bool ok = function->native(&ctx);
        m.releaseOperands();
        invokeIdStack.pop_back();
        return ok;
    }
    return callUser(*function, argc);
}

// A user-function call: fresh locals from the function's template, arguments into the
// parameters, an undefined result cell, the body run on this machine, then the caller's
// locals, Script and line back. The caller's locals are saved by swapping values into a
// frame kept for this call depth, so no table is copied or rehashed.
bool Interpreter::callUser(Function &function, int argc)
{
    if (function.paramCount != argc) {
        ErrorRecord record(ERR_WRONG_PARAMETER_COUNT, m._line);
        record.fileName = m._fileName;
        record.row = argc;
        record.column = function.paramCount;
        m.raiseError(record);
        invokeIdStack.pop_back();
        return false;
    }
    if (m._callDepth >= Machine::maxCallDepth) {
        m.setError(ERR_NOT_ENOUGH_MEMORY, -1);
        invokeIdStack.pop_back();
        return false;
    }

    Script *body = function.body;
    IndexHash<Variable> &table = body->symbolTable();
    const IndexHash<Variable> &templateTable = function.variables;
    const int variableCount = table.size();
    const bool swapFrame = variableCount == templateTable.size();
    if (swapFrame) {
        if (m._savedFrames.size() <= size_t(m._callDepth))
            m._savedFrames.resize(size_t(m._callDepth) + 1);
        std::vector<Variable> &frame = m._savedFrames[size_t(m._callDepth)];
        if (frame.size() < size_t(variableCount))
            frame.resize(size_t(variableCount));
        for (int i = 0; i < variableCount; ++i) {
            Variable &local = table.at(i);
            std::swap(frame[size_t(i)], local);
            // A local without a value block and one with a declared, never assigned block are
            // the same to running code; the block is kept so the call allocates nothing.
            const Variable &initial = templateTable.valueAt(i);
            local = initial.hasBlock() ? initial : m._declared;
        }
    } else {
        body->pushSymbolTable(templateTable);
    }

    for (int k = argc - 1; k >= 0; --k) {
        table.at(function.firstParamId + k) = top();
        pop();
    }

    Script *caller = m._script;
    const int callerLine = m._line;
    m.setScript(body);
    push(m._undefined);

    ++m._callDepth;
    const int result = m.run(nullptr);
    --m._callDepth;

    invokeIdStack.pop_back();
    if (swapFrame) {
        std::vector<Variable> &frame = m._savedFrames[size_t(m._callDepth)];
        for (int i = 0; i < variableCount; ++i) {
            Variable &saved = frame[size_t(i)];
            std::swap(table.at(i), saved);
            if (saved.holdsStorage())
                saved.clear();
        }
    } else {
        body->popSymbolTable();
    }
    m.setScript(caller);
    m._line = callerLine;
    return result == 0;
}

// ---- Matrix literals and size ---------------------------------------------------------------

// Opcodes 19 and 24: join the top n values into one block, the first pushed leftmost (19, a
// row block) or on top (24, row blocks stacked into a matrix), by join_parts. Nothing is popped
// before the checks pass.
bool Interpreter::joinLiteral(unsigned n, bool row)
{
    if (n == 0) {
        push(m._zero);
        top().setVector(Vector());
        return true;
    }
    if (stack.currentIndex() < int(n))
        return fail(ERR_COMMAND_NOT_SUPPORTED);
    // Reads walk down from the top; k only ever grows by one between reads.
    const ListNode<Variable> *node = stack.currentNode();
    unsigned at = 0;
    const auto fromLast = [&](unsigned k) -> const Variable & {
        if (k == 0) {
            node = stack.currentNode();
            at = 0;
        }
        for (; at < k; ++at)
            node = node->prev;
        return node->value;
    };
    Vector result;
    if (const int code = join_parts(n, row, fromLast, result))
        return fail(code);
    for (unsigned k = 0; k < n; ++k)
        pop();
    push(m._zero);
    top().setVector(std::move(result));
    return true;
}

// Opcode 70: a scalar measures 1, the empty matrix 0, a row or column its length, any other
// matrix [rows, columns]. An undefined value has no size.
bool Interpreter::size()
{
    Variable &v = top();
    switch (v.type()) {
    case BOOLEAN_TYPE:
    case DOUBLE_TYPE:
    case STRING_TYPE:
        v.setDouble(1.0);
        return true;
    case VECTOR_TYPE: {
        const Vector &matrix = v.getVector();
        const unsigned rows = matrix.rowCount(), columns = matrix.columnCount();
        if (matrix.count() == 0) {
            v.setDouble(0.0);
        } else if (rows == 1) {
            v.setDouble(columns);
        } else if (columns == 1) {
            v.setDouble(rows);
        } else {
            double *elements = allocate_elements<double>(1, 2);
            if (!elements)
                return fail(ERR_NOT_ENOUGH_MEMORY);
            elements[0] = rows;
            elements[1] = columns;
            Vector shape(DOUBLE_TYPE, elements, 2);
            shape.setSize(1, 2);
            v.setVector(std::move(shape));
        }
        return true;
    }
    case INTEGER_TYPE:
        return true;
    default:
        return fail(ERR_UNDEFINED_VARIABLE);
    }
}

// ---- For-in loops ---------------------------------------------------------------------------

// Opcodes 71 and 73: the loop takes its own copy of the top and pops it. The loop (and index)
// variable enters updateItemSet once, even when the loop runs zero times.
bool Interpreter::forInStart(int variable, int indexVariable, bool indexed, int bodyStart)
{
    const Variable &value = top();
    int64_t count;
    switch (value.type()) {
    case BOOLEAN_TYPE:
    case DOUBLE_TYPE:
    case STRING_TYPE:
        count = 1;
        break;
    case VECTOR_TYPE: {
        const Vector &matrix = value.getVector();
        if (matrix.count() == 0)
            count = 0;
        else if (matrix.rowCount() == 1 || matrix.columnCount() == 1)
            count = matrix.count();
        else
            count = matrix.rowCount();
        break;
    }
    case UNDEFINED_TYPE:
        return fail(ERR_UNDEFINED_VARIABLE);
    default:
        return fail(ERR_OPERATION_NOT_SUPPORTED);
    }

    if (m._loopCount == m._loopStack.size())
        m._loopStack.emplace_back();
    ForLoopState &state = m._loopStack[m._loopCount++];
    state.index = -1;
    state.count = count;
    state.variable = variable;
    state.value = value;
    state.indexVariable = indexed ? indexVariable : 0;
    state.startPosition = bodyStart;
    state.exitPosition = -1;
    pop();

    if (!inFunctionBody()) {
        if (!variables().at(variable).isTemporary())
            updateItemSet.insert(variable);
        if (indexed && !variables().at(indexVariable).isTemporary())
            updateItemSet.insert(indexVariable);
    }
    return true;
}

// Opcodes 72 and 74: the next element into the loop variable (and its 0-based number into the
// index variable), or, when the loop is over, its state dropped and a jump to P + 3 + offset.
int Interpreter::forInStep(int at, bool indexed)
{
    if (m._loopCount <= loopBase)
        return failFlow(ERR_COMMAND_NOT_SUPPORTED);
    ForLoopState &state = m._loopStack[m._loopCount - 1];
    const int exit = at + 3 + rel16(at, 1);
    if (state.exitPosition < 0)
        state.exitPosition = exit;
    if (++state.index >= state.count) {
        discardLoopsAbove(m._loopCount - 1);
        if (exit > length || exit < 0)
            return failFlow(ERR_SHIFT_GREATER_THAN_SIZE);
        return exit;
    }
    if (indexed)
        variables().at(state.indexVariable).setDouble(double(state.index));
    if (const int code = take_part(state.value, unsigned(state.index), variables().at(state.variable)))
        return failFlow(code);
    return at + 3;
}

// ---- Ranges and indexing --------------------------------------------------------------------

// Opcode 23, a s b -> r: the end and the step leave the stack, the start receives the range.
bool Interpreter::stepRange()
{
    popInto(m._right);
    popInto(m._left);
    if (!operatorTable.make_step_range(&ctx)) {
        m.releaseOperands();
        pop();
        return false;
    }
    m.releaseOperands();
    return true;
}

// Takes the indices off the stack: the only one into the left slot, or the second into the
// right slot and the first into the left slot.
void Interpreter::takeIndices(int dimensions)
{
    if (dimensions == 2)
        popInto(m._right);
    popInto(m._left);
}

// Opcodes 21 and 85: the value below the indices receives the selected element(s).
bool Interpreter::indexRead(int dimensions)
{
    takeIndices(dimensions);
    OperatorFunction read = dimensions == 1 ? operatorTable.index_read1 : operatorTable.index_read2;
    if (!read(&ctx)) {
        m.releaseOperands();
        pop();
        return false;
    }
    m.releaseOperands();
    return true;
}

// Opcodes 94 and 95: as 21 and 85 on a copy of a variable's value.
bool Interpreter::indexReadVariable(int id, int dimensions)
{
    takeIndices(dimensions);
    const Variable &v = variables().at(id);
    if (never_assigned(v)) {
        m.releaseOperands();
        m.setError(ERR_UNDEFINED_VARIABLE, id);
        return false;
    }
    push(v);
    OperatorFunction read = dimensions == 1 ? operatorTable.index_read1 : operatorTable.index_read2;
    if (!read(&ctx)) {
        m.releaseOperands();
        pop();
        return false;
    }
    m.releaseOperands();
    return true;
}

// Opcodes 86 and 87: v[i] = e and v[i, j] = e; the empty literal as e deletes. The first
// index stays on the stack and receives e (or, for a deletion, v's new value).
bool Interpreter::indexStore(int id, int dimensions)
{
    ctx.id = id;
    popInto(m._right);
    if (dimensions == 2)
        popInto(m._left);
    const bool deletion = is_empty_literal(m._right);
    OperatorFunction op;
    if (dimensions == 1)
        op = deletion ? operatorTable.index_delete1 : operatorTable.index_assign1;
    else
        op = deletion ? operatorTable.index_delete2 : operatorTable.index_assign2;
    const bool temporary = variables().at(id).isTemporary();
    const bool ok = op(&ctx);
    m.releaseOperands();
    if (!ok) {
        pop();
        return false;
    }
    if (temporary)
        variables().at(id).setTemporary(true);
    noteStored(id, temporary);
    return true;
}

// Opcodes 89, 90, 91: the 0-based last element, row or column of a variable, as a double;
// -1 for an undefined or empty value.
bool Interpreter::lastIndex(int id, int which)
{
    const Variable &v = variables().at(id);
    double last = -1.0;
    switch (v.type()) {
    case UNDEFINED_TYPE:
        break;
    case VECTOR_TYPE: {
        const Vector &matrix = v.getVector();
        if (matrix.type() != UNDEFINED_TYPE && matrix.count() != 0) {
            const unsigned count = which == 0 ? matrix.count()
                                   : which == 1 ? matrix.rowCount()
                                                : matrix.columnCount();
            last = double(count) - 1.0;
        }
        break;
    }
    default:
        return fail(ERR_INDEX_NOT_WITH_VECTOR);
    }
    pushDouble(last);
    return true;
}

// ---- Increments -----------------------------------------------------------------------------

// Opcodes 99 and 100: the operator changes the variable and pushes its new value. The change
// reaches the workspace like a store.
bool Interpreter::increment(int id, OperatorFunction op)
{
    Variable &v = variables().at(id);
    if (never_assigned(v)) {
        m.setError(ERR_UNDEFINED_VARIABLE, id);
        return false;
    }
    ctx.id = id;
    const bool temporary = v.isTemporary();
    const bool ok = op(&ctx);
    m.releaseOperands();
    if (!ok)
        return false;
    if (temporary)
        variables().at(id).setTemporary(true);
    noteStored(id, temporary);
    return true;
}

// Opcodes 101 to 104: v[i] += 1 and the like; the first index's cell receives the element's
// new value.
bool Interpreter::indexIncrement(int id, int dimensions, OperatorFunction op)
{
    if (dimensions == 2)
        popInto(m._left);
    const Variable &v = variables().at(id);
    if (never_assigned(v)) {
        m.releaseOperands();
        m.setError(ERR_UNDEFINED_VARIABLE, id);
        return false;
    }
    ctx.id = id;
    const bool temporary = v.isTemporary();
    const bool ok = op(&ctx);
    m.releaseOperands();
    if (!ok) {
        pop();
        return false;
    }
    if (temporary)
        variables().at(id).setTemporary(true);
    noteStored(id, temporary);
    return true;
}
