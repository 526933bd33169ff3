// Indexed read: v[i] and v[i, j].

#include "array_functions.h"

#include "index_hash.h"
#include "index_support.h"
#include "list.h"

using namespace indexing;

namespace {

// =============================================================================================
// Indexed read
// =============================================================================================

// Builds the result of a read of rows x cols and puts it into the top cell;
// ERR_OPERATION_NOT_SUPPORTED for a matrix whose elements can't be read by index,
// ERR_NOT_ENOUGH_MEMORY when the block can't be allocated. An empty selection gives the empty
// matrix.
bool store_gathered(CallContext *context, Variable &cell, const Positions &rows,
                    const Positions &cols, uint32_t stride, uint32_t resultRows,
                    uint32_t resultCols)
{
    // v is read out of the cell that is about to be replaced, so the new matrix has to be complete
    // before the cell is assigned. The failing paths return ahead of that assignment and leave the
    // cell as it was.
    const Vector &v = cell.getVector();
    if (!is_writable_type(v.type()))
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass for an
    // empty selection.
    const uint64_t total = uint64_t(resultRows) * resultCols;
    if (total == 0) {
        cell = empty_matrix();
        return true;
    }
    // The lambda is compiled once per element type, with T taken from the tag, and its return
    // value becomes the result of the whole call.
    return with_element_type(v.type(), false, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // The range check comes before the allocation, so an oversized result is reported with its
        // own code and not as a lack of memory.
        if (const int code = index_range_error(total))
            return fail(context, code);
        std::unique_ptr<T[]> block(allocate_elements<T>(total));
        if (!block)
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        cell = Variable(gather_elements<T>(v, rows, cols, stride, std::move(block),
                                           resultRows, resultCols));
        return true;
    });
}

// A single element as a scalar of its type (the caller has checked that the type is readable).
bool store_element(Variable &cell, uint32_t position)
{
    const Vector &v = cell.getVector();
    return with_element_type(v.type(), false, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // The value is copied to a local first, because toScalar overwrites the cell through which
        // v is reached.
        const T value = Element<T>::get(v, position);
        Element<T>::toScalar(cell, value);
        return true;
    });
}

// Converts every element of an index list against `bound` into `out` (ERR_WRONG_INDEX, then
// ERR_INDEX_OUT_OF_BOUNDS; the first failing element decides); ERR_NOT_ENOUGH_MEMORY when the
// positions can't be allocated.
bool convert_list(CallContext *context, const Vector &list, uint32_t bound, Positions &out)
{
    // The list is walked by element number whatever its shape. Order and repeats are kept, so with
    // a bound of 3 the list [2, 0, 2] gives the positions 2, 0, 2.
    const uint32_t n = list.count();
    if (!out.allocate(n))
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    uint32_t *p = out.data();
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t position = floor_position(list.getDouble(k));
        if (const int code = bounded_position_error(position, bound))
            return fail(context, code);
        // Negative positions have been turned away above, so the cast keeps the value.
        p[k] = uint32_t(position);
    }
    return true;
}

// Turns a scalar index into a selection of one position, so that it can go through the same
// gathering as a list or a mask. It applies the same floor and bounds rules as convert_list, and
// `out` is written only once the index has passed.
bool convert_scalar(CallContext *context, const Variable &index, uint32_t bound, Positions &out)
{
    const int32_t position = floor_position(index.getDouble());
    if (const int code = bounded_position_error(position, bound))
        return fail(context, code);
    out.setOne(uint32_t(position));
    return true;
}

// Reports the error itself, so callers can chain it with the conversions. Its place in such a
// chain decides whether a bad index or an unreadable type is reported first.
bool read_element_type(CallContext *context, const Vector &v)
{
    return is_writable_type(v.type()) ? true : fail(context, ERR_OPERATION_NOT_SUPPORTED);
}

} // namespace

// The top cell holds the matrix on entry and the result on success. A single index counts through
// the elements in storage order, so it is checked against the element count and not against the
// rows or columns.
bool index_read1(CallContext *context)
{
    Variable &cell = context->stack->current();
    const Variable &index = *context->left;

    if (cell.type() == UNDEFINED_TYPE)
        return fail(context, ERR_UNDEFINED_VARIABLE);
    if (cell.type() != VECTOR_TYPE)
        return fail(context, ERR_INDEX_NOT_WITH_VECTOR);
    const Vector &v = cell.getVector();
    const uint32_t n = v.count();

    switch (classify_index(index)) {
    case IndexKind::Scalar: {
        const int32_t k = floor_position(index.getDouble());
        // For an empty matrix n is 0, so no scalar index can pass this check.
        if (const int code = bounded_position_error(k, n))
            return fail(context, code);
        // store_element doesn't check the type, so it has to be done here.
        if (!is_writable_type(v.type()))
            return fail(context, ERR_OPERATION_NOT_SUPPORTED);
        return store_element(cell, uint32_t(k));
    }
    case IndexKind::Mask: {
        const Vector &mask = index.getVector();
        // Two lines need only the same length, so a row mask can select from a column. In all
        // other cases the shapes must agree.
        if (is_line(v) && is_line(mask)) {
            if (mask.count() != n)
                return fail(context, ERR_ROW_COUNT_MISMATCH);
        } else {
            if (mask.rowCount() != v.rowCount())
                return fail(context, ERR_ROW_COUNT_MISMATCH);
            if (mask.columnCount() != v.columnCount())
                return fail(context, ERR_COLUMN_COUNT_MISMATCH);
            if (mask.count() != n)  // equal shapes always hold equal counts
                return fail(context, ERR_ROW_COUNT_MISMATCH);
        }
        if (!read_element_type(context, v))
            return false;
        // The count is needed twice: to build the positions and as the length of the result. A
        // mask with nothing set goes on with 0 and ends as the empty matrix in store_gathered.
        const uint32_t t = count_true(mask);
        Positions selected, one;
        if (!selected.fromMask(mask, t))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        // Position 0 stands in for the dimension that the selection doesn't use. With elements
        // addressed as row * stride + column, a column passes its selection as rows with stride 1,
        // and a row passes it as columns of row 0.
        one.setOne(0);
        // A column stays a column; anything else gives a row in storage order.
        if (v.columnCount() == 1)
            return store_gathered(context, cell, selected, one, 1, t, 1);
        return store_gathered(context, cell, one, selected, 0, 1, t);
    }
    case IndexKind::List: {
        const Vector &list = index.getVector();
        if (!read_element_type(context, v))
            return false;
        Positions positions, one;
        if (!convert_list(context, list, n, positions))
            return false;
        one.setOne(0);
        // The result takes the list's shape, whatever v's shape.
        if (list.count() == 0)
            return store_gathered(context, cell, one, positions, 0, 0, 0);
        // The positions go in as one long row, while the last two arguments only shape the result:
        // a 2 x 3 list supplies 6 positions that fill a 2 x 3 matrix.
        return store_gathered(context, cell, one, positions, 0, list.rowCount(),
                              list.columnCount());
    }
    // An index of kind Empty is an error here, whereas a List without elements has already given
    // the empty matrix above.
    case IndexKind::Empty:
    case IndexKind::BadMatrix:
        return fail(context, ERR_WRONG_INDEX);
    case IndexKind::BadScalar:
        break;
    }
    return fail(context, ERR_OPERATION_NOT_SUPPORTED);
}

// The row index comes from the left operand and the column index from the right. Each supported
// pairing is reduced to row and column positions that are gathered with stride `cols`, except
// scalar with scalar, which reads one element directly. The order of the checks differs between
// branches and decides which error wins.
bool index_read2(CallContext *context)
{
    Variable &cell = context->stack->current();
    const Variable &i = *context->left;
    const Variable &j = *context->right;

    if (cell.type() == UNDEFINED_TYPE)
        return fail(context, ERR_UNDEFINED_VARIABLE);
    if (cell.type() != VECTOR_TYPE)
        return fail(context, ERR_INDEX_NOT_WITH_VECTOR);
    const Vector &v = cell.getVector();
    const uint32_t rows = v.rowCount();
    const uint32_t cols = v.columnCount();
    const IndexKind jKind = classify_index(j);
    Positions rowPositions, colPositions;

    switch (classify_index(i)) {
    case IndexKind::Scalar: {
        // The row is checked before the column's kind is looked at, so a bad row index is reported
        // first.
        if (!convert_scalar(context, i, rows, rowPositions))
            return false;
        switch (jKind) {
        case IndexKind::Scalar:
            if (!convert_scalar(context, j, cols, colPositions) || !read_element_type(context, v))
                return false;
            // Elements are stored row by row: with 3 columns, row 2 and column 1 give 2 * 3 + 1 =
            // 7. Both positions have been checked against their bounds, so the sum stays below
            // rows * cols.
            return store_element(cell, rowPositions[0] * cols + colPositions[0]);
        case IndexKind::List:
            if (!read_element_type(context, v) ||
                !convert_list(context, j.getVector(), cols, colPositions))
                return false;
            return store_gathered(context, cell, rowPositions, colPositions, cols, 1,
                                  colPositions.count());
        case IndexKind::Mask: {
            const Vector &mask = j.getVector();
            if (mask.count() != cols)
                return fail(context, ERR_ROW_COUNT_MISMATCH);
            if (!read_element_type(context, v))
                return false;
            if (!colPositions.fromMask(mask, count_true(mask)))
                return fail(context, ERR_NOT_ENOUGH_MEMORY);
            return store_gathered(context, cell, rowPositions, colPositions, cols, 1,
                                  colPositions.count());
        }
        case IndexKind::Empty:
        case IndexKind::BadMatrix:
            return fail(context, ERR_OPERATION_NOT_SUPPORTED);
        case IndexKind::BadScalar:
            break;
        }
        return fail(context, ERR_WRONG_INDEX);
    }
    case IndexKind::List: {
        const Vector &list = i.getVector();
        switch (jKind) {
        case IndexKind::Scalar:
            if (!convert_scalar(context, j, cols, colPositions) || !read_element_type(context, v) ||
                !convert_list(context, list, rows, rowPositions))
                return false;
            return store_gathered(context, cell, rowPositions, colPositions, cols,
                                  rowPositions.count(), 1);
        case IndexKind::List:
            // Two lists select every combination, not pairs: rows [0, 1] with columns [1, 2] give
            // a 2 x 2 result. Both lists are converted before the type is checked, so a bad index
            // outranks an unreadable type.
            if (!convert_list(context, list, rows, rowPositions) ||
                !convert_list(context, j.getVector(), cols, colPositions) ||
                !read_element_type(context, v))
                return false;
            return store_gathered(context, cell, rowPositions, colPositions, cols,
                                  rowPositions.count(), colPositions.count());
        case IndexKind::Mask: {
            const Vector &mask = j.getVector();
            // Only the number of entries is compared, so the mask may be a row or a column.
            if (mask.count() != cols)
                return fail(context, ERR_COLUMN_COUNT_MISMATCH);
            const uint32_t t = count_true(mask);
            // With no column selected the result is empty at once; neither the row list nor the
            // element type is checked on this path.
            if (t == 0) {
                cell = empty_matrix();
                return true;
            }
            if (!read_element_type(context, v))
                return false;
            if (!colPositions.fromMask(mask, t))
                return fail(context, ERR_NOT_ENOUGH_MEMORY);
            if (!convert_list(context, list, rows, rowPositions))
                return false;
            return store_gathered(context, cell, rowPositions, colPositions, cols,
                                  rowPositions.count(), t);
        }
        default:
            return fail(context, ERR_OPERATION_NOT_SUPPORTED);
        }
    }
    case IndexKind::Mask: {
        const Vector &rowMask = i.getVector();
        if (rowMask.count() != rows)
            return fail(context, ERR_ROW_COUNT_MISMATCH);
        const uint32_t ti = count_true(rowMask);
        // An all-false row mask settles the result before the column index is examined, so even an
        // invalid j gives the empty matrix here.
        if (ti == 0) {
            cell = empty_matrix();
            return true;
        }
        // The cases that break have only filled colPositions; the type check, the row positions
        // and the gathering are shared below.
        switch (jKind) {
        case IndexKind::Scalar:
            if (!convert_scalar(context, j, cols, colPositions))
                return false;
            break;
        case IndexKind::List:
            if (!convert_list(context, j.getVector(), cols, colPositions))
                return false;
            break;
        case IndexKind::Mask: {
            const Vector &mask = j.getVector();
            if (mask.count() != cols)
                return fail(context, ERR_COLUMN_COUNT_MISMATCH);
            const uint32_t tj = count_true(mask);
            if (tj == 0) {
                cell = empty_matrix();
                return true;
            }
            if (!colPositions.fromMask(mask, tj))
                return fail(context, ERR_NOT_ENOUGH_MEMORY);
            break;
        }
        case IndexKind::Empty:
        case IndexKind::BadMatrix:
            return fail(context, ERR_OPERATION_NOT_SUPPORTED);
        case IndexKind::BadScalar:
            return fail(context, ERR_WRONG_INDEX);
        }
        // This comes after the column index is resolved, so index errors are reported ahead of an
        // unreadable type.
        if (!read_element_type(context, v))
            return false;
        if (!rowPositions.fromMask(rowMask, ti))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        return store_gathered(context, cell, rowPositions, colPositions, cols, ti,
                              colPositions.count());
    }
    // Empty, BadMatrix and BadScalar row indexes end here, whatever the column index is.
    default:
        return fail(context, ERR_WRONG_INDEX);
    }
}
