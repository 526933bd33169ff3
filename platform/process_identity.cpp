#include "process_identity.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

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
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    bool ok = false;
    *ticks = fields.value(19).toULongLong(&ok);
    return ok;
}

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

QByteArray process_program(pid_t pid, bool *fromExecutable)
{
    QByteArray link(PATH_MAX + 1, '\0');
    const ssize_t length = ::readlink(proc_path(pid, "exe").constData(), link.data(), size_t(link.size() - 1));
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

bool runs_this_program(pid_t pid)
{
    bool theirsFromExecutable = false;
    bool oursFromExecutable = false;
    QByteArray theirs = process_program(pid, &theirsFromExecutable);
    QByteArray ours = process_program(::getpid(), &oursFromExecutable);
    if (theirs.isEmpty() || ours.isEmpty())
        return false;
    // Where only one of the two names is the executable's, both are compared as the system keeps
    // them, cut to 15 bytes.
    if (theirsFromExecutable != oursFromExecutable) {
        theirs.truncate(15);
        ours.truncate(15);
    }
    return theirs == ours;
}
