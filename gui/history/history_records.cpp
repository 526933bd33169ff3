#include "history_records.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The kind of a record: a decimal integer, with an optional minus sign, before the first ";" of
// `line`; false when there is no ";" or no such number before it.
bool record_kind(const char *line, qint64 length, int *kind, int *separator)
{
    const void *found = std::memchr(line, ';', size_t(length));
    if (!found)
        return false;
    const int end = int(static_cast<const char *>(found) - line);
    int i = end > 0 && line[0] == '-' ? 1 : 0;
    const bool negative = i == 1;
    if (i == end)
        return false;
    qint64 value = 0;
    for (; i < end; ++i) {
        const unsigned digit = unsigned(uchar(line[i])) - '0';
        if (digit > 9)
            return false;
        value = value * 10 + digit;
        if (value > qint64(INT_MAX) + 1)
            return false;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return false;
    *kind = int(value);
    *separator = end;
    return true;
}

// Grows `starts` by half, the pages of its new room made present at once (millions of entries
// would otherwise fault their pages in one at a time).
void grow(std::vector<uint32_t> &starts)
{
    starts.reserve(starts.capacity() + starts.capacity() / 2 + 1024);
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(starts.data() + starts.size()) + page - 1) & ~(page - 1);
    const uintptr_t to = uintptr_t(starts.data() + starts.capacity()) & ~(page - 1);
    if (to > from + (1 << 20))
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#endif
}

} // namespace

// Every record in one pass over the bytes: the kind read as it is scanned, and only a record with
// text looked through for its line's end.
bool HistoryRecords::read(QByteArray &bytes)
{
    std::vector<uint32_t> entries;
    std::vector<int> sessions;
    const char *const data = bytes.constData();
    const char *const end = data + bytes.size();
    bool open = false;
    bool openHasLine = false;
    const char *openedAt = nullptr;
    for (const char *line = data; line < end;) {
        // The kind: a decimal integer, a minus sign before it or not, right before the first ";".
        const char *at = line;
        const bool negative = *at == '-';
        if (negative)
            ++at;
        const char *digits = at;
        qint64 value = 0;
        for (; at < end && unsigned(uchar(*at) - '0') <= 9; ++at) {
            value = value * 10 + (*at - '0');
            if (value > qint64(INT_MAX) + 1)
                return false;
        }
        if (at == digits || at == end || *at != ';' || (negative ? -value : value) > INT_MAX)
            return false;
        const int kind = int(negative ? -value : value);
        ++at;
        // The text, which runs to the line's end (a carriage return before its line feed is the
        // line break's): empty, or not.
        const char *next = nullptr;
        bool empty = true;
        if (at == end) {
            next = end;
        } else if (*at == '\n') {
            next = at + 1;
        } else if (*at == '\r' && (at + 1 == end || at[1] == '\n')) {
            next = std::min(at + 2, end);
        } else {
            const char *feed = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            next = feed ? feed + 1 : end;
            empty = false;
        }
        switch (kind) {
        case START_LINE_KIND:
            if (open || empty)
                return false;
            if (sessions.size() == sessions.capacity())
                sessions.reserve(sessions.capacity() * 2 + 16);
            sessions.push_back(int(entries.size()));
            if (entries.size() == entries.capacity())
                grow(entries);
            entries.push_back(uint32_t(line - data));
            break;
        case ENTRY_OPEN_KIND:
            if (open || !empty)
                return false;
            open = true;
            openHasLine = false;
            openedAt = line;
            break;
        case ENTRY_CLOSE_KIND:
            if (!open || !openHasLine || !empty || sessions.empty())
                return false;
            if (entries.size() == entries.capacity())
                grow(entries);
            entries.push_back(uint32_t(openedAt - data));
            open = false;
            break;
        default:
            if (!open)
                return false;
            openHasLine = true;
            break;
        }
        line = next;
    }
    if (open)
        return false;
    _bytes.swap(bytes);
    _entryStarts.swap(entries);
    _sessionStarts.swap(sessions);
    return true;
}

void HistoryRecords::clear()
{
    _bytes.clear();
    _entryStarts.clear();
    _sessionStarts.clear();
}

QByteArray HistoryRecords::recordsFor(const HistoryEntry &entry)
{
    QByteArray records;
    const bool startLine = !entry.isEmpty() && entry.first().kind == START_LINE_KIND;
    if (!startLine)
        records += QByteArray::number(ENTRY_OPEN_KIND) + ";\n";
    for (const HistoryLine &line : entry)
        records += QByteArray::number(line.kind) + ';' + line.text.toUtf8() + '\n';
    if (!startLine)
        records += QByteArray::number(ENTRY_CLOSE_KIND) + ";\n";
    return records;
}

bool HistoryRecords::isStartLine(const HistoryEntry &entry)
{
    return entry.size() == 1 && entry.first().kind == START_LINE_KIND;
}

// The room for an entry more, grown by half when it is taken up: a history of millions of
// entries is not moved at every command.
QByteArray HistoryRecords::prepare(const HistoryEntry &entry)
{
    const QByteArray records = recordsFor(entry);
    if (_entryStarts.size() == _entryStarts.capacity())
        _entryStarts.reserve(_entryStarts.capacity() + _entryStarts.capacity() / 2 + 16);
    if (_sessionStarts.size() == _sessionStarts.capacity())
        _sessionStarts.reserve(_sessionStarts.capacity() + _sessionStarts.capacity() / 2 + 16);
    const qint64 need = qint64(_bytes.size()) + 1 + records.size();
    if (need > _bytes.capacity())
        _bytes.reserve(int(std::min<qint64>(std::max<qint64>(need, qint64(_bytes.capacity()) * 3 / 2), INT_MAX - 64)));
    return records;
}

void HistoryRecords::commit(const QByteArray &records, bool startLine)
{
    // Records read from a file whose last line had no line break go on after one.
    if (!_bytes.isEmpty() && !_bytes.endsWith('\n'))
        _bytes += '\n';
    const qint64 at = _bytes.size();
    _bytes += records;
    if (startLine)
        _sessionStarts.push_back(int(_entryStarts.size()));
    _entryStarts.push_back(uint32_t(at));
}

HistoryRecords::Record HistoryRecords::recordAt(qint64 at) const
{
    Record record;
    const char *line = _bytes.constData() + at;
    const qint64 rest = _bytes.size() - at;
    const char *end = static_cast<const char *>(std::memchr(line, '\n', size_t(rest)));
    qint64 length = end ? end - line : rest;
    record.next = at + length + 1;
    if (length > 0 && line[length - 1] == '\r')
        --length;
    int separator = 0;
    record_kind(line, length, &record.kind, &separator);
    record.text = line + separator + 1;
    record.length = int(length - separator - 1);
    return record;
}

bool HistoryRecords::isStartLine(int index) const
{
    return recordAt(_entryStarts[size_t(index)]).kind == START_LINE_KIND;
}

HistoryEntry HistoryRecords::entry(int index) const
{
    Record record = recordAt(_entryStarts[size_t(index)]);
    if (record.kind == START_LINE_KIND)
        return HistoryEntry{HistoryLine{START_LINE_KIND, QString::fromUtf8(record.text, record.length)}};
    HistoryEntry lines;
    for (record = recordAt(record.next); record.kind != ENTRY_CLOSE_KIND; record = recordAt(record.next))
        lines.append(HistoryLine{record.kind, QString::fromUtf8(record.text, record.length)});
    return lines;
}

void HistoryRecords::appendText(int index, QString &text) const
{
    Record record = recordAt(_entryStarts[size_t(index)]);
    const bool startLine = record.kind == START_LINE_KIND;
    if (!startLine)
        record = recordAt(record.next);
    for (bool first = true; startLine ? first : record.kind != ENTRY_CLOSE_KIND; first = false) {
        if (!first)
            text += QLatin1Char('\n');
        // ASCII as it is, anything else through the decoder (which replaces what is no UTF-8).
        bool ascii = true;
        for (int i = 0; i < record.length && ascii; ++i)
            ascii = uchar(record.text[i]) < 0x80;
        if (ascii)
            text += QLatin1String(record.text, record.length);
        else
            text += QString::fromUtf8(record.text, record.length);
        if (startLine)
            break;
        record = recordAt(record.next);
    }
}

QString HistoryRecords::lineText(int index, int line) const
{
    Record record = recordAt(_entryStarts[size_t(index)]);
    if (record.kind != START_LINE_KIND) {
        for (int i = 0; i <= line; ++i)
            record = recordAt(record.next);
    }
    return QString::fromUtf8(record.text, record.length);
}

QString HistoryRecords::shownText(int index, int characters, int lines, bool *cut) const
{
    *cut = false;
    QString text;
    Record record = recordAt(_entryStarts[size_t(index)]);
    const bool startLine = record.kind == START_LINE_KIND;
    if (!startLine)
        record = recordAt(record.next);
    for (int line = 0; startLine ? line == 0 : record.kind != ENTRY_CLOSE_KIND; ++line) {
        if (line > 0) {
            if (line == lines || text.size() >= characters) {
                *cut = true;
                break;
            }
            text += QLatin1Char('\n');
        }
        // A character takes at most four bytes: no more is decoded than can be shown, and a
        // sequence cut at the end of that falls past what is shown.
        const int room = characters - text.size();
        const int bytes = int(std::min<qint64>(record.length, 4 * (qint64(room) + 2)));
        QString part = QString::fromUtf8(record.text, bytes);
        if (!startLine)
            part.replace(QLatin1Char('\t'), QLatin1String("    "));
        text += part;
        if (text.size() > characters || (bytes < record.length && text.size() == characters)) {
            text.truncate(characters);
            *cut = true;
            break;
        }
        record = recordAt(record.next);
    }
    return text;
}

int HistoryRecords::sessionEnd(int session) const
{
    return size_t(session) + 1 < _sessionStarts.size() ? _sessionStarts[size_t(session) + 1] : entryCount();
}

int HistoryRecords::entryFrom(qint64 offset) const
{
    if (offset <= 0)
        return 0;
    const auto found = std::lower_bound(_entryStarts.begin(), _entryStarts.end(), uint64_t(offset),
                                        [](uint32_t start, uint64_t at) { return start < at; });
    return int(found - _entryStarts.begin());
}

int HistoryRecords::sessionOf(int index) const
{
    const auto after = std::upper_bound(_sessionStarts.begin(), _sessionStarts.end(), index);
    return int(after - _sessionStarts.begin()) - 1;
}
