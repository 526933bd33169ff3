/*
 * Tells processes, boots and hosts apart, mostly from small files under /proc. One bounded reader
 * serves the text files, and the start time goes from clock ticks to milliseconds to a date, each
 * step built on the one before. Program identity starts from the executable link and falls back on
 * the short command name when that link can't be read. What can't be had comes back as false, -1,
 * empty or invalid.
 */
#include "process_identity.h"

#include <QList>

#include <cerrno>
#include <csignal>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

bool read_small_file(const QByteArray &path, int limit, QByteArray *text)
{
    // O_NONBLOCK keeps a pipe at this name from holding up the open until a writer comes, and
    // O_NOFOLLOW makes a link there fail.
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
        // Cuts the last piece to the limit: a longer file still gives true, with only its first
        // limit bytes.
        text->append(buffer, int(qMin<ssize_t>(got, limit - text->size())));
    }
    // close may change errno, and the caller is to see the error of the read.
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

QByteArray host_name()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QByteArray();
    return QByteArray(name);
}

QByteArray boot_id()
{
    QByteArray text;
    if (!read_small_file("/proc/sys/kernel/random/boot_id", 128, &text))
        return QByteArray();
    return text.trimmed();
}

namespace {

QByteArray proc_path(pid_t pid, const char *name)
{
    return "/proc/" + QByteArray::number(qint64(pid)) + '/' + name;
}

} // namespace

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
    // Skips ") ", so the state, field 3, has index 0 and field 22 has index 19. A line with too
    // few fields gives an empty value, which fails to convert.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    bool ok = false;
    *ticks = fields.value(19).toULongLong(&ok);
    return ok;
}

qint64 process_start_msecs(pid_t pid)
{
    quint64 ticks = 0;
    QByteArray stat;
    if (!process_start_ticks(pid, &ticks) || !read_small_file("/proc/stat", 1 << 16, &stat))
        return -1;
    const int at = stat.indexOf("\nbtime ");
    if (at < 0)
        return -1;
    bool ok = false;
    const qint64 boot = stat.mid(at + 7, stat.indexOf('\n', at + 7) - at - 7).toLongLong(&ok);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!ok || perSecond <= 0)
        return -1;
    // Multiplies before dividing to keep the part of a second: 250 ticks at 100 a second are 2500
    // ms, not 2000.
    return boot * 1000 + qint64(ticks) * 1000 / perSecond;
}

QDateTime process_start_time(pid_t pid)
{
    const qint64 started = process_start_msecs(pid);
    return started < 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(started);
}

bool process_runs(pid_t pid)
{
    // kill takes 0 and negative numbers as process groups, so they must not reach the probe below.
    if (pid <= 0)
        return false;
    QByteArray stat;
    if (read_small_file(proc_path(pid, "stat"), 4096, &stat)) {
        // "pid (name) state ...": the state follows the last ")". Z: ended, not yet waited for;
        // X: being taken away.
        const int close = stat.lastIndexOf(')');
        if (close >= 0 && close + 2 < stat.size())
            return stat[close + 2] != 'Z' && stat[close + 2] != 'X';
    }
    // Signal 0 sends nothing and only checks; EPERM means that the process exists but may not be
    // signalled by this user.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

QByteArray process_executable(pid_t pid)
{
    QByteArray link(PATH_MAX + 1, '\0');
    const ssize_t length = ::readlink(proc_path(pid, "exe").constData(), link.data(), size_t(link.size() - 1));
    if (length <= 0)
        return QByteArray();
    link.truncate(int(length));
    // An executable replaced or removed since the process started.
    if (link.endsWith(" (deleted)"))
        link.chop(10);
    return link;
}

QByteArray process_program(pid_t pid, bool *fromExecutable)
{
    const QByteArray executable = process_executable(pid);
    *fromExecutable = !executable.isEmpty();
    if (*fromExecutable)
        return executable.mid(executable.lastIndexOf('/') + 1);
    QByteArray comm;
    if (!read_small_file(proc_path(pid, "comm"), 256, &comm))
        return QByteArray();
    return comm.trimmed();
}

bool runs_this_program(pid_t pid)
{
    const QByteArray theirs = process_executable(pid);
    const QByteArray ours = process_executable(::getpid());
    if (!theirs.isEmpty() && !ours.isEmpty())
        return theirs == ours;
    bool theirsFromExecutable = false;
    bool oursFromExecutable = false;
    QByteArray theirName = process_program(pid, &theirsFromExecutable);
    QByteArray ourName = process_program(::getpid(), &oursFromExecutable);
    if (theirName.isEmpty() || ourName.isEmpty())
        return false;
    // The kernel keeps only 15 bytes of a command name, so a name from an executable is cut alike:
    // "settings-launcher" then matches the comm "settings-launch".
    theirName.truncate(15);
    ourName.truncate(15);
    return theirName == ourName;
}
