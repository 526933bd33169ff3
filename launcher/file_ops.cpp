#include "file_ops.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileops {

namespace {

Hook &hook()
{
    static Hook instance;
    return instance;
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Runs the hook for one operation; false (with errno set) when it makes the operation fail.
bool allowed(Operation operation, const QString &path)
{
    if (!hook())
        return true;
    const int error = hook()(operation, path);
    if (error == 0)
        return true;
    errno = error;
    return false;
}

bool close_fd(int fd, const QString &path)
{
    if (!allowed(CLOSE, path)) {
        ::close(fd);  // the descriptor is gone either way
        return false;
    }
    return ::close(fd) == 0;
}

} // namespace

const char *operation_name(Operation operation)
{
    switch (operation) {
    case OPEN: return "open";
    case WRITE: return "write";
    case SYNC: return "sync";
    case CLOSE: return "close";
    case RENAME: return "rename";
    case UNLINK: return "unlink";
    case MKDIR: return "mkdir";
    case CHMOD: return "chmod";
    case RMDIR: return "rmdir";
    case TRUNCATE: return "truncate";
    case LOCK: return "lock";
    }
    return "?";
}

void set_hook(Hook h)
{
    hook() = std::move(h);
}

Kind kind_of(const QString &path)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Kind::NONE : Kind::UNKNOWN;
    if (S_ISREG(st.st_mode))
        return Kind::FILE;
    if (S_ISDIR(st.st_mode))
        return Kind::DIRECTORY;
    if (S_ISLNK(st.st_mode))
        return Kind::LINK;
    return Kind::OTHER;
}

NewFile::~NewFile()
{
    discard();
}

bool NewFile::create(const QString &path, mode_t mode)
{
    discard();
    if (!allowed(OPEN, path))
        return false;
    // O_EXCL fails on any name that exists, a dangling link included.
    const int fd = ::open(native(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    _fd = fd;
    _path = path;
    return true;
}

bool NewFile::write(const char *data, qint64 size)
{
    if (_fd < 0)
        return false;
    while (size > 0) {
        if (!allowed(WRITE, _path))
            return false;
        const ssize_t done = ::write(_fd, data, size_t(size));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        data += done;
        size -= done;
    }
    return true;
}

bool NewFile::finish(bool sync)
{
    if (_fd < 0)
        return false;
    bool ok = true;
    if (sync)
        ok = allowed(SYNC, _path) && ::fsync(_fd) == 0;
    const int fd = _fd;
    _fd = -1;
    const int savedErrno = errno;
    if (!close_fd(fd, _path))
        ok = false;
    else if (!ok)
        errno = savedErrno;
    if (!ok) {
        ::unlink(native(_path).constData());
        _path.clear();
        return false;
    }
    _path.clear();
    return true;
}

void NewFile::discard()
{
    if (_fd < 0)
        return;
    ::close(_fd);
    _fd = -1;
    ::unlink(native(_path).constData());
    _path.clear();
}

bool remove(const QString &path)
{
    const Kind kind = kind_of(path);
    if (kind == Kind::NONE)
        return true;
    if (kind == Kind::DIRECTORY) {
        errno = EISDIR;
        return false;
    }
    if (!allowed(UNLINK, path))
        return false;
    return ::unlink(native(path).constData()) == 0 || errno == ENOENT;
}

bool rename(const QString &from, const QString &to)
{
    if (!allowed(RENAME, from))
        return false;
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}

bool make_directories(const QString &dir, QStringList *created)
{
    const Kind kind = kind_of(dir);
    struct stat st;
    if (kind == Kind::DIRECTORY
        || (kind == Kind::LINK && ::stat(native(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode)))
        return true;
    if (kind != Kind::NONE) {
        errno = ENOTDIR;
        return false;
    }
    const QString parent = QFileInfo(dir).path();
    if (parent != dir && !make_directories(parent, created))
        return false;
    if (!allowed(MKDIR, dir))
        return false;
    if (::mkdir(native(dir).constData(), 0755) != 0)
        return errno == EEXIST && kind_of(dir) == Kind::DIRECTORY;
    if (created)
        created->append(dir);
    return true;
}

bool remove_empty_directory(const QString &dir)
{
    if (!allowed(RMDIR, dir))
        return false;
    return ::rmdir(native(dir).constData()) == 0;
}

bool set_mode(const QString &path, mode_t mode)
{
    if (!allowed(CHMOD, path))
        return false;
    return ::chmod(native(path).constData(), mode) == 0;
}

int mode_of(const QString &path)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int(st.st_mode & 07777);
}

bool sync_directory(const QString &dir)
{
    if (!allowed(SYNC, dir))
        return false;
    const int fd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool copy_file(const QString &from, const QString &to)
{
    QFile in(from);
    if (kind_of(from) != Kind::FILE || !in.open(QIODevice::ReadOnly))
        return false;
    NewFile out;
    if (!out.create(to))
        return false;
    char buffer[65536];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (!out.write(buffer, got))
            return false;
    }
    return out.finish(true);
}

bool write_new_file(const QString &path, const QByteArray &data)
{
    NewFile file;
    return file.create(path) && file.write(data.constData(), data.size()) && file.finish(true)
           && sync_directory(QFileInfo(path).path());
}

bool replace_file(const QString &path, const QByteArray &data, mode_t mode)
{
    const QString temporary = path + QStringLiteral(".tmp");
    NewFile file;
    if (!remove(temporary) || !file.create(temporary, mode)
        || !file.write(data.constData(), data.size()) || !file.finish(true))
        return false;
    if (!rename(temporary, path)) {
        const int error = errno;
        remove(temporary);
        errno = error;
        return false;
    }
    return sync_directory(QFileInfo(path).path());
}

const char *const FolderLock::fileName = "update.lock";

FolderLock::~FolderLock()
{
    unlock();
}

void FolderLock::unlock()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
    // Never through the hook: a lock is given up on every way out, a test's simulated kill
    // included.
    if (!_file.isEmpty())
        ::unlink(native(_file).constData());
    _file.clear();
}

FolderLock::Result FolderLock::lock(const QString &dir)
{
    if (held())
        return LOCKED;
    int error = 0;
    if (!allowed(LOCK, dir)) {
        error = errno;
    } else {
        const int fd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return UNAVAILABLE;
        int result;
        do {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            _fd = fd;
            return LOCKED;
        }
        error = errno;
        ::close(fd);
    }
    if (error == EWOULDBLOCK)
        return BUSY;
    return lockByFile(dir);
}

namespace {

QByteArray host_name()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QByteArray();
    return QByteArray(name);
}

// True when the lock file's text shows that its launcher is gone: it names this host and a
// process that no longer runs (or this very process, which holds no lock file it doesn't know
// of). A text that names no process is taken for one being written, unless it is old.
bool lock_text_is_stale(const QByteArray &text, qint64 ageSeconds)
{
    const QList<QByteArray> fields = text.trimmed().split(' ');
    bool ok = false;
    const qint64 pid = fields.value(0).toLongLong(&ok);
    if (fields.size() != 2 || !ok || pid <= 0 || pid > INT_MAX)
        return ageSeconds > 60;
    if (fields[1] != host_name())
        return false;
    if (pid == ::getpid())
        return true;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

FolderLock::Result FolderLock::lockByFile(const QString &dir)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(fileName);
    const QByteArray text = QByteArray::number(qint64(::getpid())) + ' ' + host_name() + '\n';
    // A stale lock file taken aside is followed by one more try; a second one found stale in
    // the same call is left to the next call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        NewFile file;
        if (file.create(path, 0644)) {
            if (!file.write(text.constData(), text.size()) || !file.finish(true)
                || !sync_directory(dir)) {
                ::unlink(native(path).constData());
                return UNAVAILABLE;
            }
            _file = path;
            return LOCKED;
        }
        if (errno != EEXIST)
            return UNAVAILABLE;
        // Another launcher's lock file, or one left by a launcher that is gone.
        const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;  // given up meanwhile
            return UNAVAILABLE;
        }
        struct stat seen;
        char buffer[256];
        ssize_t got = -1;
        if (::fstat(fd, &seen) == 0 && S_ISREG(seen.st_mode))
            got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (got < 0)
            return UNAVAILABLE;
        const qint64 age = qint64(::time(nullptr)) - qint64(seen.st_mtime);
        if (!lock_text_is_stale(QByteArray(buffer, int(got)), age))
            return BUSY;
        // The stale file is taken aside under a name of this process's own, so that of two
        // launchers that found it stale only one removes it, and removed only when it is still
        // the file that was read: a fresh lock file taken aside by mistake is put back.
        const QString aside = path + QLatin1Char('.') + QString::number(qint64(::getpid()));
        if (!rename(path, aside))
            return errno == ENOENT ? BUSY : UNAVAILABLE;
        struct stat moved;
        if (::lstat(native(aside).constData(), &moved) == 0 && moved.st_dev == seen.st_dev
            && moved.st_ino == seen.st_ino) {
            ::unlink(native(aside).constData());
            continue;
        }
        ::link(native(aside).constData(), native(path).constData());
        ::unlink(native(aside).constData());
        return BUSY;
    }
    return BUSY;
}

Append append_to_file(const QString &path, const QByteArray &data)
{
    if (!allowed(OPEN, path))
        return Append::NOT_APPENDED;
    const int fd = ::open(native(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Append::NOT_APPENDED;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Append::NOT_APPENDED;
    }
    const char *p = data.constData();
    qint64 left = data.size();
    bool ok = true;
    while (ok && left > 0) {
        if (!allowed(WRITE, path)) {
            ok = false;
            break;
        }
        const ssize_t done = ::write(fd, p, size_t(left));
        if (done <= 0) {
            if (done < 0 && errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += done;
        left -= done;
    }
    if (ok)
        ok = allowed(SYNC, path) && ::fsync(fd) == 0;
    if (ok) {
        // Flushed: the data is on disk whatever the close says.
        close_fd(fd, path);
        return Append::APPENDED;
    }
    // Cut back to the old length, on disk too, so that no part of data counts.
    const int error = errno;
    const bool takenBack = allowed(TRUNCATE, path) && ::ftruncate(fd, st.st_size) == 0
                           && allowed(SYNC, path) && ::fsync(fd) == 0;
    ::close(fd);
    errno = error;
    return takenBack ? Append::NOT_APPENDED : Append::UNKNOWN;
}

} // namespace fileops
