/*
 * Sorts operands into kinds, checks the shapes of matrix pairs and puts results into the value
 * stack's current cell. binary_frame classifies both operands through kind_of, then either records
 * an error, stores the empty matrix itself or leaves the work to the operator. Matrix results go
 * through store_block, which has adopt_block wrap the element block.
 */
#include "operand.h"

Kind kind_of(const Variable &v)
{
    switch (v.type()) {
    case UNDEFINED_TYPE:
        return Kind::Undefined;
    case BOOLEAN_TYPE:
        return Kind::Boolean;
    case INTEGER_TYPE:
        return Kind::Integer;
    case DOUBLE_TYPE:
        return Kind::Double;
    case STRING_TYPE:
        return Kind::String;
    case VECTOR_TYPE:
        break;
    default:
        return Kind::Unknown;
    }
    // Only VECTOR_TYPE breaks out of the switch above, so getVector() is never called on another
    // type.
    const Vector &m = v.getVector();
    switch (m.type()) {
    case UNDEFINED_TYPE:
        return Kind::Empty;
    case BOOLEAN_TYPE:
        return m.count() ? Kind::BooleanMatrix : Kind::Empty;
    case INTEGER_TYPE:
        return m.count() ? Kind::IntegerMatrix : Kind::Empty;
    case DOUBLE_TYPE:
        return m.count() ? Kind::DoubleMatrix : Kind::Empty;
    case STRING_TYPE:
        return m.count() ? Kind::StringMatrix : Kind::Empty;
    default:
        return Kind::Unknown;
    }
}

int elementwise_shape_error(const Vector &a, const Vector &b)
{
    // Lines are settled by count alone, before rows and columns are looked at: 3 against 4
    // elements gives ERR_DIFFERENT_MATRIX_SIZE, not a row or column mismatch.
    if (is_line(a) && is_line(b))
        return a.count() == b.count() ? 0 : ERR_DIFFERENT_MATRIX_SIZE;
    if (a.rowCount() != b.rowCount())
        return ERR_ROW_COUNT_MISMATCH;
    if (a.columnCount() != b.columnCount())
        return ERR_COLUMN_COUNT_MISMATCH;
    return 0;
}

void store_empty(CallContext *context)
{
    result_cell(context).setVector(Vector());
}

Vector adopt_block(VariableType type, void *block, unsigned rows, unsigned columns)
{
    Vector result(type, block, rows * columns);
    // The constructor got only the total, 6 for 2 x 3; the shape is set here.
    result.setSize(rows, columns);
    return result;
}

void store_block(CallContext *context, VariableType type, void *block, size_t n, unsigned rows,
                 unsigned columns)
{
    QRL_ASSERT(n == size_t(rows) * columns);
    result_cell(context).setVector(adopt_block(type, block, rows, columns));
}

Frame binary_frame(CallContext *context, UndefinedStyle style, Kind &l, Kind &r)
{
    // Both kinds are written before any check, so the caller has them whatever Frame comes back.
    l = kind_of(*context->left);
    r = kind_of(*context->right);
    if (style == UndefinedStyle::FirstSecond) {
        if (l == Kind::Undefined)
            return fail(context, ERR_UNDEFINED_FIRST_OPERAND), Frame::Failed;
        if (r == Kind::Undefined)
            return fail(context, ERR_UNDEFINED_SECOND_OPERAND), Frame::Failed;
    } else if (l == Kind::Undefined || r == Kind::Undefined) {
        return fail(context, ERR_UNDEFINED_VARIABLE), Frame::Failed;
    }
    // Undefined is ruled out by now. An Unknown right operand also yields the empty matrix here,
    // as a scalar does.
    if (l == Kind::Empty) {
        if (is_typed_matrix(r))
            return fail(context, ERR_DIFFERENT_MATRIX_SIZE), Frame::Failed;
        store_empty(context);
        return Frame::Stored;
    }
    if (r == Kind::Empty) {
        if (is_typed_matrix(l))
            return fail(context, ERR_DIFFERENT_MATRIX_SIZE), Frame::Failed;
        store_empty(context);
        return Frame::Stored;
    }
    // Neither side is Undefined or Empty here, but either may still be Unknown, which the operator
    // must handle.
    return Frame::Proceed;
}
