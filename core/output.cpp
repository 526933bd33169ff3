#include "output.h"

#include "assertion.h"
#include "constants.h"
#include "error_messages.h"
#include "error_sink.h"
#include "format_double.h"
#include "invoke_id_stack.h"

#include <QFile>
#include <QIODevice>
#include <QTextCodec>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>

Output consoleOutput;

const char *const Output::pagerPrompt = "Press n or q or ^C to stop, or any other key to continue";

namespace {

const char nameHeaderForm[] = "\n %s = \n\n";

unsigned decimal_digits(unsigned n)
{
    unsigned digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// OutputRecord

OutputRecord::OutputRecord(const OutputRecord &other) : _data(nullptr), _kind(other._kind), _repeats(other._repeats)
{
    if (!other._data)
        return;
    switch (_kind) {
    case NAMED_VALUE_ITEM:
        _data = new NamedValue(*static_cast<const NamedValue *>(other._data));
        break;
    case ERROR_ITEM:
        _data = new ErrorRecord(*static_cast<const ErrorRecord *>(other._data));
        break;
    case LINE_ITEM:
    case TEXT_ITEM:
        _data = new QString(*static_cast<const QString *>(other._data));
        break;
    default:
        QRL_ASSERT(!"Internal error");
    }
}

OutputRecord &OutputRecord::operator=(const OutputRecord &other)
{
    if (this != &other) {
        OutputRecord copy(other);
        *this = std::move(copy);
    }
    return *this;
}

OutputRecord &OutputRecord::operator=(OutputRecord &&other) noexcept
{
    if (this != &other) {
        destroy();
        _data = other._data;
        _kind = other._kind;
        _repeats = other._repeats;
        other._data = nullptr;
    }
    return *this;
}

OutputRecord::~OutputRecord()
{
    destroy();
}

void OutputRecord::destroy()
{
    if (!_data)
        return;
    switch (_kind) {
    case NAMED_VALUE_ITEM: delete static_cast<NamedValue *>(_data); break;
    case ERROR_ITEM: delete static_cast<ErrorRecord *>(_data); break;
    case LINE_ITEM:
    case TEXT_ITEM: delete static_cast<QString *>(_data); break;
    default: QRL_ASSERT(!"Internal error");
    }
    _data = nullptr;
}

const NamedValue &OutputRecord::namedValue() const
{
    QRL_ASSERT(_kind == NAMED_VALUE_ITEM && _data);
    return *static_cast<const NamedValue *>(_data);
}

const ErrorRecord &OutputRecord::error() const
{
    QRL_ASSERT(_kind == ERROR_ITEM && _data);
    return *static_cast<const ErrorRecord *>(_data);
}

const QString &OutputRecord::string() const
{
    QRL_ASSERT((_kind == LINE_ITEM || _kind == TEXT_ITEM) && _data);
    return *static_cast<const QString *>(_data);
}

// ---------------------------------------------------------------------------------------------
// Queue

// Touches nothing outside this object: the instance is built during static initialisation.
Output::Output()
{
    _nameLines = int(std::count(std::begin(nameHeaderForm), std::end(nameHeaderForm), '\n'));
}

Output::~Output() = default;

// The queue's entry takes `item` over; when the entry cannot be made, the item goes with the
// failure rather than being lost.
template <typename Item>
void Output::enqueue(std::unique_ptr<Item> item, int kind, bool atFront)
{
    if (atFront)
        _queue.emplace_front(item.get(), kind);
    else
        _queue.emplace_back(item.get(), kind);
    item.release();
}

void Output::addVariable(const QString &name, const Variable &value)
{
    enqueue(std::unique_ptr<NamedValue>(new NamedValue{name, value}), OutputRecord::NAMED_VALUE_ITEM);
}

void Output::addNamedValue(NamedValue *pair)
{
    // The queue takes the pair over: it is this queue's own copy from now on.
    enqueue(std::unique_ptr<NamedValue>(pair), OutputRecord::NAMED_VALUE_ITEM);
}

// An error that reads as the one queued last is counted there: a loop that warns at every pass
// (an endless one among them) takes no more memory for it than one pass does.
bool Output::repeatsLast(const ErrorRecord &record) noexcept
{
    if (_queue.empty() || _queue.back().kind() != OutputRecord::ERROR_ITEM
        || !_queue.back().error().sameAs(record))
        return false;
    _queue.back().repeat();
    return true;
}

void Output::addError(ErrorRecord &record)
{
    try {
        if (!invokeIdStack.empty())
            record.functionName = innermost_function_name();
        if (!repeatsLast(record))
            enqueue(std::make_unique<ErrorRecord>(record), OutputRecord::ERROR_ITEM);
    } catch (const std::bad_alloc &) {
        // The function's name may be missing from the kept report: the rest is as it would be.
        if (record.code != ERR_NOT_ENOUGH_MEMORY || !addKeptMemoryReport(record))
            throw;
    }
}

void Output::addErrorAbout(const ErrorRecord &record, const QString &functionName)
{
    ErrorRecord named(record);
    named.functionName = functionName;
    try {
        if (!repeatsLast(named))
            enqueue(std::make_unique<ErrorRecord>(named), OutputRecord::ERROR_ITEM);
    } catch (const std::bad_alloc &) {
        if (named.code != ERR_NOT_ENOUGH_MEMORY || !addKeptMemoryReport(named))
            throw;
    }
}

// Its fields are copies of shared strings and numbers, and the kept record's list node moves
// into the queue: nothing here asks for a block.
bool Output::addKeptMemoryReport(const ErrorRecord &record, bool atFront) noexcept
{
    if (!atFront && repeatsLast(record))
        return true;
    if (_keptReport.empty())
        return false;
    *_keptReportData = record;
    _queue.splice(atFront ? _queue.begin() : _queue.end(), _keptReport);
    _keptReportData = nullptr;
    return true;
}

void Output::keepMemoryReport() noexcept
{
    // The page's block has room for the report's text (a long file name among it) from the
    // start: a heap that is full before any page was shown still shows the report.
    if (_text.capacity() < keptReportRoom) {
        try {
            _text.reserve(keptReportRoom);
        } catch (const std::bad_alloc &) {
        }
    }
    if (!_keptReport.empty())
        return;
    try {
        auto data = std::make_unique<ErrorRecord>(ERR_NOT_ENOUGH_MEMORY, 1);
        std::list<OutputRecord> kept;
        kept.emplace_back(data.get(), OutputRecord::ERROR_ITEM);
        _keptReportData = data.release();
        _keptReport.swap(kept);
    } catch (const std::bad_alloc &) {
        // Made at the end of a later command.
    }
}

void Output::addError(const ErrorRecord &record)
{
    ErrorRecord copy(record);
    addError(copy);
}

void Output::prependError(const ErrorRecord &record)
{
    enqueue(std::make_unique<ErrorRecord>(record), OutputRecord::ERROR_ITEM, true);
}

void Output::addLine(const QString &line)
{
    enqueue(std::make_unique<QString>(line), OutputRecord::LINE_ITEM);
}

void Output::prependLine(const QString &line)
{
    enqueue(std::make_unique<QString>(line), OutputRecord::LINE_ITEM, true);
}

void Output::addText(const QString &text)
{
    enqueue(std::make_unique<QString>(text), OutputRecord::TEXT_ITEM);
}

unsigned Output::itemCount() const
{
    unsigned long long count = 0;
    for (const OutputRecord &record : _queue)
        count += record.repeats();
    return unsigned(std::min<unsigned long long>(count, UINT_MAX));
}

// One item goes: of an error counted in a row, one of its repeats.
void Output::removeFirst()
{
    if (!_queue.empty() && !_queue.front().takeRepeat())
        popFront();
}

// A report of memory running out that has been printed becomes the kept one when that is in use,
// so that a heap that stays full still has a report for the next command.
void Output::popFront() noexcept
{
    OutputRecord &front = _queue.front();
    if (_keptReport.empty() && front.kind() == OutputRecord::ERROR_ITEM
        && front.error().code == ERR_NOT_ENOUGH_MEMORY) {
        front.resetRepeats();
        _keptReportData = &front.errorData();
        _keptReport.splice(_keptReport.begin(), _queue, _queue.begin());
        return;
    }
    _queue.pop_front();
}

void Output::removeLast()
{
    if (!_queue.empty() && !_queue.back().takeRepeat())
        _queue.pop_back();
}

void Output::clear()
{
    _queue.clear();
    _matrix = Vector();
    _matrixPending = false;
    _matrixRow = 0;
}

// ---------------------------------------------------------------------------------------------
// Precision

void Output::setPrecision(unsigned precision)
{
    _precision = int(precision);
    _numberWidth = _precision + _leadingSpaces + 2;
    if (_precisionListener)
        _precisionListener(precision);
}

// ---------------------------------------------------------------------------------------------
// Cells

void Output::appendNumberCell(double value)
{
    format_double(value, _text, _leadingSpaces, _precision, true, true);
}

void Output::appendStringCell(const String &value, int width)
{
    _text += "  \"";
    _text.append(value.str(), value.length());
    _text += '"';
    if (width != -1 && int(value.length()) < width)
        _text.append(std::size_t(width) - value.length(), ' ');
}

void Output::appendBooleanCell(bool value)
{
    _text += value ? "   true " : "   false";
}

void Output::appendColumnHeader(unsigned column, VariableType type)
{
    const int n = int(decimal_digits(column));
    int w = 0;
    switch (type) {
    case DOUBLE_TYPE:
    case INTEGER_TYPE: w = _numberWidth; break;
    case STRING_TYPE: w = _columnWidths.at(column) + 4; break;
    case BOOLEAN_TYPE: w = 8; break;
    default: QRL_ASSERT(!"Internal error - unknown vector type");
    }
    int blanks = (w - n + 6) / 2;
    if (n % 2 == 0)
        --blanks;
    blanks = std::max(blanks, 0);
    _text.append(std::size_t(blanks), ' ');
    _text += std::to_string(column);
    for (int written = blanks + n; written <= w + 1; ++written)
        _text += ' ';
}

String Output::formatNumber(double value) const
{
    const std::string text = format_double(value, 0, _precision, false, false);
    return String(text.c_str(), unsigned(text.size()));
}

QString Output::typeName(int type)
{
    static const char *const names[] = {"undefined", "boolean", "integer", "double", "string",
                                        "vector",    "bin",     "oct",     "dec",    "hex"};
    if (type < 0 || type >= int(sizeof names / sizeof names[0]))
        return QStringLiteral("TYPE IS NOT IN LIST");
    return QString::fromLatin1(names[type]);
}

QString Output::errorLabel(int mode)
{
    switch (mode) {
    case 1: return QStringLiteral("Ignore state");
    case 2: return QStringLiteral("Warning");
    case 4: return QStringLiteral("Unknow state");
    default: return QStringLiteral("Error");
    }
}

// ---------------------------------------------------------------------------------------------
// Writers

bool Output::reserve(unsigned lines)
{
    if (!_ignoreHeight && _lineCount + lines >= _height)
        return false;
    _lineCount += lines;
    return true;
}

bool Output::appendText(const QString &text, bool newline)
{
    const unsigned lines = unsigned(text.count(QLatin1Char('\n'))) + (newline ? 1 : 0);
    if (!reserve(lines))
        return false;
    _text += text.toLatin1().toStdString();
    if (newline)
        _text += '\n';
    return true;
}

bool Output::formatVariable(const QString &name, const Variable &value)
{
    const VariableType type = value.type();
    const bool isMatrix = type == VECTOR_TYPE && value.getVector().type() != UNDEFINED_TYPE
                          && value.getVector().count() > 0;
    unsigned lines = name.isEmpty() ? 0 : unsigned(_nameLines);
    if (!isMatrix)
        ++lines;
    if (!reserve(lines))
        return false;
    if (!name.isEmpty()) {
        _text += "\n ";
        _text += name.toLatin1().toStdString();
        _text += " = \n\n";
    }
    switch (type) {
    case UNDEFINED_TYPE:
        _text += "   undefined\n";
        return true;
    case BOOLEAN_TYPE:
        appendBooleanCell(value.getBoolean());
        _text += '\n';
        return true;
    case DOUBLE_TYPE:
        appendNumberCell(value.getDouble());
        _text += '\n';
        return true;
    case STRING_TYPE:
        appendStringCell(value.getString(), -1);
        _text += '\n';
        return true;
    case VECTOR_TYPE:
        break;
    default:
        QRL_ASSERT(!"Internal error - unsupported type");
        return true;
    }
    if (!isMatrix) {
        // A matrix without element type or without elements.
        _text += "   []\n";
        return true;
    }
    _matrix = value.getVector();
    if (_matrix.type() == STRING_TYPE) {
        const unsigned columns = _matrix.columnCount();
        _columnWidths.assign(columns, 0);
        const unsigned count = _matrix.count();
        for (unsigned i = 0; i < count; ++i) {
            int &width = _columnWidths[i % columns];
            width = std::max(width, int(_matrix.getString(i).length()));
        }
    }
    _matrixRow = 0;
    _ruleLength = 0;
    _firstColumn = 0;
    _matrixPending = true;
    return formatMatrix();
}

unsigned Output::labelDigits() const
{
    const unsigned rows = _matrix.rowCount();
    return rows <= 1 ? 1 : decimal_digits(rows - 1);
}

// Width of one cell of `column` with its " |".
unsigned Output::cellWidth(unsigned column) const
{
    switch (_matrix.type()) {
    case BOOLEAN_TYPE: return 10;
    case DOUBLE_TYPE:
    case INTEGER_TYPE: return unsigned(_numberWidth + 2);
    case STRING_TYPE: return unsigned(_columnWidths.at(column) + 6);
    default: QRL_ASSERT(!"Internal error - unknown vector type"); return 1;
    }
}

// Sets the columns of the chunk that starts at _firstColumn for `room` characters.
void Output::computeChunk(int room)
{
    const unsigned columns = _matrix.columnCount();
    if (_matrix.type() != STRING_TYPE) {
        const int fit = room / int(cellWidth(0));
        _chunkColumns = unsigned(std::max(fit, 1));
        return;
    }
    int total = _columnWidths.at(_firstColumn) + 9;
    unsigned taken = 1;
    for (unsigned c = _firstColumn + 1; c < columns; ++c) {
        const int next = total + _columnWidths[c] + 6;
        if (next > room)
            break;
        total = next;
        ++taken;
    }
    _chunkColumns = taken;
    _ruleLength = total;
}

bool Output::formatMatrix()
{
    const unsigned rows = _matrix.rowCount();
    const unsigned columns = _matrix.columnCount();
    const VariableType type = _matrix.type();
    const unsigned d = labelDigits();
    const int firstRoom = int(_width) - 4 - int(d);
    const int nextRoom = int(_width) - (type == STRING_TYPE ? 5 : 4) - int(d);

    if (_matrixRow >= rows) {
        // The last row of the chunk filled the previous page: the chunk is done.
        _firstColumn += _chunkColumns;
        _matrixRow = 0;
        if (_firstColumn >= columns) {
            _matrixPending = false;
            return true;
        }
    }
    if (_matrixRow == 0)
        computeChunk(firstRoom);
    if (!reserve(1))
        return false;
    _text += '\n';

    bool firstChunk = true;
    for (;;) {
        const unsigned last = std::min(_firstColumn + _chunkColumns, columns);
        if (type != STRING_TYPE)
            _ruleLength = int((last - _firstColumn) * cellWidth(0) + 3);
        if (firstChunk || _matrixRow == 0) {
            if (!reserve(1))
                return false;
            _text.append(d + 1, ' ');
            for (unsigned c = _firstColumn; c < last; ++c)
                appendColumnHeader(c, type);
            _text += '\n';
        }
        firstChunk = false;

        for (unsigned row = _matrixRow; row < rows; ++row) {
            if (row % 5 == 0) {
                if (!reserve(1)) {
                    _matrixRow = row;
                    return false;
                }
                _text.append(std::size_t(std::max(_ruleLength, 0)), '-');
                _text += '\n';
            }
            const std::string label = std::to_string(row);
            _text += ' ';
            _text.append(d > label.size() ? d - label.size() : 0, ' ');
            _text += label;
            _text += " |";
            for (unsigned c = _firstColumn; c < last; ++c) {
                const unsigned i = row * columns + c;
                switch (type) {
                case BOOLEAN_TYPE: appendBooleanCell(_matrix.getBoolean(i)); break;
                case DOUBLE_TYPE: appendNumberCell(_matrix.getDouble(i)); break;
                case INTEGER_TYPE: appendNumberCell(_matrix.getInteger(i)); break;
                case STRING_TYPE: appendStringCell(_matrix.getString(i), _columnWidths[c]); break;
                default: QRL_ASSERT(!"Internal error - unknown vector type");
                }
                _text += " |";
            }
            ++_rowsWritten;
            if (!reserve(1)) {
                _matrixRow = row + 1;
                return false;
            }
            _text += '\n';
        }

        _firstColumn += _chunkColumns;
        _matrixRow = 0;
        if (_firstColumn >= columns) {
            _matrixPending = false;
            return true;
        }
        computeChunk(nextRoom);
    }
}

QString Output::errorReport(const ErrorRecord &e) const
{
    const int mode = _machine ? _machine->errorMode(e.code) : FAIL_ERROR_MODE;

    // Placeholders are filled in the message alone, in one pass, so that a name or a text
    // given by the user or a file name is never taken for one.
    QString message = ErrorMessages::message(e.code);
    switch (e.code) {
    case ERR_BAD_ARGUMENT:
        message = message.arg(QString::number(e.row + 1), e.text,
                              e.column == VECTOR_TYPE ? QStringLiteral("scalar")
                                                      : typeName(e.type),
                              typeName(e.column));
        break;
    case ERR_COMMAND_ONLY_INTERACTIVE:
    case ERR_LOCAL_FUNCTION_RENEWED:
    case ERR_KEYWORD_IN_ASSIGNMENT:
        if (message.contains(QLatin1String("%1")) && (e.code != ERR_KEYWORD_IN_ASSIGNMENT
                                                      || !e.text.isEmpty()))
            message = message.arg(e.text);
        break;
    case ERR_NATIVE_FUNCTION_REPLACED:
        message = message.arg(e.text, e.fileName);
        break;
    case ERR_USER_FUNCTION_REPLACED:
        message = message.arg(e.text, e.text2, e.fileName);
        break;
    default:
        break;
    }

    QString report = QStringLiteral("\n ") + errorLabel(mode) + QStringLiteral(" (");
    if (e.fileName.isEmpty())
        report += QStringLiteral("Path: Interactive; ");
    else
        report += QStringLiteral("Path: ") + e.fileName + QStringLiteral("; ");
    if (!e.functionName.isEmpty())
        report += QStringLiteral("Function: ") + e.functionName + QStringLiteral("; ");
    report += QStringLiteral("Line: ") + QString::number(unsigned(e.line))
              + QStringLiteral("; Code: ") + QString::number(unsigned(e.code))
              + QStringLiteral(")\n\n   ") + message;

    const QString quotedText = QStringLiteral(": \"") + e.text + QLatin1Char('"');
    if (ErrorMessages::textCodes.contains(e.code) && !e.text.isEmpty())
        report += quotedText;

    switch (e.code) {
    case ERR_WRONG_PARAMETER_COUNT:
        if (e.row != -1 && e.column != -1)
            report += QStringLiteral(". Given: ") + QString::number(e.row)
                      + QStringLiteral("; expected: ") + QString::number(e.column);
        break;
    case ERR_CANT_CONVERT:
        report += QStringLiteral(" to ") + typeName(e.type);
        if (e.row != -1)
            report += QStringLiteral(". Row = ") + QString::number(e.row)
                      + QStringLiteral(", Column = ") + QString::number(e.column);
        break;
    case ERR_CANT_OPEN_FILE_TO_READ:
    case ERR_CANT_OPEN_FILE_TO_WRITE:
    case ERR_NO_SPACE_ON_DEVICE:
        // Named when the raiser knows the file (a record without a text stays as it was).
        if (!e.text.isEmpty())
            report += quotedText;
        break;
    case ERR_SYNTAX_ERROR:
    case ERR_USER_ERROR:
    case ERR_ASSERTION_FAILED:
    case ERR_USER_WARNING:
        if (!e.text.isEmpty())
            report += quotedText;
        if (!e.token.isEmpty()) {
            if (e.token == QLatin1String("\n"))
                report += QStringLiteral(": incomplete statement");
            else
                report += QStringLiteral(" near token \"") + e.token + QLatin1Char('"');
        }
        break;
    case ERR_DIFFERENT_ROW_SIZE:
        report += QStringLiteral(". Row = ") + QString::number(e.row);
        break;
    default:
        break;
    }
    if (!e.cause.isEmpty())
        report += QStringLiteral(": ") + e.cause;
    return report;
}

bool Output::formatError(const ErrorRecord &e)
{
    if (e.code != ERR_NOT_ENOUGH_MEMORY)
        return appendText(errorReport(e), true);
    // The report that memory ran out is written where its text can't be made, if the page has
    // the room: a command that ran out at the heap's very edge still says so.
    const std::size_t mark = _text.size();
    const unsigned lines = _lineCount;
    try {
        return appendText(errorReport(e), true);
    } catch (const std::bad_alloc &) {
        _text.resize(std::min(mark, _text.size()));
        _lineCount = lines;
        bool placed = false;
        if (!appendMemoryReportInPlace(e, &placed))
            throw;
        return placed;
    }
}

// The text of errorReport for ERR_NOT_ENOUGH_MEMORY, measured first and then appended to the
// page within its capacity (an append that fits never asks for a block); QString's characters
// go as toLatin1 gives them. Its strings are the record's own, shared, and the program's
// constants.
bool Output::appendMemoryReportInPlace(const ErrorRecord &e, bool *placed) noexcept
{
    const int mode = _machine ? _machine->errorMode(e.code) : FAIL_ERROR_MODE;
    const QString label = errorLabel(mode);
    const QString message = ErrorMessages::message(e.code);
    char line[24];
    const int lineLength = std::snprintf(line, sizeof line, "%u", unsigned(e.line));
    char code[24];
    const int codeLength = std::snprintf(code, sizeof code, "%u", unsigned(e.code));
    const bool quoted = ErrorMessages::textCodes.contains(e.code) && !e.text.isEmpty();

    std::size_t length = 0;
    unsigned newlines = 0;
    bool write = false;
    const auto put = [&](const char *bytes) {
        for (; *bytes; ++bytes) {
            newlines += !write && *bytes == '\n';
            if (write)
                _text.push_back(*bytes);
            else
                ++length;
        }
    };
    const auto putText = [&](const QString &text) {
        for (const QChar c : text) {
            const char byte = c.unicode() <= 0xff ? char(c.unicode()) : '?';
            newlines += !write && byte == '\n';
            if (write)
                _text.push_back(byte);
            else
                ++length;
        }
    };
    const auto report = [&] {
        put("\n ");
        putText(label);
        put(" (");
        if (e.fileName.isEmpty()) {
            put("Path: Interactive; ");
        } else {
            put("Path: ");
            putText(e.fileName);
            put("; ");
        }
        if (!e.functionName.isEmpty()) {
            put("Function: ");
            putText(e.functionName);
            put("; ");
        }
        put("Line: ");
        put(line);
        put("; Code: ");
        put(code);
        put(")\n\n   ");
        putText(message);
        if (quoted) {
            put(": \"");
            putText(e.text);
            put("\"");
        }
        if (!e.cause.isEmpty()) {
            put(": ");
            putText(e.cause);
        }
        put("\n");
    };
    if (lineLength <= 0 || codeLength <= 0)
        return false;
    report();
    if (length > _text.capacity() - _text.size())
        return false;
    *placed = reserve(newlines);
    if (!*placed)
        return true;
    write = true;
    report();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pages

bool Output::writeItem(const OutputRecord &record)
{
    switch (record.kind()) {
    case OutputRecord::NAMED_VALUE_ITEM:
        return formatVariable(record.namedValue().name, record.namedValue().value);
    case OutputRecord::ERROR_ITEM: return formatError(record.error());
    case OutputRecord::LINE_ITEM: return appendText(record.string(), true);
    case OutputRecord::TEXT_ITEM: return appendText(record.string(), false);
    default: QRL_ASSERT(!"Internal error - unknown type"); return true;
    }
}

struct Output::MatrixState
{
    Vector matrix;
    std::vector<int> columnWidths;
    bool pending;
    unsigned row;
    unsigned firstColumn;
    unsigned chunkColumns;
    int ruleLength;
};

Output::MatrixState Output::saveMatrixState() const
{
    return MatrixState{_matrix,      _columnWidths,  _matrixPending, _matrixRow,
                       _firstColumn, _chunkColumns, _ruleLength};
}

// Takes `state` back without allocating (its blocks move in).
void Output::takeMatrixState(MatrixState &state) noexcept
{
    std::swap(_matrix, state.matrix);
    _columnWidths.swap(state.columnWidths);
    _matrixPending = state.pending;
    _matrixRow = state.row;
    _firstColumn = state.firstColumn;
    _chunkColumns = state.chunkColumns;
    _ruleLength = state.ruleLength;
}

void Output::restoreMatrixState(const MatrixState &state)
{
    _matrix = state.matrix;
    _columnWidths = state.columnWidths;
    _matrixPending = state.pending;
    _matrixRow = state.row;
    _firstColumn = state.firstColumn;
    _chunkColumns = state.chunkColumns;
    _ruleLength = state.ruleLength;
}

// Runs `write`, a writer of the item at the front of the queue, on the console's page. Should
// memory run out while it writes, the page goes back to `mark` bytes and `lines` lines, the item
// is dropped and a "Not enough memory" report takes its place in the queue (unless the item was
// that report itself), so that the items after it, errors among them, are still shown: false
// then. A device page passes the failure on, since its writer reports it for the command.
template <typename Write>
bool Output::writeOrDrop(Write write, std::size_t mark, unsigned lines)
{
    try {
        write();
        return true;
    } catch (const std::bad_alloc &) {
        _ignoreHeight = false;
        if (_deviceMode)
            throw;
    }
    _text.resize(std::min(mark, _text.size()));
    _lineCount = lines;
    const OutputRecord &item = _queue.front();
    const bool wasReport = item.kind() == OutputRecord::ERROR_ITEM
                           && item.error().code == ERR_NOT_ENOUGH_MEMORY;
    _droppedItems += (unsigned long)item.repeats();
    popFront();
    _matrix = Vector();
    _matrixPending = false;
    if (!wasReport) {
        const ErrorRecord report(ERR_NOT_ENOUGH_MEMORY, 1);
        try {
            prependError(report);
        } catch (const std::bad_alloc &) {
            // Not even the report's record fits: the kept one stands in, or the items after it
            // are shown all the same.
            addKeptMemoryReport(report, true);
        }
    }
    return false;
}

void Output::renderPage(unsigned startLine)
{
    // Room for a whole page at once saves growing it as it fills; when memory is too short for
    // that, the page grows into what can be had. A console runner's page (8 MB) is taken at
    // most 256 KiB at once: its pages are seldom full, and under the sanitizers' allocator a
    // block of 8 MB is mapped, marked and unmapped at every page.
    const std::size_t pageSize = std::min(std::size_t(_width) * _height, std::size_t(1) << 18);
    if (pageSize > _text.capacity()) {
        try {
            _text.reserve(pageSize);
        } catch (const std::bad_alloc &) {
        }
    }
    _text.clear();
    _lineCount = startLine;
    // An item that does not fit a page that follows a prompt (or a device page) cannot fit
    // any page: it is then placed regardless of the height.
    bool progressed = startLine != 0;

    if (_matrixPending && !_queue.empty()) {
        bool promptDue = false;
        const bool written = writeOrDrop([&] {
            const MatrixState before = saveMatrixState();
            _rowsWritten = 0;
            if (formatMatrix())
                return;
            if (progressed || _rowsWritten > 0) {
                promptDue = true;
                return;
            }
            _text.clear();
            _lineCount = startLine;
            restoreMatrixState(before);
            _ignoreHeight = true;
            formatMatrix();
            _ignoreHeight = false;
        }, 0, startLine);
        if (promptDue) {
            appendPagerPrompt();
            return;
        }
        if (written) {
            _matrixPending = false;
            _queue.pop_front();
        }
        progressed = true;
    }
    _matrixPending = false;
    _text += '\n';
    _lineCount += _deviceMode ? 2 : 1;

    while (!_queue.empty()) {
        const OutputRecord &item = _queue.front();
        const std::size_t mark = _text.size();
        const unsigned lines = _lineCount;
        _rowsWritten = 0;
        bool promptDue = false;
        if (!writeOrDrop([&] {
                if (writeItem(item))
                    return;
                if (progressed || _rowsWritten > 0) {
                    promptDue = true;
                    return;
                }
                _text.resize(mark);
                _lineCount = lines;
                _matrixPending = false;
                _ignoreHeight = true;
                writeItem(item);
                _ignoreHeight = false;
            }, mark, lines)) {
            progressed = true;
            continue;
        }
        if (promptDue) {
            appendPagerPrompt();
            return;
        }
        if (item.kind() == OutputRecord::NAMED_VALUE_ITEM)
            _matrixPending = false;
        if (!_queue.front().takeRepeat())
            popFront();
        progressed = true;
    }
}

void Output::appendPagerPrompt()
{
    _text += '\n';
    if (_deviceMode)
        return;
    const std::size_t full = std::char_traits<char>::length(pagerPrompt);
    const std::size_t shown = _width < 4 ? full : std::min<std::size_t>(_width - 4, full);
    _text.append(pagerPrompt, shown);
    _text += "...";
}

void Output::renderQueueTo(QIODevice *device, unsigned height, unsigned width)
{
    MatrixState console = saveMatrixState();
    // The console's page is copied aside and comes back into the page's own block, which the
    // device's pages use meanwhile: its room stays for the pages to come, where a report of
    // memory running out may have to be written into it (its text never needs more room than
    // the block had).
    std::string consolePage = _text;
    const unsigned consoleLines = _lineCount;
    const unsigned consoleHeight = _height;
    const unsigned consoleWidth = _width;
    // The console's page comes back however the rendering ends: memory may run out half way
    // through a page.
    struct Restore
    {
        Output &output;
        MatrixState &console;
        std::string &consolePage;
        unsigned lines, height, width;
        ~Restore()
        {
            output._height = height;
            output._width = width;
            output._deviceMode = false;
            output.takeMatrixState(console);
            output._text.assign(consolePage);
            output._lineCount = lines;
        }
    } restore{*this, console, consolePage, consoleLines, consoleHeight, consoleWidth};

    _deviceMode = true;
    _matrixPending = false;
    _height = height;
    _width = width;
    // Each page in the locale's encoding, as a text stream on the device would write it. No stream
    // is made: its connection to the device, made where memory may run out, can be left half made
    // (Qt's connect is not exception-safe), and the device then breaks when it goes.
    QTextCodec *codec = QTextCodec::codecForLocale();
    while (!_queue.empty()) {
        renderPage(0);
        device->write(codec->fromUnicode(QLatin1String(_text.data(), int(_text.size()))));
    }
    if (QFile *file = qobject_cast<QFile *>(device))
        file->flush();
}

// The queue given to the rendering in place of the console's, which comes back however the
// rendering ends.
struct Output::QueueSwap
{
    Output &output;
    std::list<OutputRecord> kept;
    ~QueueSwap() { output._queue = std::move(kept); }
};

void Output::writeToDevice(QIODevice *device, unsigned height, unsigned width)
{
    QueueSwap swap{*this, _queue};
    renderQueueTo(device, height, width);
}

void Output::writeToFile(QIODevice *device, std::vector<std::unique_ptr<NamedValue>> values,
                         unsigned height, unsigned width)
{
    QueueSwap swap{*this, {}};
    swap.kept.swap(_queue);
    for (std::unique_ptr<NamedValue> &value : values)
        enqueue(std::move(value), OutputRecord::NAMED_VALUE_ITEM);
    renderQueueTo(device, height, width);
}
