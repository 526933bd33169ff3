#pragma once

#include <QAbstractItemModel>
#include <QBrush>
#include <QStringList>

class HistoryRecords;

// The item model of the history view over the history's records: one top-level row per program
// start, one child row per command under it. Dragging a selection gives the texts of its entries
// as plain text.
//
// A history may hold millions of entries, more than a view lays out in a second: the model shows
// the newest of them, from a first shown entry on (those whose records are in the newest
// shownBytes of the records), and older ones when the view asks (showOlder: it does when it is
// scrolled to its top). A start's row shows while any command of its session shows.
class HistoryModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Item data roles.
    static const int StartRole = Qt::UserRole + 1;
    static const int IndexRole = Qt::UserRole + 10;
    static const int EntryRole = Qt::UserRole + 11;

    // The most an item shows of its entry (the rest is run, copied, saved and dragged all the
    // same): a view lays out every row it paints or measures.
    static constexpr int shownCharacters = 4096;
    static constexpr int shownLines = 64;
    // The records whose entries show at first (1 MiB: some 87,000 entries of one character, a
    // thousand of a kilobyte), and the most entries shown more at a time.
    static constexpr qint64 shownBytes = 1024 * 1024;
    static constexpr int mostShownMore = 200000;

    explicit HistoryModel(const HistoryRecords &records, QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    // The entry an index stands for (-1 for none).
    int entryOf(const QModelIndex &index) const;
    // The index of entry `entry`, or an invalid one when it is not shown.
    QModelIndex indexOfEntry(int entry) const;

    // The records were read or cleared: the newest entries show.
    void reset();
    // An entry is appended to the records between these two (HistoryRecords::commit): its row
    // comes, a start's at the end of the top level, a command's under the last start.
    void beginAppend(bool startLine);
    void endAppend();
    // Whether entries older than those shown exist, and their showing: those of as many more
    // bytes of records as show already (at least shownBytes, at most mostShownMore entries), or
    // all down to `entry`.
    bool canShowOlder() const { return _firstShown > 0; }
    void showOlder();
    void showFrom(int entry);
    int firstShownEntry() const { return _firstShown; }

    // The length of the longest line of the items shown so far.
    int widestText() const { return _widestText; }

signals:
    // A line of a new item is longer than any before (widestText).
    void widened();

private:
    int firstShownSession() const;
    // The first entry of `session` that shows as a child row.
    int firstChild(int session) const;
    void noteWidths(int first, int end);

    const HistoryRecords &_records;
    int _firstShown = 0;
    int _widestText = 0;
    QBrush _startBrush;
};
