#include "settings_file.h"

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

// Why the file could not be read, in a few words.
QString read_problem(ReadStatus status, int error, qint64 size)
{
    switch (status) {
    case ReadStatus::TooLarge:
        return QStringLiteral("it is %1, and a settings file is smaller than %2")
            .arg(size_text(size), size_text(settingsSizeLimit));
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

QByteArray host_name()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QByteArray();
    return QByteArray(name);
}

// True when the text of a lock file shows that its holder is gone: it names a process of this
// host (or no host, as older versions wrote) that no longer runs. A text that names no process
// is taken for one being written, unless it is a minute old.
bool lock_text_is_stale(const QByteArray &text, qint64 ageSeconds)
{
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
        const QByteArray owner = QByteArray::number(qint64(::getpid())) + "\nqrl\n" + host_name() + '\n';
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

// Writes `changes` over what the file at `path` holds now, under its lock (waited for `waitMs`).
// The outcome: written, kept (the lock is held by another program), or failed with `problem`.
enum class Written { Yes, Kept, Failed };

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
    QByteArray bytes;
    int error = 0;
    const ReadStatus read = read_regular_file(path, bytes, largestSettingsFile, &error);
    if (read != ReadStatus::Ok && read != ReadStatus::Missing) {
        problem = read_problem(read, error, size_of(path));
        return Written::Failed;
    }
    QByteArray written;
    try {
        SettingsText text(bytes);
        apply(text, kept.value(path));
        apply(text, changes);
        written = text.bytes();
    } catch (const std::bad_alloc &) {
        problem = read_problem(ReadStatus::NoMemory, ENOMEM, 0);
        return Written::Failed;
    }
    FileWriter writer(path);
    if (writer.open()) {
        writer.write(written);
        writer.commit();
    }
    if (writer.status() != FileWriter::Ok) {
        problem = writer.status() == FileWriter::NotAFile ? QStringLiteral("Not a file") : writer.error().cause;
        return Written::Failed;
    }
    kept.remove(path);
    return Written::Yes;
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
        QByteArray bytes;
        int error = 0;
        ReadStatus read = read_regular_file(path, bytes, largestSettingsFile, &error);
        if (read == ReadStatus::Ok) {
            // Memory for the text's settings that can't be had is a file that can't be read.
            try {
                (user ? _values : _fallbackValues) = SettingsText(bytes);
                continue;
            } catch (const std::bad_alloc &) {
                read = ReadStatus::NoMemory;
                error = ENOMEM;
            }
        }
        if (read == ReadStatus::Missing)
            continue;
        const QString problem = read_problem(read, error, size_of(path));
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
    if (::stat(path.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return false;
        if (::euidaccess(path.constData(), W_OK) == 0)
            return true;
    } else if (errno != ENOENT) {
        return false;
    }
    // A new file in the folder: the nearest folder that exists must take it (or the folders
    // that are missing on the way). In a sticky folder, a file of another user can't be
    // replaced by a new one.
    QByteArray folder = QFile::encodeName(QFileInfo(QFileInfo(_path).canonicalFilePath().isEmpty()
                                                        ? _path
                                                        : QFileInfo(_path).canonicalFilePath())
                                              .absolutePath());
    for (;;) {
        struct stat dir;
        if (::stat(folder.constData(), &dir) == 0) {
            if (!S_ISDIR(dir.st_mode) || ::euidaccess(folder.constData(), W_OK | X_OK) != 0)
                return false;
            const bool exists = ::stat(path.constData(), &info) == 0;
            return !exists || !(dir.st_mode & S_ISVTX) || info.st_uid == ::geteuid()
                   || dir.st_uid == ::geteuid();
        }
        if (errno != ENOENT)
            return false;
        const int slash = folder.lastIndexOf('/');
        if (slash <= 0)
            return false;
        folder.truncate(slash);
    }
}
