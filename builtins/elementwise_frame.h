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
inline void set_scalar_result(Variable &slot, double value) { slot.setDouble(value); }
inline void set_scalar_result(Variable &slot, bool value) { slot.setBoolean(value); }

// Applies `rule` (bool(double x, Out &out), false: domain error) to a double vector, giving a
// new vector of the same shape in `result`. False after recording the domain error
// (`domainError`) or "Not enough memory".
template <typename Out, typename Rule>
bool map_double_elements(Machine *machine, const Vector &argument, Rule rule, int domainError, Vector &result)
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
    for (unsigned i = 0; i < n; ++i) {
        if (!rule(in[i], elements[i])) {
            delete[] elements;
            machine->setError(domainError);
            return false;
        }
    }
    result = Vector(element_type_of<Out>(), elements, n);
    result.setSize(argument.rowCount(), argument.columnCount());
    return true;
}

// The whole stack-style frame: count, type dispatch, empty matrix, the rule, the result in place.
template <typename Out, typename Rule>
bool map_doubles(CallContext *context, Rule rule, int domainError = ERR_OPERATION_NOT_SUPPORTED)
{
    Machine *machine = context->machine;
    if (context->argc != 1) {
        machine->setError(ERR_WRONG_PARAMETER_COUNT);
        return false;
    }
    Variable &slot = context->stack->current();
    switch (slot.type()) {
    case DOUBLE_TYPE: {
        Out out;
        if (!rule(slot.getDouble(), out)) {
            machine->setError(domainError);
            return false;
        }
        set_scalar_result(slot, out);
        return true;
    }
    case VECTOR_TYPE: {
        const Vector &argument = slot.getVector();
        if (argument.type() == UNDEFINED_TYPE) {
            slot = Variable(Vector());
            return true;
        }
        if (argument.type() != DOUBLE_TYPE)
            break;
        Vector result;
        if (!map_double_elements<Out>(machine, argument, rule, domainError, result))
            return false;
        slot.setVector(std::move(result));
        return true;
    }
    default:
        break;
    }
    machine->setError(ERR_TYPE_MISMATCH);
    return false;
}
