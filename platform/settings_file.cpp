#include "settings_file.h"

#include "process_identity.h"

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

// Why the bytes of the settings file `path`, read as `text`, are no settings text (empty when
// they are): a zero byte first (a save in place that was cut off leaves one), other bytes that no
// text holds (control characters but tab, line feed, vertical tab, form feed and carriage
// return), the byte-order mark of UTF-16, or lines none of which is a section or a setting.
// Nothing the settings are written as gives any of these.
QString not_settings_text(const QString &path, const QByteArray &bytes, const SettingsText &text)
{
    if (begins_with_in_place_mark(bytes))
        return cut_save_cause(path);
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
    if (read == ReadStatus::Ok) {
        // Memory for the text's settings that can't be had is a file that can't be read.
        try {
            SettingsText text(bytes);
            problem = not_settings_text(path, bytes, text);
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

// A lock is held for the time of one write: a lock file this old was left by a program that ended
// (or by one on another host, whose process can't be looked at) and is taken away.
constexpr qint64 abandoned_lock_seconds = 600;

// True when the text of a lock file shows that its holder is gone: it names a process of this
// host (or no host, as older versions wrote) that no longer runs, or that runs since another
// boot or start than the one written (its number taken by another program since); or it is as
// old as no write takes. A text that names no process is taken for one being written, unless it
// is a minute old.
bool lock_text_is_stale(const QByteArray &text, qint64 ageSeconds)
{
    if (ageSeconds >= abandoned_lock_seconds)
        return true;
    const QList<QByteArray> lines = text.split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0 || pid > INT_MAX)
        return ageSeconds > 60;
    const QByteArray host = lines.value(2).trimmed();
    if (!host.isEmpty() && host != host_name())
        return false;
    if (pid == ::getpid())
        return true;
    // Since this version: the boot and the process's start, so that a number taken by another
    // process is told from the holder.
    const QList<QByteArray> started = lines.value(3).trimmed().split(' ');
    quint64 ticks = 0;
    if (started.size() == 2) {
        const quint64 written = started[1].toULongLong(&ok);
        QByteArray boot = boot_id();
        if (boot.isEmpty())
            boot = "-";
        if (ok)
            return started[0] != boot || !process_start_ticks(pid_t(pid), &ticks) || ticks != written;
    }
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The lock beside the settings file: flock on a regular file of that name, made when missing and
// removed again when released, so that a program that locks with a lock file of its own (which
// holds its process number) sees it held. Where the volume keeps no flock locks, the file itself,
// made exclusively, is the lock. Nothing else at the name is ever opened.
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

    Result tryOnce(QString &problem)
    {
        struct stat info;
        if (::lstat(_name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            problem = notRegular(_path);
            return Failed;
        }
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        bool created = true;
        int fd = ::open(_name.constData(), O_RDWR | O_CREAT | O_EXCL | flags, 0644);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            fd = ::open(_name.constData(), O_RDWR | flags);
            // Another user's lock file: a lock needs no writing.
            if (fd < 0 && errno == EACCES)
                fd = ::open(_name.constData(), O_RDONLY | flags);
            if (fd < 0 && errno == ENOENT)
                return Retry;
        }
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP || error == EISDIR || error == ENXIO) {
                problem = notRegular(_path);
                return Failed;
            }
            // A folder that takes no new file (the settings file is then written in place): the
            // settings file itself is locked.
            if ((error == EACCES || error == EPERM || error == EROFS) && !_file.isEmpty()) {
                fd = ::open(_file.constData(), O_RDONLY | flags);
                if (fd >= 0)
                    return lockSettingsFile(fd, problem);
            }
            problem = QStringLiteral("its lock %1 can't be made: %2").arg(_path, system_error_text(error));
            return Failed;
        }
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            problem = notRegular(_path);
            return Failed;
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (const int error = lockFailure.load()) {
            if (locked == 0)
                ::flock(fd, LOCK_UN);
            locked = -1;
            errno = error;
        }
        if (locked == 0) {
            // The holder before may have removed the name after this opened it: the lock is
            // only ours while the name still leads to the file locked.
            if (::stat(_name.constData(), &info) != 0 || info.st_ino != opened.st_ino || info.st_dev != opened.st_dev) {
                ::close(fd);
                return Retry;
            }
            hold(fd, opened, false);
            return Held;
        }
        if (errno == EWOULDBLOCK) {
            ::close(fd);
            return Busy;
        }
        // An error of the lock itself (a volume without locks): the file made exclusively is the
        // lock, as another program's would be.
        const int lockError = errno;
        if (created) {
            if (!hold(fd, opened, true)) {
                problem = QStringLiteral("its lock %1 can't be written: %2").arg(_path, system_error_text(errno));
                release();
                return Failed;
            }
            return Held;
        }
        return lockFileFound(fd, opened, lockError, problem);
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
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked == 0 && lockFailure.load() == 0) {
            _fd = fd;
            _ownsName = false;
            return Held;
        }
        const int error = locked == 0 ? lockFailure.load() : errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Busy;
        problem = QStringLiteral("it can't be locked: %1").arg(system_error_text(error));
        return Failed;
    }

    // Writes who holds the lock into it (for the lock file, the lock itself: checked).
    bool hold(int fd, const struct stat &opened, bool byFile)
    {
        _fd = fd;
        _inode = opened.st_ino;
        _device = opened.st_dev;
        const pid_t pid = ::getpid();
        quint64 ticks = 0;
        QByteArray boot = boot_id();
        if (boot.isEmpty())
            boot = "-";
        QByteArray owner = QByteArray::number(qint64(pid)) + "\nqrl\n" + host_name() + '\n';
        if (process_start_ticks(pid, &ticks))
            owner += boot + ' ' + QByteArray::number(ticks) + '\n';
        const bool written = ::ftruncate(fd, 0) == 0 && ::write(fd, owner.constData(), size_t(owner.size())) == owner.size();
        return written || !byFile;
    }

    // A lock file found where locks can't be taken: held while its holder may run; one whose
    // holder is gone is taken away (moved aside under a name of this process first, so that of
    // two programs that found it stale only one removes it) and the lock tried again.
    Result lockFileFound(int fd, const struct stat &seen, int lockError, QString &problem)
    {
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (got < 0) {
            problem = QStringLiteral("its lock %1 can't be taken: %2").arg(_path, system_error_text(lockError));
            return Failed;
        }
        const qint64 age = qint64(::time(nullptr)) - qint64(seen.st_mtime);
        if (!lock_text_is_stale(QByteArray(buffer, int(got)), age))
            return Busy;
        const QByteArray aside = _name + '.' + QByteArray::number(qint64(::getpid()));
        if (::rename(_name.constData(), aside.constData()) != 0)
            return errno == ENOENT ? Retry : Busy;
        struct stat moved;
        if (::lstat(aside.constData(), &moved) == 0 && moved.st_dev == seen.st_dev && moved.st_ino == seen.st_ino) {
            ::unlink(aside.constData());
            return Retry;
        }
        // Another program's fresh lock file was moved by mistake: it goes back.
        if (::link(aside.constData(), _name.constData()) != 0) {
        }
        ::unlink(aside.constData());
        return Busy;
    }

    void release()
    {
        if (_fd < 0)
            return;
        // Removed only while the name still leads to the lock: never another program's.
        struct stat info;
        if (_ownsName && ::lstat(_name.constData(), &info) == 0 && info.st_ino == _inode && info.st_dev == _device)
            ::unlink(_name.constData());
        ::close(_fd);
        _fd = -1;
    }

    QString _path;
    QByteArray _name;
    QByteArray _file;      // the settings file
    bool _ownsName = true; // the lock is the file of the lock's name (not the settings file)
    int _fd = -1;
    ino_t _inode = 0;
    dev_t _device = 0;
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
