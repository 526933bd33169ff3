#include "lock_file.h"

#include "process_identity.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <unistd.h>
#include <utility>

namespace {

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

// The lock files that this process holds, by device and inode: a lock file that names this process
// is held only while it is one of these.
std::mutex heldMutex;
std::set<std::pair<dev_t, ino_t>> &held_files()
{
    static std::set<std::pair<dev_t, ino_t>> files;
    return files;
}

void set_held(dev_t dev, ino_t ino, bool held)
{
    std::lock_guard<std::mutex> guard(heldMutex);
    if (held)
        held_files().insert({dev, ino});
    else
        held_files().erase({dev, ino});
}

bool is_held(dev_t dev, ino_t ino)
{
    std::lock_guard<std::mutex> guard(heldMutex);
    return held_files().count({dev, ino}) != 0;
}

QByteArray this_boot()
{
    const QByteArray boot = boot_id();
    return boot.isEmpty() ? QByteArray("-") : boot;
}

qint64 ms_of(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// A file's age counts from the earlier of its modification and its status change: the latter only
// the system sets, so a time set ahead by hand is not believed.
qint64 file_time_ms(const struct stat &st)
{
    return qMin(ms_of(st.st_mtim), ms_of(st.st_ctim));
}

// The file judged, unchanged: the same inode, size and modification time.
bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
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

// A lock file's text, and of the same file under this process's second name.
bool read_lock_text(const QByteArray &name, QByteArray *text)
{
    return read_small_file(name, 256, text);
}

// The file at name says what it said when it was judged: the same text, or, for a file that
// could not be read (another user's), still none.
bool same_text(const QByteArray &name, bool readable, const QByteArray &text)
{
    QByteArray now;
    return read_lock_text(name, &now) ? readable && now == text : !readable;
}

// The host and process that a name beside the lock file belongs to: "<lock>.<host>.<pid>" (an
// own file) or the same followed by ".stale" (a second name). False for any other name.
bool owner_of_name(const QByteArray &name, const QByteArray &base, QByteArray *host, pid_t *pid)
{
    if (!name.startsWith(base + '.'))
        return false;
    QByteArray rest = name.mid(base.size() + 1);
    if (rest.endsWith(".stale"))
        rest.chop(6);
    const int dot = rest.lastIndexOf('.');
    bool ok = false;
    const qint64 number = dot > 0 ? rest.mid(dot + 1).toLongLong(&ok) : 0;
    if (!ok || number <= 0 || number > INT_MAX)
        return false;
    *host = rest.left(dot);
    *pid = pid_t(number);
    return true;
}

QByteArray folder_of(const QByteArray &name)
{
    const int slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
}

QByteArray base_of(const QByteArray &name)
{
    return name.mid(name.lastIndexOf('/') + 1);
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
    if (since.isValid()) {
        // A time ahead of this host's clock (a file dated ahead, a holder on a host whose clock is
        // ahead) tells nothing of since when the lock is held: it is named as the time it is.
        const QString time = since.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        add(since > QDateTime::currentDateTime().addSecs(2)
                ? QStringLiteral("dated %1, ahead of this host's clock").arg(time)
                : QStringLiteral("since %1").arg(time),
            QStringLiteral(", "));
    }
    const QString name = QStringLiteral("\"%1\"").arg(file);
    return who.isEmpty() ? name : name + QStringLiteral(" (") + who + QLatin1Char(')');
}

QByteArray lock_file_line(pid_t pid)
{
    quint64 start = 0;
    if (!process_start_ticks(pid, &start))
        return QByteArray();
    return QByteArray::number(qint64(pid)) + ' ' + host_name() + ' ' + this_boot() + ' '
           + QByteArray::number(start) + ' ' + QByteArray::number(wall_clock_ms()) + '\n';
}

LockFileLine parse_lock_file_line(const QByteArray &text)
{
    LockFileLine line;
    if (!text.endsWith('\n'))
        return line;  // not yet written whole
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    bool ok = false;
    if (lines.size() == 1 && lines[0].contains(' ')) {
        // A launcher's: "pid host", and since the boot and start are written, "boot start taken"
        // after them.
        const QList<QByteArray> fields = lines[0].trimmed().split(' ');
        line.pid = fields.value(0).toLongLong(&ok);
        if ((fields.size() != 2 && fields.size() != 5) || !ok || line.pid <= 0 || line.pid > INT_MAX
            || fields[1].isEmpty())
            return line;
        line.host = fields[1];
        if (fields.size() == 5) {
            bool startOk = false;
            bool takenOk = false;
            line.boot = fields[2];
            line.start = fields[3].toULongLong(&startOk);
            line.takenMs = fields[4].toLongLong(&takenOk);
            line.started = startOk && takenOk;
            line.valid = line.started;
            return line;
        }
        line.valid = true;
        return line;
    }
    // The settings lock's of earlier versions: the process, the program, the host (older ones
    // wrote none: this host) and "boot start".
    line.pid = lines[0].trimmed().toLongLong(&ok);
    if (!ok || line.pid <= 0 || line.pid > INT_MAX)
        return line;
    line.host = lines.value(2).trimmed();
    const QList<QByteArray> started = lines.value(3).trimmed().split(' ');
    if (started.size() == 2) {
        line.boot = started[0];
        line.start = started[1].toULongLong(&line.started);
    }
    line.valid = true;
    return line;
}

void LockFile::setClock(std::function<qint64()> clock)
{
    clock_setting() = std::move(clock);
}

LockFile::LockFile(const QString &path, const Rules &rules, Seam seam)
    : _path(path), _name(QFile::encodeName(path)), _rules(rules), _seam(std::move(seam))
{
    _ownName = _name + '.' + host_name() + '.' + QByteArray::number(qint64(::getpid()));
    _claimName = _ownName + ".stale";
    _holder.file = path;
}

LockFile::~LockFile()
{
    release();
    dropOwn();
}

bool LockFile::step(Step which, const QString &path)
{
    if (!_seam)
        return true;
    const int error = _seam(which, path);
    if (error == 0)
        return true;
    errno = error;
    return false;
}

bool LockFile::writeLine(int fd, const QString &path, const QByteArray &line)
{
    const char *data = line.constData();
    qint64 left = line.size();
    while (left > 0) {
        if (!step(WRITE, path))
            return false;
        const ssize_t done = ::write(fd, data, size_t(left));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        left -= done;
    }
    return !line.isEmpty();
}

bool LockFile::hold(int fd, bool hasLine)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    _fd = fd;
    _dev = st.st_dev;
    _ino = st.st_ino;
    _hasLine = hasLine;
    set_held(_dev, _ino, true);
    if (stillHeld())
        return true;
    // Taken over by another process before this one could look.
    set_held(_dev, _ino, false);
    ::close(fd);
    _fd = -1;
    return false;
}

void LockFile::dropOwn()
{
    if (_ownFd < 0)
        return;
    struct stat mine;
    struct stat named;
    if (::fstat(_ownFd, &mine) == 0 && ::lstat(_ownName.constData(), &named) == 0
        && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
        ::unlink(_ownName.constData());
    ::close(_ownFd);
    _ownFd = -1;
}

bool LockFile::stillHeld() const
{
    struct stat st;
    return _fd >= 0 && ::lstat(_name.constData(), &st) == 0 && st.st_dev == _dev
           && st.st_ino == _ino;
}

LockFile::Made LockFile::make()
{
    _error = 0;
    const QByteArray line = lock_file_line(::getpid());
    if (_ownFd < 0 && _ownError == 0) {
        // This process's own file beside the lock file, with its line; one that an earlier try
        // left (killed in between) goes first.
        const QString own = QFile::decodeName(_ownName);
        struct stat st;
        if (::lstat(_ownName.constData(), &st) == 0
            && !(step(UNLINK, own) && (::unlink(_ownName.constData()) == 0 || errno == ENOENT)))
            _ownError = errno;
        else if (step(OPEN, own))
            _ownFd = ::open(_ownName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (_ownFd < 0 && _ownError == 0)
            _ownError = errno;
        // The line is only a courtesy to other processes: on a full disk it stays unwritten, and
        // the lock holds without it.
        if (_ownFd >= 0)
            _ownLine = writeLine(_ownFd, own, line);
    }
    if (_ownFd >= 0) {
        int error = EEXIST;
        bool linked = step(LINK, _path) && ::link(_ownName.constData(), _name.constData()) == 0;
        if (!linked) {
            error = errno;
            // A link made whose answer was lost (a network mount) counts.
            struct stat st;
            linked = error != EEXIST && ::fstat(_ownFd, &st) == 0 && st.st_nlink == 2;
        }
        if (linked) {
            const int fd = _ownFd;
            _ownFd = -1;
            ::unlink(_ownName.constData());
            return hold(fd, _ownLine) ? MADE : EXISTS;
        }
        if (error == EEXIST)
            return EXISTS;
    }
    // A file system that can't link (or no file of this process's own): the lock file is made
    // itself, and its line written after.
    int fd = -1;
    if (step(OPEN, _path))
        fd = ::open(_name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        dropOwn();
        const bool written = writeLine(fd, _path, line);
        return hold(fd, written) ? MADE : EXISTS;
    }
    if (errno == EEXIST)
        return EXISTS;
    _error = errno;
    dropOwn();
    return FAILED;
}

bool LockFile::haveNow(qint64 *nowMs)
{
    struct stat st;
    if (_ownFd < 0 || ::futimens(_ownFd, nullptr) != 0 || ::fstat(_ownFd, &st) != 0)
        return false;
    *nowMs = ms_of(st.st_mtim);
    return true;
}

LockFile::Judged LockFile::takeOver()
{
    _holder = LockHolder();
    _holder.file = _path;
    _error = 0;
    struct stat seen;
    if (::lstat(_name.constData(), &seen) != 0) {
        if (errno == ENOENT)
            return GONE;  // given up meanwhile
        _error = errno;
        return CANT_TAKE;
    }
    if (!S_ISREG(seen.st_mode)) {
        _holder.oddity = oddity_of(seen.st_mode);
        return NOT_A_FILE;
    }
    // The file system's now, by the time of this process's own file; the skew turns its times
    // into the system's for the user and for the start times of processes.
    qint64 nowMs = 0;
    const bool now = haveNow(&nowMs);
    const qint64 skewMs = now ? nowMs - QDateTime::currentMSecsSinceEpoch() : 0;
    const qint64 fileTime = file_time_ms(seen);
    _holder.since = QDateTime::fromMSecsSinceEpoch(ms_of(seen.st_mtim) - skewMs);

    QByteArray text;
    qint64 staleAt = -1;  // on the file system's clock; -1: only the holder's end frees it
    bool gone = false;
    const bool readable = read_lock_text(_name, &text);
    if (!readable) {
        // Another user's, say: who holds it can't be told, only how long it has been left.
        _holder.oddity = QStringLiteral("a file that can't be read: %1")
                             .arg(QString::fromLocal8Bit(::strerror(errno)));
        staleAt = fileTime + qint64(_rules.foreignSeconds) * 1000;
    } else {
        const LockFileLine line = parse_lock_file_line(text);
        const QByteArray host = host_name();
        if (!line.valid) {
            // Being written, or left by a holder killed before it wrote its line.
            staleAt = fileTime + qint64(_rules.incompleteSeconds) * 1000;
        } else {
            _holder.pid = line.pid;
            _holder.host = QString::fromUtf8(line.host.isEmpty() ? host : line.host);
            if (line.takenMs > 0)
                _holder.since = QDateTime::fromMSecsSinceEpoch(line.takenMs);
            if ((!line.host.isEmpty() && line.host != host) || host.isEmpty())
                staleAt = fileTime + qint64(_rules.foreignSeconds) * 1000;
            else
                gone = holderGone(line, seen, fileTime, skewMs, now);
        }
    }
    if (_rules.longestHoldSeconds > 0) {
        const qint64 longest = fileTime + qint64(_rules.longestHoldSeconds) * 1000;
        staleAt = staleAt < 0 ? longest : qMin(staleAt, longest);
    }
    if (staleAt >= 0)
        _holder.takeOverAt = QDateTime::fromMSecsSinceEpoch(staleAt - skewMs);
    if (!gone && !(now && staleAt >= 0 && nowMs >= staleAt))
        return HELD;
    // A stale file that this process could not replace anyway is not taken over.
    if (_ownFd < 0) {
        _error = _ownError;
        return CANT_TAKE;
    }
    return removeJudged(seen, readable, text);
}

// Whether the holder that wrote line on this host is gone.
bool LockFile::holderGone(const LockFileLine &line, const struct stat &seen, qint64 fileTimeMs,
                          qint64 skewMs, bool haveNow)
{
    const pid_t pid = pid_t(line.pid);
    // This process holds no lock file but those it knows of.
    if (pid == ::getpid())
        return !is_held(seen.st_dev, seen.st_ino);
    if (!process_runs(pid))
        return true;
    if (line.started) {
        quint64 start = 0;
        if (line.boot != this_boot() || !process_start_ticks(pid, &start) || start != line.start)
            return true;
    } else if (haveNow) {
        // Without its start written: a process started after the file was last written (its
        // number taken since) is not the one that wrote it. The start is known to the second.
        const qint64 started = process_start_msecs(pid);
        if (started >= 0 && started + skewMs > fileTimeMs + 2000)
            return true;
    }
    return _rules.sameProgram && !runs_this_program(pid);
}

// Removes the name while it leads to the file judged, and only when no other process is taking
// it over at the same time: a second name of this process's own, linked to what stands at the
// name, tells both.
LockFile::Judged LockFile::removeJudged(const struct stat &seen, bool readable,
                                        const QByteArray &text)
{
    const QString claim = QFile::decodeName(_claimName);
    ::unlink(_claimName.constData());  // an earlier one of this process's
    if (!step(LINK, claim) || ::link(_name.constData(), _claimName.constData()) != 0) {
        if (errno == ENOENT)
            return GONE;
        return takeAside(seen, readable, text);
    }
    struct stat got;
    const bool judged = ::lstat(_claimName.constData(), &got) == 0 && same_file(got, seen)
                        && same_text(_claimName, readable, text);
    // A file made or refreshed since it was judged, or another process at work on it: not this
    // one's to remove.
    if (!judged || (got.st_nlink != 2 && othersAtWork(seen, got.st_nlink))) {
        ::unlink(_claimName.constData());
        return HELD;
    }
    if (!step(UNLINK, _path) || ::unlink(_name.constData()) != 0) {
        const int error = errno;
        ::unlink(_claimName.constData());
        if (error == ENOENT)
            return GONE;
        _error = error;
        return CANT_TAKE;
    }
    ::unlink(_claimName.constData());
    return REMOVED;
}

// Where no second name can be made: the file is taken aside under this process's own name, and
// removed when it is the one judged. Another's lock file, made or written since, goes back; where
// that can't be done (another file stands at the name now), it stays aside and is never removed,
// and its holder finds its lock lost.
LockFile::Judged LockFile::takeAside(const struct stat &seen, bool readable,
                                     const QByteArray &text)
{
    if (!step(RENAME, _path) || ::rename(_name.constData(), _claimName.constData()) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return GONE;
        _error = error;
        return CANT_TAKE;
    }
    struct stat moved;
    if (::lstat(_claimName.constData(), &moved) == 0 && same_file(moved, seen)
        && same_text(_claimName, readable, text)) {
        ::unlink(_claimName.constData());
        return REMOVED;
    }
    if (step(LINK, _path) && ::link(_claimName.constData(), _name.constData()) == 0)
        ::unlink(_claimName.constData());
    else
        ::renameat2(AT_FDCWD, _claimName.constData(), AT_FDCWD, _name.constData(), RENAME_NOREPLACE);
    return HELD;
}

// Whether a name of the file judged, beside the lock file's and this process's second one, may
// belong to another process at work: each must be one that a holder that is gone left (its own
// file or second name, of a process of this host that no longer runs, or of another host's when
// the file has not changed for as long as another host's lock file may be left), and no name may
// be one that the look can't find.
bool LockFile::othersAtWork(const struct stat &seen, nlink_t links)
{
    const QByteArray folder = folder_of(_name);
    const QByteArray base = base_of(_name);
    const QByteArray host = host_name();
    qint64 nowMs = 0;
    const bool now = haveNow(&nowMs);
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return true;
    nlink_t found = 0;
    bool atWork = false;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        const QByteArray full = folder + '/' + name;
        QByteArray owner;
        pid_t pid = 0;
        struct stat st;
        if (full == _claimName || full == _name || !name.startsWith(base + '.')
            || ::lstat(full.constData(), &st) != 0 || st.st_dev != seen.st_dev
            || st.st_ino != seen.st_ino)
            continue;
        ++found;
        const bool left = owner_of_name(name, base, &owner, &pid)
                          && (owner == host ? pid != ::getpid() && !process_runs(pid)
                                            : now && nowMs - ms_of(seen.st_ctim)
                                                         >= qint64(_rules.foreignSeconds) * 1000);
        atWork = atWork || !left;
    }
    ::closedir(dir);
    return atWork || links != 2 + found;
}

bool LockFile::adopt(int fd)
{
    const QByteArray line = lock_file_line(::getpid());
    const bool written = !line.isEmpty() && ::ftruncate(fd, 0) == 0
                         && ::pwrite(fd, line.constData(), size_t(line.size()), 0) == line.size();
    return hold(fd, written);
}

void LockFile::release()
{
    if (_fd < 0)
        return;
    // Never through the seam: a lock is given up on every way out, a test's simulated kill
    // included. The name goes only while it leads to the file held, and no other process is
    // taking it over: a second name of this process's own tells both. A name that leads to
    // another's file by now is not looked at further (a second name would hold up its holder's
    // own release).
    struct stat st;
    if (!stillHeld()) {
        abandon();
        return;
    }
    ::unlink(_claimName.constData());
    if (::link(_name.constData(), _claimName.constData()) == 0) {
        struct stat got;
        if (::lstat(_claimName.constData(), &got) == 0 && got.st_dev == _dev && got.st_ino == _ino
            && got.st_nlink == 2)
            ::unlink(_name.constData());
        ::unlink(_claimName.constData());
    } else if (errno != ENOENT) {
        // A file system that can't link: the name goes while it leads to the file held.
        if (::lstat(_name.constData(), &st) == 0 && st.st_dev == _dev && st.st_ino == _ino)
            ::unlink(_name.constData());
    }
    abandon();
}

void LockFile::abandon()
{
    if (_fd < 0)
        return;
    set_held(_dev, _ino, false);
    ::close(_fd);
    _fd = -1;
    dropOwn();
}

void LockFile::removeLeftovers()
{
    const QByteArray folder = folder_of(_name);
    const QByteArray base = base_of(_name);
    const QByteArray host = host_name();
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    QList<QByteArray> left;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        QByteArray owner;
        pid_t pid = 0;
        if (owner_of_name(name, base, &owner, &pid) && owner == host && pid != ::getpid()
            && !process_runs(pid))
            left << folder + '/' + name;
    }
    ::closedir(dir);
    for (const QByteArray &name : qAsConst(left)) {
        if (step(UNLINK, QFile::decodeName(name)))
            ::unlink(name.constData());
    }
}

LockFile::Result LockFile::take()
{
    // A stale lock file removed is followed by one more try; a second one found stale in the same
    // call is left to the next call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (make()) {
        case MADE:
            return LOCKED;
        case FAILED:
            return UNAVAILABLE;
        case EXISTS:
            break;
        }
        const Judged judged = takeOver();
        if (judged == REMOVED || judged == GONE)
            continue;
        dropOwn();
        switch (judged) {
        case HELD:
            return BUSY;
        case NOT_A_FILE:
            return BLOCKED;
        default:
            return UNAVAILABLE;
        }
    }
    dropOwn();
    return BUSY;
}
