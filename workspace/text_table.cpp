#include "text_table.h"

#include "file_messages.h"
#include "file_reader.h"
#include "file_writer.h"

#include "call_context.h"
#include "machine.h"

#include "error_codes.h"
#include "notifier.h"
#include "vector.h"

#include <QCoreApplication>
#include <QIODevice>

#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

QString translated(const char *text)
{
    return QCoreApplication::translate("VariableModel", text);
}

// A UTF-8 byte-order mark: dropped at the start of a text read, since other programs put one in
// front of what they write.
const QByteArray byteOrderMark("\xef\xbb\xbf");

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
// Whether the text of `value` needs a byte-order mark in front: the first element is a string
// that begins with a mark of its own, which the reader would drop, or with a zero byte, which
// only a save cut off in place begins with (file_writer.h) and the reader refuses.
bool needs_mark_in_front(const Variable &value)
{
    const String *first = nullptr;
    if (value.type() == STRING_TYPE)
        first = &value.getString();
    else if (value.type() == VECTOR_TYPE && value.getVector().type() == STRING_TYPE && value.getVector().count() > 0)
        first = &value.getVector().getString(0);
    if (!first)
        return false;
    if (first->length() > 0 && first->str()[0] == in_place_mark)
        return true;
    return first->length() >= unsigned(byteOrderMark.size())
           && std::memcmp(first->str(), byteOrderMark.constData(), size_t(byteOrderMark.size())) == 0;
}

template<class Spill>
bool write_text(const Variable &value, QByteArray &text, Spill spill)
{
    // A mark that belongs to the first value gets one in front of it, which the reader drops as
    // it drops a mark other programs write, so the value reads back whole; so does a first value
    // that begins with a zero byte, so that the file does not.
    if (needs_mark_in_front(value))
        text += byteOrderMark;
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

void report(CallContext *context, int code, const QString &message, const QString &fileName = QString())
{
    if (context && !fileName.isEmpty())
        context->machine->setErrorText(code, fileName);
    else if (context)
        context->machine->setError(code);
    else
        notify_critical(message);
}

// --- Reading ---------------------------------------------------------------------------------

struct Span
{
    const char *begin;
    int length;
};

// Walks the lines of a text: each ends at "\n" (a "\r" before it dropped); a last line without
// its line feed counts, an empty one after the last line feed does not. Lines are taken where
// they lie in the text, so reading a table needs no storage beyond the text and the result.
class Lines
{
public:
    Lines(const char *begin, const char *end) : _next(begin), _end(end) {}

    bool next(Span &line)
    {
        if (_next >= _end)
            return false;
        const char *feed = static_cast<const char *>(std::memchr(_next, '\n', size_t(_end - _next)));
        const char *stop = feed ? feed : _end;
        if (feed && stop > _next && stop[-1] == '\r')
            --stop;
        line = {_next, int(stop - _next)};
        _next = feed ? feed + 1 : _end;
        return true;
    }

private:
    const char *_next;
    const char *_end;
};

bool is_separator(char c)
{
    return c == ';' || c == '\t';
}

// The number of fields of a line, split at every ";" and tab, empty ones counted.
unsigned field_count(const Span &line)
{
    unsigned count = 1;
    for (int i = 0; i < line.length; ++i)
        count += is_separator(line.begin[i]);
    return count;
}

// Hands `use` the field as the toolkit's text. Short fields (nearly all of a table) share one
// buffer reused for every field; a long one gets a buffer of its own, so that the reused one,
// which lives as long as the session's worker thread, never keeps the room of a huge field.
template <typename Use>
auto with_field_text(const Span &field, Use use)
{
    constexpr int reusedLength = 256;
    static thread_local QString reused;
    QString own;
    QString &text = field.length <= reusedLength ? reused : own;
    text.resize(field.length);
    QChar *out = text.data();
    for (int i = 0; i < field.length; ++i)
        out[i] = QChar(uchar(field.begin[i]));
    return use(text);
}

bool to_double(const Span &field, double &value)
{
    bool ok = false;
    value = with_field_text(field, [&ok](const QString &text) { return text.toDouble(&ok); });
    return ok;
}

bool to_boolean(const Span &field, bool &value)
{
    bool ok = false;
    const int number = with_field_text(field, [&ok](const QString &text) { return text.toInt(&ok, 10); });
    if (!ok || (number != 0 && number != 1))
        return false;
    value = number == 1;
    return true;
}

bool to_string(const Span &field, String &value)
{
    value = String(field.begin, unsigned(field.length));
    return true;
}

Variable conversion_error(CallContext *context, VariableType type, int row, int column)
{
    if (context) {
        context->machine->cantConvert(int(type), row, column);
    } else if (row < 0) {
        notify_critical(type == BOOLEAN_TYPE ? translated("Can't convert value to boolean")
                                             : translated("Can't convert value to double"));
    } else {
        const QString message = type == BOOLEAN_TYPE
                                    ? translated("Can't convert value to boolean. Row: %1, Column: %2")
                                    : translated("Can't convert value to double. Row: %1, Column: %2");
        notify_critical(message.arg(row).arg(column));
    }
    return Variable();
}

Variable row_size_error(CallContext *context, int row)
{
    if (context)
        context->machine->differentRowSize(row);
    else
        notify_critical(translated("Different row size. Row: %1").arg(row));
    return Variable();
}

Variable memory_error(CallContext *context)
{
    if (context)
        context->machine->setError(ERR_NOT_ENOUGH_MEMORY);
    else
        notify_critical(translated("Can't allocate memory"));
    return Variable();
}

// Converts the fields of the first `rows` lines, row by row, into `elements` (or, without
// elements, only checks that they convert). 0 when all converted, else the 1-based row and
// column of the first field that did not.
template<class T, class Convert>
std::pair<int, int> convert_rows(Lines lines, unsigned rows, T *elements, Convert convert)
{
    T scratch{};
    Span line;
    for (unsigned row = 0; row < rows && lines.next(line); ++row) {
        int start = 0, column = 0;
        for (int i = 0; i <= line.length; ++i) {
            if (i < line.length && !is_separator(line.begin[i]))
                continue;
            T &element = elements ? *elements++ : scratch;
            if (!convert(Span{line.begin + start, i - start}, element))
                return {int(row) + 1, column + 1};
            ++column;
            start = i + 1;
        }
    }
    return {0, 0};
}

// A matrix of `columns` columns, one row per line. Every line is first checked for its number
// of fields; the elements are then converted straight into the result's block, which holds no
// more elements than the text has fields, so a text that a later line would have refused never
// asks for the storage of the shape its first line promised. As in a reading row by row, the
// first failure in reading order is the one reported.
template<class T, class Convert>
Variable read_matrix(const Lines &lines, unsigned columns, VariableType type, CallContext *context,
                     Convert convert)
{
    Lines walk = lines;
    Span line;
    unsigned rows = 0;
    bool sizesAgree = true;
    while (walk.next(line)) {
        if (field_count(line) != columns) {
            sizesAgree = false;
            break;
        }
        ++rows;
    }
    if (!sizesAgree) {
        const std::pair<int, int> failed = convert_rows<T>(lines, rows, nullptr, convert);
        if (failed.first)
            return conversion_error(context, type, failed.first, failed.second);
        return row_size_error(context, int(rows) + 1);
    }
    T *elements = allocate_elements<T>(rows, columns);
    if (!elements)
        return memory_error(context);
    Vector vector(type, elements, rows * columns);
    const std::pair<int, int> failed = convert_rows<T>(lines, rows, elements, convert);
    if (failed.first)
        return conversion_error(context, type, failed.first, failed.second);
    vector.setSize(rows, columns);
    return Variable(std::move(vector));
}

template<class T, class Convert>
Variable read_scalar(const Span &line, VariableType type, CallContext *context, Convert convert)
{
    T value;
    if (!convert(line, value))
        return conversion_error(context, type, -1, -1);
    return Variable(value);
}

} // namespace

QByteArray variable_text(const Variable &value)
{
    QByteArray text;
    write_text(value, text, [](QByteArray &) { return true; });
    return text;
}

bool writeVariableAsText(const QString &fileName, const Variable &value, CallContext *context, qint64 limit)
{
    FileWriter file(fileName);
    const auto failed = [&] {
        if (context)
            context->machine->setFileError(fileName, file.error());
        else
            notify_critical(file_write_failure(file, translated("Can't open file \"%1\" to write").arg(fileName)));
        return false;
    };
    if (!file.open())
        return failed();
    // Never a file that the reader would refuse for its size: the old one is kept instead.
    qint64 total = 0;
    bool tooLarge = false;
    const auto put = [&](const QByteArray &text) {
        total += text.size();
        if (total > limit) {
            tooLarge = true;
            return false;
        }
        return file.write(text) == text.size();
    };
    const auto spill = [&put](QByteArray &text) {
        if (text.size() < (1 << 16))
            return true;
        const bool ok = put(text);
        text.resize(0);
        return ok;
    };
    QByteArray text;
    bool ok = write_text(value, text, spill);
    if (ok && !text.isEmpty())
        ok = put(text);
    if (tooLarge) {
        file.discard();
        const FileError error{ERR_FILE_TOO_LARGE,
                              translated("the text would be larger than %1, the most that is read").arg(size_text(limit))};
        if (context)
            context->machine->setFileError(fileName, error);
        else
            notify_critical(translated("Can't write file \"%1\": %2.").arg(fileName, error.cause));
        return false;
    }
    // Only a complete file replaces the old one (the writer drops the rest when it goes).
    if (!ok || !file.commit())
        return failed();
    return true;
}

Variable parseTextTable(QIODevice *device, VariableType type, CallContext *context)
{
    // A file larger than any byte array is refused, never read as empty.
    if (!device->isSequential() && device->size() > largest_file_read) {
        report(context, ERR_FILE_TOO_LARGE, translated("File too large"));
        return Variable();
    }
    return parse_text_table(device->readAll(), type, context);
}

Variable read_text_table_file(const QString &fileName, VariableType type, CallContext *context, const String *shownName)
{
    QByteArray bytes;
    int error = 0;
    const ReadStatus status = read_regular_file(fileName, bytes, largest_file_read, &error);
    if (status != ReadStatus::Ok) {
        // Named as the script gave the name, or else by its path; with the system's cause where
        // there is one.
        const QString shown = shownName ? QString::fromLatin1(shownName->str(), int(shownName->length())) : fileName;
        if (context)
            context->machine->setFileError(shown, read_error(status, error, fileName));
        else
            notify_critical(file_read_failure(status, fileName, error, largest_file_read, QString()));
        return Variable();
    }
    if (bytes.isEmpty()) {
        report(context, ERR_EMPTY_FILE, translated("Empty file"));
        return Variable();
    }
    return parse_text_table(bytes, type, context);
}

Variable parse_text_table(const QByteArray &file, VariableType type, CallContext *context)
{
    QRL_ASSERT(type == DOUBLE_TYPE || type == STRING_TYPE || type == BOOLEAN_TYPE);
    // A leading UTF-8 byte-order mark is no part of the text; a file that holds nothing else is
    // one empty line, like a file that holds only a line break.
    const char *begin = file.constData(), *end = begin + file.size();
    if (file.startsWith(byteOrderMark)) {
        begin += byteOrderMark.size();
        if (begin == end) {
            static const char lineFeed[] = "\n";
            begin = lineFeed;
            end = lineFeed + 1;
        }
    }
    const Lines lines(begin, end);
    Lines walk = lines;
    Span first, second;
    if (!walk.next(first))
        return Variable();
    const unsigned columns = field_count(first);

    if (columns == 1 && !walk.next(second)) {
        switch (type) {
        case DOUBLE_TYPE: return read_scalar<double>(first, type, context, to_double);
        case BOOLEAN_TYPE: return read_scalar<bool>(first, type, context, to_boolean);
        default: return Variable(String(first.begin, unsigned(first.length)));
        }
    }

    switch (type) {
    case DOUBLE_TYPE: return read_matrix<double>(lines, columns, type, context, to_double);
    case BOOLEAN_TYPE: return read_matrix<bool>(lines, columns, type, context, to_boolean);
    default: return read_matrix<String>(lines, columns, type, context, to_string);
    }
}
