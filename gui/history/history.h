#pragma once

#include "history_line.h"

#include <QBrush>
#include <QDateTime>
#include <QModelIndexList>
#include <QObject>
#include <QStandardItemModel>

class QStandardItem;

// The item model of the history view: one top-level row per program start, one child row per
// command under it. Dragging a selection gives the texts of its entries as plain text.
class HistoryModel : public QStandardItemModel
{
    Q_OBJECT

public:
    using QStandardItemModel::QStandardItemModel;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    // The entries that the items stand for (History's list).
    void setEntries(const QList<HistoryEntry> *entries) { _entries = entries; }

private:
    const QList<HistoryEntry> *_entries = nullptr;
};

// Every command typed at the console, across program runs: the list of entries (program starts
// and commands) with the console's walk through it, the model that the history view shows, and
// the file "history" in the program data directory, which grows by one record group for every
// start and every new command.
//
// The file holds one record a line, UTF-8 whatever the locale: "<kind>;<text>". A start is one
// record of kind 10 (its time); a command is a record of kind 11, one record per line (its
// prompt's StatementType and its text) and a record of kind 12. The file is read whole through
// the program's reader; one that grew past largestFile by use is trimmed to its newest entries
// at start, so that the window opens within a second with any history. A file that cannot be
// read or is corrupt is kept aside as "history.bad" (or, when that is a folder, the first free
// "history.bad.N") and a fresh one starts. A pipe or a device in the file's place is said to be
// no file and left alone: the session's history is then kept in memory only.
//
// The messages of loading and of the first record are held until showHeldMessages: the history
// is made while the window is still being built, when no message box may open yet. Later
// messages are shown at once. An append
// that fails is reported once; later failures are not repeated until one succeeds again.
class History : public QObject
{
    Q_OBJECT

public:
    // Item data roles.
    static const int StartRole = Qt::UserRole + 1;
    static const int IndexRole = Qt::UserRole + 10;
    static const int EntryRole = Qt::UserRole + 11;

    // The most of the history file read at start (1 MiB: 25,000 commands of 30 characters, and
    // at most 87,000 entries, which the window shows within a second): a file that grew past it
    // is trimmed to its newest entries (see keepNewest). A file larger than largestGrown, which
    // no history grows to when it is trimmed at every start, is not read at all but kept aside.
    static constexpr qint64 largestFile = 1024 * 1024;
    static constexpr qint64 largestGrown = 64 * 1024 * 1024;
    // Room kept in a trimmed file for the start record put before commands whose start was cut.
    static constexpr qint64 startRecordRoom = 256;
    // The most an item shows of its entry (the rest is run, copied, saved and dragged all the
    // same): a view lays out every row it paints or measures.
    static constexpr int shownCharacters = 4096;
    static constexpr int shownLines = 64;

    explicit History(QObject *parent = nullptr);
    ~History() override;

    // Adds a finished command unless it equals the newest entry; resets the walk.
    void addCommand(const HistoryEntry &lines);

    // The console's walk over the command entries (start lines are skipped).
    void resetIterator();
    bool hasPrevious() const;
    const HistoryEntry &previous();
    bool hasNext() const;
    const HistoryEntry &next();
    const HistoryEntry &current() const;

    HistoryModel *model() { return &_model; }
    const QList<HistoryEntry> &entries() const { return _history; }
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
    // The entry's lines joined by line breaks, each tab as four spaces: what an item shows of it,
    // and what dragging its item gives.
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
    bool keepNewest(QByteArray &bytes);
    bool readRecords(const QByteArray &bytes);
    void critical(const QString &text);
    void corrupted(const QString &message);
    void setAside();
    void addStartLine(const QString &text);
    // A new item for the command entry at `index`, not yet in the model.
    QStandardItem *commandItem(int index) const;
    void addCommandItem(int index);
    void appendToFile(const HistoryEntry &entry);
    void noteWidth(const QString &text);
    QList<int> sortedEntries(const QModelIndexList &indexes) const;
    bool writeLines(const QString &path, const QList<int> &entries, const QString &openFailure);

    QList<HistoryEntry> _history;
    int _historyIt = 0;
    HistoryModel _model;
    QStandardItem *_rootItem = nullptr;
    QDateTime _startTime;
    QBrush _startBrush;
    int _widestText = 0;
    bool _holdMessages = true;
    QStringList _heldMessages;
    bool _appendFailed = false;
};
