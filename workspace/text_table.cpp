#include "text_table.h"

#include "workspace_report.h"

#include "call_context.h"
#include "machine.h"

#include "error_codes.h"
#include "vector.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QSaveFile>

#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("VariableModel", text);
}

// --- Writing ---------------------------------------------------------------------------------

void append_double(QByteArray &text, double value)
{
    QByteArray digits = QByteArray::number(value, 'g', 16);
    // The largest doubles round up past the largest double at 16 digits, and that text would
    // not read back: those few get the 17 digits that name them exactly.
    if (std::fabs(value) > 1e308 && std::isfinite(value)) {
        bool ok = false;
        digits.toDouble(&ok);
        if (!ok)
            digits = QByteArray::number(value, 'g', 17);
    }
    text += digits;
}

void append_string(QByteArray &text, const String &value)
{
    text.append(value.str(), int(value.length()));
}

// Appends the text of `value` to `text`, calling `spill(text)` after each row; false when spill
// failed (the rest is not written).
template<class Spill>
bool write_text(const Variable &value, QByteArray &text, Spill spill)
{
    switch (value.type()) {
    case UNDEFINED_TYPE: return true;
    case BOOLEAN_TYPE: text += value.getBoolean() ? "1\n" : "0\n"; return spill(text);
    case INTEGER_TYPE: text += QByteArray::number(value.getInteger()) + '\n'; return spill(text);
    case DOUBLE_TYPE: append_double(text, value.getDouble()); text += '\n'; return spill(text);
    case STRING_TYPE: append_string(text, value.getString()); text += '\n'; return spill(text);
    case VECTOR_TYPE: break;
    default: return true;
    }
    const Vector &vector = value.getVector();
    if (vector.type() == UNDEFINED_TYPE || vector.count() == 0)
        return true;
    const unsigned rows = vector.rowCount(), columns = vector.columnCount();
    unsigned i = 0;
    for (unsigned row = 0; row < rows; ++row) {
        for (unsigned column = 0; column < columns; ++column, ++i) {
            if (column > 0)
                text += ';';
            switch (vector.type()) {
            case BOOLEAN_TYPE: text += vector.getBoolean(i) ? '1' : '0'; break;
            case INTEGER_TYPE: text += QByteArray::number(vector.getInteger(i)); break;
            case DOUBLE_TYPE: append_double(text, vector.getDouble(i)); break;
            case STRING_TYPE: append_string(text, vector.getString(i)); break;
            default: break;
            }
        }
        text += '\n';
        if (!spill(text))
            return false;
    }
    return true;
}

void report(CallContext *context, int code, const QString &message)
{
    if (context)
        context->machine->setError(code);
    else
        report_workspace_problem(ReportKind::Critical, message);
}

// --- Reading ---------------------------------------------------------------------------------

struct Span
{
    const char *begin;
    int length;
};

// The lines of `text`: ended by "\n" (a "\r" before it dropped); a last line without its line
// feed counts, an empty one after the last line feed does not.
std::vector<Span> split_lines(const QByteArray &text)
{
    std::vector<Span> lines;
    const char *data = text.constData();
    const int size = text.size();
    int start = 0;
    while (start < size) {
        int end = text.indexOf('\n', start);
        if (end < 0)
            end = size;
        int stop = end;
        if (end < size && stop > start && data[stop - 1] == '\r')
            --stop;
        lines.push_back({data + start, stop - start});
        start = end + 1;
    }
    return lines;
}

// The fields of a line, split at every ";" and tab, empty ones kept.
void split_fields(const Span &line, std::vector<Span> &fields)
{
    fields.clear();
    int start = 0;
    for (int i = 0; i <= line.length; ++i) {
        if (i == line.length || line.begin[i] == ';' || line.begin[i] == '\t') {
            fields.push_back({line.begin + start, i - start});
            start = i + 1;
        }
    }
}

// The field as the toolkit's text, in one buffer reused for every field (a table has many).
const QString &field_text(const Span &field)
{
    static thread_local QString text;
    text.resize(field.length);
    QChar *out = text.data();
    for (int i = 0; i < field.length; ++i)
        out[i] = QChar(uchar(field.begin[i]));
    return text;
}

bool to_double(const Span &field, double &value)
{
    bool ok = false;
    value = field_text(field).toDouble(&ok);
    return ok;
}

bool to_boolean(const Span &field, char &value)
{
    bool ok = false;
    const int number = field_text(field).toInt(&ok, 10);
    if (!ok || (number != 0 && number != 1))
        return false;
    value = char(number);
    return true;
}

Variable conversion_error(CallContext *context, VariableType type, int row, int column)
{
    if (context) {
        context->machine->cantConvert(int(type), row, column);
    } else if (row < 0) {
        report_workspace_problem(ReportKind::Critical,
                                 type == BOOLEAN_TYPE ? tr("Can't convert value to boolean")
                                                      : tr("Can't convert value to double"));
    } else {
        const QString message = type == BOOLEAN_TYPE
                                    ? tr("Can't convert value to boolean. Row: %1, Column: %2")
                                    : tr("Can't convert value to double. Row: %1, Column: %2");
        report_workspace_problem(ReportKind::Critical, message.arg(row).arg(column));
    }
    return Variable();
}

Variable row_size_error(CallContext *context, int row)
{
    if (context)
        context->machine->differentRowSize(row);
    else
        report_workspace_problem(ReportKind::Critical, tr("Different row size. Row: %1").arg(row));
    return Variable();
}

Variable memory_error(CallContext *context)
{
    if (context)
        context->machine->setError(ERR_NOT_ENOUGH_MEMORY);
    else
        report_workspace_problem(ReportKind::Critical, tr("Can't allocate memory"));
    return Variable();
}

// Converts the fields line by line into a matrix of `columns` columns, stopping at the first
// error. The elements are collected as they are converted, so the storage asked for grows with
// the text read, never with a shape that a later line would have refused.
template<class T, class Convert>
Variable fill_matrix(const std::vector<Span> &lines, unsigned columns, VariableType type,
                     CallContext *context, Convert convert)
{
    const unsigned rows = unsigned(lines.size());
    std::vector<T> collected;
    std::vector<Span> fields;
    for (unsigned row = 0; row < rows; ++row) {
        split_fields(lines[row], fields);
        if (fields.size() != columns)
            return row_size_error(context, int(row) + 1);
        for (unsigned column = 0; column < columns; ++column) {
            T element;
            if (!convert(fields[column], element))
                return conversion_error(context, type, int(row) + 1, int(column) + 1);
            collected.push_back(std::move(element));
        }
    }
    using Element = typename std::conditional<std::is_same<T, char>::value, bool, T>::type;
    Element *elements = allocate_elements<Element>(rows, columns);
    if (!elements)
        return memory_error(context);
    for (size_t i = 0; i < collected.size(); ++i)
        elements[i] = Element(std::move(collected[i]));
    Vector vector(type, elements, rows * columns);
    vector.setSize(rows, columns);
    return Variable(std::move(vector));
}

bool to_string(const Span &field, String &value)
{
    value = String(field.begin, unsigned(field.length));
    return true;
}

} // namespace

QByteArray variable_text(const Variable &value)
{
    QByteArray text;
    write_text(value, text, [](QByteArray &) { return true; });
    return text;
}

bool writeVariableAsText(const QString &fileName, const Variable &value, CallContext *context)
{
    QSaveFile file(fileName);
    // Unbuffered: every write reaches the file at once, so a short one is seen where it happens.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        report(context, ERR_CANT_OPEN_FILE_TO_WRITE, tr("Can't open file to write"));
        return false;
    }
    const auto spill = [&file](QByteArray &text) {
        if (text.size() < (1 << 16))
            return true;
        const bool ok = file.write(text) == text.size();
        text.resize(0);
        return ok;
    };
    QByteArray text;
    bool ok = write_text(value, text, spill);
    if (ok && !text.isEmpty())
        ok = file.write(text) == text.size();
    // Only a complete file replaces the old one.
    if (!ok || !file.flush() || file.error() != QFileDevice::NoError || !file.commit()) {
        report(context, ERR_NO_SPACE_ON_DEVICE, tr("Can't allocate space on device"));
        return false;
    }
    return true;
}

Variable parseTextTable(QIODevice *device, VariableType type, CallContext *context)
{
    return parse_text_table(device->readAll(), type, context);
}

Variable parse_text_table(const QByteArray &file, VariableType type, CallContext *context)
{
    QRL_ASSERT(type == DOUBLE_TYPE || type == STRING_TYPE || type == BOOLEAN_TYPE);
    // A leading UTF-8 byte-order mark is no part of the text; a file that holds nothing else is
    // one empty line, like a file that holds only a line break.
    static const QByteArray byteOrderMark("\xef\xbb\xbf");
    QByteArray text = file;
    if (text.startsWith(byteOrderMark)) {
        text.remove(0, byteOrderMark.size());
        if (text.isEmpty())
            text = QByteArrayLiteral("\n");
    }
    const std::vector<Span> lines = split_lines(text);
    if (lines.empty())
        return Variable();
    std::vector<Span> fields;
    split_fields(lines.front(), fields);
    const unsigned columns = unsigned(fields.size());

    if (columns == 1 && lines.size() == 1) {
        const Span &line = lines.front();
        switch (type) {
        case DOUBLE_TYPE: {
            double value;
            if (!to_double(line, value))
                return conversion_error(context, type, -1, -1);
            return Variable(value);
        }
        case BOOLEAN_TYPE: {
            char value;
            if (!to_boolean(line, value))
                return conversion_error(context, type, -1, -1);
            return Variable(value == 1);
        }
        default: return Variable(String(line.begin, unsigned(line.length)));
        }
    }

    switch (type) {
    case DOUBLE_TYPE: return fill_matrix<double>(lines, columns, type, context, to_double);
    case BOOLEAN_TYPE: return fill_matrix<char>(lines, columns, type, context, to_boolean);
    default: return fill_matrix<String>(lines, columns, type, context, to_string);
    }
}
