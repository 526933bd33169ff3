#pragma once

// The frame of the one-argument element-wise built-ins (stack style): exactly one argument, a
// double scalar, a double matrix or the empty matrix, read in place on top of the value stack,
// where the result replaces it. A matrix gives a matrix of the same shape (a 1x1 matrix stays
// a matrix), the empty matrix gives the empty matrix, anything else is "Type mistamtch". The
// rule runs over the elements in storage order; a domain error at any element records its code
// and leaves the argument as it was.
//
//   bool sqrt_function(CallContext *context)
//   {
//       return map_doubles<double>(context, [](double x, double &out) {
//           out = std::sqrt(x);
//           return !(x < 0);
//       }, ERR_BAD_SQRT_ARG);
//   }
//
// The result element type follows `Out`: double gives doubles, bool gives booleans.

#include "argument_list.h"
#include "call_context.h"
#include "error_messages.h"
#include "list.h"
#include "machine.h"
#include "variable.h"
#include "vector.h"

#include <type_traits>

template <typename Out>
constexpr VariableType element_type_of()
{
    static_assert(std::is_same<Out, double>::value || std::is_same<Out, bool>::value,
                  "element-wise results are doubles or booleans");
    return std::is_same<Out, double>::value ? DOUBLE_TYPE : BOOLEAN_TYPE;
}

// Makes `slot` a scalar of the result type.
inline __attribute__((always_inline)) void set_scalar_result(Variable &slot, double value) { slot.setDouble(value); }
inline __attribute__((always_inline)) void set_scalar_result(Variable &slot, bool value) { slot.setBoolean(value); }

// A loop over a whole array that gives what the rule gives element by element (on the vector
// units): false when the rule would fail at some element.
template <typename Out>
using WholeArray = bool (*)(const double *x, Out *out, size_t n);

// Applies `rule` (bool(double x, Out &out), false: domain error) to a double vector, giving a
// new vector of the same shape in `result`, through `whole` where there is one. False after
// recording the domain error (`domainError`) or "Not enough memory".
template <typename Out, typename Rule>
bool map_double_elements(Machine *machine, const Vector &argument, Rule rule, int domainError, Vector &result,
                         WholeArray<Out> whole = nullptr)
{
    const unsigned n = argument.count();
    if (n == 0) {
        result = Vector();
        return true;
    }
    Out *elements = allocate_elements<Out>(argument.rowCount(), argument.columnCount());
    if (!elements) {
        machine->setError(ERR_NOT_ENOUGH_MEMORY);
        return false;
    }
    const double *in = argument.doubleArray();
    bool done = true;
    if (whole) {
        done = whole(in, elements, n);
    } else {
        for (unsigned i = 0; done && i < n; ++i)
            done = rule(in[i], elements[i]);
    }
    if (!done) {
        delete[] elements;
        machine->setError(domainError);
        return false;
    }
    result = Vector(element_type_of<Out>(), elements, n);
    result.setSize(argument.rowCount(), argument.columnCount());
    return true;
}

// The whole stack-style frame: count, type dispatch, empty matrix, the rule, the result in place.
// Kept out of line, so that the scalar case in map_doubles needs no registers saved.
template <typename Out, typename Rule>
__attribute__((noinline)) bool map_doubles_general(CallContext *context, Rule rule, int domainError,
                                                   WholeArray<Out> whole)
{
    StackArguments arguments(context);
    if (!arguments.checkCount(1))
        return false;
    Variable &slot = arguments.resultSlot();
    switch (slot.type()) {
    case DOUBLE_TYPE: {
        Out out;
        if (!rule(slot.getDouble(), out))
            return arguments.fail(domainError);
        set_scalar_result(slot, out);
        return true;
    }
    case VECTOR_TYPE: {
        const Vector &argument = slot.getVector();
        if (argument.type() == UNDEFINED_TYPE) {
            slot = empty_matrix();
            return true;
        }
        if (argument.type() != DOUBLE_TYPE)
            break;
        Vector result;
        if (!map_double_elements<Out>(context->machine, argument, rule, domainError, result, whole))
            return false;
        slot.setVector(std::move(result));
        return true;
    }
    default:
        break;
    }
    return arguments.fail(ERR_TYPE_MISMATCH);
}

// The frame of a built-in call: one double argument whose rule holds is computed in place here,
// everything else (other counts and types, matrices, domain errors) by map_doubles_general.
template <typename Out, typename Rule>
bool map_doubles(CallContext *context, Rule rule, int domainError = ERR_OPERATION_NOT_SUPPORTED,
                 WholeArray<Out> whole = nullptr)
{
    if (__builtin_expect(context->argc == 1, 1)) {
        Variable &slot = context->stack->current();
        Out out;
        if (slot.holdsDouble() && rule(slot.doubleInBlock(), out)) {
            set_scalar_result(slot, out);
            return true;
        }
    }
    return map_doubles_general<Out>(context, rule, domainError, whole);
}

// ---- Two-argument element-wise members ----

// True for a double scalar or a double matrix (a typed matrix always has elements).
inline bool is_double_operand(const Variable &v)
{
    const VariableType t = v.type();
    return t == DOUBLE_TYPE || (t == VECTOR_TYPE && v.getVector().type() == DOUBLE_TYPE);
}

// Combines two double operands, each a double scalar or a double matrix (types and, for two
// matrices, shapes already checked by the caller): two scalars give the double scalar
// rule(a, b); otherwise the result is a new double matrix of the matrix operand's shape (the
// first's when both are matrices) whose element i is rule(a_i, b_i), a scalar standing for every
// element of its side. The result goes into `slot`, which may be the first operand's own slot.
// False after recording "Not enough memory"; `slot` is then unchanged.
template <typename Rule>
bool combine_doubles(Machine *machine, const Variable &a, const Variable &b, Rule rule, Variable &slot)
{
    const bool aMatrix = a.type() == VECTOR_TYPE;
    const bool bMatrix = b.type() == VECTOR_TYPE;
    if (!aMatrix && !bMatrix) {
        slot.setDouble(rule(a.getDouble(), b.getDouble()));
        return true;
    }
    const Vector &shape = aMatrix ? a.getVector() : b.getVector();
    const unsigned rows = shape.rowCount();
    const unsigned columns = shape.columnCount();
    const unsigned n = shape.count();
    if (n == 0) {
        slot = empty_matrix();
        return true;
    }
    double *out = allocate_elements<double>(rows, columns);
    if (!out) {
        machine->setError(ERR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (aMatrix && bMatrix) {
        const double *x = a.getVector().doubleArray();
        const double *y = b.getVector().doubleArray();
        for (unsigned i = 0; i < n; ++i)
            out[i] = rule(x[i], y[i]);
    } else if (aMatrix) {
        const double *x = a.getVector().doubleArray();
        const double y = b.getDouble();
        for (unsigned i = 0; i < n; ++i)
            out[i] = rule(x[i], y);
    } else {
        const double x = a.getDouble();
        const double *y = b.getVector().doubleArray();
        for (unsigned i = 0; i < n; ++i)
            out[i] = rule(x, y[i]);
    }
    Vector result(DOUBLE_TYPE, out, n);
    result.setSize(rows, columns);
    slot.setVector(std::move(result));
    return true;
}
