#include "update_flow.h"

#include "archive.h"
#include "constants.h"
#include "desktop_host.h"
#include "download_job.h"
#include "file_ops.h"
#include "file_reader.h"
#include "folder_lock.h"
#include "settings_file.h"
#include "size_text.h"
#include "update_journal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

const char *const updateServerKey = "update_server";
const char *const checkDeadlineKey = "update_check_deadline_ms";
const char *const reportDeadlineKey = "update_report_deadline_ms";
const char *const downloadDeadlineKey = "update_download_deadline_ms";
const char *const defaultUpdateServer = "update-server.invalid";

namespace {

constexpr qint64 maxRecordBytes = qint64(1) << 20;
const QString errorTitle = QStringLiteral("Error");
const QString updateTitle = QStringLiteral("Update Quadrel");
const QString mainProgram = QStringLiteral("qrl");
const QString ownProgram = QStringLiteral("launcher");
const QString versionFile = QStringLiteral("version.ini");
const QString installRecord = QStringLiteral("install.ini");

// True for files that the system runs: ELF executables and scripts.
bool looks_executable(const QString &path)
{
    QFile file;
    if (!fileops::open_to_read(path, file))
        return false;
    const QByteArray head = file.read(4);
    return head == QByteArray("\x7f" "ELF", 4) || head.startsWith("#!");
}

// A replaced file keeps the old file's mode; a new program becomes executable where readable.
// False when the mode can't be set.
bool set_new_file_mode(const QString &newFile, const QString &target)
{
    int mode = fileops::mode_of(target);
    if (mode < 0) {
        mode = fileops::mode_of(newFile);
        if (mode < 0)
            return false;
        if (!looks_executable(newFile))
            return true;
        mode |= (mode & 0444) >> 2;
    }
    return fileops::set_mode(newFile, mode_t(mode));
}

QString quoted(const char *format, const QString &path)
{
    return QString::fromLatin1(format).arg(path);
}

// The install record with every line "key=..." of its [General] section (the lines before any
// section header count as [General] too) set to the given value; a key it lacks is added after
// the section's header, or at the top. Every other line stays as it is.
QByteArray with_record_values(const QByteArray &text,
                              const QList<QPair<QByteArray, QByteArray>> &values)
{
    QList<QByteArray> lines = text.split('\n');
    const bool finalNewline = text.isEmpty() || text.endsWith('\n');
    if (text.endsWith('\n') || text.isEmpty())
        lines.removeLast();
    const QByteArray cr = text.contains("\r\n") ? "\r" : "";
    QList<bool> found;
    for (int i = 0; i < values.size(); ++i)
        found << false;
    bool inGeneral = true;
    int insertAt = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines[i].trimmed();
        if (trimmed.startsWith('[')) {
            inGeneral = trimmed == "[General]";
            if (inGeneral)
                insertAt = i + 1;
            continue;
        }
        const int equals = trimmed.indexOf('=');
        if (!inGeneral || equals < 0)
            continue;
        const QByteArray key = trimmed.left(equals).trimmed();
        for (int v = 0; v < values.size(); ++v) {
            if (key == values[v].first) {
                lines[i] = key + '=' + values[v].second + (lines[i].endsWith('\r') ? "\r" : "");
                found[v] = true;
            }
        }
    }
    for (int v = values.size() - 1; v >= 0; --v) {
        if (!found[v])
            lines.insert(insertAt, values[v].first + '=' + values[v].second + cr);
    }
    QByteArray result = lines.join('\n');
    if (finalNewline)
        result += '\n';
    return result;
}

// The head of the changelog, cut at the end of a line (or, in one long line, before a character
// that would be cut in two): it is only shown, and a text of megabytes would keep the offer from
// answering for long.
QString changelog_head(const QByteArray &text, int limit)
{
    if (text.size() <= limit)
        return QString::fromUtf8(text);
    int cut = text.lastIndexOf('\n', limit - 1) + 1;
    if (cut == 0) {
        cut = limit;
        while (cut > 0 && (uchar(text[cut]) & 0xC0) == 0x80)
            --cut;
    }
    return QString::fromUtf8(text.constData(), cut);
}

// The files of the program that no list of the server reaches under another name, and that
// the "deleted" list never removes: the programs (the running launcher, and its new copy that
// qrl puts in its place), the version file, the install record, and the update's own journal
// and lock file.
bool is_protected_name(const QString &name)
{
    return name == ownProgram || name == ownProgram + QStringLiteral(".1") || name == mainProgram
           || name == versionFile || name == installRecord
           || name == QLatin1String(UpdateJournal::fileName)
           || name == QLatin1String(FolderLock::fileName);
}

// Which names of a "deleted" list may go: relative names inside the program folder no longer
// than a "files" path that reach no protected file and no file of the release, under whatever
// name. A name is removed itself, links not followed, so only the folders on its way are
// resolved (see ListedNames).
class DeletionCheck
{
public:
    explicit DeletionCheck(const QString &programDir, const QSet<QString> &released = {})
        : _names(programDir), _released(released)
    {
    }

    enum Verdict {
        REFUSED,  // the name must not go
        ABSENT,   // it may go, but a folder on its way is missing: nothing stands there
        ALLOWED,  // it may go
    };
    Verdict check(const QString &path)
    {
        if (path.isEmpty() || path.size() > maxListedPathBytes
            || utf8_length(path) > maxListedPathBytes || safe_relative_path(path) != path)
            return REFUSED;
        const ListedNames::Place place = _names.place(path);
        if (place.kind == ListedNames::OUTSIDE || is_protected_name(place.resolved)
            || _released.contains(place.resolved))
            return REFUSED;
        return place.kind == ListedNames::ABSENT ? ABSENT : ALLOWED;
    }

private:
    ListedNames _names;
    QSet<QString> _released;
};

// The device and inode of each protected file that stands in the program folder, so that the
// clean-up knows them under other names (hard links) too.
QSet<QPair<quint64, quint64>> protected_inodes(const QString &programDir)
{
    QSet<QPair<quint64, quint64>> inodes;
    for (const QString &name :
         {ownProgram, ownProgram + QStringLiteral(".1"), mainProgram, versionFile, installRecord,
          QString::fromLatin1(UpdateJournal::fileName), QString::fromLatin1(FolderLock::fileName)}) {
        struct stat st;
        if (::lstat(QFile::encodeName(programDir + QLatin1Char('/') + name).constData(), &st) == 0
            && S_ISREG(st.st_mode))
            inodes.insert({quint64(st.st_dev), quint64(st.st_ino)});
    }
    return inodes;
}

} // namespace

void parse_update_server(const QString &text, QByteArray *host, quint16 *port)
{
    const QString server = text.trimmed().isEmpty() ? QString::fromLatin1(defaultUpdateServer)
                                                    : text.trimmed();
    *port = 80;
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        *host = server.toUtf8();
        return;
    }
    *host = server.left(colon).toUtf8();
    bool ok = false;
    const uint value = server.mid(colon + 1).toUInt(&ok);
    if (ok && value > 0 && value < 65536)
        *port = quint16(value);
}

QString guid_to_hex(const unsigned char bytes[16])
{
    static const char digits[] = "0123456789abcdef";
    QString text;
    for (int i = 0; i < 16; ++i) {
        text += QLatin1Char(digits[bytes[i] & 15]);
        text += QLatin1Char(digits[bytes[i] >> 4]);
    }
    return text;
}

UpdateFlow::UpdateFlow(LauncherHost *host, const QString &programDir)
    : _host(host), _programDir(programDir)
{
    QByteArray serverHost;
    quint16 port;
    parse_update_server(_host->setting(QString::fromLatin1(updateServerKey)).toString(),
                        &serverHost, &port);
    _client = std::make_unique<HttpClient>(serverHost, port);
    // Deadlines from the settings: a number of milliseconds, or 0 for none.
    const auto deadline = [this](const char *key, qint64 *ms) {
        bool ok = false;
        const qint64 value = _host->setting(QString::fromLatin1(key)).toLongLong(&ok);
        if (ok && value >= 0)
            *ms = value == 0 ? -1 : value;
    };
    deadline(checkDeadlineKey, &_limits.checkDeadlineMs);
    deadline(reportDeadlineKey, &_limits.reportDeadlineMs);
    deadline(downloadDeadlineKey, &_limits.downloadGraceMs);
}

UpdateFlow::~UpdateFlow() = default;

void UpdateFlow::run(const QStringList &arguments)
{
    if (arguments == QStringList{QStringLiteral("--uninstall")})
        runUninstall();
    else
        runUpdate();
}

QString UpdateFlow::absolute(const QString &relativePath) const
{
    return _programDir + QLatin1Char('/') + relativePath;
}

// A failure of a step of a launcher that lost its lock is not told: what failed was the new
// holder's doing, and afterLockLost says what happened.
void UpdateFlow::showError(const QString &text)
{
    if (!lockLost())
        _host->message(errorTitle, text, LauncherHost::ERROR_ICON);
}

void UpdateFlow::stepProgress()
{
    _host->applyProgress(_progressDone++, _progressTotal);
}

void UpdateFlow::startMainProgram()
{
    if (_mainStarted)
        return;
    _mainStarted = true;
    if (_host->startProgram(absolute(mainProgram), _programDir)
        || (journalPresent() && startAfterOtherLauncher()))
        return;
    // While an update's journal is in the folder, the update is put right by the next start
    // (or by the launcher at work on it): no reinstall is needed.
    if (journalPresent())
        showError(QStringLiteral("Can't start child process. An update of the program is not "
                                 "finished yet: start the program again to finish or undo it."));
    else
        showError(QStringLiteral("Can't start child process. Please reinstall the program."));
}

// The program could not be started and an update's journal is in the folder: another launcher may
// have taken the lock after this one looked and be replacing the program's files. It is waited
// for as a second start waits for it, and the program started once it is whole. True when the
// program was started then, or the user chose to start nothing; false when nobody is at work
// (the journal was left from before, for the next start).
bool UpdateFlow::startAfterOtherLauncher()
{
    if (_lock.held())
        return false;
    if (_lock.lock(_programDir) != FolderLock::BUSY) {
        _lock.unlock();
        return false;
    }
    switch (lockFolder(false)) {
    case FolderState::NO_LOCK:
        return false;
    case FolderState::LOCKED:
    case FolderState::LOCKED_AFTER_WAIT:
        recoverInterruptedUpdate();
        releaseFolder();
        break;
    case FolderState::CANCELLED:
        return true;
    case FolderState::IN_USE:
    case FolderState::START_NOW:
        break;
    }
    return _host->startProgram(absolute(mainProgram), _programDir);
}

void UpdateFlow::queueErrorReport(const QString &message)
{
    _reports.append({errno, message});
}

void UpdateFlow::postErrorReports()
{
    for (const auto &report : qAsConst(_reports)) {
        HttpRequest request(QStringLiteral("write-error"), HttpRequest::POST);
        request.setPath(QStringLiteral("/"));
        request.setNumberParameter(QStringLiteral("last_error"), quint32(report.first));
        request.setParameter(QStringLiteral("message"), report.second);
        HttpResponse response;
        QByteArray ignored;
        // A report never holds anything up for long.
        _client->setDeadline(_limits.reportDeadlineMs);
        _client->receiveToString(request, &response, &ignored, _limits.versionAnswerBytes);
    }
    _client->setDeadline(-1);
    _reports.clear();
}

Version UpdateFlow::readVersionFile() const
{
    Version version;
    // Its head only, through the program's reader: a regular file, never a pipe that would block,
    // nor one that begins with a zero byte (no version file does).
    ReadStatus status;
    const int fd = open_regular_file_descriptor(absolute(versionFile), status);
    if (fd < 0)
        return version;
    char head[256];
    ssize_t got;
    do {
        got = ::read(fd, head, sizeof head);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got > 0)
        parse_version(QByteArray(head, int(got)), "Version: ", &version);
    return version;
}

Version UpdateFlow::readLastCheckedVersion()
{
    Version version;
    const QVariant value = _host->setting(QStringLiteral("last_checked_version"));
    if (value.isValid())
        parse_version(value.toString().toUtf8(), "", &version);
    return version;
}

HttpRequest UpdateFlow::versionQuery(const Version &version, quint32 action)
{
    HttpRequest request(QStringLiteral("version_checker"));
    request.setParameter(QStringLiteral("guid"), _guid);
    request.setParameter(QStringLiteral("version"), format_version(version));
    request.setNumberParameter(QStringLiteral("action"), action);
    request.setParameter(QStringLiteral("tz"), _host->countryCode());
    request.setParameter(QStringLiteral("os"), _host->osName());
    return request;
}

void UpdateFlow::runUninstall()
{
    if (!_host->settingsExist())
        return;
    const QVariant guid = _host->setting(QStringLiteral("guid"));
    if (!guid.isValid() || guid.toString().isEmpty() || guid.toString().size() > 32)
        return;
    _guid = guid.toString();
    _current = readVersionFile();
    const HttpRequest query = versionQuery(_current, 1);
    _host->openUrl(QStringLiteral("http://") + QString::fromUtf8(_client->hostHeader())
                   + QString::fromUtf8(query.path(QString()) + query.queryString()));
}

// The program directory must be a writable directory.
bool UpdateFlow::checkProgramDirectory()
{
    QString problem;
    const QFileInfo info(_programDir);
    if (_programDir.isEmpty())
        problem = QStringLiteral("Can't get current directory path");
    else if (!info.exists())
        problem = QStringLiteral("Can't get current directory attributes");
    else if (!info.isDir())
        problem = QStringLiteral("Current directory is not a directory");
    else if (::access(QFile::encodeName(_programDir).constData(), W_OK) != 0)
        problem = QStringLiteral("Don't have access to current directory");
    if (!problem.isEmpty()) {
        showError(problem);
        return false;
    }
    _drive = _host->mountPoint(_programDir);
    return true;
}

bool UpdateFlow::downloadText(const QString &name, QByteArray *text)
{
    HttpResponse response;
    if (download_to_string(_client.get(), name, &response, text, _limits.textAnswerBytes))
        return true;
    if (response.status == 404)
        queueErrorReport(QStringLiteral("File not found \"%1\"").arg(name));
    return false;
}

// A wait for the folder's lock, as the waiting window drives it.
class UpdateFlow::LockRetry : public FolderWait
{
public:
    LockRetry(FolderLock *lock, const QString &dir) : _lock(lock), _dir(dir) {}
    bool retry() override { return _lock->lock(_dir) != FolderLock::BUSY; }
    QString blocker() const override { return _lock->holder().describe(); }
    bool mayStartNow() const override { return program_is_whole(_dir, &_journal); }
    QDateTime takeOverAt() const override { return _lock->holder().takeOverAt; }

private:
    FolderLock *_lock;
    QString _dir;
    mutable JournalSeen _journal;
};

bool program_is_whole(const QString &programDir, JournalSeen *seen)
{
    const QString path = programDir + QLatin1Char('/') + QLatin1String(UpdateJournal::fileName);
    struct stat file;
    if (::lstat(QFile::encodeName(path).constData(), &file) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    JournalSeen here;
    JournalSeen &now = seen ? *seen : here;
    if (!now.read || now.file.st_dev != file.st_dev || now.file.st_ino != file.st_ino
        || now.file.st_size != file.st_size || now.file.st_mtim.tv_sec != file.st_mtim.tv_sec
        || now.file.st_mtim.tv_nsec != file.st_mtim.tv_nsec) {
        QByteArray text;
        int error = 0;
        const ReadStatus read = read_regular_file(path, text, UpdateJournal::maxBytes, &error);
        if (read != ReadStatus::Ok && read != ReadStatus::Missing && read != ReadStatus::NotAFile
            && read != ReadStatus::TooLarge && read != ReadStatus::Marked)
            return false;  // can't be told
        now.read = true;
        now.file = file;
        // Someone else's file (one that is too large, or begins with a zero byte, is never taken
        // for a journal), a journal
        // still being written (nothing is touched before it is whole), or one that says every
        // new file is in place.
        now.tellsAll = read != ReadStatus::Ok || !UpdateJournal::isJournal(text)
                       || !UpdateJournal::parse(text, &now.journal) || !now.journal.complete
                       || now.journal.placed;
    }
    if (now.tellsAll)
        return true;
    // The old files are moved aside before any new one is put in place: while none is aside (or
    // every one is back), the old program is whole.
    for (const UpdateJournal::Entry &entry : qAsConst(now.journal.entries)) {
        FileEntry f;
        f.path = entry.path;
        if (entry.swapped && entry.hasOld
            && (fileops::present(programDir + QLatin1Char('/') + f.savedPath())
                || !fileops::present(programDir + QLatin1Char('/') + f.path)))
            return false;
    }
    return true;
}

bool UpdateFlow::journalPresent() const
{
    return fileops::present(absolute(QString::fromLatin1(UpdateJournal::fileName)));
}

// From here on the folder is this launcher's to change, for as long as its lock holds.
void UpdateFlow::startWork()
{
    _scope.reset();
    _work = std::make_unique<fileops::FolderWork>([this] { return _lock.stillHeld(); });
    _scope = std::make_unique<fileops::FolderWork::Scope>(_work.get());
}

void UpdateFlow::releaseFolder()
{
    _scope.reset();
    _lock.unlock();
}

// True once another launcher took this one's lock over. While the lock is held it is looked at
// afresh: a step may have failed because the new holder changed the folder.
bool UpdateFlow::lockLost() const
{
    if (!_work)
        return false;
    return _scope ? !_work->check() : _work->lost();
}

// True when the file at the relative path is one that this launcher's work on the folder made
// (or took as it was, a valid archive), whatever it was renamed to since.
bool UpdateFlow::owns(const QString &relativePath) const
{
    const fileops::FolderWork *work = fileops::FolderWork::current();
    return work && work->owns(absolute(relativePath));
}

// Another launcher took this one's lock over (this one was stopped for longer than a lock file
// is left): it has changed nothing since, and what its journal says is the new holder's to finish
// or undo. It goes on as a second start would: once the lock is its own again, what is left
// half-done is put right and the archives that its own downloads left go; while another launcher
// works, the program starts, or the waiting window shows while it is not whole. False when the
// user chose there to start nothing.
bool UpdateFlow::afterLockLost()
{
    _host->applyProgress(1, 1);
    _host->message(errorTitle,
                   QStringLiteral("The update was stopped: another launcher has taken over the "
                                  "program folder's lock (%1).")
                       .arg(absolute(QString::fromLatin1(FolderLock::fileName))),
                   LauncherHost::ERROR_ICON);
    const std::unique_ptr<fileops::FolderWork> lost = std::move(_work);
    switch (lockFolder(false)) {
    case FolderState::LOCKED:
    case FolderState::LOCKED_AFTER_WAIT:
        if (recoverInterruptedUpdate() && !lockLost()) {
            removeLeftovers(*lost);
            removeCreatedDirs(_createdDirs);
        }
        releaseFolder();
        _work.reset();
        return true;
    case FolderState::CANCELLED:
        return false;
    case FolderState::IN_USE:
    case FolderState::START_NOW:
    case FolderState::NO_LOCK:
        break;
    }
    return true;
}

// What the work that lost its lock made and left at the names it made it at, once the folder is
// put right (told by the inode, so never a file that another launcher made or took since): the
// archives its downloads fetched, the new files it unpacked beside their targets, and the
// temporaries of the files it rewrote whole (the install record, the journal). A launcher
// stopped between its look at the lock and an operation makes that operation after another
// launcher has taken the lock over and finished: an empty new file or temporary would otherwise
// stay for good (and a new file in the way hold up every later update). Only the new launcher
// beside the running one stays where it holds the whole new file: an update that was finished
// leaves it for qrl to take.
void UpdateFlow::removeLeftovers(const fileops::FolderWork &lost)
{
    QStringList sides;
    for (const FileEntry &entry : qAsConst(_queue)) {
        sides << entry.archivePath();
        if (!(entry.path == ownProgram && holdsNewFile(entry.newPath(), entry.size, entry.crc32)))
            sides << entry.newPath();
    }
    sides << installRecord + QStringLiteral(".tmp") << QString::fromLatin1(UpdateJournal::fileName) + QStringLiteral(".tmp");
    for (const QString &side : qAsConst(sides)) {
        if (lost.owns(absolute(side), true))
            fileops::remove(absolute(side));
    }
}

// Another launcher is fetching an update; the program is whole meanwhile.
void UpdateFlow::startWhileInUse()
{
    startMainProgram();
    _host->message(updateTitle,
                   QStringLiteral("Another update of the program is under way (%1). The "
                                  "program was started without a check for updates.")
                       .arg(_lock.holder().describe()),
                   LauncherHost::INFORMATION_ICON);
}

// The check, made without the lock, found an update's journal: another launcher is at work on
// the folder (or one was stopped half-way since this start looked). The program is started as a
// second start starts it: at once while it is whole, else once that update is done or taken
// over. What is still at the journal's name once this launcher holds the lock and has put any
// update right is no journal of this program: it is named. False when the user chose, while
// waiting, to start nothing.
bool UpdateFlow::settleWithOtherLauncher()
{
    switch (lockFolder(false)) {
    case FolderState::LOCKED:
    case FolderState::LOCKED_AFTER_WAIT: {
        const bool whole = recoverInterruptedUpdate();
        if (whole && !lockLost() && journalPresent())
            showNotAJournal();
        releaseFolder();
        return lockLost() ? afterLockLost() : true;
    }
    case FolderState::IN_USE:
        startWhileInUse();
        return true;
    case FolderState::CANCELLED:
        return false;
    case FolderState::START_NOW:
    case FolderState::NO_LOCK:
        break;
    }
    return true;
}

void UpdateFlow::showNotAJournal()
{
    const QString journalName = QString::fromLatin1(UpdateJournal::fileName);
    showError(quoted("Can't write file \"%1\"", journalName)
              + QStringLiteral("\n\n\"%1\" is not an update journal of this program. "
                               "Remove it to let the program be updated.")
                    .arg(absolute(journalName)));
}

// One pass. The folder's lock is held only while the folder is changed: first to put right
// whatever an update stopped half-way left, then, once the user has accepted the update, from
// the download to the clean-up. The check, the offer and every message box come between, or
// after, so that a box left open never holds up another start. The main program starts once,
// and last the error reports go to the server.
void UpdateFlow::runUpdate()
{
    bool start = true;
    switch (lockFolder(false)) {
    case FolderState::LOCKED: {
        // An update stopped half-way is finished or undone first, whatever the settings say.
        const bool whole = recoverInterruptedUpdate();
        releaseFolder();
        if (lockLost())
            start = afterLockLost();
        else if (whole)
            start = tryUpdate();
        break;
    }
    case FolderState::LOCKED_AFTER_WAIT:
        // Another launcher has just worked on the folder: whatever it left half-done is put right,
        // and the program starts without a second check.
        recoverInterruptedUpdate();
        releaseFolder();
        if (lockLost())
            start = afterLockLost();
        break;
    case FolderState::IN_USE:
        startWhileInUse();
        break;
    case FolderState::START_NOW:
        break;
    case FolderState::CANCELLED:
        start = false;
        break;
    case FolderState::NO_LOCK:
        // Without a lock nothing in the folder is touched: another launcher may be at work. A
        // folder that can't be worked on at all is named.
        checkProgramDirectory();
        break;
    }
    if (start)
        startMainProgram();
    postErrorReports();
}

// One launcher at a time changes the program folder. When another one does, this one waits with
// a window that names what holds it up and lets the user start the program at once, or cancel:
// always while a swap is under way (its journal is in the folder, the program may be half
// replaced), and, when duringUpdate, before an update of its own. Otherwise the program is whole
// and the caller starts it at once (IN_USE).
UpdateFlow::FolderState UpdateFlow::lockFolder(bool duringUpdate)
{
    bool waited = false;
    for (;;) {
        switch (_lock.lock(_programDir)) {
        case FolderLock::LOCKED:
            startWork();
            return waited ? FolderState::LOCKED_AFTER_WAIT : FolderState::LOCKED;
        case FolderLock::UNAVAILABLE:
            return FolderState::NO_LOCK;
        case FolderLock::BLOCKED:
            showError(QStringLiteral("Can't lock the program folder: %1 is not a lock file of "
                                     "this program. Remove it to let the program be updated.")
                          .arg(_lock.holder().describe()));
            return FolderState::NO_LOCK;
        case FolderLock::BUSY:
            break;
        }
        if (!duringUpdate && !journalPresent())
            return FolderState::IN_USE;
        _host->applyProgress(0, 0);
        LockRetry retry(&_lock, _programDir);
        switch (_host->waitForFolder(retry, _limits.lockRetryMs, _limits.lockDetailsAfterMs)) {
        case LauncherHost::WAIT_OVER:
            waited = true;
            continue;  // the lock is held, or what stands in the way changed: looked at again
        case LauncherHost::START_NOW:
            return FolderState::START_NOW;
        case LauncherHost::WAIT_CANCELLED:
            return FolderState::CANCELLED;
        }
    }
}

// The check and, when the user accepts, the update. False when the user chose, while waiting
// for another launcher, to start nothing.
bool UpdateFlow::tryUpdate()
{
    if (!_host->settingsWritable()) {
        showError(QStringLiteral("Can't create registry key"));
        return true;
    }
    bool enabledOk = false;
    uint enabled = _host->setting(QStringLiteral("updates_enabled")).toUInt(&enabledOk);
    if (!enabledOk) {
        _host->setSetting(QStringLiteral("updates_enabled"), 1u);
        enabled = 1;
    }
    if (enabled == 0 || !checkProgramDirectory())
        return true;

    _lastChecked = readLastCheckedVersion();
    _current = readVersionFile();
    const Version baseline = version_less(_current, _lastChecked) ? _lastChecked : _current;
    _target = baseline;

    const bool guidCreated = makeGuid();

    // However the server paces its answers, the requests before the offer end in time.
    _client->setDeadline(_limits.checkDeadlineMs);

    // The version answer.
    {
        HttpResponse response;
        QByteArray answer;
        if (!_client->receiveToString(versionQuery(baseline, guidCreated ? 0 : 2), &response,
                                      &answer, _limits.versionAnswerBytes)) {
            if (response.status == 404)
                queueErrorReport(QStringLiteral("File not found \"version_checker\""));
            return true;
        }
        if (answer.isEmpty())
            return true;
        Version offered;
        if (!parse_version(answer, "Version: ", &offered)) {
            queueErrorReport(QStringLiteral("Can't parse received version")
                             + QString::fromUtf8(answer));
            return true;
        }
        if (!version_less(_target, offered))
            return true;
        _target = offered;
    }

    _client->setPathPrefix(QStringLiteral("updates"));
    QByteArray files;
    if (!downloadText(QStringLiteral("files"), &files)
        || !downloadText(QStringLiteral("deleted"), &_deleted)
        || !downloadText(QStringLiteral("changelog.txt"), &_changelog))
        return true;

    LocalFileMap local;
    if (!scan_program_directory(_programDir, &local)) {
        showError(QStringLiteral("Update failed: can't access program directory."));
        return true;
    }
    // The "deleted" list is bounded in lines as well as in bytes: each line costs the clean-up a
    // look at the disk.
    if (_deleted.count('\n') > _limits.deletedLines) {
        queueErrorReport(QStringLiteral("Can't parse received \"deleted\" file"));
        return true;
    }
    if (!acceptFilesList(files)) {
        queueErrorReport(QStringLiteral("Can't parse received \"files\" file"));
        return true;
    }
    compare_file_lists(&_entries, local);

    // What must be fetched, looked at without changing anything yet. An update's journal found
    // now is another launcher's at work.
    if (!selectEntries(false))
        return _journalFound ? settleWithOtherLauncher() : true;
    _client->setDeadline(-1);
    // The totals are byte counts of 31 bits, as the offer's "Need to get" and the progress show
    // them: a list that adds up to more is refused before anything is offered or fetched.
    if (_downloadTotal > qint64(INT_MAX) || _unpackedTotal > qint64(INT_MAX)) {
        queueErrorReport(QStringLiteral("Can't parse received \"files\" file"));
        return true;
    }
    if (_downloadTotal > 0) {
        UpdateOffer offer;
        offer.current = _current;
        offer.target = _target;
        offer.changelog = changelog_head(_changelog, _limits.changelogShownBytes);
        offer.downloadTotal = _downloadTotal;
        if (!_host->offerUpdate(offer)) {
            _host->setSetting(QStringLiteral("last_checked_version"), format_version(_target));
            return true;
        }
        if (!checkFreeSpace(_downloadTotal + _unpackedTotal))
            return true;
    } else if (_unpackedTotal < 1) {
        return true;
    }

    switch (lockFolder(true)) {
    case FolderState::LOCKED:
    case FolderState::LOCKED_AFTER_WAIT:
        break;
    case FolderState::CANCELLED:
        return false;
    case FolderState::NO_LOCK:
        if (_lock.error() != 0)
            showError(QStringLiteral("Update failed: can't lock the program folder (%1).")
                          .arg(QString::fromLocal8Bit(::strerror(_lock.error()))));
        return true;
    case FolderState::IN_USE:
    case FolderState::START_NOW:
        return true;
    }
    const bool updated = updateFolder();
    releaseFolder();
    if (lockLost())
        return afterLockLost();
    if (updated)
        _host->message(updateTitle, QStringLiteral("Program successfully updated"),
                       LauncherHost::INFORMATION_ICON);
    return true;
}

// The update's changes to the folder, with its lock held: what another launcher may have done
// since the check (an update stopped half-way, or finished) is taken into account first, then the
// archives are fetched, checked and put in place. True when the update was installed.
bool UpdateFlow::updateFolder()
{
    if (!recoverInterruptedUpdate())
        return false;
    LocalFileMap local;
    if (!scan_program_directory(_programDir, &local)) {
        showError(QStringLiteral("Update failed: can't access program directory."));
        return false;
    }
    compare_file_lists(&_entries, local);
    if (!selectEntries(true))
        return false;
    if (_downloadTotal > 0) {
        DownloadJob job(_client.get(), &_queue, _programDir, _downloadTotal,
                        [this](const QString &text) { queueErrorReport(text); });
        job.setPace(_limits.downloadGraceMs, _limits.downloadMinBytesPerSecond);
        const bool downloaded = _host->runDownload(job);
        _createdDirs = job.createdDirs();
        if (!downloaded) {
            if (lockLost())
                return false;
            if (!job.failure().isEmpty())
                showError(job.failure());
            removeCreatedDirs(_createdDirs);
            return false;
        }
    }
    if (_unpackedTotal < 1 || !checkFreeSpace(_unpackedTotal) || !applyEntries())
        return false;
    finishUpdate(_journal);
    return !lockLost();
}

// The "files" list as the entries to compare: every line's name inside the program folder,
// none reaching a protected file under another name (through a link to a folder), and no two
// reaching one file or each other's side files, by the names they resolve to.
bool UpdateFlow::acceptFilesList(const QByteArray &files)
{
    _released.clear();
    if (!parse_files_list(files, &_entries))
        return false;
    ListedNames names(_programDir);
    QList<FileEntry> reached;
    for (const FileEntry &entry : qAsConst(_entries)) {
        const ListedNames::Place place = names.place(entry.path);
        if (place.kind == ListedNames::OUTSIDE || !stays_inside(_programDir, entry.path)
            || (place.resolved != entry.path && is_protected_name(place.resolved)))
            return false;
        FileEntry resolved = entry;
        resolved.path = place.resolved;
        reached << resolved;
        _released.insert(place.resolved);
    }
    return entries_are_distinct(reached, QString::fromLatin1(UpdateJournal::fileName))
           && entries_are_distinct(reached, QString::fromLatin1(FolderLock::fileName));
}

// The identifier of this installation, made when it has none. One that can't be stored is used
// for this start's check all the same (as a new one), and made again at the next start.
bool UpdateFlow::makeGuid()
{
    const QVariant value = _host->setting(QStringLiteral("guid"));
    if (value.isValid() && !value.toString().isEmpty() && value.toString().size() <= 32) {
        _guid = value.toString();
        return false;
    }
    const QByteArray bytes = QUuid::createUuid().toRfc4122();
    _guid = guid_to_hex(reinterpret_cast<const unsigned char *>(bytes.constData()));
    _host->setSetting(QStringLiteral("guid"), _guid);
    return true;
}

bool UpdateFlow::selectEntries(bool change)
{
    _queue.clear();
    _downloadTotal = 0;
    _unpackedTotal = 0;
    // The journal's name must be free. Without the lock, a journal there is another launcher's
    // at work (the caller leaves the folder to it); with it, the update finished or undid any
    // journal first, so what stands there now is someone else's, and it stays.
    _journalFound = false;
    if (journalPresent()) {
        if (change)
            showNotAJournal();
        _journalFound = !change;
        return false;
    }
    for (FileEntry entry : _entries) {
        if (entry.compareState == SAME_FILE)
            continue;
        const QString archive = entry.archivePath();
        const fileops::Kind kind = fileops::kind_of(absolute(archive));
        entry.applyState = QUEUED_STATE;
        QString problem = targetProblem(entry);
        if (problem.isEmpty() && kind == fileops::Kind::UNKNOWN)
            problem = QStringLiteral("Can't get file attibutes: ") + archive;
        if (problem.isEmpty() && kind == fileops::Kind::DIRECTORY)
            problem = QStringLiteral("Can't save file, have a directory: ") + archive;
        if (!problem.isEmpty()) {
            showError(problem);
            return false;
        }
        // Anything but a file at the archive's name (a link, say) is removed and downloaded.
        if (change && kind != fileops::Kind::FILE && kind != fileops::Kind::NONE)
            fileops::remove(absolute(archive));
        if (kind == fileops::Kind::FILE) {
            quint32 crc = 0;
            qint64 size = 0;
            if (!file_crc32(absolute(archive), &crc, &size)) {
                const QString text = QStringLiteral("Can't get file crc32: ") + archive;
                showError(text);
                queueErrorReport(text);
                return false;
            }
            if (crc == entry.archCrc32 && size == qint64(entry.archSize)) {
                entry.applyState = ARCHIVE_STATE;
                // Taken as it is: the update's own from now on.
                if (fileops::FolderWork *work = fileops::FolderWork::current(); change && work)
                    work->record(absolute(archive), fileops::FolderWork::TAKEN);
            } else if (change)
                fileops::remove(absolute(archive));
        }
        _unpackedTotal += entry.size;
        if (entry.applyState == QUEUED_STATE)
            _downloadTotal += entry.archSize;
        _queue.append(entry);
    }
    return true;
}

bool UpdateFlow::checkFreeSpace(qint64 needed)
{
    for (;;) {
        const qint64 available = _host->freeSpace(_programDir);
        if (available < 0 || needed <= available)
            return true;
        const QString text =
            QStringLiteral("There is not enough space on drive %1 to complete operation. Please "
                           "clear up %2 and press \"Retry\" button.")
                .arg(_drive, format_shortfall(needed - available));
        if (!_host->askRetry(updateTitle, text))
            return false;
    }
}

void UpdateFlow::removeCreatedDirs(const QStringList &dirs)
{
    // Innermost first; a folder that holds anything stays.
    for (int i = dirs.size() - 1; i >= 0; --i) {
        if (fileops::kind_of(dirs[i]) == fileops::Kind::DIRECTORY && QDir(dirs[i]).isEmpty())
            fileops::remove_empty_directory(dirs[i]);
    }
}

bool UpdateFlow::removeJournal()
{
    return fileops::remove(absolute(QString::fromLatin1(UpdateJournal::fileName)));
}

bool UpdateFlow::writeJournal()
{
    UpdateJournal journal;
    for (const QString &dir : qAsConst(_createdDirs))
        journal.createdDirs << QDir(_programDir).relativeFilePath(dir);
    for (const FileEntry &entry : qAsConst(_queue)) {
        UpdateJournal::Entry e;
        e.path = entry.path;
        e.hasOld = entry.hasOld;
        e.swapped = entry.path != ownProgram;
        e.size = entry.size;
        e.crc32 = entry.crc32;
        journal.entries << e;
    }
    // What the clean-up does once every new file is in place, so that the next start can finish
    // it. Files of the release are never removed, whatever the "deleted" list says, nor by any
    // name that reaches them.
    QSet<QString> released = _released;
    for (const FileEntry &entry : qAsConst(_entries))
        released.insert(entry.path);
    QSet<QString> listed;
    DeletionCheck check(_programDir, released);
    for (const QString &written : parse_deleted_list(_deleted)) {
        stepProgress();
        // A line longer than a "files" path is passed over before any work on it.
        if (written.size() > maxListedPathBytes)
            continue;
        const QString path = safe_relative_path(written);
        if (!listed.contains(path) && check.check(path) != DeletionCheck::REFUSED) {
            listed.insert(path);
            journal.deleted << path;
        }
    }
    journal.version = format_version(_target);
    _journal = journal;
    // Anything at the journal's name now is not ours (the start finished or undid our own), so
    // it is never replaced.
    const QString path = absolute(QString::fromLatin1(UpdateJournal::fileName));
    const QByteArray text = journal.format();
    _journalWritten = text.size() <= UpdateJournal::maxBytes && !fileops::present(path)
                      && fileops::write_new_file(path, text);
    return _journalWritten;
}

// A step of the swap failed: the update is rolled back, then the user is told what failed (and
// what the rollback could not restore), and the report, where one is due, is queued for the
// server.
void UpdateFlow::failStep(const QString &message, bool removeArchives, const QString &report)
{
    const int error = errno;
    // A step that failed because the lock was lost is no failure of the update: nothing is
    // undone, the journal's work is the new holder's.
    if (lockLost())
        return;
    const QStringList unrestored = rollbackUpdate(removeArchives);
    if (lockLost())
        return;
    QString text = message;
    if (!unrestored.isEmpty())
        text += QStringLiteral("\n\nCan't restore \"%1\". It will be restored at the next start.")
                    .arg(unrestored.join(QStringLiteral("\", \"")));
    showError(text);
    if (!report.isEmpty()) {
        errno = error;
        queueErrorReport(report);
    }
}

// Why the entry's target can't be replaced, or an empty text: a folder stands at its name, or a
// file that the update didn't make stands at the name of its saved file.
QString UpdateFlow::targetProblem(const FileEntry &entry) const
{
    const fileops::Kind target = fileops::kind_of(absolute(entry.path));
    if (target == fileops::Kind::DIRECTORY)
        return QStringLiteral("Can't save file, have a directory: ") + entry.path;
    if (target == fileops::Kind::UNKNOWN)
        return QStringLiteral("Can't get file attibutes: ") + entry.path;
    // The names of the new and the saved file must be free: an update stopped half-way is
    // finished or undone from its journal first, so anything there is not the launcher's, and
    // it is never moved over or removed. Only the new launcher of an earlier update, a file at
    // "launcher.1" that qrl hasn't taken yet, is the launcher's own.
    const QString inTheWay = QStringLiteral("Can't save file \"%1\", \"%2\" is in the way");
    const fileops::Kind newKind = fileops::kind_of(absolute(entry.newPath()));
    if (newKind != fileops::Kind::NONE
        && !(entry.path == ownProgram && newKind == fileops::Kind::FILE))
        return inTheWay.arg(entry.path, entry.newPath());
    if (entry.path != ownProgram && fileops::present(absolute(entry.savedPath())))
        return inTheWay.arg(entry.path, entry.savedPath());
    return QString();
}

bool UpdateFlow::applyEntries()
{
    // version.ini goes last, so that a swap cut short never looks like the new version.
    std::stable_partition(_queue.begin(), _queue.end(),
                          [](const FileEntry &e) { return e.path != versionFile; });
    for (FileEntry &entry : _queue) {
        const QString problem = targetProblem(entry);
        if (!problem.isEmpty()) {
            showError(problem);
            return false;
        }
        entry.hasOld = entry.path != ownProgram && fileops::present(absolute(entry.path));
    }
    // The progress window shows from here on: one step per line of the "deleted" list, which is
    // looked at for the journal, and three per entry (unpack, move aside, put in place).
    _progressTotal = _deleted.count('\n') + 3 * qint64(_queue.size());
    _progressDone = 0;
    _host->applyProgress(0, _progressTotal);
    const QString journalName = QString::fromLatin1(UpdateJournal::fileName);
    if (!writeJournal()) {
        failStep(quoted("Can't write file \"%1\"", journalName), false);
        return false;
    }

    // Unpack and check every entry.
    for (FileEntry &entry : _queue) {
        stepProgress();
        const QString newFile = absolute(entry.newPath());
        const QString archive = absolute(entry.archivePath());
        if (!fileops::remove(newFile)) {
            failStep(quoted("Can't remove file \"%1\"", entry.newPath()), false);
            return false;
        }
        const QString decompressError = quoted("Can't decompress file \"%1\"", entry.archivePath());
        if (entry.archSize > 0) {
            if (unpack_lzma_file(archive, newFile, entry.size) < 0) {
                failStep(decompressError, true, decompressError);
                return false;
            }
        } else if (entry.size > 0) {
            failStep(decompressError, true,
                     QStringLiteral("File archSize == 0 but size != 0") + entry.path);
            return false;
        } else if (!fileops::copy_file(archive, newFile)) {
            failStep(decompressError, true);
            return false;
        }
        entry.applyState = UNPACKED_STATE;
        quint32 crc = 0;
        qint64 size = 0;
        if (!file_crc32(newFile, &crc, &size)) {
            const QString text = quoted("Can't get file crc32 \"%1\"", entry.newPath());
            failStep(text, true, text);
            return false;
        }
        if (crc != entry.crc32 || size != qint64(entry.size)) {
            const QString text = quoted("Crc32 of received file \"%1\" mismatch", entry.newPath());
            failStep(text, true, text);
            return false;
        }
        if (!set_new_file_mode(newFile, absolute(entry.path))) {
            failStep(quoted("Can't set permissions of file \"%1\"", entry.newPath()), false);
            return false;
        }
    }

    // Move the old files aside. The running launcher is never replaced: its new copy stays
    // beside it as "launcher.1".
    for (FileEntry &entry : _queue) {
        stepProgress();
        if (entry.path == ownProgram)
            continue;
        const QString target = absolute(entry.path);
        if (fileops::present(target) && !fileops::rename(target, absolute(entry.savedPath()))) {
            failStep(quoted("Can't rename file \"%1\"", entry.path), false);
            return false;
        }
        entry.applyState = SAVED_STATE;
    }

    // Put the new files in place.
    QStringList folders{_programDir};
    for (FileEntry &entry : _queue) {
        stepProgress();
        if (entry.path == ownProgram)
            continue;
        const QString target = absolute(entry.path);
        if (!fileops::rename(absolute(entry.newPath()), target)) {
            failStep(quoted("Can't rename file \"%1\"", entry.newPath()), false);
            return false;
        }
        entry.applyState = PLACED_STATE;
        const QString folder = QFileInfo(target).path();
        if (!folders.contains(folder))
            folders << folder;
    }
    _host->applyProgress(_progressTotal, _progressTotal);

    // The renames reach the disk before the journal says that they are done.
    for (const QString &folder : qAsConst(folders)) {
        if (!fileops::sync_directory(folder)) {
            failStep(quoted("Can't write folder \"%1\"", folder), false);
            return false;
        }
    }
    // Once the journal says so, the next start finishes the update: it is never undone after
    // that. An append that fails is taken back before anything is undone; when even that fails
    // the journal may say either, so everything stays as it is (all new files in place, every
    // old one saved) for the next start, which finishes or undoes the update whole.
    switch (fileops::append_to_file(absolute(journalName), UpdateJournal::placedLine())) {
    case fileops::Append::APPENDED:
        return true;
    case fileops::Append::NOT_APPENDED:
        failStep(quoted("Can't write file \"%1\"", journalName), false);
        return false;
    case fileops::Append::UNKNOWN:
        break;
    }
    if (lockLost())
        return false;
    showError(quoted("Can't write file \"%1\"", journalName)
              + QStringLiteral("\n\nThe update will be finished or undone at the next start."));
    return false;
}

bool UpdateFlow::finishUpdate(const UpdateJournal &journal)
{
    // The saved files and the archives; what can't be removed is named in one message.
    QStringList sides;
    bool carriesVersion = false;
    for (const UpdateJournal::Entry &entry : journal.entries) {
        FileEntry f;
        f.path = entry.path;
        carriesVersion = carriesVersion || entry.path == versionFile;
        // A new file that is still beside its target (the release was installed by hand meanwhile)
        // is the update's own too; the running launcher's new copy stays for qrl to take.
        if (entry.swapped)
            sides << f.newPath();
        if (entry.hasOld && entry.swapped)
            sides << f.savedPath();
        sides << f.archivePath();
    }
    // The progress window shows from the start: one step per side file and per listed name.
    _progressTotal = sides.size() + qint64(journal.deleted.size());
    _progressDone = 0;
    _host->applyProgress(0, _progressTotal);
    QStringList left;
    for (const QString &side : qAsConst(sides)) {
        stepProgress();
        if (!fileops::remove(absolute(side)))
            left << side;
        if (lockLost())
            return false;
    }
    // The "deleted" list, once: a name that can't be removed is left, and never tried again by
    // a later start, which would remove what the user has made under that name since.
    DeletionCheck check(_programDir);
    const QSet<QPair<quint64, quint64>> keep = protected_inodes(_programDir);
    for (const QString &path : journal.deleted) {
        stepProgress();
        if (check.check(path) != DeletionCheck::ALLOWED)
            continue;
        // Removed only when it is a file or a link, and not a protected file under another name.
        struct stat st;
        if (::lstat(QFile::encodeName(absolute(path)).constData(), &st) == 0
            && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
            && !keep.contains({quint64(st.st_dev), quint64(st.st_ino)})
            && !fileops::remove(absolute(path)) && lockLost())
            return false;
    }
    _host->applyProgress(_progressTotal, _progressTotal);
    if (!left.isEmpty())
        showError(quoted("Can't remove file \"%1\"", left.join(QStringLiteral("\", \""))));
    // The version now installed: what the release's version.ini says, when it carries one. A
    // record that can't be written is tried once more by the next start.
    QString recordLeft;
    QString installed = journal.version;
    if (carriesVersion && !installed.isEmpty()) {
        const Version placed = readVersionFile();
        if (!placed.isZero())
            installed = format_version(placed);
    }
    if (!installed.isEmpty()) {
        _host->setSetting(QStringLiteral("last_checked_version"), installed);
        if (!updateInstallRecord(installed))
            recordLeft = installed;
    }
    if (!journal.record.isEmpty())
        updateInstallRecord(journal.record);
    if (lockLost())
        return false;
    // The journal goes last. While something is left for the next start, and whenever the
    // journal can't be removed, it is rewritten without the list and the version, so that no
    // later start carries them out again.
    const QString journalName = QString::fromLatin1(UpdateJournal::fileName);
    if (left.isEmpty() && recordLeft.isEmpty() && removeJournal())
        return true;
    UpdateJournal rest = journal;
    rest.deleted.clear();
    rest.version.clear();
    rest.record = recordLeft;
    const bool rewritten =
        fileops::replace_file(absolute(journalName), rest.format() + UpdateJournal::placedLine(),
                              0644);
    if (lockLost())
        return false;
    if (left.isEmpty() && recordLeft.isEmpty())
        showError(quoted("Can't remove file \"%1\"", journalName));
    else if (!rewritten && !removeJournal())
        showError(quoted("Can't write file \"%1\"", journalName));
    return false;
}

QStringList UpdateFlow::rollbackUpdate(bool removeArchives)
{
    QStringList unrestored;
    bool leftovers = false;
    for (int i = _queue.size() - 1; i >= 0; --i) {
        FileEntry &entry = _queue[i];
        const QString target = absolute(entry.path);
        const QString newFile = absolute(entry.newPath());
        const QString saved = absolute(entry.savedPath());
        bool restored = true;
        switch (entry.applyState) {
        case PLACED_STATE:
        case SAVED_STATE:
            // The saved file goes back over what stands at the target in one step, where that is
            // nothing or this update's own new file. Without a saved file, an entry that had an
            // old file keeps whatever stands at its name: nothing is removed that can't be put
            // back. A file new to the folder goes only while it is the update's own: this
            // launcher made it (by its inode, not only its contents).
            if (fileops::present(saved)) {
                if ((fileops::present(target) && !owns(entry.path)) || !fileops::rename(saved, target))
                    restored = false;
            } else if (entry.hasOld) {
                restored = fileops::present(target);
            } else if (entry.applyState == PLACED_STATE && owns(entry.path)
                       && !fileops::remove(target)) {
                restored = false;
            }
            Q_FALLTHROUGH();
        case UNPACKED_STATE:
            if (owns(entry.newPath()) && !fileops::remove(newFile))
                leftovers = true;
            Q_FALLTHROUGH();
        case ARCHIVE_STATE:
            if (removeArchives && owns(entry.archivePath())
                && !fileops::remove(absolute(entry.archivePath())))
                leftovers = true;
            Q_FALLTHROUGH();
        case QUEUED_STATE:
            break;
        }
        if (lockLost())
            return QStringList();
        if (!restored) {
            unrestored.prepend(entry.path);
            continue;
        }
        // What is left of the entry now, so that a second rollback does no harm.
        if (entry.applyState != QUEUED_STATE)
            entry.applyState = removeArchives ? QUEUED_STATE : ARCHIVE_STATE;
    }
    removeCreatedDirs(_createdDirs);
    // The journal (only ever one that this run wrote) goes only when nothing is left to undo;
    // else the next start finishes the undo.
    if (_journalWritten && unrestored.isEmpty() && !leftovers
        && owns(QString::fromLatin1(UpdateJournal::fileName)) && removeJournal())
        _journalWritten = false;
    return unrestored;
}

// True when the file at path (relative) is a regular file of that size and CRC-32: a new file
// of the update, so that it is the update's own to remove or to keep.
bool UpdateFlow::holdsNewFile(const QString &path, qint64 size, quint32 crc32) const
{
    quint32 crc = 0;
    qint64 got = 0;
    return fileops::kind_of(absolute(path)) == fileops::Kind::FILE
           && file_crc32(absolute(path), &crc, &got) && got == size && crc == crc32;
}

bool UpdateFlow::recoverInterruptedUpdate()
{
    const QString journalName = QString::fromLatin1(UpdateJournal::fileName);
    const QString journalPath = absolute(journalName);
    const fileops::Kind kind = fileops::kind_of(journalPath);
    if (kind == fileops::Kind::NONE)
        return true;
    UpdateJournal journal;
    // Read whole, or not at all: a journal read in part would look like one cut short, and be
    // taken for an update that touched nothing. A file that begins with a zero byte is read by
    // nothing of the program (file_reader.h): it is no journal.
    QByteArray text;
    const ReadStatus read = kind == fileops::Kind::FILE
                                ? read_regular_file(journalPath, text, UpdateJournal::maxBytes)
                                : ReadStatus::NotAFile;
    const bool readable = read == ReadStatus::Ok || read == ReadStatus::Marked;
    if (!readable && (kind == fileops::Kind::FILE || kind == fileops::Kind::UNKNOWN)) {
        showError(quoted("Can't read file \"%1\"", journalName));
        return false;
    }
    // Anything else at the journal's name, a journal in another form included, is someone
    // else's: it stays, and nothing is recovered from it.
    if (read != ReadStatus::Ok || !UpdateJournal::isJournal(text) || !UpdateJournal::parse(text, &journal))
        return true;

    QStringList unrestored;
    QStringList leftovers;
    // Only names inside the program directory are ever touched, whatever the journal says, and
    // no protected file under another name (a link made since).
    ListedNames names(_programDir);
    for (int i = journal.entries.size() - 1; i >= 0; --i) {
        const QString &path = journal.entries[i].path;
        const ListedNames::Place place =
            safe_relative_path(path) == path ? names.place(path) : ListedNames::Place();
        if (place.kind == ListedNames::OUTSIDE || !stays_inside(_programDir, path)
            || (place.resolved != path && is_protected_name(place.resolved)))
            journal.entries.removeAt(i);
    }
    Version version;
    if (!parse_version(journal.version.toUtf8(), "", &version)
        || format_version(version) != journal.version)
        journal.version.clear();
    if (!parse_version(journal.record.toUtf8(), "", &version)
        || format_version(version) != journal.record)
        journal.record.clear();
    if (journal.complete && !journal.placed) {
        // Which targets hold the journal's new file: when every one does (the swap was done, or
        // the very release was installed anew by hand), the update is finished, not undone.
        _progressTotal = journal.entries.size();
        _progressDone = 0;
        _host->applyProgress(0, _progressTotal);
        QList<bool> holdsNew;
        bool allNew = true;
        for (const UpdateJournal::Entry &entry : qAsConst(journal.entries)) {
            stepProgress();
            holdsNew << holdsNewFile(entry.path, entry.size, entry.crc32);
            allNew = allNew && (!entry.swapped || holdsNew.last());
        }
        _host->applyProgress(_progressTotal, _progressTotal);
        journal.placed = allNew;
        if (!allNew)
            undoFromJournal(journal, holdsNew, &unrestored, &leftovers);
        if (lockLost())
            return false;
    }
    if (journal.complete && journal.placed) {
        // Every new file is in place: finish the update.
        finishUpdate(journal);
        return !lockLost();
    }
    if (!unrestored.isEmpty()) {
        showError(QStringLiteral("An interrupted update could not be undone. Can't restore "
                                 "\"%1\". It will be restored at the next start.")
                      .arg(unrestored.join(QStringLiteral("\", \""))));
        return false;
    }
    if (!leftovers.isEmpty())
        showError(quoted("Can't remove file \"%1\"", leftovers.join(QStringLiteral("\", \""))));
    if (leftovers.isEmpty() && !fileops::remove(journalPath)) {
        if (lockLost())
            return false;
        showError(quoted("Can't remove file \"%1\"", journalName));
    }
    return true;
}

// Undoes, from what lies on disk, the swap that a complete journal describes, in reverse order;
// archives are kept for the next try. holdsNew tells for each entry whether its target holds the
// new file. A target that holds something else was put there by someone else since (the
// program installed anew by hand, say): it stays, and the launcher's own side files of that
// entry, the saved old file among them, go.
void UpdateFlow::undoFromJournal(const UpdateJournal &journal, const QList<bool> &holdsNew,
                                 QStringList *unrestored, QStringList *leftovers)
{
    auto removeSide = [&](const QString &side) {
        if (!fileops::remove(absolute(side)))
            *leftovers << side;
    };
    for (int i = journal.entries.size() - 1; i >= 0 && !lockLost(); --i) {
        const UpdateJournal::Entry &entry = journal.entries[i];
        FileEntry f;
        f.path = entry.path;
        const QString target = absolute(f.path);
        const QString saved = absolute(f.savedPath());
        const bool replacedSince = fileops::present(target) && !holdsNew[i];
        if (!entry.swapped) {
            removeSide(f.newPath());
        } else if (replacedSince) {
            removeSide(f.newPath());
            if (entry.hasOld)
                removeSide(f.savedPath());
        } else if (entry.hasOld) {
            // The saved file is the old one whether or not the new one was put in place.
            if (fileops::present(saved) && !fileops::rename(saved, target))
                unrestored->prepend(f.path);
            else
                removeSide(f.newPath());
        } else if (fileops::present(absolute(f.newPath()))) {
            removeSide(f.newPath());
        } else if (!fileops::remove(target)) {
            unrestored->prepend(f.path);
        }
    }
    QStringList dirs;
    for (const QString &dir : qAsConst(journal.createdDirs)) {
        if (safe_relative_path(dir) == dir)
            dirs << absolute(dir);
    }
    removeCreatedDirs(dirs);
}

// The install record (DisplayName, DisplayVersion) is kept up to date where the installer made
// one. It is rewritten whole through a temporary file, never locked, so that nothing left behind
// by an earlier start (a lock, a temporary file) can hold it up. False when it could not be
// written; a missing record is only reported.
bool UpdateFlow::updateInstallRecord(const QString &version)
{
    const QString path = absolute(installRecord);
    if (fileops::kind_of(path) != fileops::Kind::FILE) {
        queueErrorReport(QStringLiteral("Can't open all possible registry keys"));
        return true;
    }
    // Read whole through the program's reader, at most maxRecordBytes; a record that can't be read
    // so (one that begins with a zero byte among them) is left as it is.
    QByteArray text;
    bool ok = read_regular_file(path, text, maxRecordBytes) == ReadStatus::Ok;
    if (ok) {
        const QByteArray updated = with_record_values(
            text, {{"DisplayVersion", version.toUtf8()},
                   {"DisplayName", "Quadrel v" + version.toUtf8()}});
        const int mode = fileops::mode_of(path);
        ok = updated == text
             || fileops::replace_file(path, updated, mode_t(mode < 0 ? 0644 : mode & 0666));
    }
    if (!ok)
        queueErrorReport(QStringLiteral("Can't set DisplayVersion value"));
    return ok;
}

// The program directory as the flow names it: the current directory's absolute path, or "."
// where that path holds bytes that a QString can't carry (a name that isn't valid in the
// locale's encoding), so that every name below it still reaches the system as it is. Empty
// when the current directory can't be had at all.
static QString current_program_directory()
{
    QByteArray native(PATH_MAX + 1, '\0');
    if (!::getcwd(native.data(), size_t(native.size())))
        return QString();
    native.truncate(int(qstrlen(native.constData())));
    const QString path = QFile::decodeName(native);
    return QFile::encodeName(path) == native ? path : QStringLiteral(".");
}

int launcher_main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(organizationName);
    QApplication::setApplicationName(applicationName);
    DesktopHost host;
    UpdateFlow flow(&host, current_program_directory());
    flow.run(QApplication::arguments().mid(1));
    // What a settings lock held by another program kept from the file, written now or never.
    SettingsFile::writeKept();
    return 0;
}
