#include "arithmetic_functions.h"

#include "element_kernels.h"
#include "matrix_kernels.h"
#include "operand.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Step 4 for operators that compute doubles only: an error code, or 0 for a double scalar
// or a double matrix on the left.
int numeric_left_error(Kind l)
{
    switch (l) {
    case Kind::Double:
    case Kind::DoubleMatrix:
        return 0;
    case Kind::Unknown:
        return ERR_UNKNOWN_TYPE;
    default:
        return ERR_OPERATION_NOT_SUPPORTED;
    }
}

// Error modes other than RECORD_ERROR_MODE and FAIL_ERROR_MODE (also the fourth state that the
// error-state built-ins can store) are treated as IGNORE_ERROR_MODE: nothing is classified and
// nothing recorded.

// Infinity check of a finished result with `infinite` infinite values: mode 2 records one
// ERR_RESULT_IS_INF per infinite value, mode 3 fails once if there is any. Returns false when the
// operation fails.
bool report_infinite(CallContext *context, int mode, size_t infinite)
{
    if (mode != RECORD_ERROR_MODE && mode != FAIL_ERROR_MODE)
        return true;
    if (infinite == 0)
        return true;
    if (mode == FAIL_ERROR_MODE)
        return fail(context, ERR_RESULT_IS_INF);
    for (size_t i = 0; i < infinite; ++i)
        context->machine->setError(ERR_RESULT_IS_INF, -1);
    return true;
}

// The same for a finished result of n values that still have to be counted.
bool check_infinite(CallContext *context, int mode, const double *values, size_t n)
{
    if (mode != RECORD_ERROR_MODE && mode != FAIL_ERROR_MODE)
        return true;
    return report_infinite(context, mode, count_infinite(values, n));
}

// The element block of the left operand when the operation may write its result there: the
// left operand is a double matrix that only the operator slot and the result cell hold (a
// temporary of the expression), so nobody can see it change. Null otherwise.
double *reusable_left_block(CallContext *context)
{
    Variable &cell = result_cell(context);
    if (cell.type() != VECTOR_TYPE || context->left->type() != VECTOR_TYPE)
        return nullptr;
    const Vector &result = cell.getVector();
    const Vector &left = context->left->getVector();
    if (result.type() != DOUBLE_TYPE || !result.sharesElementsWith(left)
        || result.doubleElements().refCount() != 2)
        return nullptr;
    // Written through without the copy on write: the two handles are the only ones, and both
    // stand for the value that becomes the result.
    return const_cast<double *>(result.doubleArray());
}

// The element block of the right operand when the operation may write its result there: a
// double matrix of the result's shape that only the operator's right slot holds (a temporary
// of the expression, as in 1 + x .* x). Null otherwise.
double *reusable_right_block(CallContext *context, const Vector &operand, const Vector &shape)
{
    if (context->right->type() != VECTOR_TYPE)
        return nullptr;
    const Vector &right = context->right->getVector();
    if (&right != &operand || right.type() != DOUBLE_TYPE
        || right.doubleElements().refCount() != 1 || right.rowCount() != shape.rowCount()
        || right.columnCount() != shape.columnCount())
        return nullptr;
    return const_cast<double *>(right.doubleArray());
}

// Zero test of a scalar divisor, made once before anything is allocated.
bool check_scalar_divisor(CallContext *context, double divisor)
{
    if (divisor != 0.0)
        return true;
    const int mode = context->machine->errorMode(ERR_DIVIDE_BY_ZERO);
    if (mode == FAIL_ERROR_MODE)
        return fail(context, ERR_DIVIDE_BY_ZERO);
    if (mode == RECORD_ERROR_MODE)
        context->machine->setError(ERR_DIVIDE_BY_ZERO, -1);
    return true;
}

// Zero test of a matrix divisor under a mode asked once: mode 2 records one ERR_DIVIDE_BY_ZERO per
// zero element, mode 3 fails once if there is any.
bool check_matrix_divisor(CallContext *context, int mode, const double *divisor, size_t n)
{
    if (mode != RECORD_ERROR_MODE && mode != FAIL_ERROR_MODE)
        return true;
    const size_t zeros = count_zero(divisor, n);
    if (zeros == 0)
        return true;
    if (mode == FAIL_ERROR_MODE)
        return fail(context, ERR_DIVIDE_BY_ZERO);
    for (size_t i = 0; i < zeros; ++i)
        context->machine->setError(ERR_DIVIDE_BY_ZERO, -1);
    return true;
}

void store_double(CallContext *context, double value)
{
    result_cell(context).setDouble(value);
}

// ---------------------------------------------------------------------------------------------
// Element-wise numeric operators.

enum class Check {
    Infinity,     // ERR_RESULT_IS_INF on infinite results
    DivisorRight, // ERR_DIVIDE_BY_ZERO on a zero right operand
    DivisorLeft,  // ERR_DIVIDE_BY_ZERO on a zero left operand
};

struct ElementRules {
    bool typeBeforeShape;         // '-': the right matrix must hold doubles before shapes are
                                  // compared
    bool booleanRightUnsupported; // '+' and '%': double matrix with a boolean scalar is
                                  // ERR_OPERATION_NOT_SUPPORTED
    Check check;
};

// One operand of an element-wise computation: a matrix (array and Vector) or a scalar.
struct Operand {
    const Vector *matrix = nullptr;
    const double *array = nullptr;
    double scalar = 0.0;
};

Operand operand_of(const Variable &v, Kind k)
{
    Operand o;
    if (k == Kind::DoubleMatrix) {
        o.matrix = &v.getVector();
        o.array = o.matrix->doubleArray();
    } else {
        o.scalar = v.getDouble();
    }
    return o;
}

template <class Op>
bool compute_elementwise(CallContext *context, const ElementRules &rules, Op op, const Operand &a,
                         const Operand &b)
{
    Machine *machine = context->machine;
    if (!a.matrix && !b.matrix) {
        if (rules.check == Check::DivisorRight && !check_scalar_divisor(context, b.scalar))
            return false;
        if (rules.check == Check::DivisorLeft && !check_scalar_divisor(context, a.scalar))
            return false;
        const double value = op(a.scalar, b.scalar);
        // The mode matters only for an infinite value, so finite results (the common case in
        // scalar loops) skip the lookup.
        if (rules.check == Check::Infinity && std::isinf(value) &&
            !check_infinite(context, machine->errorMode(ERR_RESULT_IS_INF), &value, 1))
            return false;
        store_double(context, value);
        return true;
    }

    // The shape comes from the left operand when both are matrices, else from the matrix.
    const Vector &shape = a.matrix ? *a.matrix : *b.matrix;
    const size_t n = shape.count();

    const Operand *divisor = rules.check == Check::DivisorRight  ? &b
                             : rules.check == Check::DivisorLeft ? &a
                                                                 : nullptr;
    if (divisor && !divisor->matrix && !check_scalar_divisor(context, divisor->scalar))
        return false;

    // A temporary on the left (its shape is the result's) takes the result in place, else
    // one on the right of the same shape; the right slot then hands its block to the result.
    double *inPlace = a.matrix ? reusable_left_block(context) : nullptr;
    double *inRight =
        !inPlace && b.matrix ? reusable_right_block(context, *b.matrix, shape) : nullptr;
    std::unique_ptr<double[]> block;
    if (!inPlace && !inRight) {
        block.reset(allocate_elements<double>(n));
        if (!block)
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
    }
    double *out = inPlace ? inPlace : inRight ? inRight : block.get();
    // In place, the left elements are those of the result block.
    const double *left = inPlace ? inPlace : a.array;

    int mode = 0;
    if (rules.check == Check::Infinity)
        mode = machine->errorMode(ERR_RESULT_IS_INF);
    else if (divisor->matrix)
        mode = machine->errorMode(ERR_DIVIDE_BY_ZERO);

    if (rules.check == Check::Infinity) {
        if (mode == RECORD_ERROR_MODE || mode == FAIL_ERROR_MODE) {
            const size_t infinite =
                combine_counting_infinite(left, a.scalar, b.array, b.scalar, out, n, op);
            if (!report_infinite(context, mode, infinite))
                return false;
        } else {
            combine(left, a.scalar, b.array, b.scalar, out, n, op);
        }
    } else {
        // The zero test reads the divisor before the result may overwrite it.
        if (divisor->matrix && !check_matrix_divisor(context, mode, divisor->array, n))
            return false;
        combine(left, a.scalar, b.array, b.scalar, out, n, op);
    }
    if (inRight)
        result_cell(context) = *context->right;
    else if (!inPlace)
        store_block(context, DOUBLE_TYPE, block.release(), n, shape.rowCount(),
                    shape.columnCount());
    return true;
}

// Steps 4 to 10 of the frame for the numeric element-wise operators, once undefined operands
// and empty matrices are dealt with.
template <class Op>
bool numeric_elementwise(CallContext *context, Kind l, Kind r, const ElementRules &rules, Op op)
{
    if (int code = numeric_left_error(l))
        return fail(context, code);
    const Variable &left = *context->left;
    const Variable &right = *context->right;
    if (l == Kind::Double) {
        if (r != Kind::Double && r != Kind::DoubleMatrix)
            return fail(context, ERR_TYPE_MISMATCH);
    } else if (r != Kind::Double) {
        if (is_scalar(r)) {
            const bool booleanLike = r == Kind::Boolean || r == Kind::Integer;
            return fail(context, rules.booleanRightUnsupported && booleanLike
                                     ? ERR_OPERATION_NOT_SUPPORTED
                                     : ERR_TYPE_MISMATCH);
        }
        if (!is_typed_matrix(r))
            return fail(context, ERR_TYPE_MISMATCH);
        if (rules.typeBeforeShape && r != Kind::DoubleMatrix)
            return fail(context, ERR_TYPE_MISMATCH);
        if (int code = elementwise_shape_error(left.getVector(), right.getVector()))
            return fail(context, code);
        if (r != Kind::DoubleMatrix)
            return fail(context, ERR_TYPE_MISMATCH);
    }
    return compute_elementwise(context, rules, op, operand_of(left, l), operand_of(right, r));
}

template <class Op>
bool elementwise_operator(CallContext *context, UndefinedStyle style, const ElementRules &rules,
                          Op op)
{
    Kind l, r;
    const Frame frame = binary_frame(context, style, l, r);
    if (frame != Frame::Proceed)
        return frame == Frame::Stored;
    return numeric_elementwise(context, l, r, rules, op);
}

// ---------------------------------------------------------------------------------------------
// String concatenation of '+'.

// Fills a block of n Strings with element-wise concatenations and stores it. A script can
// double a string until no memory is left: that ends in "Not enough memory".
template <class Element>
bool store_concatenation(CallContext *context, const Vector &shape, Element element)
{
    const size_t n = shape.count();
    std::unique_ptr<String[]> block(allocate_elements<String>(n));
    if (!block)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    for (size_t i = 0; i < n; ++i) {
        if (!element(i, block[i]))
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
    }
    store_block(context, STRING_TYPE, block.release(), n, shape.rowCount(), shape.columnCount());
    return true;
}

bool concatenate(CallContext *context, Kind l, Kind r)
{
    const Variable &left = *context->left;
    const Variable &right = *context->right;
    if (l == Kind::String) {
        if (r == Kind::String) {
            String joined;
            if (!concatenate(left.getString(), right.getString(), joined))
                return fail(context, ERR_NOT_ENOUGH_MEMORY);
            result_cell(context).setString(joined);
            return true;
        }
        if (r != Kind::StringMatrix)
            return fail(context, ERR_TYPE_MISMATCH);
        const String &s = left.getString();
        const Vector &m = right.getVector();
        return store_concatenation(context, m, [&](size_t i, String &out) {
            return concatenate(s, m.getString(i), out);
        });
    }
    // A string matrix on the left.
    const Vector &m = left.getVector();
    if (r == Kind::String) {
        const String &s = right.getString();
        return store_concatenation(context, m, [&](size_t i, String &out) {
            return concatenate(m.getString(i), s, out);
        });
    }
    if (!is_typed_matrix(r))
        return fail(context, ERR_TYPE_MISMATCH);
    const Vector &other = right.getVector();
    if (int code = elementwise_shape_error(m, other))
        return fail(context, code);
    if (r != Kind::StringMatrix)
        return fail(context, ERR_TYPE_MISMATCH);
    return store_concatenation(context, m, [&](size_t i, String &out) {
        return concatenate(m.getString(i), other.getString(i), out);
    });
}

// ---------------------------------------------------------------------------------------------
// Matrix operators: the left operand must be a double scalar or matrix, and (except for the
// special cases of '^') the right operand too.

// Steps 1 to 5 shared by '*', '/' and '\'. Returns Proceed with both operands numeric.
Frame matrix_operands(CallContext *context, Kind &l, Kind &r)
{
    Frame frame = binary_frame(context, UndefinedStyle::Together, l, r);
    if (frame != Frame::Proceed)
        return frame;
    if (int code = numeric_left_error(l))
        return fail(context, code), Frame::Failed;
    if (r != Kind::Double && r != Kind::DoubleMatrix)
        return fail(context, ERR_TYPE_MISMATCH), Frame::Failed;
    return Frame::Proceed;
}

// A matrix product r = a × b of double matrices with the infinity check on every finished
// element, stored as a (rows × columns) matrix; `r` is already allocated.
bool finish_product(CallContext *context, std::unique_ptr<double[]> &r, const double *a,
                    const double *b, size_t rows, size_t inner, size_t columns)
{
    const int mode = context->machine->errorMode(ERR_RESULT_IS_INF);
    const bool counted = mode == RECORD_ERROR_MODE || mode == FAIL_ERROR_MODE;
    const size_t infinite = matrix_product(a, b, r.get(), rows, inner, columns, counted);
    if (counted && !report_infinite(context, mode, infinite))
        return false;
    store_block(context, DOUBLE_TYPE, r.release(), rows * columns, unsigned(rows),
                unsigned(columns));
    return true;
}

// The failure of an inversion recorded; true when it succeeded.
bool inverted(CallContext *context, Inversion outcome)
{
    switch (outcome) {
    case Inversion::Inverted:
        return true;
    case Inversion::Singular:
        return fail(context, ERR_MATRIX_SINGULAR);
    case Inversion::NoMemory:
        break;
    }
    return fail(context, ERR_NOT_ENOUGH_MEMORY);
}

// s × A⁻¹ for a square double matrix A, the result adopting the right-hand array.
bool scaled_inverse(CallContext *context, const Vector &a, double s)
{
    if (a.rowCount() != a.columnCount())
        return fail(context, ERR_MATRIX_NOT_SQUARE);
    const int n = a.rowCount();
    const size_t count = a.count();
    std::unique_ptr<double[]> x(allocate_elements<double>(count));
    if (!x)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    if (!inverted(context, invert_matrix(a.doubleArray(), x.get(), n, s)))
        return false;
    store_block(context, DOUBLE_TYPE, x.release(), count, n, n);
    return true;
}

// The inverse of the square matrix `divisor` into x, with the result block allocated first,
// each failure recorded.
bool invert_for_division(CallContext *context, const Vector &divisor,
                         std::unique_ptr<double[]> &x, size_t resultCount,
                         std::unique_ptr<double[]> &result)
{
    const int n = divisor.rowCount();
    x.reset(allocate_elements<double>(divisor.count()));
    if (!x)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    result.reset(allocate_elements<double>(resultCount));
    if (!result)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    return inverted(context, invert_matrix(divisor.doubleArray(), x.get(), n, 1.0));
}

// Each element of the double matrix m divided by the scalar s, after the zero test of s.
bool divide_elements(CallContext *context, const Vector &m, double s)
{
    if (!check_scalar_divisor(context, s))
        return false;
    const size_t n = m.count();
    std::unique_ptr<double[]> block(allocate_elements<double>(n));
    if (!block)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    combine_array_scalar(m.doubleArray(), s, block.get(), n, DivideOp());
    store_block(context, DOUBLE_TYPE, block.release(), n, m.rowCount(), m.columnCount());
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

bool op_add(CallContext *context)
{
    Kind l, r;
    const Frame frame = binary_frame(context, UndefinedStyle::FirstSecond, l, r);
    if (frame != Frame::Proceed)
        return frame == Frame::Stored;
    if (l == Kind::String || l == Kind::StringMatrix)
        return concatenate(context, l, r);
    return numeric_elementwise(context, l, r, {false, true, Check::Infinity}, AddOp());
}

bool op_subtract(CallContext *context)
{
    return elementwise_operator(context, UndefinedStyle::Together, {true, false, Check::Infinity},
                                SubtractOp());
}

bool op_elem_multiply(CallContext *context)
{
    return elementwise_operator(context, UndefinedStyle::Together,
                                {false, false, Check::Infinity}, MultiplyOp());
}

bool op_elem_right_divide(CallContext *context)
{
    return elementwise_operator(context, UndefinedStyle::Together,
                                {false, false, Check::DivisorRight}, DivideOp());
}

bool op_elem_left_divide(CallContext *context)
{
    return elementwise_operator(context, UndefinedStyle::Together,
                                {false, false, Check::DivisorLeft}, LeftDivideOp());
}

bool op_elem_power(CallContext *context)
{
    return elementwise_operator(context, UndefinedStyle::Together,
                                {false, false, Check::Infinity}, PowerOp());
}

bool op_remainder(CallContext *context)
{
    return elementwise_operator(context, UndefinedStyle::FirstSecond,
                                {false, true, Check::DivisorRight}, RemainderOp());
}

bool op_multiply(CallContext *context)
{
    Kind l, r;
    const Frame frame = matrix_operands(context, l, r);
    if (frame != Frame::Proceed)
        return frame == Frame::Stored;
    const Variable &left = *context->left;
    const Variable &right = *context->right;
    if (l != Kind::DoubleMatrix || r != Kind::DoubleMatrix) {
        // Scalar product, or a matrix scaled by a scalar from either side.
        return compute_elementwise(context, {false, false, Check::Infinity}, MultiplyOp(),
                                   operand_of(left, l), operand_of(right, r));
    }
    const Vector &a = left.getVector();
    const Vector &b = right.getVector();
    if (a.columnCount() != b.rowCount())
        return fail(context, ERR_DIFFERENT_MATRIX_SIZE);
    const size_t rows = a.rowCount(), inner = a.columnCount(), columns = b.columnCount();
    std::unique_ptr<double[]> result(allocate_elements<double>(rows * columns));
    if (!result)
        return fail(context, ERR_NOT_ENOUGH_MEMORY);
    return finish_product(context, result, a.doubleArray(), b.doubleArray(), rows, inner, columns);
}

bool op_power(CallContext *context)
{
    Kind l, r;
    const Frame frame = binary_frame(context, UndefinedStyle::Together, l, r);
    if (frame != Frame::Proceed)
        return frame == Frame::Stored;
    if (int code = numeric_left_error(l))
        return fail(context, code);
    if (r != Kind::Double && r != Kind::DoubleMatrix)
        return fail(context, ERR_TYPE_MISMATCH);
    const Variable &left = *context->left;
    const Variable &right = *context->right;
    if (l == Kind::DoubleMatrix) {
        // There is no matrix power; only the inner sizes of two matrices are told apart.
        if (r == Kind::DoubleMatrix &&
            left.getVector().columnCount() != right.getVector().rowCount())
            return fail(context, ERR_DIFFERENT_MATRIX_SIZE);
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }
    return compute_elementwise(context, {false, false, Check::Infinity}, PowerOp(),
                               operand_of(left, l), operand_of(right, r));
}

bool op_right_divide(CallContext *context)
{
    Kind l, r;
    const Frame frame = matrix_operands(context, l, r);
    if (frame != Frame::Proceed)
        return frame == Frame::Stored;
    const Variable &left = *context->left;
    const Variable &right = *context->right;
    if (r == Kind::Double) {
        if (l == Kind::Double) {
            if (!check_scalar_divisor(context, right.getDouble()))
                return false;
            store_double(context, left.getDouble() / right.getDouble());
            return true;
        }
        return divide_elements(context, left.getVector(), right.getDouble());
    }
    const Vector &b = right.getVector();
    if (l == Kind::Double)
        return scaled_inverse(context, b, left.getDouble());

    // A / B = A × B⁻¹
    const Vector &a = left.getVector();
    if (b.rowCount() != b.columnCount())
        return fail(context, ERR_MATRIX_NOT_SQUARE);
    if (a.columnCount() != b.columnCount())
        return fail(context, ERR_DIFFERENT_MATRIX_SIZE);
    const size_t n = b.rowCount(), q = a.rowCount();
    std::unique_ptr<double[]> x, result;
    if (!invert_for_division(context, b, x, q * n, result))
        return false;
    return finish_product(context, result, a.doubleArray(), x.get(), q, n, n);
}

bool op_left_divide(CallContext *context)
{
    Kind l, r;
    const Frame frame = matrix_operands(context, l, r);
    if (frame != Frame::Proceed)
        return frame == Frame::Stored;
    const Variable &left = *context->left;
    const Variable &right = *context->right;
    if (l == Kind::Double) {
        if (r == Kind::Double) {
            if (!check_scalar_divisor(context, left.getDouble()))
                return false;
            store_double(context, right.getDouble() / left.getDouble());
            return true;
        }
        return divide_elements(context, right.getVector(), left.getDouble());
    }
    const Vector &a = left.getVector();
    if (r == Kind::Double)
        return scaled_inverse(context, a, right.getDouble());

    // A \ B = A⁻¹ × B
    const Vector &b = right.getVector();
    if (a.rowCount() != a.columnCount())
        return fail(context, ERR_MATRIX_NOT_SQUARE);
    if (a.rowCount() != b.rowCount())
        return fail(context, ERR_DIFFERENT_MATRIX_SIZE);
    const size_t n = a.rowCount(), p = b.columnCount();
    std::unique_ptr<double[]> x, result;
    if (!invert_for_division(context, a, x, n * p, result))
        return false;
    return finish_product(context, result, x.get(), b.doubleArray(), n, n, p);
}

// ---------------------------------------------------------------------------------------------
// Unary operators.

bool op_negate(CallContext *context)
{
    const Variable &operand = *context->left;
    switch (kind_of(operand)) {
    case Kind::Undefined:
        return fail(context, ERR_UNDEFINED_VARIABLE);
    case Kind::Double:
        store_double(context, -operand.getDouble());
        return true;
    case Kind::Empty:
        store_empty(context);
        return true;
    case Kind::IntegerMatrix: {
        const Vector &m = operand.getVector();
        const size_t n = m.count();
        std::unique_ptr<int32_t[]> block(allocate_elements<int32_t>(n));
        if (!block)
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        // Two's complement: the most negative value is its own negation.
        for (size_t i = 0; i < n; ++i)
            block[i] = static_cast<int32_t>(0u - static_cast<uint32_t>(m.getInteger(i)));
        store_block(context, INTEGER_TYPE, block.release(), n, m.rowCount(), m.columnCount());
        return true;
    }
    case Kind::DoubleMatrix: {
        const Vector &m = operand.getVector();
        const size_t n = m.count();
        std::unique_ptr<double[]> block(allocate_elements<double>(n));
        if (!block)
            return fail(context, ERR_NOT_ENOUGH_MEMORY);
        const double *source = m.doubleArray();
        for (size_t i = 0; i < n; ++i)
            block[i] = -source[i];
        store_block(context, DOUBLE_TYPE, block.release(), n, m.rowCount(), m.columnCount());
        return true;
    }
    case Kind::Unknown:
        return fail(context, ERR_UNKNOWN_TYPE);
    default:
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }
}

bool op_unary_plus(CallContext *context)
{
    const Variable &operand = *context->left;
    switch (kind_of(operand)) {
    case Kind::Undefined:
        return fail(context, ERR_UNDEFINED_VARIABLE);
    case Kind::Double:
    case Kind::IntegerMatrix:
    case Kind::DoubleMatrix:
        // The result shares the operand's element block.
        result_cell(context) = operand;
        return true;
    case Kind::Empty:
        store_empty(context);
        return true;
    case Kind::Unknown:
        return fail(context, ERR_UNKNOWN_TYPE);
    default:
        return fail(context, ERR_OPERATION_NOT_SUPPORTED);
    }
}
