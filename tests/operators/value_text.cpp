/*
 * Converts between script values and their text, so that test tables can state values as strings.
 * parse_value moves one cursor through the text, choosing between undefined, matrix and scalar,
 * and must use up the whole input; malformed text throws std::runtime_error. value_text goes the
 * other way and prints matrices row by row. It also has output such as "?" or "<bad shape>" for
 * values outside the notation, which the parser rejects.
 */
#include "value_text.h"

#include "vector.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

struct Parser
{
    // Refers to the caller's text without copying it, so that text must outlive the parser.
    const std::string &s;
    // Index of the next unread character. It never passes s.size(), which word() relies on, as
    // compare() throws for a start beyond the end.
    size_t p = 0;

    void skip()
    {
        while (p < s.size() && s[p] == ' ')
            ++p;
    }
    // A failed attempt skips blanks but consumes nothing else, so callers can try alternatives in
    // turn.
    bool take(char c)
    {
        skip();
        if (p < s.size() && s[p] == c) {
            ++p;
            return true;
        }
        return false;
    }
    // Matches a prefix without looking for a word end: "truex" yields true here, and parse_value
    // then rejects the leftover "x".
    bool word(const char *w)
    {
        skip();
        const std::string ws(w);
        if (s.compare(p, ws.size(), ws) == 0) {
            p += ws.size();
            return true;
        }
        return false;
    }
    [[noreturn]] void error() const
    {
        throw std::runtime_error("bad value text: " + s);
    }

    Variable scalar()
    {
        skip();
        if (word("true"))
            return Variable(true);
        if (word("false"))
            return Variable(false);
        if (word("nan"))
            return Variable(std::nan(""));
        if (word("-inf"))
            return Variable(-INFINITY);
        if (word("inf"))
            return Variable(INFINITY);
        // Blanks inside the quotes are kept. There is no escape, so a string can't contain a
        // quote.
        if (take('"')) {
            std::string text;
            while (p < s.size() && s[p] != '"')
                text += s[p++];
            if (!take('"'))
                error();
            return Variable(String(text.c_str()));
        }
        const char *start = s.c_str() + p;
        char *end = nullptr;
        const double x = std::strtod(start, &end);
        if (end == start)
            error();
        p += size_t(end - start);
        return Variable(x);
    }

    // Expects the "[" to be taken already.
    Variable matrix()
    {
        std::vector<Variable> elements;
        unsigned rows = 0, cols = 0, inRow = 0;
        if (take(']'))
            return Variable(Vector());
        for (;;) {
            elements.push_back(scalar());
            ++inRow;
            if (take(','))
                continue;
            const bool endRow = take(';');
            const bool endAll = !endRow && take(']');
            if (!endRow && !endAll)
                error();
            // The first row sets the width: "[1, 2; 3]" fails here with inRow 1 against cols 2.
            if (rows > 0 && inRow != cols)
                error();
            cols = inRow;
            inRow = 0;
            ++rows;
            if (endAll)
                break;
        }
        // There is at least one element, since "[]" has returned above. Its type binds all the
        // others, so "[1, true]" is an error.
        const VariableType type = elements[0].type();
        Vector v(type);
        for (const Variable &e : elements) {
            if (e.type() != type)
                error();
            if (type == DOUBLE_TYPE)
                v.appendDouble(e.getDouble());
            else if (type == BOOLEAN_TYPE)
                v.appendBoolean(e.getBoolean());
            else
                v.appendString(e.getString());
        }
        v.setSize(rows, cols);
        return Variable(v);
    }

    Variable value()
    {
        if (word("undef"))
            return Variable();
        if (take('['))
            return matrix();
        return scalar();
    }
};

std::string numberText(double x)
{
    if (std::isnan(x))
        return "nan";
    if (std::isinf(x))
        return x > 0 ? "inf" : "-inf";
    // Fifteen digits hide rounding noise in the last bits: 0.1 + 0.2 prints as 0.3.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", x);
    return buffer;
}

std::string elementText(const Vector &v, unsigned i)
{
    switch (v.type()) {
    case DOUBLE_TYPE: return numberText(v.getDouble(i));
    case BOOLEAN_TYPE: return v.getBoolean(i) ? "true" : "false";
    case STRING_TYPE: return std::string("\"") + v.getString(i).str() + "\"";
    case INTEGER_TYPE: return "int:" + std::to_string(v.getInteger(i));
    default: return "?";
    }
}

} // namespace

Variable parse_value(const std::string &text)
{
    Parser parser{text};
    Variable v = parser.value();
    parser.skip();
    if (parser.p != text.size())
        parser.error();
    return v;
}

std::string value_text(const Variable &value)
{
    switch (value.type()) {
    case UNDEFINED_TYPE: return "undef";
    case BOOLEAN_TYPE: return value.getBoolean() ? "true" : "false";
    case DOUBLE_TYPE: return numberText(value.getDouble());
    case STRING_TYPE: return std::string("\"") + value.getString().str() + "\"";
    case VECTOR_TYPE: break;
    default: return "?";
    }
    const Vector &v = value.getVector();
    if (v.type() == UNDEFINED_TYPE)
        return "[]";
    if (v.count() == 0)
        return v.type() == DOUBLE_TYPE ? "<empty double>" : "<empty typed>";
    // Multiplied in 64 bits so that a huge shape can't wrap around to the right count. The check
    // also keeps the index below within the elements.
    if (uint64_t(v.rowCount()) * v.columnCount() != v.count())
        return "<bad shape>";
    std::string text = "[";
    for (unsigned r = 0; r < v.rowCount(); ++r) {
        if (r)
            text += "; ";
        for (unsigned c = 0; c < v.columnCount(); ++c) {
            if (c)
                text += ", ";
            // Elements lie row after row: in a 2x2 matrix, row 1, column 0 is element 2.
            text += elementText(v, r * v.columnCount() + c);
        }
    }
    return text + "]";
}
