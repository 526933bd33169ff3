#include "folder_lock.h"

#include "file_ops.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <chrono>
#include <climits>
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

std::function<qint64()> &clock_setting()
{
    static std::function<qint64()> clock;
    return clock;
}

qint64 wall_clock_ms()
{
    if (clock_setting())
        return clock_setting()();
    return QDateTime::currentMSecsSinceEpoch();
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Up to limit bytes of a small file (one of /proc's, or a lock file), never blocking on a pipe;
// false when it can't be opened or read.
bool read_small_file(const QByteArray &path, int limit, QByteArray *text)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    text->clear();
    char buffer[4096];
    bool ok = true;
    while (text->size() < limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        text->append(buffer, int(qMin<ssize_t>(got, limit - text->size())));
    }
    ::close(fd);
    return ok;
}

QByteArray host_name()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QByteArray();
    return QByteArray(name);
}

// The identifier of the system's current boot; empty where the system gives none.
QByteArray boot_id()
{
    QByteArray text;
    if (!read_small_file("/proc/sys/kernel/random/boot_id", 128, &text))
        return QByteArray();
    return text.trimmed();
}

QByteArray proc_path(pid_t pid, const char *name)
{
    return "/proc/" + QByteArray::number(qint64(pid)) + '/' + name;
}

// The start time of process pid, in clock ticks since the boot; false when no such process
// runs.
bool process_start_ticks(pid_t pid, quint64 *ticks)
{
    QByteArray stat;
    if (!read_small_file(proc_path(pid, "stat"), 4096, &stat))
        return false;
    // "pid (name) state ...": the name may hold spaces and parentheses, so the fields are
    // counted from the last ")"; the start time is the 22nd field, the 20th after it.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    bool ok = false;
    *ticks = fields.value(19).toULongLong(&ok);
    return ok;
}

// When process pid started, in local time; invalid when that can't be told.
QDateTime process_start_time(pid_t pid)
{
    quint64 ticks = 0;
    QByteArray stat;
    if (!process_start_ticks(pid, &ticks) || !read_small_file("/proc/stat", 1 << 16, &stat))
        return QDateTime();
    const int at = stat.indexOf("\nbtime ");
    if (at < 0)
        return QDateTime();
    bool ok = false;
    const qint64 boot = stat.mid(at + 7, stat.indexOf('\n', at + 7) - at - 7).toLongLong(&ok);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ok || perSecond <= 0)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(boot * 1000 + qint64(ticks) * 1000 / perSecond);
}

// The file name of the program that process pid runs: its executable's, or where that can't be
// read (another user's process), the name that the system keeps for it (cut to 15 bytes).
QByteArray process_program(pid_t pid, bool *fromExecutable)
{
    QByteArray link(PATH_MAX + 1, '\0');
    const ssize_t length = ::readlink(proc_path(pid, "exe").constData(), link.data(),
                                      size_t(link.size() - 1));
    *fromExecutable = length > 0;
    if (length > 0) {
        link.truncate(int(length));
        // An executable replaced or removed since the process started.
        if (link.endsWith(" (deleted)"))
            link.chop(10);
        return link.mid(link.lastIndexOf('/') + 1);
    }
    QByteArray comm;
    if (!read_small_file(proc_path(pid, "comm"), 256, &comm))
        return QByteArray();
    return comm.trimmed();
}

// True when process pid runs this launcher's program (told by the executable's file name, so
// that a launcher replaced on disk since it started still counts).
bool runs_a_launcher(pid_t pid)
{
    bool theirsFromExecutable = false;
    bool oursFromExecutable = false;
    QByteArray theirs = process_program(pid, &theirsFromExecutable);
    QByteArray ours = process_program(::getpid(), &oursFromExecutable);
    if (theirs.isEmpty() || ours.isEmpty())
        return false;
    // Where only one of the two names is the executable's, both are compared as the system
    // keeps them, cut to 15 bytes.
    if (theirsFromExecutable != oursFromExecutable) {
        theirs.truncate(15);
        ours.truncate(15);
    }
    return theirs == ours;
}

// A lock file's line: "pid host", and since this launcher "boot start taken" after them.
struct LockLine {
    bool valid = false;
    qint64 pid = 0;
    QByteArray host;
    bool full = false;  // boot, start and taken are there
    QByteArray boot;
    quint64 start = 0;
    qint64 takenMs = 0;
};

LockLine parse_lock_line(const QByteArray &text)
{
    LockLine line;
    if (!text.endsWith('\n'))
        return line;  // not yet written whole
    const QList<QByteArray> fields = text.trimmed().split(' ');
    bool ok = false;
    line.pid = fields.value(0).toLongLong(&ok);
    if ((fields.size() != 2 && fields.size() != 5) || !ok || line.pid <= 0 || line.pid > INT_MAX
        || fields[1].isEmpty())
        return line;
    line.host = fields[1];
    line.valid = true;
    if (fields.size() == 5) {
        bool startOk = false;
        bool takenOk = false;
        line.boot = fields[2];
        line.start = fields[3].toULongLong(&startOk);
        line.takenMs = fields[4].toLongLong(&takenOk);
        line.full = startOk && takenOk;
        line.valid = line.full;
    }
    return line;
}

// Whether the launcher that wrote line on this host is gone.
bool holder_is_gone(const LockLine &line)
{
    const pid_t pid = pid_t(line.pid);
    if (pid == ::getpid())
        return true;  // this process holds no lock file that it doesn't know of
    if (line.full) {
        QByteArray boot = boot_id();
        if (boot.isEmpty())
            boot = "-";
        quint64 start = 0;
        if (line.boot != boot || !process_start_ticks(pid, &start) || start != line.start)
            return true;
    } else if (::kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    return !runs_a_launcher(pid);
}

QString oddity_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

qint64 mtime_ms(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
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

// Removes the files that launchers of this host left beside the lock file when they were killed
// while taking it: their own files and the stale files that they took aside, named by their
// process ids, of processes that no longer run.
void remove_leftovers(const QString &dir, const QByteArray &host)
{
    DIR *folder = ::opendir(native(dir).constData());
    if (!folder)
        return;
    const QByteArray prefix = QByteArray(FolderLock::fileName) + '.' + host + '.';
    QStringList left;
    while (const dirent *entry = ::readdir(folder)) {
        QByteArray name(entry->d_name);
        if (!name.startsWith(prefix))
            continue;
        QByteArray id = name.mid(prefix.size());
        if (id.endsWith(".stale"))
            id.chop(6);
        bool ok = false;
        const qint64 pid = id.toLongLong(&ok);
        if (ok && pid > 0 && pid <= INT_MAX && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0
            && errno == ESRCH)
            left << dir + QLatin1Char('/') + QFile::decodeName(name);
    }
    ::closedir(folder);
    for (const QString &path : qAsConst(left))
        fileops::remove(path);
}

} // namespace

QString LockHolder::describe() const
{
    QString who = oddity;
    const auto add = [&who](const QString &part, const QString &separator) {
        if (!who.isEmpty())
            who += separator;
        who += part;
    };
    if (pid > 0)
        add(QStringLiteral("process %1").arg(pid), QStringLiteral(", "));
    if (!host.isEmpty())
        add(QStringLiteral("on host %1").arg(host), pid > 0 ? QStringLiteral(" ") : QStringLiteral(", "));
    if (since.isValid())
        add(QStringLiteral("since %1").arg(since.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))),
            QStringLiteral(", "));
    const QString name = QStringLiteral("\"%1\"").arg(file);
    return who.isEmpty() ? name : name + QStringLiteral(" (") + who + QLatin1Char(')');
}

QByteArray lock_file_line(pid_t pid)
{
    quint64 start = 0;
    if (!process_start_ticks(pid, &start))
        return QByteArray();
    QByteArray boot = boot_id();
    if (boot.isEmpty())
        boot = "-";
    return QByteArray::number(qint64(pid)) + ' ' + host_name() + ' ' + boot + ' '
           + QByteArray::number(start) + ' ' + QByteArray::number(wall_clock_ms()) + '\n';
}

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
    clock_setting() = std::move(clock);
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
    // Never through the hook: a lock is given up on every way out, a test's simulated kill
    // included. A lock file that another launcher took over meanwhile is theirs.
    if (!_file.isEmpty() && stillHeld())
        ::unlink(native(_file).constData());
    if (_fileFd >= 0)
        ::close(_fileFd);
    _fileFd = -1;
    _file.clear();
}

bool FolderLock::stillHeld() const
{
    if (_fd >= 0)
        return true;
    struct stat st;
    return !_file.isEmpty() && ::lstat(native(_file).constData(), &st) == 0
           && st.st_dev == _fileDev && st.st_ino == _fileIno;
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
        const int fd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    const Result result = lockByFile(dir);
    if (result == LOCKED)
        remove_leftovers(dir, host_name());
    return result;
}

FolderLock::Result FolderLock::lockByFile(const QString &dir)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(fileName);
    const QByteArray nativePath = native(path);
    const QByteArray host = host_name();
    // The launcher's own file beside the lock file: its line, linked to the lock file's name
    // in one step, and its time, which is the file system's now.
    const QString own = path + QLatin1Char('.') + QString::fromUtf8(host) + QLatin1Char('.')
                        + QString::number(qint64(::getpid()));
    const QByteArray nativeOwn = native(own);
    const QByteArray line = lock_file_line(::getpid());
    _holder.file = path;

    int ownFd = -1;
    if (fileops::remove(own) && fileops::permitted(fileops::OPEN, own))
        ownFd = ::open(nativeOwn.constData(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const int ownError = ownFd < 0 ? errno : 0;
    struct stat ownStat;
    bool haveNow = false;
    if (ownFd >= 0) {
        // The line is only a courtesy to other launchers: on a full disk it stays unwritten,
        // and the lock holds without it.
        fileops::write_all(ownFd, own, line.constData(), line.size());
        haveNow = ::futimens(ownFd, nullptr) == 0 && ::fstat(ownFd, &ownStat) == 0;
    }
    const auto dropOwn = [&] {
        if (ownFd >= 0) {
            ::unlink(nativeOwn.constData());
            ::close(ownFd);
            ownFd = -1;
        }
    };
    const auto take = [&](int fd) {
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return false;
        }
        _file = path;
        _fileFd = fd;
        _fileDev = st.st_dev;
        _fileIno = st.st_ino;
        if (!stillHeld()) {
            // Taken over by another launcher before this one could look.
            _file.clear();
            _fileFd = -1;
            ::close(fd);
            return false;
        }
        startRefresh();
        return true;
    };

    // A stale lock file taken aside is followed by one more try; a second one found stale in
    // the same call is left to the next call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool direct = ownFd < 0;
        int error = EEXIST;
        if (ownFd >= 0) {
            if (fileops::permitted(fileops::LINK, path)
                && ::link(nativeOwn.constData(), nativePath.constData()) == 0) {
                const int fd = ownFd;
                ownFd = -1;
                ::unlink(nativeOwn.constData());
                return take(fd) ? LOCKED : BUSY;
            }
            error = errno;
            struct stat st;
            // A link made whose answer was lost (a network mount) counts.
            if (error != EEXIST && ::fstat(ownFd, &st) == 0 && st.st_nlink == 2) {
                const int fd = ownFd;
                ownFd = -1;
                ::unlink(nativeOwn.constData());
                return take(fd) ? LOCKED : BUSY;
            }
            direct = error != EEXIST;
        }
        if (direct) {
            // A file system that can't link (or no file of the launcher's own): the lock file
            // is made itself, and its line written after.
            if (fileops::permitted(fileops::OPEN, path)) {
                const int fd = ::open(nativePath.constData(),
                                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    dropOwn();
                    fileops::write_all(fd, path, line.constData(), line.size());
                    return take(fd) ? LOCKED : BUSY;
                }
            }
            error = errno;
            if (error != EEXIST) {
                dropOwn();
                _error = error;
                return UNAVAILABLE;
            }
        }

        // Something stands at the lock file's name.
        struct stat seen;
        if (::lstat(nativePath.constData(), &seen) != 0) {
            if (errno == ENOENT)
                continue;  // given up meanwhile
            _error = errno;
            dropOwn();
            return UNAVAILABLE;
        }
        if (!S_ISREG(seen.st_mode)) {
            dropOwn();
            _holder.oddity = oddity_of(seen.st_mode);
            return BLOCKED;
        }
        _holder.since = QDateTime::fromMSecsSinceEpoch(mtime_ms(seen));
        const qint64 age = haveNow ? mtime_ms(ownStat) - mtime_ms(seen) : -1;
        QByteArray text;
        bool stale = false;
        if (!read_small_file(nativePath, 256, &text)) {
            // Another user's, say: who holds it can't be told, only how long it has been left.
            _holder.oddity = QStringLiteral("a file that can't be read: %1")
                                 .arg(QString::fromLocal8Bit(::strerror(errno)));
            stale = age >= qint64(timing().foreignSeconds) * 1000;
        } else {
            const LockLine held = parse_lock_line(text);
            if (!held.valid) {
                // Being written, or left by a launcher killed before it wrote its line.
                stale = age >= qint64(timing().incompleteSeconds) * 1000;
            } else {
                _holder.pid = held.pid;
                _holder.host = QString::fromUtf8(held.host);
                if (held.full)
                    _holder.since = QDateTime::fromMSecsSinceEpoch(held.takenMs);
                if (held.host != host || host.isEmpty())
                    stale = age >= qint64(timing().foreignSeconds) * 1000;
                else
                    stale = holder_is_gone(held);
            }
        }
        if (!stale || ownFd < 0) {
            // A stale file that this launcher could not replace anyway is not taken aside.
            dropOwn();
            _error = stale ? ownError : 0;
            return stale ? UNAVAILABLE : BUSY;
        }
        // The stale file is taken aside under a name of this launcher's own, so that of two
        // launchers that found it stale only one removes it, and removed only when it is still
        // the file that was judged (a file written or refreshed meanwhile, or a fresh lock file
        // taken aside by mistake, is put back).
        const QString aside = own + QStringLiteral(".stale");
        if (!fileops::rename(path, aside)) {
            const int renameError = errno;
            dropOwn();
            _error = renameError == ENOENT ? 0 : renameError;
            return renameError == ENOENT ? BUSY : UNAVAILABLE;
        }
        struct stat moved;
        const QByteArray nativeAside = native(aside);
        if (::lstat(nativeAside.constData(), &moved) == 0 && moved.st_dev == seen.st_dev
            && moved.st_ino == seen.st_ino && moved.st_mtim.tv_sec == seen.st_mtim.tv_sec
            && moved.st_mtim.tv_nsec == seen.st_mtim.tv_nsec && moved.st_size == seen.st_size) {
            ::unlink(nativeAside.constData());
            _holder = LockHolder();
            _holder.file = path;
            continue;
        }
        ::link(nativeAside.constData(), nativePath.constData());
        ::unlink(nativeAside.constData());
        dropOwn();
        return BUSY;
    }
    dropOwn();
    return BUSY;
}

// While the lock file is held, its time is refreshed, so that launchers of other hosts see that
// its holder is alive.
void FolderLock::startRefresh()
{
    _refreshStop = false;
    const int fd = _fileFd;
    _refresh = std::thread([this, fd] {
        std::unique_lock<std::mutex> guard(_refreshMutex);
        for (;;) {
            const auto period = std::chrono::seconds(qMax(1, timing().refreshSeconds));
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
