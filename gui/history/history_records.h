#pragma once

#include "history_line.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// The entries of the history as the records of its file ("<kind>;<text>", one a line): the
// bytes themselves, read once and never taken apart, with the place where each entry starts and
// the entries that are program starts. An entry is decoded when something asks for it (the
// console's walk, a row the view shows, a copy or an export), so that a history of any size up
// to the reader's limit is ready once its records have been checked, and holds little more than
// its bytes.
//
// The records follow the history file's rules: a start is one record of kind 10 with its time;
// a command is a record of kind 11, one record per line (any kind but 10, 11 and 12) and a
// record of kind 12. A line written as CR LF ends before the carriage return.
class HistoryRecords
{
public:
    // Takes `bytes` when they hold sound records, the entries before them dropped; false, with
    // nothing changed, at the first sign of damage (an empty line, a kind that is no number, a
    // record out of its place, an entry left open, commands before any start).
    bool read(QByteArray &bytes);
    // Drops every entry.
    void clear();
    // Appending an entry (a start line or the lines of a command) takes two steps, so that a
    // model can announce it in between: prepare makes the records the file gets and the room
    // for them (it may run out of memory, with nothing changed), commit appends them and fails
    // no more.
    QByteArray prepare(const HistoryEntry &entry);
    void commit(const QByteArray &records, bool startLine);
    static bool isStartLine(const HistoryEntry &entry);

    int entryCount() const { return int(_entryStarts.size()); }
    // The bytes of the records, the place of an entry's first record in them, and the first
    // entry whose records start at `offset` or later.
    qint64 byteCount() const { return _bytes.size(); }
    qint64 entryOffset(int index) const { return _entryStarts[size_t(index)]; }
    int entryFrom(qint64 offset) const;
    bool isEmpty() const { return _entryStarts.empty(); }
    HistoryEntry entry(int index) const;
    bool isStartLine(int index) const;
    // The text of line `line` of entry `index` (its whole text for a start), as the entry holds it.
    QString lineText(int index, int line) const;
    // Appends the lines of entry `index` to `text`, one '\n' between each two, as entry() would
    // give them, without making the entry.
    void appendText(int index, QString &text) const;
    // At most the first `characters` characters of the entry's text and `lines` of its lines,
    // each line but the first after a line break and each tab as four spaces, as an item shows
    // it; `cut` tells whether anything was left out. Reads no more of the entry than that.
    QString shownText(int index, int characters, int lines, bool *cut) const;

    // The program starts (sessions), oldest first: the entry of each start and the session of an
    // entry (the last start at or before it).
    int sessionCount() const { return int(_sessionStarts.size()); }
    int sessionStart(int session) const { return _sessionStarts[size_t(session)]; }
    // One past the last entry of the session.
    int sessionEnd(int session) const;
    int sessionOf(int index) const;

    // The records of `entry` as the file holds them, each ending in a line break.
    static QByteArray recordsFor(const HistoryEntry &entry);

private:
    // The record at `at` (its kind and text) and where the next starts.
    struct Record
    {
        int kind = 0;
        const char *text = nullptr;
        int length = 0;
        qint64 next = 0;
    };
    Record recordAt(qint64 at) const;

    QByteArray _bytes;
    std::vector<uint32_t> _entryStarts;
    std::vector<int> _sessionStarts;
};
