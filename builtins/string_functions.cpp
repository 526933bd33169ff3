// String functions.
#include "builtin_table.h"

#include "argument_list.h"
#include "call_context.h"
#include "checked_convert.h"
#include "error_codes.h"
#include "machine.h"
#include "mystring.h"
#include "variable.h"
#include "vector.h"

#include <QChar>
#include <QString>

#include <climits>
#include <string>

namespace {

// Checks the count and the first argument (a text or a matrix of texts). False after
// recording the error.
bool check_text_argument(ArgumentList &list, unsigned least, unsigned most)
{
    return list.checkCount(least, most) && list.checkType(STRING_TYPE, 0, true);
}

// A count or start: truncated toward zero, and the most negative 32-bit integer for NaN and
// for numbers outside the 32-bit range.
int integer_argument(double value)
{
    int32_t n;
    return checked_trunc_int32(value, n) ? int(n) : INT_MIN;
}

inline QString to_qstring(const String &text)
{
    return QString::fromLatin1(text.str(), int(text.length()));
}

template <typename T> struct ElementType;
template <> struct ElementType<bool> { static constexpr VariableType value = BOOLEAN_TYPE; };
template <> struct ElementType<double> { static constexpr VariableType value = DOUBLE_TYPE; };
template <> struct ElementType<String> { static constexpr VariableType value = STRING_TYPE; };

inline void store(Variable &result, bool value) { result.setBoolean(value); }
inline void store(Variable &result, double value) { result.setDouble(value); }
inline void store(Variable &result, const String &value) { result.setString(value); }

// Applies `rule` (Out(const String &)) to the text, or to every element of the matrix of texts,
// in argument 0, and stores the result. The checks have passed; only memory can fail.
template <typename Out, typename Rule>
bool map_texts(ArgumentList &list, Rule rule)
{
    const Variable &argument = *list.args[0];
    if (argument.type() == STRING_TYPE) {
        store(list.result, rule(argument.getString()));
        return true;
    }
    const Vector &texts = argument.getVector();
    const unsigned n = texts.count();
    if (n == 0) {
        list.result.setVector(Vector(ElementType<Out>::value));
        return true;
    }
    Out *results = allocate_elements<Out>(1, n);
    if (!results)
        return list.fail(ERR_NOT_ENOUGH_MEMORY);
    const String *elements = texts.stringArray();
    for (unsigned i = 0; i < n; ++i)
        results[i] = rule(elements[i]);
    Vector result(ElementType<Out>::value, results, n);
    result.setSize(texts.rowCount(), texts.columnCount());
    list.result.setVector(std::move(result));
    return true;
}

// The text with each byte in [from, from + 25] moved by `shift`; the same block when no byte
// changes.
String change_case(const String &text, char from, int shift)
{
    const char *c = text.str();
    const unsigned length = text.length();
    unsigned first = 0;
    while (first < length && !(c[first] >= from && c[first] <= from + 25))
        ++first;
    if (first == length)
        return text;
    std::string changed(c, length);
    for (unsigned i = first; i < length; ++i) {
        if (changed[i] >= from && changed[i] <= from + 25)
            changed[i] = char(changed[i] + shift);
    }
    return String(changed.data(), length);
}

bool tolower_function(CallContext *context)
{
    ArgumentList list(context);
    if (!check_text_argument(list, 1, 1))
        return false;
    return map_texts<String>(list, [](const String &text) { return change_case(text, 'A', 32); });
}

bool toupper_function(CallContext *context)
{
    ArgumentList list(context);
    if (!check_text_argument(list, 1, 1))
        return false;
    return map_texts<String>(list, [](const String &text) { return change_case(text, 'a', -32); });
}

// White space at both ends goes, as QString::trimmed takes it off a Latin-1 text (each byte
// one character, so QChar::isSpace decides for every byte).
String trim(const String &text)
{
    const unsigned char *c = reinterpret_cast<const unsigned char *>(text.str());
    unsigned begin = 0, end = text.length();
    while (begin < end && QChar::isSpace(uint(c[begin])))
        ++begin;
    while (end > begin && QChar::isSpace(uint(c[end - 1])))
        --end;
    if (begin == 0 && end == text.length())
        return text;
    return String(text.str() + begin, end - begin);
}

bool trimmed_function(CallContext *context)
{
    ArgumentList list(context);
    if (!check_text_argument(list, 1, 1))
        return false;
    return map_texts<String>(list, trim);
}

// left and right: a negative count gives the first argument back as it is.
template <bool fromLeft>
bool cut_function(CallContext *context)
{
    ArgumentList list(context);
    if (!check_text_argument(list, 2, 2) || !list.checkType(DOUBLE_TYPE, 1))
        return false;
    const int count = integer_argument(list.doubleAt(1));
    if (count < 0) {
        list.result = *list.args[0];
        return true;
    }
    const unsigned n = unsigned(count);
    return map_texts<String>(list, [n](const String &text) {
        const unsigned length = text.length();
        if (n >= length)
            return text;
        return String(fromLeft ? text.str() : text.str() + (length - n), n);
    });
}

bool left_function(CallContext *context) { return cut_function<true>(context); }
bool right_function(CallContext *context) { return cut_function<false>(context); }

bool strcont_function(CallContext *context)
{
    ArgumentList list(context);
    if (!check_text_argument(list, 2, 2) || !list.checkType(STRING_TYPE, 1))
        return false;
    const QString search = to_qstring(list.args[1]->getString());
    return map_texts<bool>(list, [&search](const String &text) {
        return to_qstring(text).indexOf(search, 0, Qt::CaseSensitive) != -1;
    });
}

// The position of the search text at or after the start (a negative start counts back from
// the end), -1 when it does not occur; as QString::indexOf finds it.
bool strpos_function(CallContext *context)
{
    ArgumentList list(context);
    if (!check_text_argument(list, 2, 3) || !list.checkType(STRING_TYPE, 1))
        return false;
    if (list.count == 3 && !list.checkType(DOUBLE_TYPE, 2))
        return false;
    const int start = list.count == 3 ? integer_argument(list.doubleAt(2)) : 0;
    const QString search = to_qstring(list.args[1]->getString());
    return map_texts<double>(list, [&search, start](const String &text) {
        return double(to_qstring(text).indexOf(search, start, Qt::CaseSensitive));
    });
}

const BuiltinRow rows[] = {
    {158, "left", left_function, PLAIN_NAME},
    {159, "right", right_function, PLAIN_NAME},
    {160, "strpos", strpos_function, PLAIN_NAME},
    {161, "strcont", strcont_function, PLAIN_NAME},
    {162, "trimmed", trimmed_function, PLAIN_NAME},
    {163, "toupper", toupper_function, PLAIN_NAME},
    {164, "tolower", tolower_function, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(string_builtins, rows);
