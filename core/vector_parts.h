#pragma once

// Matrices made of parts and parts taken out of matrices: the joining of a matrix literal
// ([a, b; c, d]) and the element or row that a for-in loop takes at each step. The interpreter
// uses them, and so can built-ins that join or walk values.

#include "error_codes.h"
#include "variable.h"
#include "vector.h"

#include <cstdint>
#include <memory>

namespace vector_parts_detail {

// Element type and shape of a part; scalars are 1 by 1 of their own type.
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

// Reads one element type out of a scalar value or a matrix.
template<class T> struct Element;
template<> struct Element<bool> {
    static bool scalar(const Variable &v) { return v.getBoolean(); }
    static bool at(const Vector &m, unsigned i) { return m.getBoolean(i); }
};
template<> struct Element<double> {
    static double scalar(const Variable &v) { return v.getDouble(); }
    static double at(const Vector &m, unsigned i) { return m.doubleArray()[i]; }
};
template<> struct Element<int> {
    static int scalar(const Variable &v) { return v.getInteger(); }
    static int at(const Vector &m, unsigned i) { return m.getInteger(i); }
};
template<> struct Element<String> {
    static const String &scalar(const Variable &v) { return v.getString(); }
    static const String &at(const Vector &m, unsigned i) { return m.getString(i); }
};

// Copies a part into its place of the result: `part.rows` by `part.columns` elements at
// (firstRow, firstColumn) of a result with `resultColumns` columns.
template<class T>
void copy_part(T *out, unsigned resultColumns, unsigned firstRow, unsigned firstColumn,
               const Variable &v, const Part &part)
{
    if (v.type() != VECTOR_TYPE) {
        out[size_t(firstRow) * resultColumns + firstColumn] = Element<T>::scalar(v);
        return;
    }
    const Vector &m = v.getVector();
    for (unsigned r = 0; r < part.rows; ++r)
        for (unsigned c = 0; c < part.columns; ++c)
            out[size_t(firstRow + r) * resultColumns + firstColumn + c] =
                Element<T>::at(m, r * part.columns + c);
}

template<class T, class FromLast>
int fill_joined(Vector &result, VariableType type, unsigned n, uint64_t rows, uint64_t columns,
                bool sideBySide, FromLast fromLast)
{
    // Held until the vector takes it: copying strings may run out of memory on the way.
    std::unique_ptr<T[]> held(allocate_elements<T>(rows, columns));
    T *elements = held.get();
    if (!elements)
        return ERR_NOT_ENOUGH_MEMORY;
    const unsigned resultColumns = unsigned(columns);
    unsigned end = unsigned(sideBySide ? columns : rows);
    for (unsigned k = 0; k < n; ++k) {
        const Variable &v = fromLast(k);
        const Part part = part_of(v);
        if (sideBySide) {
            end -= part.columns;
            copy_part<T>(elements, resultColumns, 0, end, v, part);
        } else {
            end -= part.rows;
            copy_part<T>(elements, resultColumns, end, 0, v, part);
        }
    }
    result = Vector(type, held.release(), unsigned(rows * columns));
    result.setSize(unsigned(rows), resultColumns);
    return 0;
}

} // namespace vector_parts_detail

// Joins n values (n >= 1) into one matrix: side by side (`sideBySide`, a row of blocks) or
// stacked (a column of blocks). `fromLast(k)` is the k-th value counted from the last one
// (k = 0: the last), so a stack can be read from its top. Every value must have the last
// value's element type and its extent across the join (row count side by side, column count
// stacked); a scalar counts as 1 by 1. The values are checked from the last one back:
// ERR_ROW_COUNT_MISMATCH / ERR_COLUMN_COUNT_MISMATCH for a matrix of the wrong extent or a
// scalar beside a taller (wider) part, ERR_TYPE_MISMATCH for another element type or for
// undefined elements, ERR_NOT_ENOUGH_MEMORY; 0 when `result` holds the matrix (the empty
// matrix when the joined extent is 0).
template<class FromLast>
int join_parts(unsigned n, bool sideBySide, FromLast fromLast, Vector &result)
{
    using namespace vector_parts_detail;
    const Part reference = part_of(fromLast(0));
    const uint64_t across = sideBySide ? reference.rows : reference.columns;
    const int mismatch = sideBySide ? ERR_ROW_COUNT_MISMATCH : ERR_COLUMN_COUNT_MISMATCH;
    uint64_t along = 0;
    for (unsigned k = 0; k < n; ++k) {
        const Variable &v = fromLast(k);
        const Part part = part_of(v);
        if (v.type() == VECTOR_TYPE) {
            if ((sideBySide ? part.rows : part.columns) != across)
                return mismatch;
            if (part.type != reference.type)
                return ERR_TYPE_MISMATCH;
        } else {
            if (part.type != reference.type)
                return ERR_TYPE_MISMATCH;
            if (across != 1)
                return mismatch;
        }
        along += sideBySide ? part.columns : part.rows;
    }
    const uint64_t rows = sideBySide ? reference.rows : along;
    const uint64_t columns = sideBySide ? along : reference.columns;
    result = Vector();
    if (rows == 0 || columns == 0)
        return 0;
    switch (reference.type) {
    case BOOLEAN_TYPE:
        return fill_joined<bool>(result, reference.type, n, rows, columns, sideBySide, fromLast);
    case INTEGER_TYPE:
        return fill_joined<int>(result, reference.type, n, rows, columns, sideBySide, fromLast);
    case DOUBLE_TYPE:
        return fill_joined<double>(result, reference.type, n, rows, columns, sideBySide, fromLast);
    case STRING_TYPE:
        return fill_joined<String>(result, reference.type, n, rows, columns, sideBySide, fromLast);
    default:
        // Undefined elements (the results of functions that return nothing) have no element
        // type to build with.
        return ERR_TYPE_MISMATCH;
    }
}

// Step `index` of a for-in loop over `value` into `target`: a scalar
// itself, element `index` of a row or column (integers become doubles), row `index` of any other
// matrix as a 1-row matrix. 0, or ERR_TYPE_MISMATCH (a matrix without element type) or
// ERR_NOT_ENOUGH_MEMORY.
int take_part(const Variable &value, unsigned index, Variable &target);
