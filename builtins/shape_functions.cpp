// Shapes, parts and vector products.
#include "builtin_table.h"
#include "elementwise_frame.h"

#include "argument_list.h"
#include "checked_convert.h"

#include <cmath>
#include <cstdint>

namespace {

bool is_double_matrix(const Variable &v)
{
    return v.type() == VECTOR_TYPE && v.getVector().type() == DOUBLE_TYPE;
}

// A pair of doubles given as one double vector of exactly two elements (any orientation) or as
// two double scalars.
bool read_pair(StackArguments &arguments, unsigned first, double &x, double &y)
{
    if (arguments.count == first + 1) {
        const Variable &pair = arguments[first];
        if (!is_double_matrix(pair) || pair.getVector().count() != 2)
            return false;
        x = pair.getVector().doubleArray()[0];
        y = pair.getVector().doubleArray()[1];
        return true;
    }
    const Variable &a = arguments[first];
    const Variable &b = arguments[first + 1];
    if (a.type() != DOUBLE_TYPE || b.type() != DOUBLE_TYPE)
        return false;
    x = a.getDouble();
    y = b.getDouble();
    return true;
}

// reshape(m, [rows, columns]) or reshape(m, rows, columns): the same elements in the same
// order under new counts; the element block is shared.
bool reshape_function(CallContext *context)
{
    StackArguments arguments(context);
    if (!arguments.checkCount(2, 3))
        return false;
    double rowValue, columnValue;
    int32_t rows, columns;
    if (!read_pair(arguments, 1, rowValue, columnValue) || !checked_trunc_int32(rowValue, rows) ||
        !checked_trunc_int32(columnValue, columns) || rows < 0 || columns < 0)
        return arguments.fail(ERR_BAD_RESHAPE_ARG);
    Variable &m = arguments[0];
    if (m.type() != VECTOR_TYPE)
        return arguments.fail(ERR_BAD_RESHAPE_ARG);
    const int64_t count = int64_t(rows) * columns;
    if (count > INT32_MAX || count != int64_t(m.getVector().count()))
        return arguments.fail(ERR_BAD_RESHAPE_ARG);
    if (count == 0)
        return true;  // the empty matrix stays empty
    m.getVector().setSize(uint32_t(rows), uint32_t(columns));
    return true;
}

// Two double scalars a and b, in place of which goes rule(a, b).
template <typename Rule>
bool two_scalars(CallContext *context, int badCode, Rule rule)
{
    StackArguments arguments(context);
    if (!arguments.checkCount(2))
        return false;
    Variable &a = arguments[0];
    const Variable &b = arguments[1];
    if (a.type() != DOUBLE_TYPE || b.type() != DOUBLE_TYPE)
        return arguments.fail(badCode);
    a.setDouble(rule(a.getDouble(), b.getDouble()));
    return true;
}

// The last index of the left part of a sequence whose last index is a, for the fraction b.
bool lpart_function(CallContext *context)
{
    return two_scalars(context, ERR_BAD_LPART_ARG, [](double a, double b) { return std::round((a + 1) * b) - 1; });
}

// The first index of the right part.
bool rpart_function(CallContext *context)
{
    return two_scalars(context, ERR_BAD_RPART_ARG, [](double a, double b) { return std::round((a + 1) * b); });
}

// part(a, p, q) or part(a, [p, q]): the row of indices from round(p (a + 1)) (0 when p is 0)
// up to round(q (a + 1)) - 1; the empty matrix when there are none.
bool part_function(CallContext *context)
{
    StackArguments arguments(context);
    if (!arguments.checkCount(2, 3))
        return false;
    Variable &a = arguments[0];
    double p, q;
    if (a.type() != DOUBLE_TYPE || !read_pair(arguments, 1, p, q))
        return arguments.fail(ERR_BAD_PART_ARG);
    const double n = a.getDouble() + 1;
    const double lo = p == 0 ? 0.0 : std::round(p * n);
    const double hi = std::round(q * n);
    const double span = hi - lo;
    if (std::isnan(span))
        return arguments.fail(ERR_BAD_PART_ARG);
    if (span < 1) {
        a = empty_matrix();
        return true;
    }
    // A count that does not fit a matrix is refused like an allocation that fails.
    uint32_t count;
    if (!checked_trunc_uint32(span, count))
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    double *out = allocate_elements<double>(1, count);
    if (!out)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    double index = lo;
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = index;
        index += 1.0;
    }
    Vector result(DOUBLE_TYPE, out, count);
    result.setSize(1, count);
    a.setVector(std::move(result));
    return true;
}

// cs(x) is the row (cos x, sin x), sc(x) the row (sin x, cos x).
bool angle_pair(CallContext *context, int badCode, bool cosineFirst)
{
    StackArguments arguments(context);
    if (!arguments.checkCount(1))
        return false;
    Variable &slot = arguments.resultSlot();
    if (slot.type() != DOUBLE_TYPE)
        return arguments.fail(badCode);
    double *out = allocate_elements<double>(1, 2);
    if (!out)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    const double x = slot.getDouble();
    out[cosineFirst ? 0 : 1] = std::cos(x);
    out[cosineFirst ? 1 : 0] = std::sin(x);
    Vector result(DOUBLE_TYPE, out, 2);
    result.setSize(1, 2);
    slot.setVector(std::move(result));
    return true;
}

bool cs_function(CallContext *context) { return angle_pair(context, ERR_BAD_CS_ARG, true); }
bool sc_function(CallContext *context) { return angle_pair(context, ERR_BAD_SC_ARG, false); }

// The cross product of two three-element double vectors, shaped like the first.
bool cross_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(2))
        return false;
    const Variable &a = *arguments.args[0];
    const Variable &b = *arguments.args[1];
    if (!is_double_matrix(a) || a.getVector().count() != 3 || !is_double_matrix(b) || b.getVector().count() != 3)
        return arguments.fail(ERR_BAD_CROSS_ARG);
    const Vector &va = a.getVector();
    double *out = allocate_elements<double>(va.rowCount(), va.columnCount());
    if (!out)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    const double *x = va.doubleArray();
    const double *y = b.getVector().doubleArray();
    out[0] = x[1] * y[2] - x[2] * y[1];
    out[1] = x[2] * y[0] - x[0] * y[2];
    out[2] = x[0] * y[1] - x[1] * y[0];
    Vector result(DOUBLE_TYPE, out, 3);
    result.setSize(va.rowCount(), va.columnCount());
    arguments.result.setVector(std::move(result));
    return true;
}

// The dot product of two double rows or columns of equal length, summed from 0 in index order.
bool dot_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(2))
        return false;
    const Variable &a = *arguments.args[0];
    const Variable &b = *arguments.args[1];
    if (!is_double_matrix(a))
        return arguments.fail(ERR_BAD_DOT_ARG);
    if (!is_line(a.getVector()))
        return arguments.fail(ERR_EXPECT_ROW_VECTOR);
    if (!is_double_matrix(b))
        return arguments.fail(ERR_BAD_DOT_ARG);
    if (!is_line(b.getVector()))
        return arguments.fail(ERR_EXPECT_ROW_VECTOR);
    const unsigned n = a.getVector().count();
    if (b.getVector().count() != n)
        return arguments.fail(ERR_DIFFERENT_MATRIX_SIZE);
    const double *x = a.getVector().doubleArray();
    const double *y = b.getVector().doubleArray();
    double sum = 0.0;
    for (unsigned i = 0; i < n; ++i)
        sum += x[i] * y[i];
    arguments.result = Variable(sum);
    return true;
}

const BuiltinRow shape_rows[] = {
    { 48, "reshape", reshape_function, PLAIN_NAME},
    { 56, "sc", sc_function, PLAIN_NAME},
    { 57, "cs", cs_function, PLAIN_NAME},
    { 59, "dot", dot_function, PLAIN_NAME},
    { 60, "cross", cross_function, PLAIN_NAME},
    { 62, "lpart", lpart_function, PLAIN_NAME},
    { 63, "rpart", rpart_function, PLAIN_NAME},
    { 64, "part", part_function, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(shape_builtins, shape_rows);
