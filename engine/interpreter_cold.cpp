// The interpreter's cold paths: the instructions that go through the operator table or build
// values of any kind, which no scalar loop runs in its turns and which take far longer than the
// loop's own steps (matrix literals, size, for-in loops over any value, ranges, indexed reads,
// stores and deletions, `end`, increments, clear, compound assignment, and the lookup of a
// called function). Members of the loop's activation (interpreter_activation.h), kept out of
// interpreter.cpp, so that the loop and its hot paths read as one.

#include "interpreter_activation.h"

#include "function_map.h"
#include "item_sets.h"
#include "vector_parts.h"

namespace engine_loop {

// ---- Operator protocols -------------------------------------------------------------------------

// Calls `op` on the operands in the slots, which writes its result into the cell on top: the
// slots are released, and the cell is popped when the call fails.
bool Interpreter::operate(OperatorFunction op)
{
    const bool ok = op(&ctx);
    m.releaseOperands();
    if (!ok)
        pop();
    return ok;
}

// a b -> r: the right operand leaves the stack, the left stays and receives the result.
bool Interpreter::binary(OperatorFunction op)
{
    popInto(m._right);
    m._left = top();
    return operate(op);
}

// a -> r: the operand stays and receives the result.
bool Interpreter::unary(OperatorFunction op)
{
    m._left = top();
    const bool ok = op(&ctx);
    m.releaseOperands();
    return ok;
}

// ---- Variables ----------------------------------------------------------------------------------

bool Interpreter::clearVariable(int id)
{
    Variable &v = var(id);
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
    m._left = var(id);
    if (!op(&ctx)) {
        m.releaseOperands();
        return false;
    }
    var(id) = top();
    m.releaseOperands();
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

// ---- Calls --------------------------------------------------------------------------------------

// The function that identifier `id` names where the running code calls it, null when none:
// the innermost local function table that knows the identifier wins, then the global map.
Function *Interpreter::findFunction(int id)
{
    Function *function = nullptr;
    for (Script *unit = m._script; unit && !function; unit = unit->parent())
        function = unit->localFunctions().find(id);
    return function ? function : globalFunctionMap.find(id);
}

// ---- Matrix literals and size -------------------------------------------------------------------

// OP_MAKE_ROW and OP_MAKE_MATRIX: join the top n values into one block, the first pushed
// leftmost (OP_MAKE_ROW, a row block) or on top (OP_MAKE_MATRIX, row blocks stacked into a
// matrix), by join_parts. Nothing is popped before the checks pass.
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

// OP_SIZE: a scalar measures 1, the empty matrix 0, a row or column its length, any other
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

// ---- For-in loops over any value ----------------------------------------------------------------

// OP_FOR_IN and OP_FOR_IN_INDEXED: the loop takes its own copy of the top and pops it. The loop (and index)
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
    state.doubles = nullptr;
    state.unmadeRange = false;
    if (state.value.type() == VECTOR_TYPE) {
        const Vector &matrix = state.value.getVector();
        if (matrix.type() == DOUBLE_TYPE && count > 0
            && (matrix.rowCount() == 1 || matrix.columnCount() == 1))
            state.doubles = matrix.doubleArray();
    }
    state.startPosition = bodyStart;
    state.exitPosition = -1;
    pop();
    noteLoopVariables(variable, indexed ? indexVariable : -1);
    return true;
}

// The loop (and index) variable of a loop that starts enters updateItemSet once, even when the
// loop runs zero times.
void Interpreter::noteLoopVariables(int variable, int indexVariable)
{
    if (inFunctionBody())
        return;
    if (!var(variable).isTemporary())
        updateItemSet.insert(variable);
    if (indexVariable >= 0 && !var(indexVariable).isTemporary())
        updateItemSet.insert(indexVariable);
}

// OP_FOR_IN_STEP and OP_FOR_IN_INDEXED_STEP: the next element into the loop variable (and its 0-based number into the
// index variable), or, when the loop is over, its state dropped and a jump to its exit.
int Interpreter::forInStep(int at, bool indexed)
{
    if (m._loopCount <= loopBase)
        return failFlow(ERR_COMMAND_NOT_SUPPORTED);
    ForLoopState &state = m._loopStack[m._loopCount - 1];
    const int exit = loop_exit(running->code, at);
    if (state.exitPosition < 0)
        state.exitPosition = exit;
    double element = 0.0;
    const ForLoopState::Next next = state.next(state.index, element);
    ++state.index;
    if (next == ForLoopState::Next::END) {
        discardLoopsAbove(m._loopCount - 1);
        if (exit > running->length || exit < 0)
            return failFlow(ERR_SHIFT_GREATER_THAN_SIZE);
        return exit;
    }
    if (indexed)
        var(state.indexVariable).setDouble(double(state.index));
    Variable &target = var(state.variable);
    if (next == ForLoopState::Next::DOUBLE) {
        target.setDouble(element);
        return at + forStepLength;
    }
    if (const int code = take_part(state.value, unsigned(state.index), target))
        return failFlow(code);
    return at + forStepLength;
}

// ---- Ranges and indexing ------------------------------------------------------------------------

// OP_RANGE3, a s b -> r: the end and the step leave the stack, the start receives the range.
bool Interpreter::stepRange()
{
    popInto(m._right);
    popInto(m._left);
    return operate(operatorTable.make_step_range);
}

// Takes the indices off the stack: the only one into the left slot, or the second into the
// right slot and the first into the left slot.
void Interpreter::takeIndices(int dimensions)
{
    if (dimensions == 2)
        popInto(m._right);
    popInto(m._left);
}

// OP_INDEX1 and OP_INDEX2: the value below the indices receives the selected element(s).
bool Interpreter::indexRead(int dimensions)
{
    takeIndices(dimensions);
    return readSelection(dimensions);
}

// OP_LOAD_INDEX1 and OP_LOAD_INDEX2: as OP_INDEX1 and OP_INDEX2 on a copy of a variable's value.
bool Interpreter::indexReadVariable(int id, int dimensions)
{
    takeIndices(dimensions);
    const Variable &v = var(id);
    if (never_assigned(v)) {
        m.releaseOperands();
        m.setError(ERR_UNDEFINED_VARIABLE, id);
        return false;
    }
    push(v);
    return readSelection(dimensions);
}

// The value on top receives what the indices in the operand slots select; the slots are
// released, and the value goes when the selection fails.
bool Interpreter::readSelection(int dimensions)
{
    return operate(dimensions == 1 ? operatorTable.index_read1 : operatorTable.index_read2);
}

// OP_INDEX_STORE1 and OP_INDEX_STORE2: v[i] = e and v[i, j] = e; the empty literal as e deletes. The first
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
    return operateStoring(id, op);
}

// Calls `op`, an operator that assigns variable `id` in place (an indexed store or deletion, an
// indexed increment), as operate does: the variable keeps its `temporary` bit, and the store
// reaches the workspace as any other.
bool Interpreter::operateStoring(int id, OperatorFunction op)
{
    const bool temporary = var(id).isTemporary();
    if (!operate(op))
        return false;
    if (temporary)
        var(id).setTemporary(true);
    noteStored(id, temporary);
    return true;
}

// OP_LAST_INDEX, OP_LAST_ROW, OP_LAST_COLUMN: the 0-based last element, row or column of a variable, as a double;
// -1 for an undefined or empty value.
bool Interpreter::lastIndex(int id, int which)
{
    double last;
    if (!last_position(var(id), which, last))
        return fail(ERR_INDEX_NOT_WITH_VECTOR);
    pushDouble(last);
    return true;
}

// ---- Increments ---------------------------------------------------------------------------------

// OP_INCREMENT and OP_DECREMENT: the operator changes the variable and pushes its new value. The change
// reaches the workspace like a store.
bool Interpreter::increment(int id, OperatorFunction op)
{
    Variable &v = var(id);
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
        var(id).setTemporary(true);
    noteStored(id, temporary);
    return true;
}

// OP_INCREMENT_INDEX1 to OP_DECREMENT_INDEX2: v[i] += 1 and the like; the first index's cell receives the element's
// new value.
bool Interpreter::indexIncrement(int id, int dimensions, OperatorFunction op)
{
    if (dimensions == 2)
        popInto(m._left);
    const Variable &v = var(id);
    if (never_assigned(v)) {
        m.releaseOperands();
        m.setError(ERR_UNDEFINED_VARIABLE, id);
        return false;
    }
    ctx.id = id;
    return operateStoring(id, op);
}

} // namespace engine_loop
