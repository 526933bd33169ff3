// Deletion: v[i] = [] and v[i, j] = [].

#include "array_functions.h"

#include "index_hash.h"
#include "index_support.h"
#include "list.h"

using namespace indexing;

namespace {

// Builds the matrix of the kept rows and columns of v into `out`; the empty matrix when nothing is
// kept. ERR_OPERATION_NOT_SUPPORTED for integer elements, ERR_NOT_ENOUGH_MEMORY when the block
// can't be allocated.
bool build_kept(CallContext *context, const Vector &v, const Positions &rows,
                const Positions &cols, uint32_t stride, uint32_t resultRows, uint32_t resultCols,
                Variable &out)
{
    if (uint64_t(resultRows) * resultCols == 0) {
        out = empty_matrix();
        return true;
    }
    if (!is_writable_type(v.type()))
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    return with_element_type(v.type(), false, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const uint64_t total = uint64_t(resultRows) * resultCols;
        if (const int code = index_range_error(total))
            return fail(context, code);
        std::unique_ptr<T[]> block(allocate_elements<T>(total));
        if (!block)
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        out = Variable(
            gather_elements<T>(v, rows, cols, stride, std::move(block), resultRows, resultCols));
        return true;
    });
}

// Flags of `n` entries, cleared; null when they can't be allocated (also beyond the indexing
// range).
std::unique_ptr<unsigned char[]> allocate_flags(uint32_t n)
{
    if (index_range_error(n))
        return nullptr;
    std::unique_ptr<unsigned char[]> flags(allocate_elements<unsigned char>(n));
    if (flags)
        std::fill(flags.get(), flags.get() + n, 0);
    return flags;
}

// The positions whose flag equals `wanted`, ascending.
bool positions_with_flag(const unsigned char *flags, uint32_t n, unsigned char wanted,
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
bool commit_deletion(Variable &variable, Variable &top, const Variable &result)
{
    top = result;
    variable = result;
    return true;
}

// Marks the positions of an index list for removal: floor, then ERR_WRONG_INDEX below zero and
// ERR_INDEX_OUT_OF_BOUNDS at or past `bound`, the first failing entry deciding.
bool mark_list(CallContext *context, const Vector &list, uint32_t bound, unsigned char *flags)
{
    const uint32_t n = list.count();
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t position = floor_position(list.getDouble(k));
        if (const int code = bounded_position_error(position, bound))
            return fail(context, code);
        flags[position] = 1;
    }
    return true;
}

bool covers_all(const unsigned char *flags, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k)
        if (!flags[k])
            return false;
    return true;
}

// The matrix without the flagged rows and columns of v (flags set = removed); a null flag
// array keeps every row or column.
bool keep_unflagged(CallContext *context, const Vector &v, const unsigned char *rowFlags,
                    const unsigned char *colFlags, Variable &result)
{
    const uint32_t rows = v.rowCount(), cols = v.columnCount();
    Positions keptRows, keptCols;
    if (rowFlags) {
        if (!positions_with_flag(rowFlags, rows, 0, keptRows))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
    } else {
        keptRows.setIdentity(rows);
    }
    if (colFlags) {
        if (!positions_with_flag(colFlags, cols, 0, keptCols))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
    } else {
        keptCols.setIdentity(cols);
    }
    return build_kept(context, v, keptRows, keptCols, cols, keptRows.count(), keptCols.count(),
                      result);
}

} // namespace

bool index_delete1(CallContext *context)
{
    Variable &variable = context->variables->at(context->id);
    Variable &top = context->stack->current();

    if (variable.type() == UNDEFINED_TYPE)
        return fail(context, ERR_UNDEFINED_VARIABLE);
    if (variable.type() != VECTOR_TYPE)
        return fail(context, ERR_INDEX_NOT_WITH_VECTOR);
    const Vector &v = variable.getVector();
    const uint32_t n = v.count();
    if (n > 0 && !is_line(v))
        return fail(context, ERR_WRONG_INDEX);  // single elements never leave a matrix

    std::unique_ptr<unsigned char[]> removed;
    switch (classify_index(top)) {
    case IndexKind::Scalar: {
        const int32_t k = floor_position(top.getDouble());
        if (const int code = bounded_position_error(k, n))
            return fail(context, code);
        if (!(removed = allocate_flags(n)))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        removed[k] = 1;
        break;
    }
    case IndexKind::Empty:
        return commit_deletion(variable, top, Variable(variable));
    case IndexKind::List: {
        const Vector &list = top.getVector();
        if (list.count() == 0)
            return commit_deletion(variable, top, Variable(variable));
        if (!(removed = allocate_flags(n)))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        if (!mark_list(context, list, n, removed.get()))
            return false;
        break;
    }
    case IndexKind::Mask: {
        const Vector &mask = top.getVector();
        if (mask.count() != n)
            return fail(context, ERR_WRONG_INDEX);
        if (!(removed = allocate_flags(n)))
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
    if (!positions_with_flag(removed.get(), n, 0, kept))
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    one.setOne(0);
    Variable result;
    const bool asRow = v.rowCount() == 1;
    if (!build_kept(context, v, one, kept, 0, asRow ? 1 : kept.count(),
                    asRow ? kept.count() : 1, result))
        return false;
    return commit_deletion(variable, top, result);
}

bool index_delete2(CallContext *context)
{
    const Variable &expr = *context->right;
    QRL_ASSERT(expr.type() == VECTOR_TYPE && expr.getVector().type() == UNDEFINED_TYPE);
    Variable &variable = context->variables->at(context->id);
    Variable &top = context->stack->current();
    const Variable &j = *context->left;

    if (variable.type() == UNDEFINED_TYPE)
        return fail(context, ERR_UNDEFINED_VARIABLE);
    if (variable.type() != VECTOR_TYPE)
        return fail(context, ERR_INDEX_NOT_WITH_VECTOR);
    const Vector &v = variable.getVector();
    const uint32_t rows = v.rowCount();
    const uint32_t cols = v.columnCount();
    const IndexKind jKind = classify_index(j);

    std::unique_ptr<unsigned char[]> rowFlags, colFlags;
    auto flagsFor = [&](std::unique_ptr<unsigned char[]> &flags, uint32_t n) {
        flags = allocate_flags(n);
        return flags ? true : fail(context, ERR_NOT_ENOUGH_MEMORY);
    };
    // `list` must name every one of the n rows or columns, when the other dimension says what
    // goes; its marks are left in `flags`.
    auto namesEvery = [&](std::unique_ptr<unsigned char[]> &flags, const Vector &list,
                          uint32_t n) {
        if (!flagsFor(flags, n) || !mark_list(context, list, n, flags.get()))
            return false;
        return covers_all(flags.get(), n) || fail(context, ERR_WRONG_INDEX);
    };
    Variable result;

    switch (classify_index(top)) {
    case IndexKind::Scalar: {
        // Remove one row; the column list must name every column.
        const int32_t k = floor_position(top.getDouble());
        if (const int code = bounded_position_error(k, rows))
            return fail(context, code);
        if (jKind != IndexKind::List)
            return fail(context, ERR_WRONG_INDEX);
        if (!namesEvery(colFlags, j.getVector(), cols))
            return false;
        if (!flagsFor(rowFlags, rows))
            return false;
        rowFlags[k] = 1;
        if (!keep_unflagged(context, v, rowFlags.get(), nullptr, result))
            return false;
        break;
    }
    case IndexKind::List: {
        const Vector &list = top.getVector();
        if (jKind == IndexKind::Scalar) {
            // Remove one column; the row list must name every row.
            const int32_t c = floor_position(j.getDouble());
            if (c < 0 || uint32_t(c) >= cols)
                return fail(context, ERR_INDEX_OUT_OF_BOUNDS);
            if (!namesEvery(rowFlags, list, rows))
                return false;
            if (!flagsFor(colFlags, cols))
                return false;
            colFlags[c] = 1;
            if (!keep_unflagged(context, v, nullptr, colFlags.get(), result))
                return false;
        } else if (jKind == IndexKind::Mask) {
            // Remove the masked columns; the row list must name every row.
            const Vector &mask = j.getVector();
            if (mask.count() != cols)
                return fail(context, ERR_COLUMN_COUNT_MISMATCH);
            if (!namesEvery(rowFlags, list, rows))
                return false;
            if (!flagsFor(colFlags, cols))
                return false;
            for (uint32_t c = 0; c < cols; ++c)
                colFlags[c] = mask.getBoolean(c) ? 1 : 0;
            if (!keep_unflagged(context, v, nullptr, colFlags.get(), result))
                return false;
        } else if (jKind == IndexKind::List) {
            // Two lists: whichever covers its dimension lets the other one remove.
            if (!flagsFor(rowFlags, rows) || !mark_list(context, list, rows, rowFlags.get()) ||
                !flagsFor(colFlags, cols) ||
                !mark_list(context, j.getVector(), cols, colFlags.get()))
                return false;
            const bool allRows = covers_all(rowFlags.get(), rows);
            const bool allCols = covers_all(colFlags.get(), cols);
            if (allRows && allCols)
                result = empty_matrix();
            else if (allRows) {
                if (!keep_unflagged(context, v, nullptr, colFlags.get(), result))
                    return false;
            } else if (allCols) {
                if (!keep_unflagged(context, v, rowFlags.get(), nullptr, result))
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
        if (!namesEvery(colFlags, j.getVector(), cols))
            return false;
        if (!flagsFor(rowFlags, rows))
            return false;
        for (uint32_t r = 0; r < rows; ++r)
            rowFlags[r] = mask.getBoolean(r) ? 1 : 0;
        if (!keep_unflagged(context, v, rowFlags.get(), nullptr, result))
            return false;
        break;
    }
    default:
        return fail(context, ERR_WRONG_INDEX);
    }
    return commit_deletion(variable, top, result);
}
