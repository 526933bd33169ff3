#include "history.h"
#include "clipboard_text.h"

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

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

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

History::History(QObject *parent)
    : QObject(parent), _model(_records)
{
    connect(&_model, &HistoryModel::widened, this, [this] { emit resizeView(0); });
    load();
    _startTime = QDateTime::currentDateTime();
    const HistoryEntry start{HistoryLine{START_LINE_KIND, _startTime.toString(Qt::TextDate)}};
    appendToFile(addEntry(start), true);
    resetIterator();
    _holdMessages = false;
}

// What Copy all offered is made whole before the records it comes from go.
History::~History()
{
    if (_copiedAll)
        _copiedAll->complete();
}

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
    return HistoryRecords::isStartLine(entry);
}

HistoryEntry History::lastEntry() const
{
    return _records.isEmpty() ? HistoryEntry() : _records.entry(_records.entryCount() - 1);
}

// The records and the row go in together or not at all: the room for both is taken first.
QByteArray History::addEntry(const HistoryEntry &entry)
{
    const bool startLine = isStartLine(entry);
    const QByteArray records = _records.prepare(entry);
    _model.beginAppend(startLine);
    _records.commit(records, startLine);
    _model.endAppend();
    emit itemInserted();
    return records;
}

void History::addCommand(const HistoryEntry &lines)
{
    if (lines.isEmpty() || (!_records.isEmpty() && lastEntry() == lines)) {
        resetIterator();
        return;
    }
    QByteArray records;
    try {
        records = addEntry(lines);
    } catch (const std::bad_alloc &) {
        resetIterator();
        throw;
    }
    resetIterator();
    appendToFile(records, false);
}

// True when the file at `path` ends inside a line (a last line without its line break, which an
// appended record would join). Looked at in the file itself, which another window or program may
// have appended to since it was read; where it can't be read, `asRead` (what the start read).
static bool ends_in_line(const QString &path, bool asRead)
{
    ReadStatus status;
    const int fd = open_regular_file_descriptor(path, status, std::numeric_limits<qint64>::max(), nullptr,
                                                LeadingZero::Read);
    if (fd < 0)
        return asRead;
    struct stat info;
    char last = '\n';
    const bool inLine = ::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1
                        && last != '\n';
    ::close(fd);
    return inLine;
}

// A failed append keeps the file as it is: the history written so far is worth more than the
// one record that could not be added (a read-only history is still read and used). It is
// reported once, not again for every command until an append succeeds.
void History::appendToFile(QByteArray records, bool startLine)
{
    // A program folder that could not be made was reported at the first append.
    if (_appendFailed && !QFileInfo(program_dir_path()).isDir())
        return;
    if (!create_program_dir()) {
        _appendFailed = true;
        return;
    }
    // A file deleted (or emptied) since the start would hold commands without a start record,
    // which the next start takes for a corrupt file: the session's start record comes first.
    const QFileInfo file(fileName());
    const bool fresh = !file.exists() || file.size() == 0;
    if (!startLine && fresh)
        records.prepend(HistoryRecords::recordsFor(
            HistoryEntry{HistoryLine{START_LINE_KIND, _startTime.toString(Qt::TextDate)}}));
    // A last line without its line break would take the first record for its own text.
    if (!fresh && ends_in_line(fileName(), _fileEndsInLine))
        records.prepend('\n');
    // A record written only in part is taken back, so the file never ends in half a record
    // (which the next start would take for a corrupt file).
    const bool appended = append_whole(fileName(), [&records](QIODevice &file) {
        return file.write(records) == records.size();
    });
    if (!appended && !_appendFailed)
        critical(tr("Can't open file %1 to write").arg(fileName()));
    _appendFailed = !appended;
    if (appended)
        _fileEndsInLine = false;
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
    _records.clear();
    _model.reset();
    resetIterator();
    setAside();
}

// The history file as the reader gives it, whole. A file that can't be read is set aside (or,
// when it is no file at all or the folder can't be searched, left alone), and the history
// starts empty.
void History::load()
{
    if (!create_program_dir())
        return;
    const QString path = fileName();
    QByteArray bytes;
    int error = 0;
    const ReadStatus status = read_regular_file(path, bytes, largestFile, &error);
    // What is said names the file and, where the system gave one, the cause.
    const QString cantOpen = tr("Can't open history file \"%1\"").arg(path);
    switch (status) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::TooLarge:
        // No history grows to that by use: it is kept aside, and the cause is said.
        critical(file_read_failure(status, path, error, largestFile, cantOpen));
        setAside();
        return;
    case ReadStatus::Missing:
        // A link to nothing is an unreadable file: it is set aside like one.
        if (!QFileInfo(path).isSymLink()) {
            // A folder that can't be searched hides the file rather than lacking it.
            if (!program_dir_searchable())
                critical(file_read_failure(ReadStatus::CantOpen, path, EACCES, largestFile, cantOpen));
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
        critical(file_read_failure(status, path, error, largestFile, cantOpen));
        // Behind a folder that can't be searched the file can't even be looked at, let alone
        // set aside: it is left for the folder to be mended.
        if (program_dir_searchable())
            setAside();
        return;
    case ReadStatus::NoMemory:
        // The file is sound: it stays, and the session's commands are appended to it.
        critical(file_read_failure(status, path, error, largestFile, cantOpen));
        return;
    case ReadStatus::ReadError:
        critical(file_read_failure(status, path, error, largestFile, cantOpen));
        setAside();
        return;
    case ReadStatus::Marked:
        // No record begins with a zero byte (a save in place that was cut off leaves one): damage.
        corrupted(tr("History file corrupted"));
        return;
    }
    const bool endsInLine = !bytes.isEmpty() && !bytes.endsWith('\n');
    bool sound = false;
    try {
        sound = _records.read(bytes);
    } catch (const std::bad_alloc &) {
        // The room for the index of its entries could not be had: as for its bytes.
        bytes.clear();
        critical(file_read_failure(ReadStatus::NoMemory, path, ENOMEM, largestFile, cantOpen));
        return;
    }
    if (!sound) {
        corrupted(tr("History file corrupted"));
        return;
    }
    _fileEndsInLine = endsInLine;
    _model.reset();
    resetIterator();
}

void History::resetIterator()
{
    _historyIt = _records.entryCount();
    _walked.clear();
}

bool History::hasPrevious() const
{
    for (int i = _historyIt - 1; i >= 0; --i) {
        if (!_records.isStartLine(i))
            return true;
    }
    return false;
}

const HistoryEntry &History::previous()
{
    int i = _historyIt - 1;
    while (i > 0 && _records.isStartLine(i))
        --i;
    _historyIt = std::max(i, 0);
    _walked = _records.entry(_historyIt);
    return _walked;
}

bool History::hasNext() const
{
    for (int i = _historyIt + 1; i < _records.entryCount(); ++i) {
        if (!_records.isStartLine(i))
            return true;
    }
    return false;
}

const HistoryEntry &History::next()
{
    int i = _historyIt + 1;
    while (i < _records.entryCount() - 1 && _records.isStartLine(i))
        ++i;
    _historyIt = std::min(i, _records.entryCount() - 1);
    _walked = _records.entry(_historyIt);
    return _walked;
}

QList<int> History::sortedEntries(const QModelIndexList &indexes) const
{
    QModelIndexList sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    QList<int> entries;
    for (const QModelIndex &index : sorted) {
        const int entry = _model.entryOf(index);
        if (entry >= 0)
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
        for (const HistoryLine &line : _records.entry(entry))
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

// The entries there are now, made into text about a million characters at a time while the
// window serves its events (ClipboardText): entries added later are not among them, and a clear
// makes the text whole first.
void History::copyAllToClipboard()
{
    const int count = _records.entryCount();
    auto *data = new ClipboardText([this, count, next = 0](QString &text) mutable {
        if (next == 0)
            text.reserve(int(std::min<qint64>(_records.byteCount(), INT_MAX / 2)));
        for (const int step = text.size() + ClipboardText::stepUnits; next < count && text.size() < step; ++next) {
            if (next > 0)
                text += QLatin1Char('\n');
            _records.appendText(next, text);
        }
        return next >= count;
    });
    _copiedAll = data;
    QApplication::clipboard()->setMimeData(data);
}

// Writes the lines of the entries to `path`, each followed by a line break, replacing the file
// only when everything was written (a full disk keeps the old file, and says so). A link to a
// regular file stays a link; a folder, a device or a pipe under the name is never replaced.
template <typename EntryAt>
bool History::writeLines(const QString &path, int count, EntryAt entryAt, const QString &openFailure)
{
    FileWriter file(path);
    if (file.open()) {
        for (int i = 0; i < count; ++i) {
            QString text;
            for (const HistoryLine &line : _records.entry(entryAt(i)))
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
    const QList<int> entries = sortedEntries(indexes);
    if (!writeLines(path, entries.size(), [&entries](int i) { return entries.at(i); },
                    tr("Can't open file %1 to write").arg(path)))
        return;
    emit fileWritten(path);
}

// Each program start, then the commands under it: every entry, in the order of the records.
bool History::saveAllHistory()
{
    const QString path = dialogs().saveFileName(QApplication::activeWindow(), tr("Save all history"), QString(),
                                                QString(), Dialogs::OverwriteQuestion::Chooser);
    if (path.isEmpty())
        return true;
    return writeLines(path, _records.entryCount(), [](int i) { return i; },
                      tr("Can't open history file \"%1\"").arg(path));
}

void History::clearHistory()
{
    if (_copiedAll)
        _copiedAll->complete();
    QFile::remove(fileName());
    _records.clear();
    _fileEndsInLine = false;
    _model.reset();
    const HistoryEntry start{HistoryLine{START_LINE_KIND, _startTime.toString(Qt::TextDate)}};
    appendToFile(addEntry(start), true);
    resetIterator();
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
