/*
 * Presents the history's records as a tree two levels deep, with program starts as top rows and
 * their commands under them. Rows are worked out on demand from the records and _firstShown, the
 * first entry shown, so moving that number shifts rows on both levels. An entry is added to the
 * records between beginAppend and endAppend, while showOlder moves _firstShown back in steps.
 * Entries that come to show are then measured, which may emit widened.
 */
#include "history_model.h"

#include "history_records.h"

#include <QMimeData>

#include <algorithm>

namespace {

// The index's internal identifier: 0 for a start's row, the session number + 1 for a command's
// row (the session stays the same whatever rows come before it).
constexpr quintptr startRow = 0;

} // namespace

HistoryModel::HistoryModel(const HistoryRecords &records, QObject *parent)
    : QAbstractItemModel(parent), _records(records), _startBrush(QColor(0, 127, 0, 255), Qt::SolidPattern)
{
}

int HistoryModel::firstShownSession() const
{
    return _records.isEmpty() ? 0 : _records.sessionOf(_firstShown);
}

// Commands begin one entry after their start, but in the first shown session no earlier than
// _firstShown. With a start at 40, row 0 is entry 45 when _firstShown is 45, and entry 41 when it
// is 40.
int HistoryModel::firstChild(int session) const
{
    const int first = _records.sessionStart(session) + 1;
    return session == firstShownSession() ? std::max(first, _firstShown) : first;
}

QModelIndex HistoryModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return QModelIndex();
    if (!parent.isValid())
        return createIndex(row, 0, startRow);
    const int session = firstShownSession() + parent.row();
    return createIndex(row, 0, quintptr(session) + 1);
}

QModelIndex HistoryModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == startRow)
        return QModelIndex();
    const int session = int(child.internalId() - 1);
    // The row is counted afresh from the session: session 7 is row 2 while session 5 is the first
    // shown, and row 4 once session 3 is.
    return createIndex(session - firstShownSession(), 0, startRow);
}

int HistoryModel::rowCount(const QModelIndex &parent) const
{
    if (_records.isEmpty())
        return 0;
    if (!parent.isValid())
        return _records.sessionCount() - firstShownSession();
    if (parent.column() != 0 || parent.internalId() != startRow)
        return 0;
    const int session = firstShownSession() + parent.row();
    return _records.sessionEnd(session) - firstChild(session);
}

int HistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() && parent.internalId() != startRow ? 0 : 1;
}

bool HistoryModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

int HistoryModel::entryOf(const QModelIndex &index) const
{
    // A foreign index would be misread as an entry here; callers skip the -1.
    if (!index.isValid() || index.model() != this)
        return -1;
    if (index.internalId() == startRow)
        return _records.sessionStart(firstShownSession() + index.row());
    const int session = int(index.internalId() - 1);
    return firstChild(session) + index.row();
}

QModelIndex HistoryModel::indexOfEntry(int entry) const
{
    if (entry < _firstShown || entry >= _records.entryCount())
        return QModelIndex();
    const int session = _records.sessionOf(entry);
    if (_records.sessionStart(session) == entry)
        return index(session - firstShownSession(), 0);
    return createIndex(entry - firstChild(session), 0, quintptr(session) + 1);
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    const int entry = entryOf(index);
    if (entry < 0)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        bool cut = false;
        QString text = _records.shownText(entry, shownCharacters, shownLines, &cut);
        if (cut)
            text += QChar(0x2026);
        return text;
    }
    case Qt::ForegroundRole:
        return index.internalId() == startRow ? QVariant(_startBrush) : QVariant();
    case StartRole:
        return index.internalId() == startRow;
    case IndexRole:
    case EntryRole:
        return entry;
    default:
        return QVariant();
    }
}

Qt::ItemFlags HistoryModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
}

QStringList HistoryModel::mimeTypes() const
{
    return QStringList(QStringLiteral("text/plain"));
}

QMimeData *HistoryModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList texts;
    for (const QModelIndex &index : indexes) {
        // The whole entry, where an item shows only its beginning.
        const int entry = entryOf(index);
        if (entry < 0)
            continue;
        QStringList lines;
        for (const HistoryLine &line : _records.entry(entry))
            lines.append(line.text);
        texts.append(lines.join('\n').replace('\t', QLatin1String("    ")));
    }
    auto *data = new QMimeData;
    data->setText(texts.join('\n'));
    return data;
}

// The width is the longest line's length in characters: a text of the lines ab and cdef gives 2,
// then 7 - 3 = 4. It only grows between resets, and widened is emitted at most once a call.
void HistoryModel::noteWidths(int first, int end)
{
    int widest = _widestText;
    for (int entry = first; entry < end; ++entry) {
        bool cut = false;
        const QString text = _records.shownText(entry, shownCharacters, shownLines, &cut);
        int from = 0;
        for (;;) {
            const int lineEnd = text.indexOf(QLatin1Char('\n'), from);
            widest = std::max(widest, (lineEnd < 0 ? text.size() : lineEnd) - from);
            if (lineEnd < 0)
                break;
            from = lineEnd + 1;
        }
    }
    if (widest > _widestText) {
        _widestText = widest;
        emit widened();
    }
}

void HistoryModel::reset()
{
    beginResetModel();
    // The cap at the last entry keeps at least one entry showing unless the history is empty.
    _firstShown = _records.isEmpty() ? 0 : std::min(_records.entryFrom(_records.byteCount() - shownBytes),
                                                     _records.entryCount() - 1);
    _widestText = 0;
    endResetModel();
    noteWidths(_firstShown, _records.entryCount());
}

void HistoryModel::beginAppend(bool startLine)
{
    // Must run before the records change, since the counts taken here are the new row's position.
    const int sessions = rowCount();
    if (startLine) {
        beginInsertRows(QModelIndex(), sessions, sessions);
    } else {
        const QModelIndex last = index(sessions - 1, 0);
        const int rows = rowCount(last);
        beginInsertRows(last, rows, rows);
    }
}

void HistoryModel::endAppend()
{
    endInsertRows();
    noteWidths(_records.entryCount() - 1, _records.entryCount());
}

void HistoryModel::showOlder()
{
    const qint64 from = _records.entryOffset(_firstShown);
    // Aims to double what is shown: with 10 million bytes in all and _firstShown at 6 million, 4
    // million show (if no less than shownBytes), so it looks from 2 million. The step is at least
    // one entry and at most mostShownMore; at entry 0 showFrom does nothing.
    const qint64 shown = std::max(_records.byteCount() - from, shownBytes);
    const int older = std::min(_records.entryFrom(from - shown), _firstShown - 1);
    showFrom(std::max(older, _firstShown - mostShownMore));
}

// The two insertions are announced apart, each moving _firstShown between begin and end, so that
// row counts match what the view was told. With starts at 0, 40 and 90, _firstShown 95 and entry
// 42, entries 91 to 94 go in first, then start 40 with entries 42 to 89.
void HistoryModel::showFrom(int entry)
{
    entry = std::max(entry, 0);
    if (entry >= _firstShown)
        return;
    const int before = _firstShown;
    const int oldSession = firstShownSession();
    const int newSession = _records.sessionOf(entry);
    // The commands of the first session shown that come to show: before its first shown.
    const int sessionStart = _records.sessionStart(oldSession);
    const int newFirstChild = newSession == oldSession ? std::max(entry, sessionStart + 1) : sessionStart + 1;
    const int more = firstChild(oldSession) - newFirstChild;
    if (more > 0) {
        beginInsertRows(index(0, 0), 0, more - 1);
        // Stops at the session's start if older sessions follow: going on to entry would add top
        // rows within this insertion.
        _firstShown = newSession == oldSession ? entry : sessionStart;
        endInsertRows();
    }
    // Then the older sessions, with what they hold.
    if (newSession < oldSession) {
        beginInsertRows(QModelIndex(), 0, oldSession - newSession - 1);
        _firstShown = entry;
        endInsertRows();
    }
    // Needed where no row was inserted: going from 41 back to a start at 40 shows nothing new, yet
    // _firstShown moves.
    _firstShown = entry;
    noteWidths(entry, before);
}
