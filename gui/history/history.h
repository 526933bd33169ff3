#pragma once

#include "history_line.h"
#include "history_model.h"
#include "history_records.h"

#include <QDateTime>
#include <QModelIndexList>
#include <QObject>
#include <QPointer>

// Every command typed at the console, across program runs: the entries (program starts and
// commands) with the console's walk through them, the model that the history view shows, and
// the file "history" in the program data directory, which grows by one record group for every
// start and every new command.
//
// The file holds one record a line, UTF-8 whatever the locale: "<kind>;<text>". A start is one
// record of kind 10 (its time); a command is a record of kind 11, one record per line (its
// prompt's StatementType and its text) and a record of kind 12. The file keeps every command:
// it is read whole through the program's reader, its records are checked once and kept as they
// are (HistoryRecords), and an entry is decoded when the walk, the view or an export reaches it,
// so that the window opens within a second with any history up to largestFile. A file larger
// than that is not read but kept aside, with its size named. A file that cannot be read or is
// corrupt is kept aside as "history.bad" (or, when that is a folder, the first free
// "history.bad.N") and a fresh one starts. A pipe or a device in the file's place is said to be
// no file and left alone: the session's history is then kept in memory only.
//
// The messages of loading and of the first record are held until showHeldMessages: the history
// is made while the window is still being built, when no message box may open yet. Later
// messages are shown at once. An append that fails is reported once; later failures are not
// repeated until one succeeds again.
class ClipboardText;

class History : public QObject
{
    Q_OBJECT

public:
    // The most of a history file that is read (64 MiB: some 65,000 commands of a kilobyte, or
    // five million of one character). No history grows to that in years of use; a larger file
    // is kept aside.
    static constexpr qint64 largestFile = 64 * 1024 * 1024;

    explicit History(QObject *parent = nullptr);
    ~History() override;

    // Adds a finished command unless it equals the newest entry; resets the walk. Memory that
    // runs out on the way leaves the history as it was (std::bad_alloc passes on).
    void addCommand(const HistoryEntry &lines);

    // The console's walk over the command entries (start lines are skipped).
    void resetIterator();
    bool hasPrevious() const;
    const HistoryEntry &previous();
    bool hasNext() const;
    const HistoryEntry &next();
    const HistoryEntry &current() const { return _walked; }

    HistoryModel *model() { return &_model; }
    int entryCount() const { return _records.entryCount(); }
    HistoryEntry entry(int index) const { return _records.entry(index); }
    HistoryEntry lastEntry() const;
    // The path of the history file.
    static QString fileName();

    void runEntries(const QModelIndexList &indexes);
    void copyEntries(const QModelIndexList &indexes);
    void saveSelectedHistory(const QModelIndexList &indexes);
    void copyAllToClipboard();
    bool saveAllHistory();
    void clearHistory();
    void clearWithQuestion();

    // Texts of the selected entries (sorted by model order).
    QString runText(const QModelIndexList &indexes) const;
    QString copyText(const QModelIndexList &indexes) const;

    static bool isStartLine(const HistoryEntry &entry);
    bool isStartLine(int index) const { return _records.isStartLine(index); }
    // The entry's lines joined by line breaks, each tab as four spaces: what an item shows of it
    // (HistoryModel::shownCharacters and shownLines at most), and what dragging its item gives.
    static QString entryText(const HistoryEntry &entry);

    // Shows the messages held from construction (each text once).
    void showHeldMessages();
    const QStringList &heldMessages() const { return _heldMessages; }

signals:
    void itemInserted();
    void runSelected(const QString &text);
    void resizeView(int column);
    // A file was written with selected entries (the path watcher is to be told).
    void fileWritten(const QString &path);

private:
    void load();
    void critical(const QString &text);
    void corrupted(const QString &message);
    void setAside();
    // Appends `entry` to the records and its row to the model; gives its records.
    QByteArray addEntry(const HistoryEntry &entry);
    void appendToFile(QByteArray records, bool startLine);
    QList<int> sortedEntries(const QModelIndexList &indexes) const;
    // Writes the lines of `count` entries, the i-th of them entryAt(i), to `path`.
    template <typename EntryAt>
    bool writeLines(const QString &path, int count, EntryAt entryAt, const QString &openFailure);

    HistoryRecords _records;
    // What Copy all offered to the clipboard, made in steps from the records.
    QPointer<ClipboardText> _copiedAll;
    HistoryModel _model;
    int _historyIt = 0;
    HistoryEntry _walked;
    QDateTime _startTime;
    bool _holdMessages = true;
    QStringList _heldMessages;
    bool _appendFailed = false;
    // The file read at start did not end in a line break (what an append goes by where the file
    // can't be read again).
    bool _fileEndsInLine = false;
};
