/*
 * Builds operand values, runs one operator function on them against a real Machine and turns what
 * it leaves behind into text and error codes that a test can compare. Each of the three call forms
 * empties the stack, pushes one value as the current cell, fills the operand slots and goes
 * through run, which reads the result from that same cell. Errors are picked up from
 * consoleOutput, which outlives a harness, so it is cleared at construction, around each call and
 * at destruction.
 */
#include "operator_harness.h"

#include "output.h"

#include <charconv>
#include <cmath>
#include <new>

namespace {

template <class T>
Variable matrix(VariableType type, unsigned rows, unsigned columns, std::initializer_list<T> elements)
{
    // The block is handed to the Vector and not deleted here. The caller must list rows * columns
    // elements, row by row, since nothing here checks it.
    T *block = new T[elements.size()];
    std::copy(elements.begin(), elements.end(), block);
    Vector v(type, block, unsigned(elements.size()));
    v.setSize(rows, columns);
    return Variable(v);
}

std::string number(double d)
{
    // A NaN may carry a sign or payload that to_chars would print, so every NaN gets the same
    // text.
    if (std::isnan(d))
        return "nan";
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double
    // (3.0 gives "3", -0.0 gives "-0"). It adds no terminating null, hence the length from
    // result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

} // namespace

Variable U() { return Variable(); }
Variable B(bool value) { return Variable(value); }
Variable D(double value) { return Variable(value); }
Variable S(const char *text) { return Variable(text); }
Variable E() { return Variable(Vector()); }

Variable M(unsigned rows, unsigned columns, std::initializer_list<double> elements)
{
    return matrix(DOUBLE_TYPE, rows, columns, elements);
}

Variable BM(unsigned rows, unsigned columns, std::initializer_list<bool> elements)
{
    return matrix(BOOLEAN_TYPE, rows, columns, elements);
}

Variable IM(unsigned rows, unsigned columns, std::initializer_list<int> elements)
{
    return matrix(INTEGER_TYPE, rows, columns, elements);
}

Variable SM(unsigned rows, unsigned columns, std::initializer_list<const char *> elements)
{
    // The elements have to be String objects, so each literal is converted in turn instead of
    // going through matrix.
    String *block = new String[elements.size()];
    size_t i = 0;
    for (const char *e : elements)
        block[i++] = String(e);
    Vector v(STRING_TYPE, block, unsigned(elements.size()));
    v.setSize(rows, columns);
    return Variable(v);
}

Variable row(std::initializer_list<double> elements)
{
    return M(1, unsigned(elements.size()), elements);
}

Variable col(std::initializer_list<double> elements)
{
    return M(unsigned(elements.size()), 1, elements);
}

// A scalar and a 1 x 1 matrix stay distinct: D(3) gives "3", M(1, 1, {3}) gives "d1x1:3".
std::string describe(const Variable &v)
{
    switch (v.type()) {
    case UNDEFINED_TYPE:
        return "undef";
    case BOOLEAN_TYPE:
        return v.getBoolean() ? "true" : "false";
    case DOUBLE_TYPE:
        return number(v.getDouble());
    case STRING_TYPE:
        return "'" + std::string(v.getString().str()) + "'";
    case VECTOR_TYPE:
        break;
    default:
        return "?";
    }
    const Vector &m = v.getVector();
    if (m.type() == UNDEFINED_TYPE)
        return m.rowCount() == 0 && m.columnCount() == 0 ? "[]" : "[?]";
    // Indexed by the enum value of the type, so the letters must stay in the enum's order.
    const char letter = "?bids"[m.type()];
    std::string text = std::string(1, letter) + std::to_string(m.rowCount()) + "x" +
                       std::to_string(m.columnCount()) + ":";
    // Also protects the loop below: with zero columns a nonzero count ends here, before the modulo
    // could divide by zero.
    if (m.count() != m.rowCount() * m.columnCount())
        return text + "bad count";
    for (unsigned i = 0; i < m.count(); ++i) {
        if (i > 0)
            text += i % m.columnCount() == 0 ? ";" : ",";
        switch (m.type()) {
        case BOOLEAN_TYPE:
            text += m.getBoolean(i) ? "1" : "0";
            break;
        case INTEGER_TYPE:
            text += std::to_string(m.getInteger(i));
            break;
        case DOUBLE_TYPE:
            text += number(m.getDouble(i));
            break;
        default:
            text += "'" + std::string(m.getString(i).str()) + "'";
            break;
        }
    }
    return text;
}

OperatorHarness::OperatorHarness()
{
    // The host's modes at start.
    machine.setErrorMode(0x305, 2);
    machine.setErrorMode(0x308, 2);
    machine.setErrorMode(0x309, 2);
    consoleOutput.clear();
}

OperatorHarness::~OperatorHarness()
{
    machine.clearStack();
    machine.releaseOperands();
    consoleOutput.clear();
}

void OperatorHarness::setMode(int code, int mode)
{
    machine.setErrorMode(code, mode);
}

Outcome OperatorHarness::binary(OperatorFn fn, const Variable &l, const Variable &r)
{
    machine.clearStack();
    machine.stack().push(l);
    machine.left() = l;
    machine.right() = r;
    return run(fn);
}

Outcome OperatorHarness::unary(OperatorFn fn, const Variable &operand)
{
    machine.clearStack();
    machine.stack().push(operand);
    machine.left() = operand;
    // Keeps a right operand of an earlier call from reaching a unary operator.
    machine.right().clear();
    return run(fn);
}

Outcome OperatorHarness::ternary(OperatorFn fn, const Variable &a, const Variable &s,
                                 const Variable &b)
{
    machine.clearStack();
    machine.stack().push(a);
    machine.left() = s;
    machine.right() = b;
    return run(fn);
}

Outcome OperatorHarness::run(OperatorFn fn)
{
    consoleOutput.clear();
    Outcome outcome;
    outcome.ok = fn(machine.context());
    // Described before the operands are released; the cell itself stays on the stack until the
    // next call, which is what result() relies on.
    outcome.result = describe(machine.stack().current());
    for (const OutputRecord &item : consoleOutput.items())
        if (item.kind() == OutputRecord::ERROR_ITEM)
            outcome.codes.push_back(item.error().code);
    consoleOutput.clear();
    machine.releaseOperands();
    return outcome;
}
