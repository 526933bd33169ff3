// Matrix constructors and random numbers.
#include "builtin_table.h"
#include "elementwise_frame.h"
#include "random_numbers.h"
#include "size_arguments.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A new rows x columns matrix from `fill` (void(T *elements, rows, columns), writing every
// element) in place of the size arguments. The element count is checked before anything is
// allocated: one that does not fit a matrix is "Not enough memory", like a failed allocation.
template <typename T, typename Fill>
bool build_matrix(StackArguments &arguments, const MatrixSize &size, Fill fill)
{
    T *elements = allocate_elements<T>(size.rows, size.columns);
    if (!elements)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    fill(elements, size.rows, size.columns);
    Vector result(element_type_of<T>(), elements, size.rows * size.columns);
    result.setSize(size.rows, size.columns);
    arguments.resultSlot().setVector(std::move(result));
    return true;
}

// The size family: with no argument the scalar `noArgument` (ERR_WRONG_PARAMETER_COUNT when
// null); otherwise a matrix of the size the arguments give, every element `value`.
template <typename T>
bool filled_matrix(CallContext *context, int badCode, T value, const double *noArgument)
{
    StackArguments arguments(context);
    if (arguments.count == 0 && noArgument) {
        arguments.pushResult(Variable(*noArgument));
        return true;
    }
    if (!arguments.checkCount(1, 2))
        return false;
    MatrixSize size;
    if (!read_size_arguments(arguments, badCode, false, size))
        return false;
    return build_matrix<T>(arguments, size, [value](T *elements, uint32_t rows, uint32_t columns) {
        std::fill_n(elements, size_t(rows) * columns, value);
    });
}

const double zero = 0.0;
const double one = 1.0;
const double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

bool zeros_function(CallContext *context) { return filled_matrix(context, ERR_BAD_ZEROS_ARG, zero, &zero); }
bool ones_function(CallContext *context) { return filled_matrix(context, ERR_BAD_ONES_ARG, one, &one); }
bool inf_function(CallContext *context) { return filled_matrix(context, ERR_BAD_INF_ARG, infinity, &infinity); }
bool nan_function(CallContext *context) { return filled_matrix(context, ERR_BAD_NAN_ARG, notANumber, &notANumber); }
bool mtrue_function(CallContext *context) { return filled_matrix(context, ERR_BAD_MTRUE_ARG, true, nullptr); }
bool mfalse_function(CallContext *context) { return filled_matrix(context, ERR_BAD_MFALSE_ARG, false, nullptr); }

// eye(n) is n x n; eye(r, c) and eye([r, c]) are r x c with ones at (k, k).
bool eye_function(CallContext *context)
{
    StackArguments arguments(context);
    if (!arguments.checkCount(1, 2))
        return false;
    MatrixSize size;
    if (!read_size_arguments(arguments, ERR_BAD_EYE_ARG, true, size))
        return false;
    return build_matrix<double>(arguments, size, [](double *elements, uint32_t rows, uint32_t columns) {
        std::fill_n(elements, size_t(rows) * columns, 0.0);
        const uint32_t diagonal = std::min(rows, columns);
        for (uint32_t k = 0; k < diagonal; ++k)
            elements[size_t(k) * columns + k] = 1.0;
    });
}

// The main diagonal of a matrix as a row, elements (k, k) for k below the smaller count.
template <typename T>
bool diagonal_of(StackArguments &arguments, const Vector &v, const T *x, VariableType type)
{
    Variable &slot = arguments.resultSlot();
    const unsigned k = std::min(v.rowCount(), v.columnCount());
    if (k == 0) {
        slot = empty_matrix();
        return true;
    }
    T *out = allocate_elements<T>(1, k);
    if (!out)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    const size_t stride = size_t(v.columnCount()) + 1;
    for (unsigned i = 0; i < k; ++i)
        out[i] = x[i * stride];
    Vector result(type, out, k);
    result.setSize(1, k);
    slot.setVector(std::move(result));
    return true;
}

bool diag_function(CallContext *context)
{
    StackArguments arguments(context);
    if (!arguments.checkCount(1))
        return false;
    Variable &slot = arguments.resultSlot();
    if (slot.type() != VECTOR_TYPE)
        return arguments.fail(ERR_BAD_DIAG_ARG);
    const Vector &v = slot.getVector();
    if (v.type() == UNDEFINED_TYPE || (v.type() != INTEGER_TYPE && v.count() == 0)) {
        slot = empty_matrix();
        return true;
    }
    switch (v.type()) {
    case DOUBLE_TYPE: return diagonal_of(arguments, v, v.doubleArray(), v.type());
    case BOOLEAN_TYPE: return diagonal_of(arguments, v, v.booleanArray(), v.type());
    case STRING_TYPE: return diagonal_of(arguments, v, v.stringArray(), v.type());
    default: return arguments.fail(ERR_BAD_DIAG_ARG);
    }
}

// ---- Random numbers ----

// rand and randi: one draw per element in storage order, from `value` (double(double u)).
// A failed call draws nothing.
template <typename Value>
bool random_matrix(CallContext *context, Value value)
{
    StackArguments arguments(context);
    if (arguments.count == 0) {
        arguments.pushResult(Variable(value(random_uniform())));
        return true;
    }
    if (!arguments.checkCount(1, 2))
        return false;
    MatrixSize size;
    if (!read_size_arguments(arguments, ERR_BAD_RAND_ARG, false, size))
        return false;
    return build_matrix<double>(arguments, size, [value](double *elements, uint32_t rows, uint32_t columns) {
        const size_t n = size_t(rows) * columns;
        for (size_t i = 0; i < n; ++i)
            elements[i] = value(random_uniform());
    });
}

bool rand_function(CallContext *context)
{
    return random_matrix(context, [](double u) { return u; });
}

// The integers 0 to 10: u * 10 rounded half away from zero.
bool randi_function(CallContext *context)
{
    return random_matrix(context, [](double u) { return std::round(u * 10.0); });
}

const BuiltinRow constructor_rows[] = {
    { 33, "zeros", zeros_function, PLAIN_NAME},
    { 34, "ones", ones_function, PLAIN_NAME},
    { 35, "eye", eye_function, PLAIN_NAME},
    { 36, "mtrue", mtrue_function, PLAIN_NAME},
    { 37, "mfalse", mfalse_function, PLAIN_NAME},
    { 39, "rand", rand_function, PLAIN_NAME},
    { 40, "randi", randi_function, PLAIN_NAME},
    { 58, "diag", diag_function, PLAIN_NAME},
    { 76, "inf", inf_function, PLAIN_NAME},
    { 77, "nan", nan_function, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(constructor_builtins, constructor_rows);
