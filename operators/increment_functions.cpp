/*
 * Adds a step of 1.0 or -1.0 to a double variable, to every element of its matrix, or to the
 * elements that one or two indices select. The indexed forms first check that the target is a
 * double matrix, then turn the index into positions in its storage, and write only once every
 * position has passed. Since only the first write can fail, by finding no memory for a block of
 * its own, an error leaves the variable unchanged. The whole-variable form pushes the changed
 * variable on the stack, while the indexed forms put it in the slot that held the index.
 */
#include "increment_functions.h"

#include "index_hash.h"
#include "index_support.h"
#include "list.h"

using namespace indexing;

// =============================================================================================
// Positions of the increments' two-index form
// =============================================================================================

bool rounded_positions(CallContext *context, const Variable &index, uint32_t dimension,
                       Positions &out)
{
    switch (classify_index(index)) {
    case IndexKind::Scalar: {
        // Rounding comes before the range test: with a dimension of 3, 2.5 becomes 2 and is
        // accepted, while 2.6 becomes 3 and is refused.
        const int32_t k = round_position(index.getDouble());
        if (const int code = bounded_position_error(k, dimension))
            return fail(context, code);
        out.setOne(uint32_t(k));
        return true;
    }
    case IndexKind::List: {
        const Vector &list = index.getVector();
        const uint32_t n = list.count();
        if (!out.allocate(n))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        uint32_t *p = out.data();
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t k = round_position(list.getDouble(i));
            // A bad entry ends the loop with `out` only partly filled, so a caller must not use
            // the positions after false.
            if (const int code = bounded_position_error(k, dimension))
                return fail(context, code);
            p[i] = uint32_t(k);
        }
        return true;
    }
    case IndexKind::Mask: {
        const Vector &mask = index.getVector();
        // Only the number of elements is compared, so a row and a column of the same length serve
        // equally as a mask.
        if (mask.count() != dimension)
            return fail(context, ERR_WRONG_INDEX);
        if (!out.fromMask(mask, count_true(mask)))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        return true;
    }
    default:
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }
}

// =============================================================================================
// Increments
// =============================================================================================

namespace {

// Adds `step` to each element of a double matrix; the first write gives the matrix storage of
// its own when another value shares it. False, with the matrix unchanged, when that storage
// can't be allocated (only the first write can fail).
[[nodiscard]] bool change_all(Vector &v, double step)
{
    const uint32_t n = v.count();
    for (uint32_t k = 0; k < n; ++k)
        if (!v.trySetDouble(k, v.getDouble(k) + step))
            return false;
    return true;
}

// Reads the element as it stands now, so a position visited twice gets the step twice. The
// position isn't tested here; callers pass one already known to be in range. False means that the
// matrix could get no storage of its own.
[[nodiscard]] bool change_at(Vector &v, uint32_t position, double step)
{
    return v.trySetDouble(position, v.getDouble(position) + step);
}

bool change_variable(CallContext *context, double step)
{
    Variable &variable = context->variables->at(context->id);
    switch (variable.type()) {
    case UNDEFINED_TYPE:
        return fail(context, ERR_UNDEFINED_VARIABLE);
    case DOUBLE_TYPE:
        variable.setDouble(variable.getDouble() + step);
        break;
    case VECTOR_TYPE: {
        Vector &v = variable.getVector();
        if (v.type() == DOUBLE_TYPE) {
            if (!change_all(v, step))
                return fail(context, ERR_NOT_ENOUGH_MEMORY);
        } else if (v.type() != UNDEFINED_TYPE) {  // the empty matrix stays as it is
            return fail(context, ERR_OPERATION_NOT_SUPPORTED);
        }
        break;
    }
    default:
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }
    // Pushed after the change, so the statement's value is the new one.
    context->stack->push(variable);
    return true;
}

// The checks that both indexed forms make of the target; null after an error.
Vector *double_matrix_target(CallContext *context, Variable &variable)
{
    // The comma records the error first and then yields the null pointer, as the bool from fail()
    // can't be returned here.
    if (variable.type() == UNDEFINED_TYPE)
        return fail(context, ERR_UNDEFINED_VARIABLE), nullptr;
    if (variable.type() != VECTOR_TYPE)
        return fail(context, ERR_INDEX_NOT_WITH_VECTOR), nullptr;
    Vector &v = variable.getVector();
    // The empty matrix has no element type. It is tested before the double test, which would
    // otherwise report it as an unsupported operation.
    if (v.type() == UNDEFINED_TYPE)
        return fail(context, ERR_WRONG_INDEX), nullptr;
    if (v.type() != DOUBLE_TYPE)
        return fail(context, ERR_OPERATION_NOT_SUPPORTED), nullptr;
    // Points into the variable itself, so writes through it change the variable in place.
    return &v;
}

// One entry of a one-index list: below zero (tested on the double, so -0.5 fails), NaN and values
// that do not fit are ERR_WRONG_INDEX; a truncated position at or past n is
// ERR_INDEX_OUT_OF_BOUNDS.
int list_entry_error(double x, uint32_t n, uint32_t &position)
{
    // Written as a negation because every comparison with NaN is false: x < 0 would let NaN
    // through.
    if (!(x >= 0))
        return ERR_WRONG_INDEX;
    const int32_t k = trunc_position(x);
    if (k < 0)
        return ERR_WRONG_INDEX;
    if (uint32_t(k) >= n)
        return ERR_INDEX_OUT_OF_BOUNDS;
    position = uint32_t(k);
    return 0;
}

// The one-index form counts elements in storage order across the whole matrix and truncates the
// index, where the two-index form rounds: 1.6 means position 1 here but 2 there.
bool change_elements1(CallContext *context, double step)
{
    Variable &variable = context->variables->at(context->id);
    Variable &top = context->stack->current();
    Vector *target = double_matrix_target(context, variable);
    if (!target)
        return false;
    const uint32_t n = target->count();

    switch (classify_index(top)) {
    case IndexKind::Scalar: {
        const int32_t k = trunc_position(top.getDouble());
        // The test sees only the truncated integer, whereas a list entry is also tested as a
        // double.
        if (const int code = bounded_position_error(k, n))
            return fail(context, code);
        if (!change_at(*target, uint32_t(k), step))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        break;
    }
    case IndexKind::Mask: {
        const Vector &mask = top.getVector();
        if (mask.count() != n)
            return fail(context, ERR_DIFFERENT_MATRIX_SIZE);
        // A failure can only come at the first true entry, before anything has changed. A mask
        // without true entries changes nothing and still gives the matrix as the result.
        for (uint32_t k = 0; k < n; ++k)
            if (mask.getBoolean(k) && !change_at(*target, k, step))
                return fail(context, ERR_NOT_ENOUGH_MEMORY);
        break;
    }
    case IndexKind::List: {
        // Every entry is tested before the first change.
        const Vector &list = top.getVector();
        const uint32_t m = list.count();
        uint32_t position;
        for (uint32_t k = 0; k < m; ++k)
            if (const int code = list_entry_error(list.getDouble(k), n, position))
                return fail(context, code);
        // The entries are converted again rather than kept, which saves a block of positions; the
        // result needs no test because the first pass accepted the same values. A repeated entry
        // counts each time: the list [0, 0] takes an element from 5 to 7.
        for (uint32_t k = 0; k < m; ++k) {
            list_entry_error(list.getDouble(k), n, position);
            if (!change_at(*target, position, step))
                return fail(context, ERR_NOT_ENOUGH_MEMORY);
        }
        break;
    }
    case IndexKind::Empty:
    case IndexKind::BadMatrix:
        return fail(context, ERR_WRONG_INDEX);
    case IndexKind::BadScalar:
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }
    // Must come last: the mask or list read above lives in this slot, and the assignment
    // overwrites it.
    top = variable;
    return true;
}

// The row index is on top of the stack and the column index in context->left.
bool change_elements2(CallContext *context, double step)
{
    Variable &variable = context->variables->at(context->id);
    Variable &top = context->stack->current();
    Vector *target = double_matrix_target(context, variable);
    if (!target)
        return false;
    const uint32_t columnCount = target->columnCount();

    Positions rows, columns, positions;
    // Rows are converted first, and a failure there skips the columns, so two bad indices still
    // record a single error, that of the row.
    if (!rounded_positions(context, top, target->rowCount(), rows) ||
        !rounded_positions(context, *context->left, columnCount, columns))
        return false;
    // Storage runs row by row, so the column count is the stride: in a 2 x 3 matrix, row 1 with
    // column 2 is element 1 * 3 + 2 = 5.
    if (!positions.fromPairs(rows, columns, columnCount))
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    for (uint32_t k = 0; k < positions.count(); ++k)
        if (!change_at(*target, positions[k], step))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
    top = variable;
    return true;
}

} // namespace

bool op_increment(CallContext *context) { return change_variable(context, 1.0); }
bool op_decrement(CallContext *context) { return change_variable(context, -1.0); }
bool index_increment1(CallContext *context) { return change_elements1(context, 1.0); }
bool index_decrement1(CallContext *context) { return change_elements1(context, -1.0); }
bool index_increment2(CallContext *context) { return change_elements2(context, 1.0); }
bool index_decrement2(CallContext *context) { return change_elements2(context, -1.0); }
