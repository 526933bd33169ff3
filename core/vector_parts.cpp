/*
 * Picks the value for one loop step by the shape of its source first and the element type second:
 * a scalar is assigned whatever the index, a line is read directly, and other matrices go through
 * take_row, which sets the target only once the new row is complete, so an error code leaves the
 * target as it was.
 */
#include "vector_parts.h"

namespace {

template<class T, class Get>
int take_row(const Vector &matrix, unsigned row, Variable &target, Get get)
{
    const unsigned columns = matrix.columnCount();
    T *elements = allocate_elements<T>(1, columns);
    if (!elements)
        return ERR_NOT_ENOUGH_MEMORY;
    // Elements lie row after row: row 1 of a 2 by 3 matrix is read from positions 3, 4 and 5.
    for (unsigned c = 0; c < columns; ++c)
        elements[c] = get(row * columns + c);
    Vector result(matrix.type(), elements, columns);
    result.setSize(1, columns);
    target.setVector(std::move(result));
    return 0;
}

} // namespace

int take_part(const Variable &value, unsigned index, Variable &target)
{
    if (value.type() != VECTOR_TYPE) {
        target = value;
        return 0;
    }
    const Vector &matrix = value.getVector();
    if (is_line(matrix)) {
        switch (matrix.type()) {
        case BOOLEAN_TYPE: target.setBoolean(matrix.getBoolean(index)); return 0;
        // Script values have no integer scalars, so the element is widened; a row of an integer
        // matrix keeps its integers.
        case INTEGER_TYPE: target.setDouble(matrix.getInteger(index)); return 0;
        case DOUBLE_TYPE: target.setDouble(matrix.getDouble(index)); return 0;
        case STRING_TYPE: target.setString(matrix.getString(index)); return 0;
        default: return ERR_TYPE_MISMATCH;
        }
    }
    switch (matrix.type()) {
    case BOOLEAN_TYPE:
        return take_row<bool>(matrix, index, target, [&](unsigned k) { return matrix.getBoolean(k); });
    case INTEGER_TYPE:
        return take_row<int>(matrix, index, target, [&](unsigned k) { return matrix.getInteger(k); });
    case DOUBLE_TYPE:
        return take_row<double>(matrix, index, target, [&](unsigned k) { return matrix.getDouble(k); });
    case STRING_TYPE:
        return take_row<String>(matrix, index, target, [&](unsigned k) { return matrix.getString(k); });
    default:
        return ERR_TYPE_MISMATCH;
    }
}
