#pragma once

// The element-wise conversion scheme shared by the radix and value-type conversions: exactly
// one argument, a scalar of the input type or a matrix of input-type elements; a scalar gives
// a scalar and a matrix a new matrix of the result type and the same shape. The first element
// that cannot be converted decides the one error of the call and no partial result survives;
// so does a result text that can't be allocated ("Not enough memory").

#include "argument_list.h"
#include "call_context.h"
#include "error_codes.h"
#include "machine.h"
#include "mystring.h"
#include "variable.h"
#include "vector.h"

#include <cstdint>
#include <new>

// What an element rule made of one value.
enum class Conversion {
    DONE,        // the result was stored
    UNREADABLE,  // "Can't convert value" to the member's kind, with the element's position
    TOO_BIG,     // "Value too big", never with a position
};

// Reads a digit text in base 2, 8, 10 or 16 (the empty text is 0): its value as an unsigned
// 64-bit integer and as a double accumulated digit by digit. False when a character is no
// digit of the base. `overflow` tells whether the value passed 2^64 - 1, in which case
// `integer` holds no meaningful value (the double still does).
bool radix_string_to_int(const String &text, unsigned base, uint64_t &integer, double &value,
                         bool &overflow);
// The digits of `value` in base 2, 8, 10 or 16, lower case, no leading zero; 0 gives the
// empty text.
String int_to_radix_string(uint64_t value, unsigned base);

namespace convert_detail {

template <typename T> struct ElementType;
template <> struct ElementType<bool> { static constexpr VariableType value = BOOLEAN_TYPE; };
template <> struct ElementType<double> { static constexpr VariableType value = DOUBLE_TYPE; };
template <> struct ElementType<String> { static constexpr VariableType value = STRING_TYPE; };

inline bool scalar_of(const Variable &v, bool *) { return v.getBoolean(); }
inline double scalar_of(const Variable &v, double *) { return v.getDouble(); }
inline const String &scalar_of(const Variable &v, String *) { return v.getString(); }

inline const bool *elements_of(const Vector &v, bool *) { return v.booleanArray(); }
inline const double *elements_of(const Vector &v, double *) { return v.doubleArray(); }
inline const String *elements_of(const Vector &v, String *) { return v.stringArray(); }

inline void store(Variable &result, bool value) { result.setBoolean(value); }
inline void store(Variable &result, double value) { result.setDouble(value); }
inline void store(Variable &result, const String &value) { result.setString(value); }

} // namespace convert_detail

// The whole scheme for a member reading `In` elements and writing `Out` elements with
// `rule` (Conversion(const In &, Out &)); `kind` is the target named by "Can't convert value"
// (a VariableType, or 6 to 9 for the radixes).
template <typename In, typename Out, typename Rule>
bool convert_elements(CallContext *context, int kind, Rule rule)
{
    using namespace convert_detail;
    constexpr VariableType inputType = ElementType<In>::value;
    constexpr VariableType resultType = ElementType<Out>::value;
    Machine *machine = context->machine;
    ArgumentList arguments(context);
    if (!arguments.checkCount(1))
        return false;
    // A scalar of another type, no value, or a matrix of other elements (the empty matrix
    // among them) is refused with the type given.
    if (!arguments.checkType(inputType, 0, true))
        return false;
    const Variable &argument = *arguments.args[0];
    if (argument.type() != VECTOR_TYPE) {
        Out out{};
        Conversion status;
        try {
            status = rule(scalar_of(argument, static_cast<In *>(nullptr)), out);
        } catch (const std::bad_alloc &) {
            machine->setError(ERR_NOT_ENOUGH_MEMORY);
            return false;
        }
        switch (status) {
        case Conversion::DONE:
            store(arguments.result, out);
            return true;
        case Conversion::UNREADABLE:
            machine->cantConvert(kind, -1, -1);
            return false;
        case Conversion::TOO_BIG:
            return arguments.fail(ERR_VALUE_TOO_BIG);
        }
        return false;
    }
    const Vector &vector = argument.getVector();
    const unsigned n = vector.count();
    if (n == 0) {
        arguments.result.setVector(Vector(resultType));
        return true;
    }
    Out *results = allocate_elements<Out>(1, n);
    if (!results)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    const In *elements = elements_of(vector, static_cast<In *>(nullptr));
    for (unsigned i = 0; i < n; ++i) {
        Conversion status;
        try {
            status = rule(elements[i], results[i]);
        } catch (const std::bad_alloc &) {
            // A text that can't be made: the texts made so far go with the block.
            delete[] results;
            machine->setError(ERR_NOT_ENOUGH_MEMORY);
            return false;
        }
        if (status == Conversion::DONE)
            continue;
        delete[] results;
        if (status == Conversion::UNREADABLE) {
            const unsigned columns = vector.columnCount();
            machine->cantConvert(kind, int(i / columns), int(i % columns));
        } else {
            machine->setError(ERR_VALUE_TOO_BIG);
        }
        return false;
    }
    Vector result(resultType, results, n);
    result.setSize(vector.rowCount(), vector.columnCount());
    arguments.result.setVector(std::move(result));
    return true;
}
