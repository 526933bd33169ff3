// Deletion: v[i] = [] and v[i, j] = [].

#include "array_functions.h"

#include "index_hash.h"
#include "index_support.h"
#include "list.h"

using namespace indexing;

namespace {

// Builds the matrix of the kept rows and columns of v into `out`; the empty matrix when nothing
// is kept. 0x303 for integer elements, 0x306 when the block can't be allocated.
bool buildKept(CallContext *context, const Vector &v, const Positions &rows,
               const Positions &cols, uint32_t stride, uint32_t resultRows, uint32_t resultCols,
               Variable &out)
{
    if (uint64_t(resultRows) * resultCols == 0) {
        out = emptyMatrix();
        return true;
    }
    if (!isWritableType(v.type()))
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    return withElementType(v.type(), false, [&](auto tag) {
        using T = typename decltype(tag)::type;
        std::unique_ptr<T[]> block = allocateArray<T>(uint64_t(resultRows) * resultCols);
        if (!block)
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        out = Variable(
            gatherElements<T>(v, rows, cols, stride, std::move(block), resultRows, resultCols));
        return true;
    });
}

// Flags of `n` entries, cleared; null when they can't be allocated.
std::unique_ptr<unsigned char[]> allocateFlags(uint32_t n)
{
    std::unique_ptr<unsigned char[]> flags = allocateArray<unsigned char>(n);
    if (flags)
        std::fill(flags.get(), flags.get() + (n ? n : 1), 0);
    return flags;
}

// The positions whose flag equals `wanted`, ascending.
bool positionsWithFlag(const unsigned char *flags, uint32_t n, unsigned char wanted,
                       Positions &out)
{
    uint32_t count = 0;
    for (uint32_t k = 0; k < n; ++k)
        count += flags[k] == wanted;
    if (!out.allocate(count))
        return false;
    uint32_t *p = out.data();
    uint32_t m = 0;
    for (uint32_t k = 0; k < n; ++k)
        if (flags[k] == wanted)
            p[m++] = k;
    return true;
}

} // namespace

// =============================================================================================
// Deletion
// =============================================================================================

namespace {

// Puts the result of a deletion into the top cell and the variable.
bool commitDeletion(Variable &variable, Variable &top, const Variable &result)
{
    top = result;
    variable = result;
    return true;
}

// Marks the positions of an index list for removal: floor, then 0x802 below zero and 0x801 at
// or past `bound`, the first failing entry deciding.
bool markList(CallContext *context, const Vector &list, uint32_t bound, unsigned char *flags)
{
    const uint32_t n = list.count();
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t position = floorPosition(list.getDouble(k));
        if (const int code = boundedPositionCode(position, bound))
            return fail(context, code);
        flags[position] = 1;
    }
    return true;
}

bool coversAll(const unsigned char *flags, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        if (!flags[k])
            return false;
    return true;
}

// The matrix without the flagged rows and columns of v (flags set = removed); a null flag
// array keeps every row or column.
bool keepUnflagged(CallContext *context, const Vector &v, const unsigned char *rowFlags,
                   const unsigned char *colFlags, Variable &result)
{
    const uint32_t rows = v.rowCount(), cols = v.columnCount();
    Positions keptRows, keptCols;
    if (rowFlags) {
        if (!positionsWithFlag(rowFlags, rows, 0, keptRows))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
    } else {
        keptRows.setIdentity(rows);
    }
    if (colFlags) {
        if (!positionsWithFlag(colFlags, cols, 0, keptCols))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
    } else {
        keptCols.setIdentity(cols);
    }
    return buildKept(context, v, keptRows, keptCols, cols, keptRows.count(), keptCols.count(),
                     result);
}

} // namespace

bool index_delete1(CallContext *context)
{
    Variable &variable = context->variables->at(context->id);
    Variable &top = context->stack->current();

    if (isUndefined(variable))
        return fail(context, ERR_UNDEFINED_VARIABLE);
    if (variable.type() != VECTOR_TYPE)
        return fail(context, ERR_INDEX_NOT_WITH_VECTOR);
    const Vector &v = variable.getVector();
    const uint32_t n = v.count();
    if (n > 0 && !is_line(v))
        return fail(context, ERR_WRONG_INDEX);  // single elements never leave a matrix

    std::unique_ptr<unsigned char[]> removed;
    switch (classifyIndex(top)) {
    case IndexKind::Scalar: {
        const int32_t k = floorPosition(top.getDouble());
        if (const int code = boundedPositionCode(k, n))
            return fail(context, code);
        if (!(removed = allocateFlags(n)))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        removed[k] = 1;
        break;
    }
    case IndexKind::Empty:
        return commitDeletion(variable, top, Variable(variable));
    case IndexKind::List: {
        const Vector &list = top.getVector();
        if (list.count() == 0)
            return commitDeletion(variable, top, Variable(variable));
        if (!(removed = allocateFlags(n)))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        if (!markList(context, list, n, removed.get()))
            return false;
        break;
    }
    case IndexKind::Mask: {
        const Vector &mask = top.getVector();
        if (mask.count() != n)
            return fail(context, ERR_WRONG_INDEX);
        if (!(removed = allocateFlags(n)))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        for (uint32_t k = 0; k < n; ++k)
            removed[k] = mask.getBoolean(k) ? 1 : 0;
        break;
    }
    case IndexKind::BadMatrix:
    case IndexKind::BadScalar:
        return fail(context, ERR_WRONG_INDEX);
    }

    // The rest keeps its order: a row when v had one row, else a column.
    Positions kept, one;
    if (!positionsWithFlag(removed.get(), n, 0, kept))
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    one.setOne(0);
    Variable result;
    const bool asRow = v.rowCount() == 1;
    if (!buildKept(context, v, one, kept, 0, asRow ? 1 : kept.count(),
                   asRow ? kept.count() : 1, result))
        return false;
    return commitDeletion(variable, top, result);
}

bool index_delete2(CallContext *context)
{
    const Variable &expr = *context->right;
    QRL_ASSERT(expr.type() == VECTOR_TYPE && expr.getVector().type() == UNDEFINED_TYPE);
    Variable &variable = context->variables->at(context->id);
    Variable &top = context->stack->current();
    const Variable &j = *context->left;

    if (isUndefined(variable))
        return fail(context, ERR_UNDEFINED_VARIABLE);
    if (variable.type() != VECTOR_TYPE)
        return fail(context, ERR_INDEX_NOT_WITH_VECTOR);
    const Vector &v = variable.getVector();
    const uint32_t rows = v.rowCount();
    const uint32_t cols = v.columnCount();
    const IndexKind jKind = classifyIndex(j);

    std::unique_ptr<unsigned char[]> rowFlags, colFlags;
    auto flagsFor = [&](std::unique_ptr<unsigned char[]> &flags, uint32_t n) {
        flags = allocateFlags(n);
        return flags ? true : fail(context, ERR_NOT_ENOUGH_MEMORY);
    };
    Variable result;

    switch (classifyIndex(top)) {
    case IndexKind::Scalar: {
        // Remove one row; the column list must name every column.
        const int32_t k = floorPosition(top.getDouble());
        if (const int code = boundedPositionCode(k, rows))
            return fail(context, code);
        if (jKind != IndexKind::List)
            return fail(context, ERR_WRONG_INDEX);
        if (!flagsFor(colFlags, cols) || !markList(context, j.getVector(), cols, colFlags.get()))
            return false;
        if (!coversAll(colFlags.get(), cols))
            return fail(context, ERR_WRONG_INDEX);
        if (!flagsFor(rowFlags, rows))
            return false;
        rowFlags[k] = 1;
        if (!keepUnflagged(context, v, rowFlags.get(), nullptr, result))
            return false;
        break;
    }
    case IndexKind::List: {
        const Vector &list = top.getVector();
        if (jKind == IndexKind::Scalar) {
            // Remove one column; the row list must name every row.
            const int32_t c = floorPosition(j.getDouble());
            if (c < 0 || uint32_t(c) >= cols)
                return fail(context, ERR_INDEX_OUT_OF_BOUNDS);
            if (!flagsFor(rowFlags, rows) || !markList(context, list, rows, rowFlags.get()))
                return false;
            if (!coversAll(rowFlags.get(), rows))
                return fail(context, ERR_WRONG_INDEX);
            if (!flagsFor(colFlags, cols))
                return false;
            colFlags[c] = 1;
            if (!keepUnflagged(context, v, nullptr, colFlags.get(), result))
                return false;
        } else if (jKind == IndexKind::Mask) {
            // Remove the masked columns; the row list must name every row.
            const Vector &mask = j.getVector();
            if (mask.count() != cols)
                return fail(context, ERR_COLUMN_COUNT_MISMATCH);
            if (!flagsFor(rowFlags, rows) || !markList(context, list, rows, rowFlags.get()))
                return false;
            if (!coversAll(rowFlags.get(), rows))
                return fail(context, ERR_WRONG_INDEX);
            if (!flagsFor(colFlags, cols))
                return false;
            for (uint32_t c = 0; c < cols; ++c)
                colFlags[c] = mask.getBoolean(c) ? 1 : 0;
            if (!keepUnflagged(context, v, nullptr, colFlags.get(), result))
                return false;
        } else if (jKind == IndexKind::List) {
            // Two lists: whichever covers its dimension lets the other one remove.
            if (!flagsFor(rowFlags, rows) || !markList(context, list, rows, rowFlags.get()) ||
                !flagsFor(colFlags, cols) ||
                !markList(context, j.getVector(), cols, colFlags.get()))
                return false;
            const bool allRows = coversAll(rowFlags.get(), rows);
            const bool allCols = coversAll(colFlags.get(), cols);
            if (allRows && allCols)
                result = emptyMatrix();
            else if (allRows) {
                if (!keepUnflagged(context, v, nullptr, colFlags.get(), result))
                    return false;
            } else if (allCols) {
                if (!keepUnflagged(context, v, rowFlags.get(), nullptr, result))
                    return false;
            } else {
                return fail(context, ERR_WRONG_INDEX);
            }
        } else {
            return fail(context, ERR_WRONG_INDEX);
        }
        break;
    }
    case IndexKind::Mask: {
        // Remove the masked rows; the column list must name every column.
        const Vector &mask = top.getVector();
        if (mask.count() != rows)
            return fail(context, ERR_ROW_COUNT_MISMATCH);
        if (jKind != IndexKind::List)
            return fail(context, ERR_WRONG_INDEX);
        if (!flagsFor(colFlags, cols) || !markList(context, j.getVector(), cols, colFlags.get()))
            return false;
        if (!coversAll(colFlags.get(), cols))
            return fail(context, ERR_WRONG_INDEX);
        if (!flagsFor(rowFlags, rows))
            return false;
        for (uint32_t r = 0; r < rows; ++r)
            rowFlags[r] = mask.getBoolean(r) ? 1 : 0;
        if (!keepUnflagged(context, v, rowFlags.get(), nullptr, result))
            return false;
        break;
    }
    default:
        return fail(context, ERR_WRONG_INDEX);
    }
    return commitDeletion(variable, top, result);
}
