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

#include <utility>

namespace {

// Instruction lengths (opcode byte plus operands), indexed by opcode byte; 1 for invalid bytes.
struct InstructionLengths
{
    uint8_t length[256];
    constexpr InstructionLengths() : length()
    {
        for (int op = 0; op < 256; ++op)
            length[op] = uint8_t(instruction_length(op));
    }
};
constexpr InstructionLengths instructionLengths;

constexpr double pi = 3.141592653589793;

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

// Element type and shape of a matrix-literal part; scalars are 1 by 1 of their own type.
struct Part
{
    VariableType type;
    unsigned rows;
    unsigned columns;
};

inline Part part_of(const Variable &v)
{
    if (v.type() == VECTOR_TYPE) {
        const Vector &m = v.getVector();
        return {m.type(), m.rowCount(), m.columnCount()};
    }
    return {v.type(), 1, 1};
}

// Copies the elements of a literal part into its block of the result: `rows` by `columns`
// elements at (firstRow, firstColumn) of a result with `resultColumns` columns.
template<class T, class Get>
void copy_part(T *out, unsigned resultColumns, unsigned firstRow, unsigned firstColumn,
               unsigned rows, unsigned columns, Get get)
{
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c)
            out[size_t(firstRow + r) * resultColumns + firstColumn + c] = get(r * columns + c);
}

// Reads one element type out of a scalar value or a matrix.
template<class T> struct LiteralElement;
template<> struct LiteralElement<bool> {
    static bool scalar(const Variable &v) { return v.getBoolean(); }
    static bool at(const Vector &m, unsigned i) { return m.getBoolean(i); }
};
template<> struct LiteralElement<double> {
    static double scalar(const Variable &v) { return v.getDouble(); }
    static double at(const Vector &m, unsigned i) { return m.doubleArray()[i]; }
};
template<> struct LiteralElement<int> {
    static int scalar(const Variable &v) { return v.getInteger(); }
    static int at(const Vector &m, unsigned i) { return m.getInteger(i); }
};
template<> struct LiteralElement<String> {
    static const String &scalar(const Variable &v) { return v.getString(); }
    static const String &at(const Vector &m, unsigned i) { return m.getString(i); }
};

template<class T>
void copy_scalar_or_part(T *out, unsigned resultColumns, unsigned firstRow, unsigned firstColumn,
                         const Variable &v, const Part &part)
{
    if (v.type() != VECTOR_TYPE) {
        out[size_t(firstRow) * resultColumns + firstColumn] = LiteralElement<T>::scalar(v);
        return;
    }
    const Vector &m = v.getVector();
    copy_part(out, resultColumns, firstRow, firstColumn, part.rows, part.columns,
              [&m](unsigned i) -> decltype(auto) { return LiteralElement<T>::at(m, i); });
}

} // namespace

// One activation of the byte-code loop: the code, the position and the loop-stack depth at
// entry. Handlers are small members; each returns false when the run is to end with -1.
class Interpreter
{
public:
    Interpreter(Machine &machine, const uint8_t *code, int length)
        : m(machine), stack(machine._stack), ctx(machine._context), code(code), length(length),
          loopBase(machine._loopCount)
    {
    }

    int run();

private:
    enum Flow { NEXT, JUMPED, FAIL, END };

    // ---- Operand readers ----------------------------------------------------------------------
    uint16_t u16(int offset) const { return read_u16(code + pc + offset); }
    int16_t rel16(int offset) const { return read_i16(code + pc + offset); }
    uint32_t u32(int offset) const { return read_u32(code + pc + offset); }

    // ---- Stack --------------------------------------------------------------------------------
    Variable &top() { return stack.current(); }
    void push(const Variable &v) { stack.push(v); }
    void pushDouble(double value)
    {
        stack.push(m._zero);
        stack.current().setDouble(value);
    }
    // Pops the top; a string or matrix in the vacated cell is released first, a scalar stays
    // for the next push to overwrite.
    void pop()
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
    bool inFunctionBody() const { return m._script->isFunction(); }

    bool fail(int code)
    {
        m.setError(code, -1);
        return false;
    }
    Flow failFlow(int code)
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

    // ---- Handlers -----------------------------------------------------------------------------
    bool binary(OperatorFunction op);
    bool unary(OperatorFunction op);
    Flow conditionalJump(bool jumpWhen);
    Flow jump();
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
    bool buildLiteral(VariableType type, unsigned n, uint64_t rows, uint64_t columns,
                      bool horizontal);
    template<class T>
    bool fillLiteral(Vector &result, VariableType type, unsigned n, uint64_t rows,
                     uint64_t columns, bool horizontal);
    bool size();
    bool forInStart(int variable, int indexVariable, bool indexed);
    Flow forInStep(bool indexed);
    bool assignElement(ForLoopState &state, Variable &target);
    template<class T, class Get>
    bool assignRow(const Vector &matrix, unsigned row, Variable &target, Get get);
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
    int pc = 0;
};

int run_code(Machine *machine, const uint8_t *code, int length)
{
    return Interpreter(*machine, code, length).run();
}

void Machine::setScript(Script *script)
{
    QRL_ASSERT(script != 0);
    _script = script;
    _fileName = script->fileName();
    setVariables(&script->symbolTable());
}

int Machine::run(Script *script)
{
    if (script)
        setScript(script);
    QRL_ASSERT(_script != 0);
    const std::vector<uint8_t> &code = _script->code();
    ++_runDepth;
    const int result = run_code(this, code.data(), int(code.size()));
    --_runDepth;
    return result;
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
    for (;;) {
        const uint8_t op = code[pc];
        const int instructionLength = instructionLengths.length[op];
        if (pc + instructionLength > length)  // operands cut off by the end of the code
            return finish(raise(ERR_COMMAND_NOT_SUPPORTED));

        bool ok = true;
        Flow flow = NEXT;
        switch (op) {
        case OP_STORE: ok = store(u16(1)); break;
        case OP_LOAD: ok = load(u16(1)); break;
        case OP_CONST8: ok = pushConstant(code[pc + 1]); break;
        case OP_CONST16: ok = pushConstant(u16(1)); break;
        case OP_CONST32: ok = pushConstant(u32(1)); break;

        case OP_ADD: ok = binary(ops.op_add); break;
        case OP_SUB: ok = binary(ops.op_subtract); break;
        case OP_MUL: ok = binary(ops.op_multiply); break;
        case OP_LEFT_DIV: ok = binary(ops.op_left_divide); break;
        case OP_LT: ok = binary(ops.op_less); break;
        case OP_LE: ok = binary(ops.op_less_equal); break;
        case OP_GT: ok = binary(ops.op_greater); break;
        case OP_GE: ok = binary(ops.op_greater_equal); break;
        case OP_EQ: ok = binary(ops.op_equal); break;
        case OP_NE: ok = binary(ops.op_not_equal); break;
        case OP_AND: ok = binary(ops.op_and); break;
        case OP_OR: ok = binary(ops.op_or); break;
        case OP_RANGE: ok = binary(ops.make_range); break;
        case OP_ELEM_MUL: ok = binary(ops.op_elem_multiply); break;
        case OP_ELEM_LEFT_DIV: ok = binary(ops.op_elem_left_divide); break;
        case OP_DIV: ok = binary(ops.op_right_divide); break;
        case OP_ELEM_DIV: ok = binary(ops.op_elem_right_divide); break;
        case OP_POW: ok = binary(ops.op_power); break;
        case OP_ELEM_POW: ok = binary(ops.op_elem_power); break;
        case OP_MATCH: ok = binary(ops.op_regexp_match); break;
        case OP_MOD: ok = binary(ops.op_remainder); break;

        case OP_NEG: ok = unary(ops.op_negate); break;
        case OP_NOT: ok = unary(ops.op_not); break;
        case OP_PLUS: ok = unary(ops.op_unary_plus); break;
        case OP_TRANSPOSE: ok = unary(ops.op_transpose); break;

        case OP_JUMP_IF_FALSE: flow = conditionalJump(false); break;
        case OP_JUMP_IF_TRUE: flow = conditionalJump(true); break;
        case OP_JUMP: flow = jump(); break;

        case OP_MAKE_ROW: ok = joinLiteral(u16(1), true); break;
        case OP_MAKE_MATRIX: ok = joinLiteral(u16(1), false); break;
        case OP_INDEX1: ok = indexRead(1); break;
        case OP_INDEX2: ok = indexRead(2); break;
        case OP_RANGE3: ok = stepRange(); break;

        case OP_ADD_ASSIGN: ok = compoundAssign(u16(1), ops.op_add); break;
        case OP_SUB_ASSIGN: ok = compoundAssign(u16(1), ops.op_subtract); break;
        case OP_MUL_ASSIGN: ok = compoundAssign(u16(1), ops.op_multiply); break;
        case OP_ELEM_MUL_ASSIGN: ok = compoundAssign(u16(1), ops.op_elem_multiply); break;
        case OP_LEFT_DIV_ASSIGN: ok = compoundAssign(u16(1), ops.op_left_divide); break;
        case OP_ELEM_LEFT_DIV_ASSIGN: ok = compoundAssign(u16(1), ops.op_elem_left_divide); break;
        case OP_DIV_ASSIGN: ok = compoundAssign(u16(1), ops.op_right_divide); break;
        case OP_ELEM_DIV_ASSIGN: ok = compoundAssign(u16(1), ops.op_elem_right_divide); break;
        case OP_POW_ASSIGN: ok = compoundAssign(u16(1), ops.op_power); break;
        case OP_ELEM_POW_ASSIGN: ok = compoundAssign(u16(1), ops.op_elem_power); break;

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
        case OP_LINE16: m._line = int(u16(1)); break;
        case OP_LINE32: m._line = int(u32(1)); break;

        case OP_POP: pop(); break;
        case OP_SHOW: ok = show(u16(1)); break;
        case OP_SIZE: ok = size(); break;
        case OP_DUP: push(top()); break;
        case OP_DUP2: ok = duplicateTwo(); break;

        case OP_FOR_IN: ok = forInStart(u16(1), 0, false); break;
        case OP_FOR_IN_INDEXED: ok = forInStart(u16(1), u16(3), true); break;
        case OP_FOR_IN_STEP: flow = forInStep(false); break;
        case OP_FOR_IN_INDEXED_STEP: flow = forInStep(true); break;

        case OP_INDEX_STORE1: ok = indexStore(u16(1), 1); break;
        case OP_INDEX_STORE2: ok = indexStore(u16(1), 2); break;
        case OP_LAST_INDEX: ok = lastIndex(u16(1), 0); break;
        case OP_LAST_ROW: ok = lastIndex(u16(1), 1); break;
        case OP_LAST_COLUMN: ok = lastIndex(u16(1), 2); break;
        case OP_LOAD_INDEX1: ok = indexReadVariable(u16(1), 1); break;
        case OP_LOAD_INDEX2: ok = indexReadVariable(u16(1), 2); break;

        case OP_CALL: ok = call(u16(1), code[pc + 3]); break;
        case OP_RETURN: return finish(0);
        case OP_CLEAR: ok = clearVariable(u16(1)); break;

        case OP_INCREMENT: ok = increment(u16(1), ops.op_increment); break;
        case OP_DECREMENT: ok = increment(u16(1), ops.op_decrement); break;
        case OP_INCREMENT_INDEX1: ok = indexIncrement(u16(1), 1, ops.index_increment1); break;
        case OP_DECREMENT_INDEX1: ok = indexIncrement(u16(1), 1, ops.index_decrement1); break;
        case OP_INCREMENT_INDEX2: ok = indexIncrement(u16(1), 2, ops.index_increment2); break;
        case OP_DECREMENT_INDEX2: ok = indexIncrement(u16(1), 2, ops.index_decrement2); break;

        // Integer scalars never exist in script values, so the integer presets (25 to 31)
        // are refused like the unassigned bytes.
        default: ok = fail(ERR_COMMAND_NOT_SUPPORTED); break;
        }

        if (!ok || flow == FAIL)
            return finish(-1);
        if (flow == END)
            return finish(0);
        if (flow == NEXT)
            pc += instructionLength;
        if (pc >= length)
            return finish(0);
        if (m.isTerminating()) {
            m.setError(ERR_PROCESS_TERMINATED, -1);
            return finish(-1);
        }
    }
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

Interpreter::Flow Interpreter::jump()
{
    const int target = pc + 2 + rel16(1);
    if (target > length || target < 0)
        return failFlow(ERR_SHIFT_GREATER_THAN_SIZE);
    if (target == length)
        return END;
    leaveLoopsFor(target);
    pc = target;
    return JUMPED;
}

// The condition is tested by condition_value and always popped, also when the jump ends the
// run; a failing test leaves it on the stack.
Interpreter::Flow Interpreter::conditionalJump(bool jumpWhen)
{
    const int target = pc + 2 + rel16(1);
    if (target > length || target < 0)
        return failFlow(ERR_SHIFT_GREATER_THAN_SIZE);
    m._left = top();
    const bool ok = operatorTable.condition_value(&ctx);
    m.releaseOperands();
    if (!ok)
        return FAIL;
    const bool condition = top().type() == BOOLEAN_TYPE && top().getBoolean();
    pop();
    if (condition != jumpWhen)
        return NEXT;
    if (target == length)
        return END;
    leaveLoopsFor(target);
    pc = target;
    return JUMPED;
}

// ---- Constants, variables, display ----------------------------------------------------------

bool Interpreter::pushConstant(uint32_t index)
{
    if (index >= uint32_t(m._script->constantCount()))
        return fail(ERR_COMMAND_NOT_SUPPORTED);
    push(m._script->constant(index));
    return true;
}

// Assignment made by a store: the workspace hears of it unless the code is a function body
// or the variable a compiler temporary.
void Interpreter::noteStored(int id, bool temporary)
{
    if (!temporary && !inFunctionBody())
        updateItemSet.insert(id);
}

bool Interpreter::store(int id)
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

bool Interpreter::load(int id)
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
    Function *function = nullptr;
    for (Script *unit = m._script; unit && !function; unit = unit->parent())
        function = unit->localFunctions().find(id);
    invokeIdStack.push_back(id);
    if (!function)
        function = globalFunctionMap.find(id);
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
// row block) or on top (24, row blocks stacked into a matrix). Every value must have the
// reference's (the top's) element type and its extent across the join (row count for 19,
// column count for 24); a scalar counts as 1 by 1. Nothing is popped before the checks pass.
bool Interpreter::joinLiteral(unsigned n, bool row)
{
    if (n == 0) {
        push(m._zero);
        top().setVector(Vector());
        return true;
    }
    if (stack.currentIndex() < int(n))
        return fail(ERR_COMMAND_NOT_SUPPORTED);
    const Part reference = part_of(top());
    const uint64_t across = row ? reference.rows : reference.columns;
    const int mismatch = row ? ERR_ROW_COUNT_MISMATCH : ERR_COLUMN_COUNT_MISMATCH;
    uint64_t along = 0;
    const ListNode<Variable> *node = stack.currentNode();
    for (unsigned k = 0; k < n; ++k, node = node->prev) {
        const Variable &v = node->value;
        const Part part = part_of(v);
        if (v.type() == VECTOR_TYPE) {
            if ((row ? part.rows : part.columns) != across)
                return fail(mismatch);
            if (part.type != reference.type)
                return fail(ERR_TYPE_MISMATCH);
        } else {
            if (part.type != reference.type)
                return fail(ERR_TYPE_MISMATCH);
            if (across != 1)
                return fail(mismatch);
        }
        along += row ? part.columns : part.rows;
    }
    return row ? buildLiteral(reference.type, n, reference.rows, along, true)
               : buildLiteral(reference.type, n, along, reference.columns, false);
}

// Builds the literal of the top n (checked) values in one allocation, pops them and pushes
// the result. `horizontal`: the values are column blocks (19), else row blocks (24).
bool Interpreter::buildLiteral(VariableType type, unsigned n, uint64_t rows, uint64_t columns,
                               bool horizontal)
{
    Vector result;
    if (rows != 0 && columns != 0) {
        switch (type) {
        case BOOLEAN_TYPE:
            if (!fillLiteral<bool>(result, type, n, rows, columns, horizontal))
                return false;
            break;
        case INTEGER_TYPE:
            if (!fillLiteral<int>(result, type, n, rows, columns, horizontal))
                return false;
            break;
        case DOUBLE_TYPE:
            if (!fillLiteral<double>(result, type, n, rows, columns, horizontal))
                return false;
            break;
        case STRING_TYPE:
            if (!fillLiteral<String>(result, type, n, rows, columns, horizontal))
                return false;
            break;
        default:
            // Undefined elements (the results of functions that return nothing) have no
            // element type to build with.
            return fail(ERR_TYPE_MISMATCH);
        }
    }
    for (unsigned k = 0; k < n; ++k)
        pop();
    push(m._zero);
    top().setVector(std::move(result));
    return true;
}

template<class T>
bool Interpreter::fillLiteral(Vector &result, VariableType type, unsigned n, uint64_t rows,
                              uint64_t columns, bool horizontal)
{
    T *elements = allocate_elements<T>(rows, columns);
    if (!elements)
        return fail(ERR_NOT_ENOUGH_MEMORY);
    const unsigned resultColumns = unsigned(columns);
    unsigned end = unsigned(horizontal ? columns : rows);
    const ListNode<Variable> *node = stack.currentNode();
    for (unsigned k = 0; k < n; ++k, node = node->prev) {
        const Part part = part_of(node->value);
        if (horizontal) {
            end -= part.columns;
            copy_scalar_or_part<T>(elements, resultColumns, 0, end, node->value, part);
        } else {
            end -= part.rows;
            copy_scalar_or_part<T>(elements, resultColumns, end, 0, node->value, part);
        }
    }
    result = Vector(type, elements, unsigned(rows * columns));
    result.setSize(unsigned(rows), resultColumns);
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
bool Interpreter::forInStart(int variable, int indexVariable, bool indexed)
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
    state.startPosition = pc + (indexed ? 5 : 3);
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
Interpreter::Flow Interpreter::forInStep(bool indexed)
{
    if (m._loopCount <= loopBase)
        return failFlow(ERR_COMMAND_NOT_SUPPORTED);
    ForLoopState &state = m._loopStack[m._loopCount - 1];
    const int exit = pc + 3 + rel16(1);
    if (state.exitPosition < 0)
        state.exitPosition = exit;
    if (++state.index >= state.count) {
        discardLoopsAbove(m._loopCount - 1);
        if (exit > length || exit < 0)
            return failFlow(ERR_SHIFT_GREATER_THAN_SIZE);
        if (exit == length)
            return END;
        pc = exit;
        return JUMPED;
    }
    if (indexed)
        variables().at(state.indexVariable).setDouble(double(state.index));
    return assignElement(state, variables().at(state.variable)) ? NEXT : FAIL;
}

// The element of this step: a scalar itself, element i of a row or column, row i of any
// other matrix (as a 1-row matrix).
bool Interpreter::assignElement(ForLoopState &state, Variable &target)
{
    const Variable &value = state.value;
    if (value.type() != VECTOR_TYPE) {
        target = value;
        return true;
    }
    const Vector &matrix = value.getVector();
    const unsigned i = unsigned(state.index);
    if (matrix.rowCount() == 1 || matrix.columnCount() == 1) {
        switch (matrix.type()) {
        case BOOLEAN_TYPE: target.setBoolean(matrix.getBoolean(i)); return true;
        case INTEGER_TYPE: target.setDouble(matrix.getInteger(i)); return true;
        case DOUBLE_TYPE: target.setDouble(matrix.getDouble(i)); return true;
        case STRING_TYPE: target.setString(matrix.getString(i)); return true;
        default: return fail(ERR_TYPE_MISMATCH);
        }
    }
    switch (matrix.type()) {
    case BOOLEAN_TYPE: return assignRow<bool>(matrix, i, target, [&](unsigned k) { return matrix.getBoolean(k); });
    case INTEGER_TYPE: return assignRow<int>(matrix, i, target, [&](unsigned k) { return matrix.getInteger(k); });
    case DOUBLE_TYPE: return assignRow<double>(matrix, i, target, [&](unsigned k) { return matrix.getDouble(k); });
    case STRING_TYPE: return assignRow<String>(matrix, i, target, [&](unsigned k) { return matrix.getString(k); });
    default: return fail(ERR_TYPE_MISMATCH);
    }
}

template<class T, class Get>
bool Interpreter::assignRow(const Vector &matrix, unsigned row, Variable &target, Get get)
{
    const unsigned columns = matrix.columnCount();
    T *elements = allocate_elements<T>(1, columns);
    if (!elements)
        return fail(ERR_NOT_ENOUGH_MEMORY);
    for (unsigned c = 0; c < columns; ++c)
        elements[c] = get(row * columns + c);
    Vector result(matrix.type(), elements, columns);
    result.setSize(1, columns);
    target.setVector(std::move(result));
    return true;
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
