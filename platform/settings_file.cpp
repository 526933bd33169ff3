#include "settings_file.h"

#include "lock_file.h"

#include "file_errors.h"
#include "file_messages.h"
#include "file_name_codec.h"
#include "file_reader.h"
#include "file_writer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <memory>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Settings files are a few kilobytes; one of 16 MiB or more is damage, never read.
constexpr qint64 settingsSizeLimit = 16 * 1024 * 1024;
constexpr qint64 largestSettingsFile = settingsSizeLimit - 1;

// Serialises this process's reads and writes of the settings (the worker's tee settings and the
// window's settings may be written at once) and the state below.
QMutex mutex;
QString folderOverride;
QSet<QString> told;
std::atomic<SettingsFile::ProblemHandler> problemHandler{nullptr};
std::atomic<int> lockWait{5000};
// The test seam: every flock of the lock fails with this error (0: none).
std::atomic<int> lockFailure{0};
// A wait for a held lock ran out in this session: later writes try the lock once.
bool lockWaitRanOut = false;
// Changes that a held lock kept from each file, in the order they were made.
QHash<QString, QList<SettingsFile::Change>> kept;

QString config_folder()
{
    if (!folderOverride.isEmpty())
        return folderOverride;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// Tells a problem once per session (the mutex is held).
void tell(const QString &text)
{
    if (told.contains(text))
        return;
    told.insert(text);
    if (const SettingsFile::ProblemHandler handler = problemHandler.load())
        handler(text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// A size beside the limit: in bytes unless it is a whole number of a unit, so that a size just
// past the limit never reads as the limit itself ("16.0 MiB").
QString size_beside_limit(qint64 size)
{
    const QString text = size_text(size);
    return text.contains(QLatin1Char('.')) ? QStringLiteral("%1 bytes").arg(size) : text;
}

// Why the file could not be read, in a few words.
QString read_problem(ReadStatus status, int error, qint64 size)
{
    switch (status) {
    case ReadStatus::TooLarge:
        return QStringLiteral("it is %1, and a settings file is smaller than %2")
            .arg(size_beside_limit(size), size_text(settingsSizeLimit));
    case ReadStatus::NotAFile: return QStringLiteral("Not a file");
    default: return read_error(status, error).cause;
    }
}

// The size of the file at `path`, links followed (0 when it can't be told).
qint64 size_of(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_size) : 0;
}

void apply(SettingsText &text, const QList<SettingsFile::Change> &changes)
{
    for (const SettingsFile::Change &change : changes) {
        if (change.remove)
            text.remove(change.key);
        else
            text.setValue(change.key, change.value);
    }
}

// Why the bytes of a settings file, read as `text`, are no settings text (empty when they are):
// bytes that no text holds (control characters but tab, line feed, vertical tab, form feed and
// carriage return), the byte-order mark of UTF-16, or lines none of which is a section or a
// setting. Nothing the settings are written as gives any of these (nor a zero byte first, which
// the reader refuses itself).
QString not_settings_text(const QByteArray &bytes, const SettingsText &text)
{
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff"))
        return QStringLiteral("it is UTF-16 text");
    for (const char c : bytes) {
        if (uchar(c) < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return QStringLiteral("it holds bytes that no text holds");
    }
    if (text.settingLines() == 0 && text.linesReadPast() > 0)
        return QStringLiteral("none of its lines is a section or a setting");
    return QString();
}

// How a settings file was read.
enum class Read { Ok, Missing, NotText, Failed };

// Reads the settings file `path` into `values` (left as they are unless it was read); `problem`
// says why it could not be read, or why it is no settings text (its bytes then in `notText`).
Read read_settings(const QString &path, SettingsText &values, QString &problem, QByteArray *notText = nullptr)
{
    QByteArray bytes;
    int error = 0;
    ReadStatus read = read_regular_file(path, bytes, largestSettingsFile, &error);
    if (read == ReadStatus::Missing)
        return Read::Missing;
    if (read == ReadStatus::Marked) {
        // A write in place of the settings that was cut off, whose whole copy stands beside the
        // file: nothing is set aside or started anew (a write that ends whole removes that copy),
        // and what is said tells how to take the copy back.
        if (!whole_copy_beside(path).isEmpty()) {
            problem = read_error(read, error, path).cause;
            return Read::Failed;
        }
        // No settings text: its bytes are read as they are, for a person to look at.
        if (notText) {
            read = read_regular_file(path, bytes, largestSettingsFile, &error, LeadingZero::Read);
            if (read != ReadStatus::Ok) {
                problem = read_problem(read, error, size_of(path));
                return Read::Failed;
            }
            notText->swap(bytes);
        }
        problem = read_error(ReadStatus::Marked, 0, path).cause;
        return Read::NotText;
    }
    if (read == ReadStatus::Ok) {
        // Memory for the text's settings that can't be had is a file that can't be read.
        try {
            SettingsText text(bytes);
            problem = not_settings_text(bytes, text);
            if (!problem.isEmpty()) {
                if (notText)
                    notText->swap(bytes);
                return Read::NotText;
            }
            values = std::move(text);
            return Read::Ok;
        } catch (const std::bad_alloc &) {
            read = ReadStatus::NoMemory;
            error = ENOMEM;
        }
    }
    problem = read_problem(read, error, size_of(path));
    return Read::Failed;
}

// Writes `bytes` to `path` through the writer: the writer's status, with `problem` set after a
// failure.
FileWriter::Status write_through(const QString &path, const QByteArray &bytes, QString &problem, bool *changed = nullptr)
{
    FileWriter writer(path);
    if (writer.open()) {
        writer.write(bytes);
        writer.commit();
    }
    if (writer.status() != FileWriter::Ok)
        problem = writer.status() == FileWriter::NotAFile ? QStringLiteral("Not a file") : writer.error().cause;
    if (changed)
        *changed = writer.fileChanged();
    return writer.status();
}

// Keeps the bytes of the settings file `path`, which is no settings text, for a person to look at:
// written through the writer to the first free name of "<file>.bad", "<file>.bad.1", ... (never
// over anything), with the file's permissions. The name, or empty with `problem` set.
QString keep_aside(const QString &path, const QByteArray &bytes, QString &problem)
{
    struct stat info;
    const mode_t mode = ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0666 : 0600;
    for (int n = 0; n < 1000; ++n) {
        const QString aside = path + (n == 0 ? QStringLiteral(".bad") : QStringLiteral(".bad.%1").arg(n));
        struct stat taken;
        if (::lstat(QFile::encodeName(aside).constData(), &taken) == 0 || errno != ENOENT)
            continue;
        if (write_through(aside, bytes, problem) != FileWriter::Ok)
            return QString();
        ::chmod(QFile::encodeName(aside).constData(), mode);
        return aside;
    }
    problem = system_error_text(EEXIST);
    return QString();
}

// The lock file's rules where the volume keeps no flock locks (lock_file.h): a lock is held for
// the time of one write, so any lock file 10 minutes old was left by a program that ended (or by
// one on another host, whose process can't be looked at); the holder may be qrl or launcher.
LockFile::Rules settings_lock_rules()
{
    LockFile::Rules rules;
    rules.longestHoldSeconds = 600;
    return rules;
}

// The lock beside the settings file: flock on a regular file of that name, made when missing and
// removed again when released, so that a program that locks with a lock file of its own (which
// holds its process number) sees it held. Where the volume keeps no flock locks, the file itself,
// made exclusively, is the lock, with the rules of lock_file.h. Nothing else at the name is ever
// opened.
class SettingsLock
{
public:
    // Retry is tryOnce's alone: the name changed between two looks, and is looked at again.
    enum Result { Held, Busy, Failed, Retry };

    ~SettingsLock() { release(); }

    // Takes the lock of the settings file `file`, whose lock file is `path`, waiting at most
    // `waitMs` for another program to give it up.
    Result take(const QString &file, const QString &path, int waitMs, QString &problem)
    {
        _path = path;
        _name = QFile::encodeName(path);
        _file = QFile::encodeName(file);
        QElapsedTimer waited;
        waited.start();
        for (int attempt = 0;; ++attempt) {
            const Result result = tryOnce(problem);
            if (result == Held || result == Failed)
                return result;
            if (result == Retry) {
                // The holder let go (or a stale file was taken away) between two looks.
                if (attempt < 1000)
                    continue;
            } else if (waited.elapsed() >= waitMs) {
                problem = QStringLiteral("%1 is held by another program").arg(path);
                return Busy;
            }
            QThread::msleep(20);
        }
    }

private:
    static QString notRegular(const QString &path) { return QStringLiteral("%1 is not a regular file").arg(path); }

    // flock on the lock file, with the test seam: 0, EWOULDBLOCK or the lock's own error.
    static int flockError(int fd)
    {
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        const int error = locked == 0 ? 0 : errno;
        if (const int failure = lockFailure.load()) {
            if (locked == 0)
                ::flock(fd, LOCK_UN);
            return failure;
        }
        return error;
    }

    Result tryOnce(QString &problem)
    {
        struct stat info;
        if (::lstat(_name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            problem = notRegular(_path);
            return Failed;
        }
        _lock = std::make_unique<LockFile>(_path, settings_lock_rules());
        switch (_lock->make()) {
        case LockFile::MADE:
            return lockMade(problem);
        case LockFile::EXISTS:
            return lockFound(problem);
        case LockFile::FAILED:
            break;
        }
        return cantMake(_lock->error(), problem);
    }

    // The lock file can't be made: a name that is no regular file, or a folder that takes no new
    // file (the settings file is then written in place, and it is locked itself).
    Result cantMake(int error, QString &problem)
    {
        if (error == ELOOP || error == EISDIR || error == ENXIO) {
            problem = notRegular(_path);
            return Failed;
        }
        if ((error == EACCES || error == EPERM || error == EROFS) && !_file.isEmpty()) {
            const int fd = ::open(_file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd >= 0)
                return lockSettingsFile(fd, problem);
        }
        problem = QStringLiteral("its lock %1 can't be made: %2").arg(_path, system_error_text(error));
        return Failed;
    }

    // The lock file made by this program: locked with flock, or, where the volume keeps no flock
    // locks, held as made.
    Result lockMade(QString &)
    {
        // Another program opened and locked it between its making and this flock: it is theirs.
        if (flockError(_lock->fd()) == EWOULDBLOCK) {
            _lock->abandon();
            return Busy;
        }
        _lock->removeLeftovers();
        return Held;
    }

    // A lock file is there: locked with flock when its holder let go; where the volume keeps no
    // flock locks, taken over when its holder is gone.
    Result lockFound(QString &problem)
    {
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        int fd = ::open(_name.constData(), O_RDWR | flags);
        // Another user's lock file: a lock needs no writing.
        if (fd < 0 && errno == EACCES)
            fd = ::open(_name.constData(), O_RDONLY | flags);
        if (fd < 0)
            return errno == ENOENT ? Retry : cantMake(errno, problem);
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            problem = notRegular(_path);
            return Failed;
        }
        const int lockError = flockError(fd);
        if (lockError == 0) {
            // The holder before may have removed the name after this opened it: the lock is only
            // ours while the name still leads to the file locked.
            struct stat info;
            if (::stat(_name.constData(), &info) != 0 || info.st_ino != opened.st_ino || info.st_dev != opened.st_dev) {
                ::close(fd);
                return Retry;
            }
            return _lock->adopt(fd) ? Held : Retry;
        }
        ::close(fd);
        if (lockError == EWOULDBLOCK)
            return Busy;
        // An error of the lock itself (a volume without flock locks): the lock file is the lock.
        switch (_lock->takeOver()) {
        case LockFile::REMOVED:
        case LockFile::GONE:
            return Retry;
        case LockFile::HELD:
            return Busy;
        case LockFile::NOT_A_FILE:
            problem = notRegular(_path);
            return Failed;
        case LockFile::CANT_TAKE:
            break;
        }
        problem = QStringLiteral("its lock %1 can't be taken: %2")
                      .arg(_path, system_error_text(_lock->error() ? _lock->error() : lockError));
        return Failed;
    }

    // The settings file itself as the lock (opened to read: it is written through the writer).
    Result lockSettingsFile(int fd, QString &problem)
    {
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            problem = QStringLiteral("%1 is not a regular file").arg(QFile::decodeName(_file));
            return Failed;
        }
        const int error = flockError(fd);
        if (error == 0) {
            _fileFd = fd;
            return Held;
        }
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Busy;
        problem = QStringLiteral("it can't be locked: %1").arg(system_error_text(error));
        return Failed;
    }

    void release()
    {
        // The lock file's name goes only while it leads to the file held: never another program's.
        _lock.reset();
        if (_fileFd >= 0)
            ::close(_fileFd);
        _fileFd = -1;
    }

    QString _path;
    QByteArray _name;
    QByteArray _file;      // the settings file
    std::unique_ptr<LockFile> _lock;
    int _fileFd = -1;      // the settings file, while it is the lock
};

// What is said of a settings file that was set aside as `aside`, being no settings text.
QString set_aside_text(const QString &path, const QString &reason, const QString &aside)
{
    return QStringLiteral("The settings file %1 is not settings text (%2): it was set aside as %3, and a new one is "
                          "started.")
        .arg(path, reason, aside);
}

// Writes `changes` over what the file at `path` holds now, under its lock (waited for `waitMs`).
// The outcome: written, kept (the lock is held by another program), failed with `problem` (the
// file as it was), or failed after the file had begun to change (`problem` says what it holds).
enum class Written { Yes, Kept, Failed, Changed };

Written write_changes(const QString &path, const QList<SettingsFile::Change> &changes, int waitMs, QString &problem)
{
    if (!QDir().mkpath(QFileInfo(path).path())) {
        problem = QStringLiteral("its folder can't be made");
        return Written::Failed;
    }
    SettingsLock lock;
    switch (lock.take(path, path + QStringLiteral(".lock"), waitMs, problem)) {
    case SettingsLock::Held: break;
    case SettingsLock::Busy: return Written::Kept;
    case SettingsLock::Failed:
    case SettingsLock::Retry: return Written::Failed;
    }

    // What the file holds now: another window or program may have written it since it was read.
    // One that became no settings text meanwhile is set aside, and a new one started.
    SettingsText text;
    QByteArray notText;
    switch (read_settings(path, text, problem, &notText)) {
    case Read::Ok:
    case Read::Missing:
        break;
    case Read::NotText: {
        const QString reason = problem;
        const QString aside = keep_aside(path, notText, problem);
        if (aside.isEmpty()) {
            problem = QStringLiteral("%1, and it could not be set aside: %2").arg(reason, problem);
            return Written::Failed;
        }
        tell(set_aside_text(path, reason, aside));
        problem.clear();
        break;
    }
    case Read::Failed:
        return Written::Failed;
    }
    QByteArray written;
    try {
        apply(text, kept.value(path));
        apply(text, changes);
        written = text.bytes();
    } catch (const std::bad_alloc &) {
        problem = read_problem(ReadStatus::NoMemory, ENOMEM, 0);
        return Written::Failed;
    }
    // Never a file that the reader would refuse for its size.
    if (written.size() > largestSettingsFile) {
        problem = QStringLiteral("the settings would take %1, and a settings file is smaller than %2")
                      .arg(size_beside_limit(written.size()), size_text(settingsSizeLimit));
        return Written::Failed;
    }
    bool changed = false;
    if (write_through(path, written, problem, &changed) != FileWriter::Ok)
        return changed ? Written::Changed : Written::Failed;
    kept.remove(path);
    return Written::Yes;
}

// Sets aside the user's settings file `path`, found to be no settings text, under its lock (so
// that a file another program writes meanwhile is never taken for it): its bytes are kept beside
// it (keep_aside) and the file itself is written empty through the writer, as a plain write would
// write it (a file this user may not write stays as it is, and no copy is left then). The copy's
// name, or empty: `problem` then says why it could not be set aside, unless the file turned out
// to be settings text after all (or gone), which `values` then holds.
QString set_aside_unreadable(const QString &path, SettingsText &values, QString &problem)
{
    SettingsLock lock;
    switch (lock.take(path, path + QStringLiteral(".lock"), lockWaitRanOut ? 0 : lockWait.load(), problem)) {
    case SettingsLock::Held: break;
    case SettingsLock::Busy:
    case SettingsLock::Failed:
    case SettingsLock::Retry: return QString();
    }
    QByteArray bytes;
    switch (read_settings(path, values, problem, &bytes)) {
    case Read::Ok:
    case Read::Missing:
        problem.clear();
        return QString();
    case Read::NotText:
        break;
    case Read::Failed:
        return QString();
    }
    const QString aside = keep_aside(path, bytes, problem);
    if (aside.isEmpty())
        return QString();
    bool changed = false;
    if (write_through(path, QByteArray(), problem, &changed) == FileWriter::Ok)
        return aside;
    // A file left as it was keeps its bytes itself: the copy goes again.
    if (!changed)
        ::unlink(QFile::encodeName(aside).constData());
    return QString();
}

} // namespace

QString SettingsFile::userFileName(const QString &organization, const QString &application)
{
    // The configuration folder's name is bytes, in every program that reads the settings.
    keep_every_file_name();
    QMutexLocker locker(&mutex);
    return config_folder() + QLatin1Char('/') + organization + QLatin1Char('/') + application
           + QStringLiteral(".conf");
}

QString SettingsFile::organizationFileName(const QString &organization)
{
    QMutexLocker locker(&mutex);
    return config_folder() + QLatin1Char('/') + organization + QStringLiteral(".conf");
}

void SettingsFile::setFolder(const QString &folder)
{
    QMutexLocker locker(&mutex);
    folderOverride = folder;
}

void SettingsFile::setProblemHandler(ProblemHandler handler)
{
    problemHandler.store(handler);
}

void SettingsFile::setLockWait(int milliseconds)
{
    lockWait.store(milliseconds);
}

void SettingsFile::resetSession()
{
    QMutexLocker locker(&mutex);
    told.clear();
    lockWaitRanOut = false;
    kept.clear();
}

void SettingsFile::setLockFailure(int error)
{
    lockFailure.store(error);
}

SettingsFile::SettingsFile(const QString &organization, const QString &application)
    : _path(userFileName(organization, application))
    , _fallbackPath(organizationFileName(organization))
{
    QMutexLocker locker(&mutex);
    for (const bool user : {true, false}) {
        const QString &path = user ? _path : _fallbackPath;
        SettingsText &values = user ? _values : _fallbackValues;
        QString problem;
        Read read = read_settings(path, values, problem);
        if (read == Read::Ok || read == Read::Missing)
            continue;
        if (read == Read::NotText && user) {
            // The user's file that is no settings text is set aside, as the history sets aside a
            // file it can't read, and a new one is started (the settings it holds are kept for a
            // person to look at, never overwritten).
            const QString reason = problem;
            const QString aside = set_aside_unreadable(path, values, problem);
            if (!aside.isEmpty())
                tell(set_aside_text(path, reason, aside));
            if (!aside.isEmpty() || problem.isEmpty())
                continue;
            _unreadable = true;
            _status = FormatError;
            tell(QStringLiteral("The settings file %1 is not settings text (%2), and it could not be set aside (%3): "
                                "its settings are not used, and it is not written in this session.")
                     .arg(path, reason, problem));
            continue;
        }
        if (user) {
            _unreadable = true;
            _status = AccessError;
            tell(QStringLiteral("The settings file %1 can't be read (%2): its settings are not used, and it is "
                                "not written in this session.")
                     .arg(path, problem));
        } else {
            tell(QStringLiteral("The settings file %1 can't be read (%2): its settings are not used.")
                     .arg(path, problem));
        }
    }
    // What a held lock kept from the file is part of the settings all the same.
    if (!_unreadable)
        apply(_values, kept.value(_path));
}

SettingsFile::~SettingsFile()
{
    sync();
}

QVariant SettingsFile::value(const QString &key, const QVariant &fallback) const
{
    if (_values.contains(key))
        return _values.value(key);
    if (_fallbackValues.contains(key))
        return _fallbackValues.value(key);
    return fallback;
}

bool SettingsFile::contains(const QString &key) const
{
    return _values.contains(key) || _fallbackValues.contains(key);
}

QStringList SettingsFile::allKeys() const
{
    QStringList keys = _values.keys();
    for (const QString &key : _fallbackValues.keys()) {
        if (!_values.contains(key))
            keys.append(key);
    }
    return keys;
}

void SettingsFile::setValue(const QString &key, const QVariant &value)
{
    _values.setValue(key, value);
    _changes.append({false, key, value});
}

void SettingsFile::remove(const QString &key)
{
    _values.remove(key);
    _fallbackValues.remove(key);
    _changes.append({true, key, QVariant()});
}

void SettingsFile::sync()
{
    if (_changes.isEmpty())
        return;
    const QList<Change> changes = _changes;
    _changes.clear();
    QMutexLocker locker(&mutex);
    if (_unreadable) {
        _status = AccessError;
        return;
    }
    QString problem;
    switch (write_changes(_path, changes, lockWaitRanOut ? 0 : lockWait.load(), problem)) {
    case Written::Yes:
        return;
    case Written::Kept:
        // Not waited for again in this session; the changes wait in memory.
        lockWaitRanOut = true;
        kept[_path] += changes;
        _status = AccessError;
        tell(QStringLiteral("The settings could not be saved to %1 (%2); they are kept, and saved once it is "
                            "free, at the latest when the program ends.")
                 .arg(_path, problem));
        return;
    case Written::Changed:
        _status = AccessError;
        tell(QStringLiteral("The settings could not be saved to %1 (%2).").arg(_path, problem));
        return;
    case Written::Failed:
        break;
    }
    _status = AccessError;
    tell(QStringLiteral("The settings could not be saved to %1 (%2); the file is as it was.").arg(_path, problem));
}

bool SettingsFile::writeKept()
{
    QMutexLocker locker(&mutex);
    bool all = true;
    for (const QString &path : kept.keys()) {
        const QList<Change> changes = kept.take(path);
        QString problem;
        if (write_changes(path, changes, lockWait.load(), problem) == Written::Yes)
            continue;
        all = false;
        tell(QStringLiteral("The settings could not be saved to %1 (%2); the changes of this session are lost.")
                 .arg(path, problem));
    }
    return all;
}

bool SettingsFile::mayWrite() const
{
    if (_unreadable)
        return false;
    const QByteArray path = QFile::encodeName(_path);
    struct stat info;
    // A file that is there is written as a plain write would write it: only when this user may
    // write it (a write-protected file is refused, whatever its folder allows).
    if (::stat(path.constData(), &info) == 0)
        return S_ISREG(info.st_mode) && ::euidaccess(path.constData(), W_OK) == 0;
    if (errno != ENOENT)
        return false;
    // A new file: the nearest folder that exists must take it (or the folders that are missing
    // on the way).
    QByteArray folder = QFile::encodeName(QFileInfo(QFileInfo(_path).canonicalFilePath().isEmpty()
                                                        ? _path
                                                        : QFileInfo(_path).canonicalFilePath())
                                              .absolutePath());
    for (;;) {
        struct stat dir;
        if (::stat(folder.constData(), &dir) == 0) {
            return S_ISDIR(dir.st_mode) && ::euidaccess(folder.constData(), W_OK | X_OK) == 0;
        }
        if (errno != ENOENT)
            return false;
        const int slash = folder.lastIndexOf('/');
        if (slash <= 0)
            return false;
        folder.truncate(slash);
    }
}
