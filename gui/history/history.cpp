#include "history.h"

#include "constants.h"
#include "dialogs.h"
#include "file_append.h"
#include "file_messages.h"
#include "file_reader.h"
#include "file_writer.h"
#include "program_dir.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QStandardItem>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The records of one entry, each ending in a line break.
QByteArray entryRecords(const HistoryEntry &entry)
{
    QString text;
    const bool startLine = !entry.isEmpty() && entry.first().kind == START_LINE_KIND;
    if (!startLine)
        text += QString::number(ENTRY_OPEN_KIND) + ";\n";
    for (const HistoryLine &line : entry)
        text += QString::number(line.kind) + ';' + line.text + '\n';
    if (!startLine)
        text += QString::number(ENTRY_CLOSE_KIND) + ";\n";
    return text.toUtf8();
}

} // namespace

QString History::entryText(const HistoryEntry &entry)
{
    // A one-line command without a tab (most of them) shares its line's text.
    if (entry.size() == 1 && !entry.first().text.contains(QLatin1Char('\t')))
        return entry.first().text;
    QStringList lines;
    for (const HistoryLine &line : entry)
        lines.append(line.text);
    QString text = lines.join('\n');
    text.replace('\t', QLatin1String("    "));
    return text;
}

namespace {

// The text an item shows for `entry`: its whole text, cut after shownCharacters characters or
// shownLines lines with an ellipsis where it was cut. A view lays out and paints the text of every
// row it shows or measures, so that one pasted command of a megabyte would slow every start and
// every command after it.
QString displayText(const HistoryEntry &entry)
{
    QString text = History::entryText(entry);
    int cut = qMin(text.size(), History::shownCharacters);
    // The line break after the last line shown, if there is one.
    int lineEnd = -1;
    for (int line = 0; line < History::shownLines; ++line) {
        lineEnd = text.indexOf(QLatin1Char('\n'), lineEnd + 1);
        if (lineEnd < 0)
            break;
    }
    if (lineEnd >= 0)
        cut = qMin(cut, lineEnd);
    if (cut < text.size()) {
        text.truncate(cut);
        text += QChar(0x2026);
    }
    return text;
}

// The kind of a record: a decimal integer, with an optional minus sign, before the first ";" of
// `line`, whose length is `size`; false when there is no ";" or no such number before it.
bool recordKind(const char *line, int size, int *kind, int *separator)
{
    const void *found = std::memchr(line, ';', size_t(size));
    if (!found)
        return false;
    *separator = int(static_cast<const char *>(found) - line);
    bool ok = false;
    const QByteArray digits = QByteArray::fromRawData(line, *separator);
    int i = digits.startsWith('-') ? 1 : 0;
    if (i == digits.size())
        return false;
    for (; i < digits.size(); ++i) {
        if (digits.at(i) < '0' || digits.at(i) > '9')
            return false;
    }
    *kind = digits.toInt(&ok, 10);
    return ok;
}

} // namespace

QStringList HistoryModel::mimeTypes() const
{
    return QStringList(QStringLiteral("text/plain"));
}

QMimeData *HistoryModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList texts;
    for (const QModelIndex &index : indexes) {
        if (!index.isValid())
            continue;
        // The whole entry, where an item shows only its beginning.
        bool ok = false;
        const int entry = index.data(History::EntryRole).toInt(&ok);
        if (_entries && ok && entry >= 0 && entry < _entries->size())
            texts.append(History::entryText(_entries->at(entry)));
        else
            texts.append(data(index, Qt::DisplayRole).toString());
    }
    auto *data = new QMimeData;
    data->setText(texts.join('\n'));
    return data;
}

History::History(QObject *parent)
    : QObject(parent), _startBrush(QColor(0, 127, 0, 255), Qt::SolidPattern)
{
    _model.setEntries(&_history);
    load();
    _startTime = QDateTime::currentDateTime();
    addStartLine(_startTime.toString(Qt::TextDate));
    appendToFile(_history.last());
    resetIterator();
    _holdMessages = false;
}

History::~History() = default;

QString History::fileName()
{
    return program_dir_path() + QStringLiteral("history");
}

void History::critical(const QString &text)
{
    if (_holdMessages) {
        if (!_heldMessages.contains(text))
            _heldMessages.append(text);
        return;
    }
    dialogs().critical(QApplication::activeWindow(), applicationName, text);
}

void History::showHeldMessages()
{
    const QStringList messages = _heldMessages;
    _heldMessages.clear();
    for (const QString &text : messages)
        dialogs().critical(QApplication::activeWindow(), applicationName, text);
}

bool History::isStartLine(const HistoryEntry &entry)
{
    return entry.size() == 1 && entry.first().kind == START_LINE_KIND;
}

void History::noteWidth(const QString &text)
{
    int from = 0;
    for (;;) {
        const int end = text.indexOf(QLatin1Char('\n'), from);
        const int width = (end < 0 ? text.size() : end) - from;
        if (width > _widestText) {
            _widestText = width;
            emit resizeView(0);
        }
        if (end < 0)
            return;
        from = end + 1;
    }
}

void History::addStartLine(const QString &text)
{
    _history.append(HistoryEntry{HistoryLine{START_LINE_KIND, text}});
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    item->setToolTip(text);
    item->setForeground(_startBrush);
    item->setData(true, StartRole);
    item->setData(_history.size() - 1, IndexRole);
    item->setData(_history.size() - 1, EntryRole);
    _model.appendRow(item);
    _rootItem = item;
    emit itemInserted();
    noteWidth(text);
}

QStandardItem *History::commandItem(int index) const
{
    const QString text = displayText(_history.at(index));
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    item->setToolTip(text);
    item->setData(false, StartRole);
    item->setData(index, IndexRole);
    item->setData(index, EntryRole);
    return item;
}

void History::addCommandItem(int index)
{
    std::unique_ptr<QStandardItem> item(commandItem(index));
    const QString text = item->text();
    _rootItem->appendRow(item.release());
    emit itemInserted();
    noteWidth(text);
}

void History::addCommand(const HistoryEntry &lines)
{
    if (lines.isEmpty()) {
        resetIterator();
        return;
    }
    if (!_history.isEmpty() && _history.last() == lines) {
        resetIterator();
        return;
    }
    // The entry and its row go in together or not at all: memory that runs out on the way
    // leaves the history as it was.
    _history.append(lines);
    const int rows = _rootItem->rowCount();
    try {
        addCommandItem(_history.size() - 1);
    } catch (const std::bad_alloc &) {
        if (_rootItem->rowCount() == rows)
            _history.removeLast();
        resetIterator();
        throw;
    }
    resetIterator();
    appendToFile(lines);
}

// A failed append keeps the file as it is: the history written so far is worth more than the
// one record that could not be added (a read-only history is still read and used). It is
// reported once, not again for every command until an append succeeds.
void History::appendToFile(const HistoryEntry &entry)
{
    // A program folder that could not be made was reported at the first append.
    if (_appendFailed && !QFileInfo(program_dir_path()).isDir())
        return;
    if (!create_program_dir()) {
        _appendFailed = true;
        return;
    }
    // A record written only in part is taken back, so the file never ends in half a record
    // (which the next start would take for a corrupt file).
    QByteArray records = entryRecords(entry);
    // A file deleted (or emptied) since the start would hold commands without a start record,
    // which the next start takes for a corrupt file: the session's start record comes first.
    if (!isStartLine(entry)) {
        const QFileInfo file(fileName());
        if (!file.exists() || file.size() == 0)
            records.prepend(entryRecords(HistoryEntry{HistoryLine{START_LINE_KIND, _startTime.toString(Qt::TextDate)}}));
    }
    const bool appended = append_whole(fileName(), [&records](QIODevice &file) {
        return file.write(records) == records.size();
    });
    if (!appended && !_appendFailed)
        critical(tr("Can't open file %1 to write").arg(fileName()));
    _appendFailed = !appended;
}

// The unreadable or corrupt file is kept for a person to look at, replacing an older one; when
// "history.bad" can't be removed (a folder), the first free name of "history.bad.1",
// "history.bad.2", ... takes it instead, so that the file is never lost.
void History::setAside()
{
    const QString path = fileName();
    QString aside = path + QStringLiteral(".bad");
    if (!QFile::remove(aside) && QFileInfo(aside).exists()) {
        const auto taken = [](const QString &name) {
            const QFileInfo info(name);
            return info.exists() || info.isSymLink();
        };
        int n = 1;
        while (taken(aside = path + QStringLiteral(".bad.%1").arg(n)))
            ++n;
    }
    // The system's rename, which moves a link to nothing too.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0
        && !QFile::remove(path))
        critical(tr("Can't delete history file"));
}

void History::corrupted(const QString &message)
{
    critical(message);
    _history.clear();
    _model.clear();
    _rootItem = nullptr;
    resetIterator();
    setAside();
}

// The history file as the reader gives it: whole when it is within the limit, else its newest
// part (trimmed). A file that can't be read is set aside (or, when it is no file at all or the
// folder can't be searched, left alone), and the history starts empty.
void History::load()
{
    if (!create_program_dir())
        return;
    const QString path = fileName();
    QByteArray bytes;
    int error = 0;
    const ReadStatus status = read_regular_file(path, bytes, largestGrown, &error);
    // What is said names the file and, where the system gave one, the cause.
    const QString cantOpen = tr("Can't open history file \"%1\"").arg(path);
    switch (status) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::TooLarge:
        // No history grows to that by use (it is trimmed at every start): it is kept aside, and
        // the cause is said.
        critical(file_read_failure(status, path, error, largestGrown, cantOpen));
        setAside();
        return;
    case ReadStatus::Missing:
        // A link to nothing is an unreadable file: it is set aside like one.
        if (!QFileInfo(path).isSymLink()) {
            // A folder that can't be searched hides the file rather than lacking it.
            if (!program_dir_searchable())
                critical(file_read_failure(ReadStatus::CantOpen, path, EACCES, largestGrown, cantOpen));
            return;
        }
        critical(cantOpen);
        setAside();
        return;
    case ReadStatus::NotAFile:
        if (!QFileInfo(path).isDir()) {
            // A pipe or a device was put there on purpose: it is left alone, neither read (a
            // pipe would hang the start) nor appended to (append_whole refuses it), and said once.
            critical(tr("Not a file: \"%1\"").arg(path));
            _appendFailed = true;
            return;
        }
        critical(cantOpen);
        setAside();
        return;
    case ReadStatus::CantOpen:
        critical(file_read_failure(status, path, error, largestGrown, cantOpen));
        // Behind a folder that can't be searched the file can't even be looked at, let alone
        // set aside: it is left for the folder to be mended.
        if (program_dir_searchable())
            setAside();
        return;
    case ReadStatus::NoMemory:
        // The file is sound: it stays, and the session's commands are appended to it.
        critical(file_read_failure(status, path, error, largestGrown, cantOpen));
        return;
    case ReadStatus::ReadError:
        critical(file_read_failure(status, path, error, largestGrown, cantOpen));
        setAside();
        return;
    }
    const bool trim = bytes.size() > largestFile;
    if (trim && !keepNewest(bytes)) {
        corrupted(tr("History file corrupted"));
        return;
    }
    if (!readRecords(bytes)) {
        corrupted(tr("History file corrupted"));
        return;
    }
    resetIterator();
    if (trim && FileWriter::save(path, bytes) != FileWriter::Ok)
        std::fprintf(stderr, "qrl: the history file could not be trimmed to its newest %lld bytes\n",
                     static_cast<long long>(bytes.size()));
}

// A history past the limit, grown by use, keeps its newest part: from the first entry that
// begins in its last largestFile bytes (commands whose program start was cut off go under a
// start line that says so). The caller writes the file again with only that part, so that it
// stays within the limit and the next start reads it whole. The older entries are dropped
// without a question: that is what the limit means. When the file can't be written again (a
// read-only folder, which the first append reports) it is trimmed this way at every start.
// False when no entry begins in that part (damage).
bool History::keepNewest(QByteArray &bytes)
{
    bytes.remove(0, bytes.size() - (largestFile - startRecordRoom));
    // The part begins after its first line break (the line before it is cut).
    const auto recordAfter = [&bytes](const char *kind) {
        const int at = bytes.indexOf(QByteArray("\n") + kind);
        return at < 0 ? bytes.size() : at + 1;
    };
    const int start = recordAfter("10;");
    const int command = recordAfter("11;");
    if (command < start)
        bytes = entryRecords(HistoryEntry{HistoryLine{START_LINE_KIND, tr("Earlier commands")}}) + bytes.mid(command);
    else if (start < bytes.size())
        bytes.remove(0, start);
    else
        return false;
    return true;
}

// Reads the records of `bytes` into the list and the model; false at the first sign of damage
// (what was read by then stays, for the caller to drop). The command rows of each start go into
// the model together.
bool History::readRecords(const QByteArray &bytes)
{
    QList<QStandardItem *> rows;
    const auto addRows = [this, &rows] {
        if (rows.isEmpty())
            return;
        _rootItem->appendRows(rows);
        for (const QStandardItem *row : qAsConst(rows))
            noteWidth(row->text());
        rows.clear();
        emit itemInserted();
    };
    HistoryEntry open;
    bool entryOpen = false;
    bool sound = true;
    const char *data = bytes.constData();
    const int size = bytes.size();
    for (int at = 0; sound && at < size;) {
        const char *end = static_cast<const char *>(std::memchr(data + at, '\n', size_t(size - at)));
        const int lineEnd = end ? int(end - data) : size;
        const char *line = data + at;
        int length = lineEnd - at;
        at = lineEnd + 1;
        // A line break written as CR LF is one line break.
        if (length > 0 && line[length - 1] == '\r')
            --length;
        int kind = 0;
        int separator = 0;
        if (length == 0 || !recordKind(line, length, &kind, &separator)) {
            sound = false;
            break;
        }
        const bool empty = separator + 1 == length;
        switch (kind) {
        case START_LINE_KIND:
            if (entryOpen || empty) {
                sound = false;
                break;
            }
            addRows();
            addStartLine(QString::fromUtf8(line + separator + 1, length - separator - 1));
            break;
        case ENTRY_OPEN_KIND:
            if (entryOpen || !empty) {
                sound = false;
                break;
            }
            entryOpen = true;
            open.clear();
            break;
        case ENTRY_CLOSE_KIND:
            if (!entryOpen || open.isEmpty() || !empty || !_rootItem) {
                sound = false;
                break;
            }
            _history.append(open);
            rows.append(commandItem(_history.size() - 1));
            entryOpen = false;
            break;
        default:
            if (!entryOpen) {
                sound = false;
                break;
            }
            open.append(HistoryLine{kind, QString::fromUtf8(line + separator + 1, length - separator - 1)});
            break;
        }
    }
    if (!sound) {
        qDeleteAll(rows);
        return false;
    }
    addRows();
    return !entryOpen;
}

void History::resetIterator()
{
    _historyIt = _history.size();
}

bool History::hasPrevious() const
{
    for (int i = _historyIt - 1; i >= 0; --i) {
        if (!isStartLine(_history.at(i)))
            return true;
    }
    return false;
}

const HistoryEntry &History::previous()
{
    int i = _historyIt - 1;
    while (i > 0 && isStartLine(_history.at(i)))
        --i;
    _historyIt = std::max(i, 0);
    return _history.at(_historyIt);
}

bool History::hasNext() const
{
    for (int i = _historyIt + 1; i < _history.size(); ++i) {
        if (!isStartLine(_history.at(i)))
            return true;
    }
    return false;
}

const HistoryEntry &History::next()
{
    int i = _historyIt + 1;
    while (i < _history.size() - 1 && isStartLine(_history.at(i)))
        ++i;
    _historyIt = std::min(i, int(_history.size()) - 1);
    return _history.at(_historyIt);
}

const HistoryEntry &History::current() const
{
    return _history.at(_historyIt);
}

QList<int> History::sortedEntries(const QModelIndexList &indexes) const
{
    QModelIndexList sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    QList<int> entries;
    for (const QModelIndex &index : sorted) {
        bool ok = false;
        const int entry = index.data(EntryRole).toInt(&ok);
        if (ok && entry >= 0 && entry < _history.size())
            entries.append(entry);
    }
    return entries;
}

QString History::runText(const QModelIndexList &indexes) const
{
    return copyText(indexes) + '\n';
}

QString History::copyText(const QModelIndexList &indexes) const
{
    QStringList lines;
    for (int entry : sortedEntries(indexes)) {
        for (const HistoryLine &line : _history.at(entry))
            lines.append(line.text);
    }
    return lines.join('\n');
}

void History::runEntries(const QModelIndexList &indexes)
{
    emit runSelected(runText(indexes));
}

void History::copyEntries(const QModelIndexList &indexes)
{
    QApplication::clipboard()->setText(copyText(indexes));
}

void History::copyAllToClipboard()
{
    QStringList lines;
    for (const HistoryEntry &entry : _history) {
        for (const HistoryLine &line : entry)
            lines.append(line.text);
    }
    QApplication::clipboard()->setText(lines.join('\n'));
}

// Writes the lines of `entries` to `path`, each followed by a line break, replacing the file
// only when everything was written (a full disk keeps the old file, and says so). A link to a
// regular file stays a link; a folder, a device or a pipe under the name is never replaced.
bool History::writeLines(const QString &path, const QList<int> &entries, const QString &openFailure)
{
    FileWriter file(path);
    if (file.open()) {
        for (int entry : entries) {
            QString text;
            for (const HistoryLine &line : _history.at(entry))
                text += line.text + '\n';
            const QByteArray bytes = text.toUtf8();
            if (file.write(bytes) != bytes.size())
                break;
        }
        if (file.commit())
            return true;
    }
    critical(file_write_failure(file, openFailure));
    return false;
}

void History::saveSelectedHistory(const QModelIndexList &indexes)
{
    const QString path = dialogs().saveFileName(QApplication::activeWindow(), tr("Save history"), QString(), QString(),
                                                    Dialogs::OverwriteQuestion::Chooser);
    if (path.isEmpty())
        return;
    if (!writeLines(path, sortedEntries(indexes), tr("Can't open file %1 to write").arg(path)))
        return;
    emit fileWritten(path);
}

bool History::saveAllHistory()
{
    const QString path = dialogs().saveFileName(QApplication::activeWindow(), tr("Save all history"), QString(), QString(),
                                                    Dialogs::OverwriteQuestion::Chooser);
    if (path.isEmpty())
        return true;
    // Each program start, then the commands under it: the order of the list.
    QList<int> entries;
    for (int i = 0; i < _history.size(); ++i)
        entries.append(i);
    return writeLines(path, entries, tr("Can't open history file \"%1\"").arg(path));
}

void History::clearHistory()
{
    QFile::remove(fileName());
    _history.clear();
    _model.clear();
    _rootItem = nullptr;
    _widestText = 0;
    addStartLine(_startTime.toString(Qt::TextDate));
    appendToFile(_history.last());
    resetIterator();
    _widestText = _history.last().first().text.size();
    emit resizeView(0);
}

void History::clearWithQuestion()
{
    const QMessageBox::StandardButton answer =
        dialogs().question(QApplication::activeWindow(), applicationName, tr("Are you sure want to clear history?"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        clearHistory();
}
