#pragma once

#include "error_record.h"
#include "mystring.h"
#include "variable.h"
#include "vector.h"

#include <QString>

#include <cstddef>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <vector>

class ErrorSink;
class QIODevice;

// A value to show under a name (no header line when the name is empty).
struct NamedValue
{
    QString name;
    Variable value;
};

// One item of the output queue. It owns its data and copies it deeply.
class OutputRecord
{
public:
    enum Kind {
        NAMED_VALUE_ITEM = 0, // NamedValue
        ERROR_ITEM = 1,       // ErrorRecord
        LINE_ITEM = 2,        // QString printed with a newline
        TEXT_ITEM = 3,        // QString printed as it is
    };

    // Takes over `data`, which must be of the type of `kind`.
    OutputRecord(void *data, int kind) : _data(data), _kind(kind) {}
    OutputRecord(const OutputRecord &other);
    OutputRecord(OutputRecord &&other) noexcept : _data(other._data), _kind(other._kind), _repeats(other._repeats)
    {
        other._data = nullptr;
    }
    OutputRecord &operator=(const OutputRecord &other);
    OutputRecord &operator=(OutputRecord &&other) noexcept;
    ~OutputRecord();

    int kind() const { return _kind; }
    const NamedValue &namedValue() const;
    const ErrorRecord &error() const;
    const QString &string() const; // LINE_ITEM and TEXT_ITEM

    // How many items in a row this one stands for: the same error queued again after itself
    // (a warning of every pass of a loop) counts here instead of taking memory of its own, and
    // is printed as often as it was queued.
    unsigned long long repeats() const { return _repeats; }
    void repeat() { ++_repeats; }
    // One of the items it stands for has been printed; false when it was the last.
    bool takeRepeat() { return --_repeats > 0; }
    void resetRepeats() { _repeats = 1; }
    // The queue's own access to an error record it keeps for later use.
    ErrorRecord &errorData() { return const_cast<ErrorRecord &>(error()); }

private:
    void destroy();

    void *_data;
    int _kind;
    unsigned long long _repeats = 1;
};

// The queue of everything the script language prints, and the renderer that turns it into
// pages of 8-bit text: the console asks for one page at a time (renderPage), the tee file and
// printouts get all pages at once (writeToDevice, writeToFile). Producers only append during a
// run; the GUI thread renders and clears after it. There is one instance, consoleOutput.
class Output
{
public:
    Output();
    ~Output();
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // Queue operations.
    void addVariable(const QString &name, const Variable &value);
    // Queues a copy of `pair` and deletes `pair`.
    void addNamedValue(NamedValue *pair);
    // Names the innermost called function in `record` (when a call is in progress) and queues
    // a copy.
    void addError(ErrorRecord &record);
    // The same for a record the caller does not keep (a temporary or a const one).
    void addError(const ErrorRecord &record);
    // Queues a copy of `record` whose head names `functionName` in place of the innermost
    // called function (a function looked up by name).
    void addErrorAbout(const ErrorRecord &record, const QString &functionName);
    // A report of memory running out (ERR_NOT_ENOUGH_MEMORY) that finds no block for itself
    // takes the one kept made for it, so that a command that ran out at the heap's very edge
    // still says so; keepMemoryReport makes that block again once the command has ended.
    void keepMemoryReport() noexcept;
    static constexpr std::size_t keptReportRoom = 4096;
    bool memoryReportKept() const { return !_keptReport.empty(); }
    // Queues a copy of `record` at the front, as it is (a report about the queue itself).
    void prependError(const ErrorRecord &record);
    void addLine(const QString &line);
    void prependLine(const QString &line);
    void addText(const QString &text);
    void removeFirst();
    void removeLast();
    // Drops every item and any half-printed matrix.
    void clear();
    bool isEmpty() const { return _queue.empty(); }
    bool hasItems() const { return !_queue.empty(); }
    // The items queued, an error repeated in a row counted as often as it was queued.
    unsigned itemCount() const;

    // The items in order, an error repeated in a row given as often as it was queued: what the
    // pages print, one item each. The records stay counted; only the reading expands them.
    class Items
    {
    public:
        class const_iterator
        {
        public:
            using iterator_category = std::bidirectional_iterator_tag;
            using value_type = OutputRecord;
            using difference_type = std::ptrdiff_t;
            using pointer = const OutputRecord *;
            using reference = const OutputRecord &;

            const_iterator() = default;
            const_iterator(std::list<OutputRecord>::const_iterator record, unsigned long long repeat)
                : _record(record), _repeat(repeat)
            {
            }
            reference operator*() const { return *_record; }
            pointer operator->() const { return &*_record; }
            const_iterator &operator++()
            {
                if (++_repeat >= _record->repeats()) {
                    ++_record;
                    _repeat = 0;
                }
                return *this;
            }
            const_iterator operator++(int)
            {
                const_iterator before = *this;
                ++*this;
                return before;
            }
            const_iterator &operator--()
            {
                if (_repeat > 0) {
                    --_repeat;
                } else {
                    --_record;
                    _repeat = _record->repeats() - 1;
                }
                return *this;
            }
            const_iterator operator--(int)
            {
                const_iterator before = *this;
                --*this;
                return before;
            }
            bool operator==(const const_iterator &other) const
            {
                return _record == other._record && _repeat == other._repeat;
            }
            bool operator!=(const const_iterator &other) const { return !(*this == other); }

        private:
            std::list<OutputRecord>::const_iterator _record;
            unsigned long long _repeat = 0;
        };
        using const_reverse_iterator = std::reverse_iterator<const_iterator>;

        explicit Items(const std::list<OutputRecord> &records) : _records(records) {}
        const_iterator begin() const { return {_records.begin(), 0}; }
        const_iterator end() const { return {_records.end(), 0}; }
        const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
        const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
        bool empty() const { return _records.empty(); }
        const OutputRecord &front() const { return _records.front(); }
        const OutputRecord &back() const { return _records.back(); }
        std::size_t size() const
        {
            std::size_t count = 0;
            for (const OutputRecord &record : _records)
                count += std::size_t(record.repeats());
            return count;
        }

    private:
        const std::list<OutputRecord> &_records;
    };
    Items items() const { return Items(_queue); }
    // The records themselves: a repeated error is one record with its repeats
    // (OutputRecord::repeats).
    const std::list<OutputRecord> &records() const { return _queue; }

    // Display precision (digits of a number cell). The listener hears of every change (the
    // start-up keeps the precision in the settings through it).
    int precision() const { return _precision; }
    int numberWidth() const { return _numberWidth; }
    void setPrecision(unsigned precision);
    using PrecisionListener = void (*)(unsigned precision);
    void setPrecisionListener(PrecisionListener listener) { _precisionListener = listener; }

    unsigned height() const { return _height; }
    unsigned width() const { return _width; }
    void setHeight(unsigned height) { _height = height; }
    void setWidth(unsigned width) { _width = width; }
    // The error sink whose modes choose the label of an error report (none: every report
    // is labelled by mode 3).
    void setMachine(ErrorSink *machine) { _machine = machine; }
    ErrorSink *machine() const { return _machine; }

    // Items dropped from console pages so far because their text did not fit into memory.
    unsigned long droppedItems() const { return _droppedItems; }

    // The page rendered last, NUL-terminated.
    const char *text() const { return _text.c_str(); }
    unsigned textLength() const { return unsigned(_text.size()); }

    // Renders the next page (`startLine` lines already used on the screen, 0 or 1) and drops
    // the items it holds from the queue. A page that fills ends with the pager prompt; an
    // item that cannot fit even an empty page is placed on one anyway, so every page after a
    // prompt makes progress. An item whose text does not fit into memory is dropped from a
    // console page, a "Not enough memory" report in its place, and the page goes on with the
    // items after it.
    void renderPage(unsigned startLine);
    void appendPagerPrompt();
    // Writes the whole queue, paged by `height` lines of `width` columns and without prompts,
    // to `device`; the queue, the page size and a half-printed matrix stay as they were.
    void writeToDevice(QIODevice *device, unsigned height, unsigned width);
    // Writes `values` the same way; the queue stays as it was. Both leave the queue and the
    // page as they were when memory runs out on the way (std::bad_alloc passes on).
    void writeToFile(QIODevice *device, std::vector<std::unique_ptr<NamedValue>> values,
                     unsigned height, unsigned width);

    // Writers of the page text. Each returns false, writing nothing more than it may, when its
    // item does not fit the rest of the page.
    bool appendText(const QString &text, bool newline);
    bool formatVariable(const QString &name, const Variable &value);
    bool formatMatrix();
    bool formatError(const ErrorRecord &e);
    // The text of an error report (without its final newline).
    QString errorReport(const ErrorRecord &e) const;

    // Cell writers: append to the page without line accounting.
    void appendNumberCell(double value);
    void appendStringCell(const String &value, int width);
    void appendBooleanCell(bool value);
    void appendColumnHeader(unsigned column, VariableType type);

    // A number as num2str shows it.
    String formatNumber(double value) const;

    // Name of a VariableType, or of a conversion target 6 to 9.
    static QString typeName(int type);
    // Label of an error report for a mode.
    static QString errorLabel(int mode);

    static const char *const pagerPrompt;

private:
    template <typename Item>
    void enqueue(std::unique_ptr<Item> item, int kind, bool atFront = false);
    bool repeatsLast(const ErrorRecord &record) noexcept;
    void popFront() noexcept;
    bool addKeptMemoryReport(const ErrorRecord &record, bool atFront = false) noexcept;
    // Reserves `lines` lines of the page; false when they would reach its last line.
    bool reserve(unsigned lines);
    // The report of memory running out written into the room the page's block still has, asking
    // for no block: false when that room is too small for it (the page is left as it was).
    bool appendMemoryReportInPlace(const ErrorRecord &e, bool *placed) noexcept;
    bool writeItem(const OutputRecord &record);
    template <typename Write> bool writeOrDrop(Write write, std::size_t mark, unsigned lines);
    void computeChunk(int room);
    unsigned labelDigits() const;
    unsigned cellWidth(unsigned column) const;

    struct MatrixState;
    MatrixState saveMatrixState() const;
    void restoreMatrixState(const MatrixState &state);
    void takeMatrixState(MatrixState &state) noexcept;
    void renderQueueTo(QIODevice *device, unsigned height, unsigned width);
    struct QueueSwap;

    std::list<OutputRecord> _queue;
    // The report of memory running out kept made (one record, or none while it is in use), and
    // its data.
    std::list<OutputRecord> _keptReport;
    ErrorRecord *_keptReportData = nullptr;
    unsigned _height = 0;
    unsigned _width = 0;
    unsigned _chunkColumns = 0;
    std::string _text;          // the page; grows to whatever a page receives
    unsigned _lineCount = 0;
    int _precision = 7;
    PrecisionListener _precisionListener = nullptr;
    int _leadingSpaces = 3;
    int _numberWidth = 12;
    std::vector<int> _columnWidths;
    Vector _matrix;
    bool _matrixPending = false;
    unsigned _matrixRow = 0;
    int _ruleLength = 0;
    unsigned _firstColumn = 0;
    int _nameLines = 3;
    ErrorSink *_machine = nullptr;
    bool _deviceMode = false;
    bool _ignoreHeight = false; // placing an item too tall for any page
    unsigned _rowsWritten = 0;  // matrix rows written by the current writer call
    unsigned long _droppedItems = 0;
};

extern Output consoleOutput;
