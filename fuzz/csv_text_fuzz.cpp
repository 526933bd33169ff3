// Arbitrary bytes as CSV text: the first byte picks the element type (double, string, boolean),
// the rest is the file. The reader either records exactly one error and gives an undefined
// value, or gives a value of that type whose shape is the text's lines and fields; written
// again, the value reads back as itself (doubles to 16 digits, never failing).
#include "fuzz_support.h"

#include "text_table.h"

#include "call_context.h"
#include "machine.h"

#include "notifier.h"
#include "output.h"
#include "vector.h"

#include <cmath>
#include <cstring>

using qrl_fuzz::check;

namespace {

// The readers' reports without a call context are dropped: the fuzz target checks results.
class SilentNotifier : public Notifier
{
public:
    void report(ReportKind, const QString &) override {}
};

unsigned error_count()
{
    unsigned count = 0;
    for (const OutputRecord &item : consoleOutput.items())
        count += item.kind() == int(OutputRecord::ERROR_ITEM);
    return count;
}

bool close_enough(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    if (a == b)
        return true;
    // 16 significant digits.
    return std::fabs(a - b) <= 1e-15 * std::fmax(std::fabs(a), std::fabs(b));
}

bool same_string(const String &a, const String &b)
{
    return a.length() == b.length() && std::memcmp(a.str(), b.str(), a.length()) == 0;
}

// Whether `text` read as `type` gives `value` again.
bool reads_back(const Variable &value, const Variable &again)
{
    if (value.type() != again.type())
        return false;
    switch (value.type()) {
    case BOOLEAN_TYPE: return value.getBoolean() == again.getBoolean();
    case DOUBLE_TYPE: return close_enough(value.getDouble(), again.getDouble());
    case STRING_TYPE: return same_string(value.getString(), again.getString());
    case VECTOR_TYPE: break;
    default: return false;
    }
    const Vector &x = value.getVector(), &y = again.getVector();
    if (x.type() != y.type() || x.rowCount() != y.rowCount() || x.columnCount() != y.columnCount())
        return false;
    for (unsigned i = 0; i < x.count(); ++i) {
        switch (x.type()) {
        case BOOLEAN_TYPE:
            if (x.getBoolean(i) != y.getBoolean(i))
                return false;
            break;
        case DOUBLE_TYPE:
            if (!close_enough(x.getDouble(i), y.getDouble(i)))
                return false;
            break;
        default:
            if (!same_string(x.getString(i), y.getString(i)))
                return false;
            break;
        }
    }
    return true;
}

// Strings read back as written unless a value holds a separator or a line end of its own (the
// format has no quoting), or a row's last value ends in "\r" (taken for a "\r\n" line end).
bool strings_survive(const Variable &value)
{
    auto plain = [](const String &s, bool last) {
        for (unsigned i = 0; i < s.length(); ++i) {
            const char c = s.str()[i];
            if (c == ';' || c == '\t' || c == '\n')
                return false;
        }
        return !(last && s.length() > 0 && s.str()[s.length() - 1] == '\r');
    };
    if (value.type() == STRING_TYPE)
        return plain(value.getString(), true);
    const Vector &v = value.getVector();
    for (unsigned i = 0; i < v.count(); ++i)
        if (!plain(v.getString(i), (i + 1) % v.columnCount() == 0))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Machine *const machine = [] {
        static SilentNotifier silent;
        set_notifier(&silent);
        return new Machine;
    }();
    qrl_fuzz::InputReader input(data, size);
    static const VariableType types[] = {DOUBLE_TYPE, STRING_TYPE, BOOLEAN_TYPE};
    const VariableType type = types[input.byte() % 3];
    const QByteArray text = input.rest();
    // The built-in refuses an empty file before the reader sees it.
    if (text.isEmpty())
        return 0;

    consoleOutput.clear();
    const Variable value = parse_text_table(text, type, machine->context());
    const unsigned errors = error_count();
    consoleOutput.clear();
    // The same text without a context: the same outcome, reported instead of recorded.
    const Variable quiet = parse_text_table(text, type, nullptr);
    check(error_count() == 0, "without a context nothing is recorded");
    check(quiet.type() == value.type(), "the context changes nothing of the result");

    if (value.type() == UNDEFINED_TYPE) {
        check(errors == 1, "a failed reading records one error");
        return 0;
    }
    check(errors == 0, "a successful reading records nothing");
    if (value.type() == VECTOR_TYPE) {
        const Vector &v = value.getVector();
        check(v.type() == type, "the matrix has the element type asked for");
        check(v.rowCount() >= 1 && v.columnCount() >= 1 && v.count() == v.rowCount() * v.columnCount(),
              "the shape holds every element");
        check(v.rowCount() > 1 || v.columnCount() > 1, "one field of one line is a scalar");
    } else {
        check(value.type() == type, "the scalar has the type asked for");
    }

    if (type == STRING_TYPE && !strings_survive(value))
        return 0;
    const QByteArray written = variable_text(value);
    check(written.endsWith('\n'), "every written line ends in a line feed");
    const Variable again = parse_text_table(written, type, machine->context());
    check(error_count() == 0, "written text reads back without an error", written.left(200));
    consoleOutput.clear();
    check(reads_back(value, again), "written text reads back as the value", written.left(200));
    return 0;
}
