// String functions.
#include "builtin_table.h"

#include "argument_list.h"
#include "call_context.h"
#include "checked_convert.h"
#include "error_codes.h"
#include "machine.h"
#include "mystring.h"
#include "utf8.h"
#include "variable.h"
#include "vector.h"
#include "white_space.h"

#include <QChar>
#include <QString>

#include <climits>
#include <new>
#include <string>

namespace {

// The length of the valid UTF-8 sequence that starts at `c` and fits in `available` bytes; 0
// when none starts there.
unsigned utf8_sequence_length(const unsigned char *c, unsigned available)
{
    char32_t codePoint;
    return unsigned(utf8_sequence(c, int(available < 4 ? available : 4), &codePoint));
}

// White space of a text that reaches the engine as UTF-8: the ASCII white space that
// QChar::isSpace names, and the whole characters U+0085 and U+00A0 (C2 85, C2 A0). A byte that
// is part of no valid sequence is taken as a Latin-1 character, so a lone 0x85 or 0xA0 is white
// space too; a byte inside a longer valid sequence never is.
bool is_space_sequence(const unsigned char *c, unsigned length)
{
    if (length == 1)
        return QChar::isSpace(uint(c[0]));
    return length == 2 && c[0] == 0xc2 && (c[1] == 0x85 || c[1] == 0xa0);
}

} // namespace

String trim_white_space(const String &text)
{
    const unsigned char *c = reinterpret_cast<const unsigned char *>(text.str());
    unsigned begin = 0, end = text.length();
    while (begin < end) {
        const unsigned sequence = c[begin] < 0x80 ? 1 : utf8_sequence_length(c + begin, end - begin);
        const unsigned length = sequence ? sequence : 1;
        if (!is_space_sequence(c + begin, length))
            break;
        begin += length;
    }
    while (end > begin) {
        unsigned length = 1;
        if (c[end - 1] >= 0x80) {
            // The valid sequence that ends here, if one does; its lead byte decides its length,
            // so at most one start fits.
            for (unsigned k = 2; k <= 4 && k <= end - begin; ++k) {
                if (utf8_sequence_length(c + end - k, k) == k) {
                    length = k;
                    break;
                }
            }
        }
        if (!is_space_sequence(c + end - length, length))
            break;
        end -= length;
    }
    if (begin == 0 && end == text.length())
        return text;
    return String(text.str() + begin, end - begin);
}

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
// in argument 0, and stores the result. The checks have passed; only memory can fail: a text
// that can't be made records "Not enough memory" and drops every text made so far.
template <typename Out, typename Rule>
bool map_texts(ArgumentList &list, Rule rule)
{
    const Variable &argument = *list.args[0];
    if (argument.type() == STRING_TYPE) {
        try {
            store(list.result, rule(argument.getString()));
        } catch (const std::bad_alloc &) {
            list.context->machine->setError(ERR_NOT_ENOUGH_MEMORY);
            return false;
        }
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
    try {
        for (unsigned i = 0; i < n; ++i)
            results[i] = rule(elements[i]);
    } catch (const std::bad_alloc &) {
        delete[] results;
        list.context->machine->setError(ERR_NOT_ENOUGH_MEMORY);
        return false;
    }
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

bool trimmed_function(CallContext *context)
{
    ArgumentList list(context);
    if (!check_text_argument(list, 1, 1))
        return false;
    return map_texts<String>(list, trim_white_space);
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

const BuiltinRow string_rows[] = {
    {158, "left", left_function, PLAIN_NAME},
    {159, "right", right_function, PLAIN_NAME},
    {160, "strpos", strpos_function, PLAIN_NAME},
    {161, "strcont", strcont_function, PLAIN_NAME},
    {162, "trimmed", trimmed_function, PLAIN_NAME},
    {163, "toupper", toupper_function, PLAIN_NAME},
    {164, "tolower", tolower_function, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(string_builtins, string_rows);
