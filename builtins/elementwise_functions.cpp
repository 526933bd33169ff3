// Element-wise numeric built-ins of one and two arguments, integer tests and factorial.
#include "builtin_table.h"
#include "elementwise_frame.h"

#include "argument_list.h"
#include "checked_convert.h"
#include "element_kernels.h"

#include <cmath>

namespace {

constexpr double pi = 3.141592653589793;

// ---- One argument, stack style ----

// A member whose rule cannot fail.
template <typename Out, typename F>
bool map_total(CallContext *context, F f)
{
    return map_doubles<Out>(context, [f](double x, Out &out) {
        out = f(x);
        return true;
    });
}

// A matrix goes through the vector units' square roots, the same doubles as std::sqrt's.
bool sqrt_function(CallContext *context)
{
    return map_doubles<double>(context, [](double x, double &out) {
        out = std::sqrt(x);
        return !(x < 0);  // -0 and NaN pass
    }, ERR_BAD_SQRT_ARG, sqrt_vector);
}

bool cbrt_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return std::cbrt(x); });
}

bool abs_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return std::fabs(x); });
}

bool exp_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return std::exp(x); });
}

bool pow2_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return std::exp2(x); });
}

bool pow10_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return std::pow(10.0, x); });
}

bool log_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return std::log(x); });
}

bool log2_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return std::log2(x); });
}

bool log10_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return std::log10(x); });
}

// Multiply first, then divide, as the two conversions are defined.
bool d2r_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return (x * pi) / 180.0; });
}

bool r2d_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return (x * 180.0) / pi; });
}

// 0 for both zeros, -1 below 0, 1 otherwise (NaN included).
bool sign_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return x == 0 ? 0.0 : (x < 0 ? -1.0 : 1.0); });
}

bool is_inf_function(CallContext *context)
{
    return map_total<bool>(context, [](double x) { return std::isinf(x); });
}

bool is_nan_function(CallContext *context)
{
    return map_total<bool>(context, [](double x) { return std::isnan(x); });
}

bool ceil_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return std::ceil(x); });
}

bool fix_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return std::trunc(x); });
}

bool floor_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return std::floor(x); });
}

// Halfway cases away from zero, decided on the exact value (0.49999999999999994 gives 0).
bool round_function(CallContext *context)
{
    return map_total<double>(context, [](double x) { return std::round(x); });
}

// ---- Two arguments ----

double hypot_rule(double x, double y) { return std::hypot(x, y); }

// hypot(v) of a two-element double vector, or hypot(a, b) element by element.
bool hypot_function(CallContext *context)
{
    StackArguments arguments(context);
    if (!arguments.checkCount(1, 2))
        return false;
    Variable &a = arguments[0];
    if (arguments.count == 1) {
        if (a.type() != VECTOR_TYPE)
            return arguments.fail(ERR_BAD_HYPOT_ARG);
        const Vector &v = a.getVector();
        if (v.type() == UNDEFINED_TYPE) {
            a = empty_matrix();
            return true;
        }
        if (v.type() != DOUBLE_TYPE || v.count() != 2)
            return arguments.fail(ERR_BAD_HYPOT_ARG);
        const double *x = v.doubleArray();
        a.setDouble(std::hypot(x[0], x[1]));
        return true;
    }

    const Variable &b = arguments[1];
    const bool aEmpty = is_untyped_matrix(a);
    const bool bEmpty = is_untyped_matrix(b);
    if (aEmpty || bEmpty) {
        if (aEmpty && bEmpty) {
            a = empty_matrix();
            return true;
        }
        return arguments.fail(ERR_DIFFERENT_MATRIX_SIZE);
    }
    if (a.type() == DOUBLE_TYPE) {
        if (!is_double_operand(b))
            return arguments.fail(ERR_TYPE_MISMATCH);
    } else if (a.type() == VECTOR_TYPE) {
        const Vector &va = a.getVector();
        if (b.type() == DOUBLE_TYPE) {
            if (va.type() != DOUBLE_TYPE)
                return arguments.fail(ERR_TYPE_MISMATCH);
        } else if (b.type() == VECTOR_TYPE) {
            const Vector &vb = b.getVector();
            int code = 0;
            if (va.type() != vb.type())
                code = ERR_TYPE_MISMATCH;
            else if (va.columnCount() != vb.columnCount())
                code = ERR_COLUMN_COUNT_MISMATCH;
            else if (va.rowCount() != vb.rowCount())
                code = ERR_ROW_COUNT_MISMATCH;
            else if (va.type() != DOUBLE_TYPE)
                code = ERR_OPERATION_NOT_SUPPORTED;
            if (code)
                return arguments.fail(code);
        } else {
            return arguments.fail(ERR_BAD_HYPOT_ARG);
        }
    } else {
        return arguments.fail(ERR_BAD_HYPOT_ARG);
    }
    return combine_doubles(context->machine, a, b, hypot_rule, a);
}

// The frame of mod and rem: two arguments, each a double scalar or a double matrix (checked
// first to last), two matrices of the same shape.
template <typename Rule>
bool remainder_frame(CallContext *context, Rule rule)
{
    ArgumentList arguments(context);
    Machine *machine = context->machine;
    if (!arguments.checkCount(2))
        return false;
    if (!arguments.checkType(DOUBLE_TYPE, 0, true) || !arguments.checkType(DOUBLE_TYPE, 1, true))
        return false;
    const Variable &a = *arguments.args[0];
    const Variable &b = *arguments.args[1];
    if (a.type() == VECTOR_TYPE && b.type() == VECTOR_TYPE) {
        const Vector &va = a.getVector();
        const Vector &vb = b.getVector();
        if (va.rowCount() != vb.rowCount())
            return arguments.fail(ERR_ROW_COUNT_MISMATCH);
        if (va.columnCount() != vb.columnCount())
            return arguments.fail(ERR_COLUMN_COUNT_MISMATCH);
    }
    return combine_doubles(machine, a, b, rule, arguments.result);
}

// Remainder with the quotient truncated toward zero: the sign of the dividend.
bool mod_function(CallContext *context)
{
    return remainder_frame(context, [](double a, double b) { return std::fmod(a, b); });
}

// IEEE remainder: the quotient rounded to the nearest integer, ties to even.
bool rem_function(CallContext *context)
{
    return remainder_frame(context, [](double a, double b) { return std::remainder(a, b); });
}

// ---- Integer tests and factorial (argument-list style) ----

// One argument, a double scalar or a double matrix (the empty matrix is refused); the rule
// maps every element, a matrix keeping its shape.
template <typename Out, typename Rule>
bool integer_frame(CallContext *context, Rule rule, int domainError)
{
    ArgumentList arguments(context);
    Machine *machine = context->machine;
    if (!arguments.checkCount(1))
        return false;
    if (!arguments.checkType(DOUBLE_TYPE, 0, true))
        return false;
    const Variable &argument = *arguments.args[0];
    if (argument.type() == DOUBLE_TYPE) {
        Out out;
        if (!rule(argument.getDouble(), out))
            return arguments.fail(domainError);
        set_scalar_result(arguments.result, out);
        return true;
    }
    Vector result;
    if (!map_double_elements<Out>(machine, argument.getVector(), rule, domainError, result))
        return false;
    arguments.result.setVector(std::move(result));
    return true;
}

// 0! to 170!, each the product 1 * 2 * ... * n formed in this order in doubles; from 171 on
// the product is past the double range.
constexpr int finiteFactorials = 171;

const double *factorial_table()
{
    static const struct Table {
        double values[finiteFactorials];
        Table()
        {
            values[0] = 1.0;
            values[1] = 1.0;
            for (int n = 2; n < finiteFactorials; ++n)
                values[n] = values[n - 1] * n;
        }
    } table;
    return table.values;
}

bool fact_function(CallContext *context)
{
    const double *factorials = factorial_table();
    return integer_frame<double>(context, [factorials](double x, double &out) {
        int32_t n;
        // NaN, the infinities and rounded values from 2^31 on do not fit and count as negative.
        if (!checked_trunc_int32(std::round(x), n) || n < 0)
            return false;
        out = n < finiteFactorials ? factorials[n] : HUGE_VAL;
        return true;
    }, ERR_BAD_FACT_ARG);
}

// Even: the remainder by 2 (truncated quotient, exact) is zero; odd is the opposite, so
// fractions, infinities and NaNs are odd.
bool is_even_function(CallContext *context)
{
    return integer_frame<bool>(context, [](double x, bool &out) {
        out = std::fmod(x, 2.0) == 0;
        return true;
    }, ERR_OPERATION_NOT_SUPPORTED);
}

bool is_odd_function(CallContext *context)
{
    return integer_frame<bool>(context, [](double x, bool &out) {
        out = !(std::fmod(x, 2.0) == 0);
        return true;
    }, ERR_OPERATION_NOT_SUPPORTED);
}

const BuiltinRow elementwise_rows[] = {
    { 24, "sqrt", sqrt_function, PLAIN_NAME},
    { 25, "cbrt", cbrt_function, PLAIN_NAME},
    { 26, "abs", abs_function, PLAIN_NAME},
    { 27, "exp", exp_function, PLAIN_NAME},
    { 28, "pow2", pow2_function, PLAIN_NAME},
    { 29, "pow10", pow10_function, PLAIN_NAME},
    { 30, "log", log_function, PLAIN_NAME},
    { 31, "log2", log2_function, PLAIN_NAME},
    { 32, "log10", log10_function, PLAIN_NAME},
    { 46, "d2r", d2r_function, PLAIN_NAME},
    { 47, "r2d", r2d_function, PLAIN_NAME},
    { 49, "sign", sign_function, PLAIN_NAME},
    { 52, "is_inf", is_inf_function, PLAIN_NAME},
    { 53, "is_nan", is_nan_function, PLAIN_NAME},
    { 61, "hypot", hypot_function, PLAIN_NAME},
    { 65, "fact", fact_function, PLAIN_NAME},
    { 66, "ceil", ceil_function, PLAIN_NAME},
    { 67, "fix", fix_function, PLAIN_NAME},
    { 68, "floor", floor_function, PLAIN_NAME},
    { 69, "round", round_function, PLAIN_NAME},
    { 71, "mod", mod_function, PLAIN_NAME},
    { 72, "rem", rem_function, PLAIN_NAME},
    { 74, "is_odd", is_odd_function, PLAIN_NAME},
    { 75, "is_even", is_even_function, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(elementwise_builtins, elementwise_rows);
