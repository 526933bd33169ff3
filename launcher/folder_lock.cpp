#include "folder_lock.h"

#include "file_ops.h"
#include "process_identity.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

FolderLock::Timing &timing_setting()
{
    static FolderLock::Timing timing;
    return timing;
}

// The process that holds the folder's own lock, found in the system's table of locks by the
// folder's device and inode; 0 when it can't be told.
qint64 folder_lock_holder(int dirFd)
{
    struct stat st;
    QByteArray locks;
    if (::fstat(dirFd, &st) != 0 || !read_small_file("/proc/locks", 1 << 20, &locks))
        return 0;
    const QByteArray key = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
                           + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0')
                           + ':' + QByteArray::number(quint64(st.st_ino));
    for (const QByteArray &row : locks.split('\n')) {
        const QList<QByteArray> fields = row.simplified().split(' ');
        // "1: FLOCK ADVISORY WRITE <pid> <maj:min:inode> 0 EOF"; a waiter's row has "->"
        // after the number.
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[3] == "WRITE" && fields[5] == key)
            return fields[4].toLongLong();
    }
    return 0;
}

// The lock file's steps go through the launcher's file hook, so that the tests can make them
// fail or stop there; the guard of a folder's changes never applies to them.
int lock_file_step(LockFile::Step step, const QString &path)
{
    static const fileops::Operation operations[] = {fileops::OPEN, fileops::WRITE, fileops::LINK,
                                                    fileops::RENAME, fileops::UNLINK};
    return fileops::permitted(operations[step], path) ? 0 : errno;
}

} // namespace

const char *const FolderLock::fileName = "update.lock";

void FolderLock::setTiming(const Timing &timing)
{
    timing_setting() = timing;
}

FolderLock::Timing FolderLock::timing()
{
    return timing_setting();
}

void FolderLock::setClock(std::function<qint64()> clock)
{
    LockFile::setClock(std::move(clock));
}

FolderLock::~FolderLock()
{
    unlock();
}

void FolderLock::unlock()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
    stopRefresh();
    // A lock file that another launcher took over meanwhile is theirs: it stays.
    _file.reset();
}

bool FolderLock::stillHeld() const
{
    return _fd >= 0 || (_file && _file->stillHeld());
}

FolderLock::Result FolderLock::lock(const QString &dir)
{
    if (held())
        return LOCKED;
    _holder = LockHolder();
    _error = 0;
    int error = 0;
    if (!fileops::permitted(fileops::LOCK, dir)) {
        error = errno;
    } else {
        const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            _error = errno;
            return UNAVAILABLE;
        }
        int result;
        do {
            result = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            _fd = fd;
            return LOCKED;
        }
        error = errno;
        if (error == EWOULDBLOCK) {
            _holder.file = dir;
            _holder.pid = folder_lock_holder(fd);
            if (_holder.pid > 0) {
                _holder.host = QString::fromUtf8(host_name());
                _holder.since = process_start_time(pid_t(_holder.pid));
            }
        }
        ::close(fd);
    }
    if (error == EWOULDBLOCK) {
        if (_holder.file.isEmpty())
            _holder.file = dir;
        return BUSY;
    }
    return lockByFile(dir);
}

FolderLock::Result FolderLock::lockByFile(const QString &dir)
{
    LockFile::Rules rules;
    rules.incompleteSeconds = timing().incompleteSeconds;
    rules.foreignSeconds = timing().foreignSeconds;
    rules.sameProgram = true;
    auto file = std::make_unique<LockFile>(dir + QLatin1Char('/') + QLatin1String(fileName), rules,
                                           lock_file_step);
    const LockFile::Result result = file->take();
    switch (result) {
    case LockFile::LOCKED:
        _file = std::move(file);
        startRefresh();
        // What launchers of this host killed while they took the lock left beside it goes.
        _file->removeLeftovers();
        return LOCKED;
    case LockFile::BUSY:
        _holder = file->holder();
        return BUSY;
    case LockFile::BLOCKED:
        _holder = file->holder();
        return BLOCKED;
    case LockFile::UNAVAILABLE:
        _holder = file->holder();
        _error = file->error();
        break;
    }
    return UNAVAILABLE;
}

// While the lock file is held, its time is refreshed, so that launchers of other hosts see that
// its holder is alive. A file without its line counts as one whose holder was killed before it
// wrote it once it is incompleteSeconds old: it is refreshed well before that.
void FolderLock::startRefresh()
{
    _refreshStop = false;
    const int fd = _file->fd();
    const Timing times = timing();
    const int seconds = _file->hasLine() ? times.refreshSeconds
                                         : qMin(times.refreshSeconds, times.incompleteSeconds / 4);
    _refresh = std::thread([this, fd, seconds] {
        std::unique_lock<std::mutex> guard(_refreshMutex);
        for (;;) {
            const auto period = std::chrono::seconds(qMax(1, seconds));
            if (_refreshWake.wait_for(guard, period, [this] { return _refreshStop; }))
                return;
            ::futimens(fd, nullptr);
        }
    });
}

void FolderLock::stopRefresh()
{
    if (!_refresh.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(_refreshMutex);
        _refreshStop = true;
    }
    _refreshWake.notify_all();
    _refresh.join();
}
