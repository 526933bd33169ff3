#include "history.h"

#include "constants.h"
#include "dialogs.h"
#include "file_append.h"
#include "file_messages.h"
#include "file_writer.h"
#include "program_dir.h"
#include "regular_file.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QStandardItem>

#include <algorithm>
#include <memory>
#include <cstdio>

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

// A decimal integer: an optional minus sign and at least one digit, nothing else.
bool parseKind(const QString &text, int *kind)
{
    int i = text.startsWith('-') ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        if (text.at(i) < '0' || text.at(i) > '9')
            return false;
    }
    bool ok = false;
    *kind = text.toInt(&ok, 10);
    return ok;
}

QString displayText(const HistoryEntry &entry)
{
    QStringList lines;
    for (const HistoryLine &line : entry)
        lines.append(line.text);
    QString text = lines.join('\n');
    text.replace('\t', QLatin1String("    "));
    return text;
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
        if (index.isValid())
            texts.append(data(index, Qt::DisplayRole).toString());
    }
    auto *data = new QMimeData;
    data->setText(texts.join('\n'));
    return data;
}

History::History(QObject *parent)
    : QObject(parent), _startBrush(QColor(0, 127, 0, 255), Qt::SolidPattern)
{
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
    for (const QString &line : text.split('\n')) {
        if (line.size() > _widestText) {
            _widestText = line.size();
            emit resizeView(0);
        }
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

void History::addCommandItem(int index)
{
    const QString text = displayText(_history.at(index));
    auto item = std::make_unique<QStandardItem>(text);
    item->setEditable(false);
    item->setToolTip(text);
    item->setData(false, StartRole);
    item->setData(index, IndexRole);
    item->setData(index, EntryRole);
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

void History::load()
{
    if (!create_program_dir())
        return;
    QFile file;
    switch (open_regular_file(file, fileName(), QIODevice::ReadOnly | QIODevice::Text)) {
    case ReadOpen::Opened:
        break;
    case ReadOpen::Missing:
        // A link to nothing is an unreadable file: it is set aside like one.
        if (!QFileInfo(fileName()).isSymLink()) {
            // A folder that can't be searched hides the file rather than lacking it.
            if (!program_dir_searchable())
                critical(tr("Can't open history file"));
            return;
        }
        break;
    case ReadOpen::NotAFile:
        if (QFileInfo(fileName()).isDir())
            break;
        // A pipe or a device was put there on purpose: it is left alone, neither read (a pipe
        // would hang the start) nor appended to (append_whole refuses it), and said once.
        critical(tr("Not a file: \"%1\"").arg(fileName()));
        _appendFailed = true;
        return;
    case ReadOpen::Failed:
        // Behind a folder that can't be searched the file can't even be looked at, let alone
        // set aside: it is left for the folder to be mended, and only the reading is said.
        if (!program_dir_searchable()) {
            critical(tr("Can't open history file"));
            return;
        }
        break;
    }
    if (!file.isOpen()) {
        critical(tr("Can't open history file"));
        setAside();
        return;
    }
    HistoryEntry open;
    bool entryOpen = false;
    // A file or a line past its limit is damage too (a file of a gigabyte without a line break
    // would not fit in memory as one line): it is set aside like any other.
    bool corrupt = file.size() > largestFile;
    while (!corrupt && !file.atEnd()) {
        QByteArray bytes = file.readLine(largestLine + 2);
        const bool whole = bytes.endsWith('\n');
        if (whole)
            bytes.chop(1);
        if (bytes.size() > largestLine || (!whole && !file.atEnd()) || file.error() != QFileDevice::NoError) {
            corrupt = true;
            break;
        }
        const QString line = QString::fromUtf8(bytes);
        const int separator = line.indexOf(';');
        int kind = 0;
        if (line.isEmpty() || separator < 0 || !parseKind(line.left(separator), &kind)) {
            corrupt = true;
            break;
        }
        const QString text = line.mid(separator + 1);
        switch (kind) {
        case START_LINE_KIND:
            if (entryOpen || text.isEmpty())
                corrupt = true;
            else
                addStartLine(text);
            break;
        case ENTRY_OPEN_KIND:
            if (entryOpen || !text.isEmpty())
                corrupt = true;
            else {
                entryOpen = true;
                open.clear();
            }
            break;
        case ENTRY_CLOSE_KIND:
            if (!entryOpen || open.isEmpty() || !text.isEmpty() || !_rootItem)
                corrupt = true;
            else {
                _history.append(open);
                addCommandItem(_history.size() - 1);
                entryOpen = false;
            }
            break;
        default:
            if (!entryOpen)
                corrupt = true;
            else
                open.append(HistoryLine{kind, text});
            break;
        }
    }
    if (file.error() != QFileDevice::NoError)
        corrupt = true;
    file.close();
    if (corrupt || entryOpen) {
        corrupted(tr("History file corrupted"));
        return;
    }
    resetIterator();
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
    return writeLines(path, entries, tr("Can't open history file"));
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
