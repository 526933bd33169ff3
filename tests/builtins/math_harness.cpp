/*
 * Runs one built-in by name on a fresh machine and hands back whether it succeeded, its error
 * codes, how many values it left and the top one. The short builders make the arguments, and
 * describe turns values into compact text, so tests can compare a whole matrix as one string.
 * run_cases feeds tables of calls through call() and checks each outcome. The console output, the
 * invoke stack and the last bad argument are globals, so calls must not overlap.
 */
#include "math_harness.h"

#include "builtin_test_support.h"

#include "call_context.h"
#include "error_codes.h"
#include "function.h"
#include "function_map.h"
#include "invoke_id_stack.h"
#include "list.h"
#include "machine.h"
#include "output.h"
#include "vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace math_test {

namespace {

// Reset by each call that reaches its built-in, so it holds details of the latest one only.
BadArgument lastBad;

// Elements are given row by row. The array goes to the Vector and is not freed here.
template <typename T, typename Source>
Variable matrix(VariableType type, unsigned rows, unsigned columns, const Source &elements)
{
    EXPECT_EQ(size_t(rows) * columns, elements.size());
    T *array = new T[elements.size()];
    unsigned i = 0;
    for (const auto &e : elements)
        array[i++] = T(e);
    Vector v(type, array, unsigned(elements.size()));
    // The constructor gets only a flat count; this gives the matrix its shape.
    v.setSize(rows, columns);
    return Variable(std::move(v));
}

} // namespace

Variable U() { return Variable(); }
Variable B(bool value) { return Variable(value); }
Variable D(double value) { return Variable(value); }
Variable S(const char *text) { return Variable(text); }
// A matrix without an element type, written "[]" by describe and distinct from the undefined value
// of U().
Variable E() { return Variable(Vector()); }

Variable M(unsigned rows, unsigned columns, std::initializer_list<double> elements)
{
    return matrix<double>(DOUBLE_TYPE, rows, columns, elements);
}
Variable M(unsigned rows, unsigned columns, const std::vector<double> &elements)
{
    return matrix<double>(DOUBLE_TYPE, rows, columns, elements);
}
Variable BM(unsigned rows, unsigned columns, std::initializer_list<bool> elements)
{
    return matrix<bool>(BOOLEAN_TYPE, rows, columns, elements);
}
Variable IM(unsigned rows, unsigned columns, std::initializer_list<int> elements)
{
    return matrix<int>(INTEGER_TYPE, rows, columns, elements);
}
Variable SM(unsigned rows, unsigned columns, std::initializer_list<const char *> elements)
{
    return matrix<String>(STRING_TYPE, rows, columns, elements);
}
Variable row(std::initializer_list<double> elements) { return M(1, unsigned(elements.size()), elements); }
Variable col(std::initializer_list<double> elements) { return M(unsigned(elements.size()), 1, elements); }

std::string number_text(double x)
{
    if (std::isnan(x))
        return "nan";
    if (std::isinf(x))
        return x > 0 ? "inf" : "-inf";
    if (x == 0)
        return std::signbit(x) ? "-0" : "0";
    char buffer[40];
    // Whole numbers are printed in full, because the loop below would stop at one digit for 1000
    // and write "1e+03".
    if (x == std::trunc(x) && std::fabs(x) < 1e17) {
        std::snprintf(buffer, sizeof buffer, "%.0f", x);
        return buffer;
    }
    // Finds the shortest text that reads back to the same double; 17 significant digits are enough
    // for any of them.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, x);
        if (std::strtod(buffer, nullptr) == x)
            break;
    }
    return buffer;
}

std::string describe(const Variable &v)
{
    switch (v.type()) {
    case UNDEFINED_TYPE: return "undef";
    case BOOLEAN_TYPE: return v.getBoolean() ? "true" : "false";
    case DOUBLE_TYPE: return number_text(v.getDouble());
    case STRING_TYPE: return "'" + std::string(v.getString().str()) + "'";
    case VECTOR_TYPE: break;
    default: return "?";
    }
    const Vector &m = v.getVector();
    if (m.type() == UNDEFINED_TYPE)
        return "[]";
    const char tag = m.type() == BOOLEAN_TYPE ? 'b' : m.type() == INTEGER_TYPE ? 'i'
                   : m.type() == DOUBLE_TYPE ? 'd' : 's';
    std::string text = tag + std::to_string(m.rowCount()) + "x" + std::to_string(m.columnCount()) + ":";
    for (unsigned i = 0; i < m.count(); ++i) {
        // In a 2x3 matrix ";" goes before index 3. The test of columnCount() avoids a remainder by
        // zero.
        if (i > 0)
            text += (m.columnCount() && i % m.columnCount() == 0) ? ";" : ",";
        switch (m.type()) {
        case BOOLEAN_TYPE: text += m.getBoolean(i) ? "1" : "0"; break;
        case INTEGER_TYPE: text += std::to_string(m.getInteger(i)); break;
        case DOUBLE_TYPE: text += number_text(m.getDouble(i)); break;
        default: text += "'" + std::string(m.getString(i).str()) + "'"; break;
        }
    }
    return text;
}

Call call(const char *name, const std::vector<Variable> &args)
{
    start_builtins_once();
    const int id = find_function_id(String(name));
    EXPECT_GE(id, 0) << name;
    const Function *function = globalFunctionMap.find(id);
    EXPECT_NE(function, nullptr) << name;
    Call result;
    // The test has already failed at this point; returning the blank result avoids a call through
    // null.
    if (!function || !function->native)
        return result;

    Machine machine;
    List<Variable> &stack = machine.stack();
    stack.push(Variable(-12345.0));  // a value below the arguments, which the call must not touch
    for (const Variable &argument : args)
        stack.push(argument);
    CallContext *context = machine.context();
    // The built-in learns from argc how many values on the stack are its own.
    context->argc = int(args.size());
    consoleOutput.clear();
    invokeIdStack.push_back(id);
    result.ok = function->native(context);
    invokeIdStack.pop_back();

    // Leaves out the marker pushed first, so a single result counts as 1.
    result.left = stack.currentIndex() - 1;
    if (result.left > 0)
        result.value = stack.current();
    for (int k = result.left; k > 0; --k)
        stack.next();
    EXPECT_EQ(describe(stack.current()), "-12345") << name << ": the value below the arguments changed";

    lastBad = BadArgument();
    for (const OutputRecord &item : consoleOutput.items()) {
        if (item.kind() != int(OutputRecord::ERROR_ITEM))
            continue;
        const ErrorRecord &e = item.error();
        result.codes.push_back(e.code);
        // Keeps the first such error only. Its row, column and type fields carry the argument
        // index and the two types, not a position.
        if (e.code == ERR_BAD_ARGUMENT && lastBad.index == -1)
            lastBad = BadArgument{e.row, e.column, e.type};
    }
    consoleOutput.clear();
    machine.clearStack();
    return result;
}

BadArgument last_bad_argument() { return lastBad; }

std::string label(const Case &c)
{
    std::string text = std::string(c.name) + "(";
    for (size_t i = 0; i < c.args.size(); ++i)
        text += (i ? ", " : "") + describe(c.args[i]);
    return text + ")";
}

void run_cases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(label(c));
        Call result = call(c.name, c.args);
        EXPECT_EQ(result.ok, c.codes.empty());
        EXPECT_EQ(result.codes, c.codes);
        // An empty expected text means the value left is not compared.
        if (*c.expected) {
            EXPECT_EQ(result.text(), c.expected);
        }
        // After a wrong argument count the number of values left is not checked.
        if (c.codes != std::vector<int>{ERR_WRONG_PARAMETER_COUNT}) {
            EXPECT_EQ(result.left, 1);
        }
    }
}

// No codes expected means success: run_cases derives the expected ok flag from this being empty.
const std::vector<int> ok;
const std::vector<int> countError{ERR_WRONG_PARAMETER_COUNT};

} // namespace math_test
