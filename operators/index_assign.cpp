// Indexed assignment: v[i] = e and v[i, j] = e.

#include "array_functions.h"

#include "index_hash.h"
#include "index_support.h"
#include "list.h"

using namespace indexing;

// =============================================================================================
// Shared by the assignments
// =============================================================================================

namespace {

// Grows the elements of a line or of a matrix without shape to `newCount`, the new ones holding the
// fill. Small steps grow the block as appends do, so its capacity grows geometrically and a run of
// v[end + 1] = x costs amortised constant time; a jump far beyond the end builds the block at its
// final size once. ERR_NOT_ENOUGH_MEMORY, with the target unchanged, when the size is out of reach
// or the block can't be allocated.
template <typename T>
bool grow_elements(CallContext *context, Vector &target, uint32_t newCount)
{
    const uint32_t n = target.count();
    if (newCount <= n)
        return true;
    if (const int code = index_range_error(newCount))
        return fail(context, code);
    if (uint64_t(newCount) <= 2 * uint64_t(n) + 1) {
        // The fill is the default element, which new slots hold already. One step (the usual
        // v[end + 1] = x) is a plain append.
        const bool grown = newCount == n + 1 ? Element<T>::append(target, Element<T>::fill())
                                             : target.tryResize(newCount);
        if (!grown)
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        return true;
    }
    std::unique_ptr<T[]> block(allocate_elements<T>(newCount));
    if (!block)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    for (uint32_t k = 0; k < n; ++k)
        block[k] = Element<T>::get(target, k);
    for (uint32_t k = n; k < newCount; ++k)
        block[k] = Element<T>::fill();
    target = Vector(Element<T>::type, block.release(), newCount);
    return true;
}

// Rebuilds a matrix at newRows x newCols (both at least as large as before and at least 1):
// old elements keep their row and column, every other element holds the fill.
template <typename T>
bool grow_matrix(CallContext *context, Vector &target, uint32_t oldRows, uint32_t oldCols,
                 uint32_t newRows, uint32_t newCols)
{
    const uint64_t total = uint64_t(newRows) * newCols;
    if (const int code = index_range_error(total))
        return fail(context, code);
    std::unique_ptr<T[]> block(allocate_elements<T>(total));
    if (!block)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    T *out = block.get();
    for (uint32_t r = 0; r < newRows; ++r) {
        for (uint32_t c = 0; c < newCols; ++c) {
            if (r < oldRows && c < oldCols)
                *out++ = Element<T>::get(target, r * oldCols + c);
            else
                *out++ = Element<T>::fill();
        }
    }
    target = adopt_block(Element<T>::type, block.release(), newRows, newCols);
    return true;
}

// Writes the cells (rows[r], cols[c]) of a matrix with `stride` columns, row by row and within
// a row in column order. A scalar value goes everywhere; a vector value gives its elements in
// storage order, one per cell, or its first element everywhere when `repeatFirst` is set.
// False, with the target unchanged, when its shared block can't be copied for the first write.
template <typename T>
bool write_cells(Vector &target, const Positions &rows, const Positions &cols, uint32_t stride,
                 const Variable &value, bool repeatFirst)
{
    if (value.type() != VECTOR_TYPE || repeatFirst) {
        const T x = value.type() != VECTOR_TYPE ? Element<T>::fromScalar(value)
                                                : T(Element<T>::get(value.getVector(), 0));
        for (uint32_t r = 0; r < rows.count(); ++r) {
            const uint32_t base = rows[r] * stride;
            for (uint32_t c = 0; c < cols.count(); ++c)
                if (!Element<T>::set(target, base + cols[c], x))
                    return false;
        }
        return true;
    }
    const Vector &source = value.getVector();
    uint32_t k = 0;
    for (uint32_t r = 0; r < rows.count(); ++r) {
        const uint32_t base = rows[r] * stride;
        for (uint32_t c = 0; c < cols.count(); ++c)
            if (!Element<T>::set(target, base + cols[c], Element<T>::get(source, k++)))
                return false;
    }
    return true;
}

// The element-type rule: e's type (a scalar's own, a matrix's element type) must be the
// target's element type; an undefined value never is.
bool check_element_type(CallContext *context, const Variable &value, VariableType targetType)
{
    if (value.type() == UNDEFINED_TYPE || element_type_of(value) != targetType)
        return fail(context, ERR_TYPE_MISMATCH);
    return true;
}

// Replaces a one-element matrix value in its slot by the scalar of its element.
bool reduce_to_scalar(CallContext *context, Variable &value)
{
    const VariableType type = value.getVector().type();
    if (!is_writable_type(type))
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    return with_element_type(type, false, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T x = Element<T>::get(value.getVector(), 0);
        Element<T>::toScalar(value, x);
        return true;
    });
}

// The single-element rule: a matrix value must hold `needed` elements; one with another count
// but a single element becomes that scalar; any other count is `countError`.
bool fit_value(CallContext *context, Variable &value, uint64_t needed, int countError)
{
    if (value.type() != VECTOR_TYPE)
        return true;
    const uint32_t count = value.getVector().count();
    if (count == needed)
        return true;
    if (count != 1)
        return fail(context, countError);
    return reduce_to_scalar(context, value);
}

// The extent that a list of positions asks of a dimension of `current` elements.
uint32_t extent_of(const Positions &positions, uint32_t current)
{
    if (positions.count() == 0)
        return current;
    const uint32_t needed = positions.largest() + 1;
    return needed > current ? needed : current;
}

// Positions of an index list without upper bound (assignments grow instead): the first
// element that converts below zero is ERR_WRONG_INDEX.
bool convert_unbounded(CallContext *context, const Vector &list, Positions &out)
{
    const uint32_t n = list.count();
    if (!out.allocate(n))
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    uint32_t *p = out.data();
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t position = floor_position(list.getDouble(k));
        if (position < 0)
            return fail(context, ERR_WRONG_INDEX);
        p[k] = uint32_t(position);
    }
    return true;
}

bool convert_unbounded(CallContext *context, const Variable &index, Positions &out)
{
    const int32_t position = floor_position(index.getDouble());
    if (position < 0)
        return fail(context, ERR_WRONG_INDEX);
    out.setOne(uint32_t(position));
    return true;
}

// =============================================================================================
// Indexed assignment by one index
// =============================================================================================

// The shape of a line or shapeless matrix after it grew: a row unless it was a column of two
// or more rows.
void shape_after_growth(Vector &target, uint32_t oldRows)
{
    const uint32_t count = target.count();
    if (oldRows <= 1)
        target.setSize(1, count);
    else
        target.setSize(count, 1);
}

bool is_proper_matrix(const Vector &v) { return v.rowCount() > 1 && v.columnCount() > 1; }

// v[x] = e with a double index x.
bool assign_one_element(CallContext *context, Vector &target, const Variable &index,
                        Variable &value)
{
    const int32_t k = trunc_position(index.getDouble());
    if (k < 0)
        return fail(context, ERR_WRONG_INDEX);
    const VariableType type = target.type();
    if (value.type() == UNDEFINED_TYPE)
        return fail(context, ERR_TYPE_MISMATCH);
    if (value.type() == VECTOR_TYPE) {
        const Vector &source = value.getVector();
        if (source.type() != type)
            return fail(context, ERR_TYPE_MISMATCH);
        if (source.rowCount() != 1 || source.columnCount() != 1)
            return fail(context, ERR_DIFFERENT_MATRIX_SIZE);
        if (!reduce_to_scalar(context, value))
            return false;
    } else if (value.type() != type) {
        return fail(context, ERR_TYPE_MISMATCH);
    }
    const uint32_t n = target.count();
    if (uint32_t(k) >= n && is_proper_matrix(target))
        return fail(context, ERR_WRONG_INDEX);
    if (!is_writable_type(type))
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    return with_element_type(type, false, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T x = Element<T>::fromScalar(value);
        if (uint32_t(k) < n) {
            if (!Element<T>::set(target, uint32_t(k), x))
                return fail(context, ERR_NOT_ENOUGH_MEMORY);
            return true;
        }
        const uint32_t oldRows = target.rowCount();
        if (!grow_elements<T>(context, target, uint32_t(k) + 1))
            return false;
        if (!Element<T>::set(target, uint32_t(k), x))  // in place: the grown block is its own
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        shape_after_growth(target, oldRows);
        return true;
    });
}

// v[b] = e with a boolean mask b of v's shape.
bool assign_by_mask(CallContext *context, Vector &target, const Vector &mask,
                    const Variable &value)
{
    if (mask.rowCount() != target.rowCount())
        return fail(context, ERR_ROW_COUNT_MISMATCH);
    if (mask.columnCount() != target.columnCount())
        return fail(context, ERR_COLUMN_COUNT_MISMATCH);
    const uint32_t n = target.count();
    if (mask.count() != n)  // equal shapes always hold equal counts
        return fail(context, ERR_ROW_COUNT_MISMATCH);
    const uint32_t selected = count_true(mask);
    if (value.type() == VECTOR_TYPE && value.getVector().count() != selected)
        return fail(context, ERR_DIFFERENT_MATRIX_SIZE);
    if (!is_writable_type(target.type()))
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    return with_element_type(target.type(), false, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const bool scalar = value.type() != VECTOR_TYPE;
        const T x = scalar ? Element<T>::fromScalar(value) : T();
        uint32_t next = 0;
        for (uint32_t k = 0; k < n; ++k) {
            if (!mask.getBoolean(k))
                continue;
            const bool stored = scalar
                ? Element<T>::set(target, k, x)
                : Element<T>::set(target, k, Element<T>::get(value.getVector(), next++));
            if (!stored)  // only the first write can copy a shared block
                return fail(context, ERR_NOT_ENOUGH_MEMORY);
        }
        return true;
    });
}

// v[d] = e with a double index list d. Every index is checked before the first write.
// `created` says that the target was made for this statement from an undefined variable.
bool assign_by_list(CallContext *context, Vector &target, const Vector &list,
                    const Variable &value, bool created, bool &storeEmpty)
{
    const VariableType valueType = value.type();
    if (valueType != BOOLEAN_TYPE && valueType != DOUBLE_TYPE && valueType != STRING_TYPE &&
        valueType != VECTOR_TYPE)
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    const uint32_t m = list.count();
    if (valueType == VECTOR_TYPE) {
        const uint32_t count = value.getVector().count();
        if (count != m && count != 1)
            return fail(context, ERR_DIFFERENT_MATRIX_SIZE);
    }
    const uint32_t n = target.count();
    const bool matrix = is_proper_matrix(target);
    uint32_t largest = 0;
    for (uint32_t k = 0; k < m; ++k) {
        const int32_t position = trunc_position(list.getDouble(k));
        if (position < 0 || (uint32_t(position) >= n && matrix))
            return fail(context, ERR_WRONG_INDEX);
        largest = uint32_t(position) > largest ? uint32_t(position) : largest;
    }
    if (!is_writable_type(target.type()))
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    if (m == 0) {
        // Nothing to write; a variable made for this statement stays the empty matrix.
        storeEmpty = created;
        return true;
    }
    return with_element_type(target.type(), false, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const bool grows = largest >= n;
        const uint32_t oldRows = target.rowCount();
        if (grows && !grow_elements<T>(context, target, largest + 1))
            return false;
        const bool scalar = valueType != VECTOR_TYPE;
        const bool spread = !scalar && value.getVector().count() == 1;
        const T x = scalar ? Element<T>::fromScalar(value)
                           : (spread ? T(Element<T>::get(value.getVector(), 0)) : T());
        for (uint32_t k = 0; k < m; ++k) {
            const uint32_t position = uint32_t(trunc_position(list.getDouble(k)));
            const bool stored = scalar || spread
                ? Element<T>::set(target, position, x)
                : Element<T>::set(target, position, Element<T>::get(value.getVector(), k));
            if (!stored)  // only the first write can copy a shared block
                return fail(context, ERR_NOT_ENOUGH_MEMORY);
        }
        if (grows)
            shape_after_growth(target, oldRows);
        return true;
    });
}

} // namespace

bool index_assign1(CallContext *context)
{
    Variable &variable = context->variables->at(context->id);
    Variable &top = context->stack->current();
    Variable &value = *context->right;
    const IndexKind kind = classify_index(top);

    // The variable's own matrix is changed in place: every check comes before the first
    // write, so a failure leaves it as it was, and a block shared with another value is
    // copied by its first write (copy on write), so the other holder never changes.
    Vector fresh;
    Vector *target = nullptr;
    bool created = false;
    if (has_element_type(variable)) {
        if (kind == IndexKind::Empty)
            return fail(context, ERR_WRONG_INDEX);
        target = &variable.getVector();
    } else if (variable.type() == UNDEFINED_TYPE || is_untyped_matrix(variable)) {
        if (kind == IndexKind::Mask)
            return fail(context, ERR_WRONG_INDEX);
        if (value.type() == UNDEFINED_TYPE)
            return fail(context, ERR_UNDEFINED_VARIABLE);
        if (kind == IndexKind::Empty && value.type() == VECTOR_TYPE) {
            // The whole value, as a column when it is one, else as a row in storage order.
            Vector whole(value.getVector());
            const uint32_t count = whole.count();
            Variable result = empty_matrix();
            if (count > 0) {
                if (whole.columnCount() == 1)
                    whole.setSize(count, 1);
                else
                    whole.setSize(1, count);
                result = Variable(whole);
            }
            variable = result;
            top = result;
            return true;
        }
        const VariableType type = element_type_of(value);
        if (type < BOOLEAN_TYPE || type > STRING_TYPE)
            return fail(context, ERR_OPERATION_NOT_SUPPORTED);
        fresh = Vector(type);
        target = &fresh;
        created = true;
    } else {
        return fail(context, ERR_INDEX_NOT_WITH_VECTOR);
    }

    bool storeEmpty = false;
    switch (kind) {
    case IndexKind::Scalar:
        if (!assign_one_element(context, *target, top, value))
            return false;
        break;
    case IndexKind::Mask:
    case IndexKind::List:
    case IndexKind::Empty:
    case IndexKind::BadMatrix:
        if (!check_element_type(context, value, target->type()))
            return false;
        if (kind == IndexKind::Mask) {
            if (!assign_by_mask(context, *target, top.getVector(), value))
                return false;
        } else if (kind == IndexKind::List) {
            if (!assign_by_list(context, *target, top.getVector(), value, created, storeEmpty))
                return false;
        } else if (kind == IndexKind::Empty) {
            // Only a variable made from a scalar value gets here: it holds that value alone.
            if (!is_writable_type(target->type()))
                return fail(context, ERR_OPERATION_NOT_SUPPORTED);
            const bool stored = with_element_type(target->type(), false, [&](auto tag) {
                using T = typename decltype(tag)::type;
                if (!Element<T>::append(*target, Element<T>::fromScalar(value)))
                    return false;
                target->setSize(1, 1);
                return true;
            });
            if (!stored)
                return fail(context, ERR_NOT_ENOUGH_MEMORY);
        } else {
            return fail(context, ERR_OPERATION_NOT_SUPPORTED);
        }
        break;
    case IndexKind::BadScalar:
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }

    top = value;
    if (created)
        variable = storeEmpty ? empty_matrix() : Variable(fresh);
    return true;
}

// =============================================================================================
// Indexed assignment by two indices
// =============================================================================================

namespace {

// The matrix that v[i, j] = e changes: the variable's own (changed in place after every check
// has passed) or, for an undefined variable, a new matrix of e's element type that the
// variable takes at the end.
struct AssignTarget
{
    explicit AssignTarget(Variable &v) : variable(v) {}

    Variable &variable;
    Vector fresh;
    Vector *matrix = nullptr;
    bool created = false;
    VariableType type = UNDEFINED_TYPE;
    uint32_t rows = 0;
    uint32_t cols = 0;
};

// The last steps of every case that writes: the writable element type
// (ERR_OPERATION_NOT_SUPPORTED), the growth to newRows x newCols (ERR_NOT_ENOUGH_MEMORY), the
// writes of cells (rows[r], cols[c]) and the store back. A target made from an undefined variable
// that ends with no row or no column becomes the empty matrix.
bool finish_assign(CallContext *context, AssignTarget &target, const Positions &rows,
                   const Positions &cols, uint32_t newRows, uint32_t newCols,
                   const Variable &value, bool repeatFirst = false)
{
    if (!is_writable_type(target.type))
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    if (uint64_t(newRows) * newCols == 0) {
        if (target.created)
            target.variable = empty_matrix();
        return true;
    }
    const bool ok = with_element_type(target.type, false, [&](auto tag) {
        using T = typename decltype(tag)::type;
        if ((newRows > target.rows || newCols > target.cols) &&
            !grow_matrix<T>(context, *target.matrix, target.rows, target.cols, newRows, newCols))
            return false;
        if (!write_cells<T>(*target.matrix, rows, cols, newCols, value, repeatFirst))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        return true;
    });
    if (ok && target.created)
        target.variable = Variable(target.fresh);
    return ok;
}

uint32_t max_of(uint32_t a, uint32_t b) { return a > b ? a : b; }

// Row index a double scalar: one row at a single column, at the columns of a mask or a list,
// or a whole new row when the column index is [].
bool assign_row_scalar(CallContext *context, AssignTarget &target, Variable &top,
                       const Variable &j, IndexKind jKind, Variable &value)
{
    Positions rows, cols;
    if (!convert_unbounded(context, top, rows))
        return false;
    const uint32_t newRows = max_of(target.rows, rows[0] + 1);

    switch (jKind) {
    case IndexKind::Scalar: {
        if (!convert_unbounded(context, j, cols))
            return false;
        if (!check_element_type(context, value, target.type))
            return false;
        if (value.type() == VECTOR_TYPE) {
            const Vector &source = value.getVector();
            if (source.rowCount() != 1 || source.columnCount() != 1)
                return fail(context, ERR_DIFFERENT_MATRIX_SIZE);
            if (!reduce_to_scalar(context, value))
                return false;
        }
        if (!finish_assign(context, target, rows, cols, newRows,
                           max_of(target.cols, cols[0] + 1), value))
            return false;
        top = value;
        return true;
    }
    case IndexKind::Mask: {
        const Vector &mask = j.getVector();
        if (mask.count() != target.cols)
            return fail(context, ERR_COLUMN_COUNT_MISMATCH);
        const uint32_t selected = count_true(mask);
        if (selected == 0)
            return true;  // nothing selected: v stays as it was, the row index is the value
        if (!cols.fromMask(mask, selected))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        if (!check_element_type(context, value, target.type) ||
            !fit_value(context, value, selected, ERR_DIFFERENT_MATRIX_SIZE))
            return false;
        if (!finish_assign(context, target, rows, cols, newRows, target.cols, value))
            return false;
        top = value;
        return true;
    }
    case IndexKind::List: {
        if (!convert_unbounded(context, j.getVector(), cols))
            return false;
        if (!check_element_type(context, value, target.type) ||
            !fit_value(context, value, cols.count(), ERR_DIFFERENT_MATRIX_SIZE))
            return false;
        if (!finish_assign(context, target, rows, cols, newRows, extent_of(cols, target.cols),
                           value))
            return false;
        top = value;
        return true;
    }
    case IndexKind::Empty: {
        // Only a variable made for this statement gets here: row r of an (r + 1) x W matrix.
        const uint32_t width = value.type() == VECTOR_TYPE ? value.getVector().count() : 1;
        if (width == 0)
            return fail(context, ERR_DIFFERENT_MATRIX_SIZE);
        cols.setIdentity(width);
        if (!finish_assign(context, target, rows, cols, newRows, width, value))
            return false;
        top = value;
        return true;
    }
    case IndexKind::BadMatrix:
    case IndexKind::BadScalar:
        break;
    }
    return fail(context, ERR_OPERATION_NOT_SUPPORTED);
}

// Row index a double list, column index a double scalar.
bool assign_list_by_scalar(CallContext *context, AssignTarget &target, Variable &top,
                           const Variable &j, Variable &value)
{
    Positions rows, cols;
    if (!convert_unbounded(context, top.getVector(), rows) || !convert_unbounded(context, j, cols))
        return false;
    if (!check_element_type(context, value, target.type) ||
        !fit_value(context, value, rows.count(), ERR_DIFFERENT_MATRIX_SIZE))
        return false;
    if (!finish_assign(context, target, rows, cols, extent_of(rows, target.rows),
                       max_of(target.cols, cols[0] + 1), value))
        return false;
    top = value;
    return true;
}

// Row index a double list, column index a mask.
bool assign_list_by_mask(CallContext *context, AssignTarget &target, Variable &top,
                         const Vector &mask, Variable &value)
{
    if (mask.count() != target.cols)
        return fail(context, ERR_COLUMN_COUNT_MISMATCH);
    const uint32_t selected = count_true(mask);
    if (selected == 0) {
        // Nothing selected: v stays as it was and is the statement's value.
        top = target.variable;
        return true;
    }
    Positions rows, cols;
    if (!cols.fromMask(mask, selected))
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    const Vector &list = top.getVector();
    if (!check_element_type(context, value, target.type) ||
        !fit_value(context, value, uint64_t(list.count()) * selected, ERR_DIFFERENT_MATRIX_SIZE))
        return false;
    if (!convert_unbounded(context, list, rows))
        return false;
    if (!finish_assign(context, target, rows, cols, extent_of(rows, target.rows), target.cols,
                       value))
        return false;
    top = value;
    return true;
}

// Row index and column index double lists.
bool assign_list_by_list(CallContext *context, AssignTarget &target, Variable &top,
                         const Vector &columns, Variable &value)
{
    const Vector &list = top.getVector();
    if (!check_element_type(context, value, target.type) ||
        !fit_value(context, value, uint64_t(list.count()) * columns.count(),
                   ERR_DIFFERENT_MATRIX_SIZE))
        return false;
    Positions rows, cols;
    if (!convert_unbounded(context, list, rows) || !convert_unbounded(context, columns, cols))
        return false;
    if (!finish_assign(context, target, rows, cols, extent_of(rows, target.rows),
                       extent_of(cols, target.cols), value))
        return false;
    top = value;
    return true;
}

// The other dimension of a matrix built from [] and a list of m positions: a value of n elements
// fills n / m rows or columns; one element fills one, repeated. ERR_COLUMN_COUNT_MISMATCH
// otherwise.
bool spread_extent(CallContext *context, const Variable &value, uint32_t m, uint32_t &extent,
                   bool &repeatFirst)
{
    extent = 1;
    repeatFirst = false;
    if (value.type() != VECTOR_TYPE)
        return true;
    const uint32_t n = value.getVector().count();
    if (n == 1) {
        repeatFirst = true;
        return true;
    }
    if (m == 0 || n < m || n % m != 0)
        return fail(context, ERR_COLUMN_COUNT_MISMATCH);
    extent = n / m;
    return true;
}

// [] as row index (undefined variable only): one column, or columns by list.
bool assign_empty_rows(CallContext *context, AssignTarget &target, Variable &top,
                       const Variable &j, IndexKind jKind, const Variable &value)
{
    Positions rows, cols;
    if (jKind == IndexKind::Scalar) {
        if (!convert_unbounded(context, j, cols))
            return false;
        // A value of n elements fills column j of n rows, a scalar (0, j).
        const uint32_t height = value.type() == VECTOR_TYPE ? value.getVector().count() : 1;
        rows.setIdentity(height);
        if (!finish_assign(context, target, rows, cols, height, cols[0] + 1, value))
            return false;
    } else if (jKind == IndexKind::List) {
        if (!convert_unbounded(context, j.getVector(), cols))
            return false;
        const uint32_t width = cols.count() == 0 ? 1 : cols.largest() + 1;
        uint32_t height;
        bool repeatFirst;
        if (!spread_extent(context, value, cols.count(), height, repeatFirst))
            return false;
        rows.setIdentity(height);
        if (!finish_assign(context, target, rows, cols, height, width, value, repeatFirst))
            return false;
    } else {
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }
    top = target.variable;
    return true;
}

// A row list with [] as column index (undefined variable only): rows by list.
bool assign_rows_by_list(CallContext *context, AssignTarget &target, Variable &top,
                         const Variable &value)
{
    Positions rows, cols;
    if (!convert_unbounded(context, top.getVector(), rows))
        return false;
    const uint32_t height = rows.count() == 0 ? 1 : rows.largest() + 1;
    uint32_t width;
    bool repeatFirst;
    if (!spread_extent(context, value, rows.count(), width, repeatFirst))
        return false;
    cols.setIdentity(width);
    if (!finish_assign(context, target, rows, cols, height, width, value, repeatFirst))
        return false;
    top = target.variable;
    return true;
}

// Row index a mask: the true rows at a scalar column, the columns of a mask, or a list.
bool assign_row_mask(CallContext *context, AssignTarget &target, Variable &top,
                     const Variable &j, IndexKind jKind, Variable &value)
{
    const Vector &rowMask = top.getVector();
    if (rowMask.count() != target.rows)
        return fail(context, ERR_ROW_COUNT_MISMATCH);
    if (!check_element_type(context, value, target.type))
        return false;
    const uint32_t selectedRows = count_true(rowMask);
    if (selectedRows == 0) {
        top = target.variable;
        return true;
    }
    Positions rows, cols;
    if (!rows.fromMask(rowMask, selectedRows))
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    const uint32_t valueCount =
        value.type() == VECTOR_TYPE ? value.getVector().count() : 1;
    const bool vectorValue = value.type() == VECTOR_TYPE;

    switch (jKind) {
    case IndexKind::Scalar: {
        if (vectorValue && valueCount != 1 && valueCount != selectedRows)
            return fail(context, ERR_ROW_COUNT_MISMATCH);
        if (!convert_unbounded(context, j, cols) ||
            !fit_value(context, value, selectedRows, ERR_ROW_COUNT_MISMATCH))
            return false;
        if (!finish_assign(context, target, rows, cols, target.rows,
                           max_of(target.cols, cols[0] + 1), value))
            return false;
        top = value;
        return true;
    }
    case IndexKind::Mask: {
        const Vector &colMask = j.getVector();
        if (colMask.count() != target.cols)
            return fail(context, ERR_COLUMN_COUNT_MISMATCH);
        const uint32_t selectedCols = count_true(colMask);
        if (selectedCols == 0) {
            top = target.variable;
            return true;
        }
        const uint64_t needed = uint64_t(selectedRows) * selectedCols;
        if (vectorValue && valueCount != 1 && valueCount != needed)
            return fail(context, ERR_DIFFERENT_MATRIX_SIZE);
        if (!cols.fromMask(colMask, selectedCols))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        if (!fit_value(context, value, needed, ERR_DIFFERENT_MATRIX_SIZE) ||
            !finish_assign(context, target, rows, cols, target.rows, target.cols, value))
            return false;
        top = target.variable;
        return true;
    }
    case IndexKind::List: {
        const Vector &list = j.getVector();
        const uint64_t needed = uint64_t(selectedRows) * list.count();
        if (vectorValue && valueCount != 1 && valueCount != needed)
            return fail(context, ERR_ROW_COUNT_MISMATCH);
        if (!convert_unbounded(context, list, cols) ||
            !fit_value(context, value, needed, ERR_ROW_COUNT_MISMATCH))
            return false;
        const uint32_t newCols = extent_of(cols, target.cols);
        if (!finish_assign(context, target, rows, cols, target.rows, newCols, value))
            return false;
        if (newCols > target.cols)
            top = value;
        else
            top = target.variable;
        return true;
    }
    default:
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }
}

} // namespace

bool index_assign2(CallContext *context)
{
    Variable &variable = context->variables->at(context->id);
    Variable &top = context->stack->current();
    const Variable &j = *context->left;
    Variable &value = *context->right;
    const IndexKind iKind = classify_index(top);
    const IndexKind jKind = classify_index(j);

    AssignTarget target(variable);
    if (has_element_type(variable)) {
        if (iKind == IndexKind::Empty || jKind == IndexKind::Empty)
            return fail(context, ERR_WRONG_INDEX);
        target.matrix = &variable.getVector();
    } else if (variable.type() == UNDEFINED_TYPE || is_untyped_matrix(variable)) {
        if (iKind == IndexKind::Mask || jKind == IndexKind::Mask)
            return fail(context, ERR_WRONG_INDEX);
        if (value.type() == UNDEFINED_TYPE)
            return fail(context, ERR_UNDEFINED_VARIABLE);
        if (iKind == IndexKind::Empty && jKind == IndexKind::Empty) {
            // The variable takes the value whole; a scalar becomes a 1 x 1 matrix.
            if (value.type() == VECTOR_TYPE) {
                variable = value;
            } else {
                if (!is_writable_type(value.type()))
                    return fail(context, ERR_OPERATION_NOT_SUPPORTED);
                const bool stored = with_element_type(value.type(), false, [&](auto tag) {
                    using T = typename decltype(tag)::type;
                    Vector single(Element<T>::type);
                    if (!Element<T>::append(single, Element<T>::fromScalar(value)))
                        return false;
                    single.setSize(1, 1);
                    variable = Variable(single);
                    return true;
                });
                if (!stored)
                    return fail(context, ERR_NOT_ENOUGH_MEMORY);
            }
            top = variable;
            return true;
        }
        const VariableType type = element_type_of(value);
        if (type < BOOLEAN_TYPE || type > STRING_TYPE)
            return fail(context, ERR_OPERATION_NOT_SUPPORTED);
        target.fresh = Vector(type);
        target.matrix = &target.fresh;
        target.created = true;
    } else {
        return fail(context, ERR_INDEX_NOT_WITH_VECTOR);
    }
    target.type = target.matrix->type();
    target.rows = target.matrix->rowCount();
    target.cols = target.matrix->columnCount();

    switch (iKind) {
    case IndexKind::Scalar:
        return assign_row_scalar(context, target, top, j, jKind, value);
    case IndexKind::List:
        switch (jKind) {
        case IndexKind::Scalar:
            return assign_list_by_scalar(context, target, top, j, value);
        case IndexKind::Mask:
            return assign_list_by_mask(context, target, top, j.getVector(), value);
        case IndexKind::List:
            return assign_list_by_list(context, target, top, j.getVector(), value);
        case IndexKind::Empty:
            return assign_rows_by_list(context, target, top, value);
        default:
            return fail(context, ERR_OPERATION_NOT_SUPPORTED);
        }
    case IndexKind::Empty:
        return assign_empty_rows(context, target, top, j, jKind, value);
    case IndexKind::Mask:
        return assign_row_mask(context, target, top, j, jKind, value);
    default:
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }
}
