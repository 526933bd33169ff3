#pragma once

#include "call_context.h"
#include "error_codes.h"
#include "list.h"
#include "machine.h"
#include "variable.h"
#include "vector.h"

#include <cstddef>
#include <cstdint>

// Shared vocabulary of the operator functions: operand kinds, the shape rule of element-wise
// operations and the storing of results into the value stack's current cell. The error codes
// they record are those of error_codes.h.

// What an operand holds, by the type bits of its Variable and, for a matrix, by the element
// type of its Vector. A typed matrix kind (BooleanMatrix and so on) has at least one element;
// every matrix without elements, typed or not, is Empty.
enum class Kind {
    Undefined,
    Boolean,
    Integer,
    Double,
    String,
    Empty,          // no elements: [] (is_untyped_matrix), or a typed matrix of none
    BooleanMatrix,
    IntegerMatrix,
    DoubleMatrix,
    StringMatrix,
    Unknown,        // a type code the operators don't know
};

Kind kind_of(const Variable &v);

inline bool is_scalar(Kind k)
{
    return k == Kind::Boolean || k == Kind::Integer || k == Kind::Double || k == Kind::String;
}

inline bool is_typed_matrix(Kind k)
{
    return k == Kind::BooleanMatrix || k == Kind::IntegerMatrix || k == Kind::DoubleMatrix ||
           k == Kind::StringMatrix;
}

// Element-wise shape rule for two typed matrices: two lines need equal counts
// (ERR_DIFFERENT_MATRIX_SIZE), otherwise the row counts (ERR_ROW_COUNT_MISMATCH) and then the
// column counts (ERR_COLUMN_COUNT_MISMATCH) must agree. 0 when the shapes combine.
int elementwise_shape_error(const Vector &a, const Vector &b);

// Records an error without a name and returns false, the operators' way to fail.
inline bool fail(CallContext *context, int code)
{
    context->machine->setError(code, -1);
    return false;
}

// The value stack's current cell, which the result replaces.
inline Variable &result_cell(CallContext *context)
{
    return context->stack->current();
}

// Replaces the current cell by [].
void store_empty(CallContext *context);

// The frame every binary operator starts with: undefined operands, then the empty matrix on
// either side (the result is the empty matrix, unless the other side is a typed matrix).
enum class UndefinedStyle {
    FirstSecond, // + and %: ERR_UNDEFINED_FIRST_OPERAND for the left operand, then
                 // ERR_UNDEFINED_SECOND_OPERAND for the right one
    Together,    // every other operator: ERR_UNDEFINED_VARIABLE for either
};
// An operator starts with
//     const Frame frame = binary_frame(context, style, l, r);
//     if (frame != Frame::Proceed)
//         return frame == Frame::Stored;
enum class Frame { Proceed, Stored, Failed };
Frame binary_frame(CallContext *context, UndefinedStyle style, Kind &l, Kind &r);

// A matrix of `type` and the given shape (both counts at least 1) that adopts `block`, its
// rows x columns elements from allocate_elements.
Vector adopt_block(VariableType type, void *block, unsigned rows, unsigned columns);

// Replaces the current cell by the matrix adopt_block makes; `n` is its element count.
void store_block(CallContext *context, VariableType type, void *block, size_t n, unsigned rows,
                 unsigned columns);
