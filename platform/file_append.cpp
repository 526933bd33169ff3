#include "file_append.h"

#include <QFile>
#include <QIODevice>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> closeFailure{0};

// Passes writes to the file's descriptor and notes the first that does not go through whole. A
// short write is followed up with the rest, so that a full disk shows as a failed write rather
// than as a short count that a text stream would take for done.
class WholeWrites : public QIODevice
{
public:
    explicit WholeWrites(int fd) : _fd(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    int error() const { return _error; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        if (_error)
            return -1;
        qint64 done = 0;
        while (done < length) {
            const ssize_t written = ::write(_fd, data + done, size_t(length - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                _error = written < 0 ? errno : EIO;
                return -1;
            }
            done += written;
        }
        return length;
    }

private:
    int _fd;
    int _error = 0;
};

// Opens `path` to append when it is a regular file or nothing: looked at before it is opened
// (opening some devices already does something), opened without blocking (a pipe put in its
// place meanwhile can't block the open) and checked again once open. The descriptor, or -1 with
// errno set.
int open_to_append(const QString &path, bool *created)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : ENXIO;
        return -1;
    }
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd;
    do {
        *created = true;
        fd = ::open(name.constData(), flags | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) {
            *created = false;
            fd = ::open(name.constData(), flags);
        }
    } while (fd < 0 && (errno == EINTR || errno == ENOENT) && !*created);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

bool append_whole(const QString &path, const std::function<bool(QIODevice &)> &write,
                  AppendFailure *failure, int *systemError)
{
    const auto done = [&](AppendFailure what, int error) {
        if (failure)
            *failure = what;
        if (systemError)
            *systemError = error;
        return what == AppendFailure::None;
    };
    bool created = false;
    const int fd = open_to_append(path, &created);
    if (fd < 0)
        return done(AppendFailure::CantOpen, errno);
    struct stat info;
    const off_t before = ::fstat(fd, &info) == 0 ? info.st_size : -1;
    int error;
    {
        WholeWrites device(fd);
        const bool written = write(device);
        error = device.error() ? device.error() : written ? 0 : EIO;
    }
    if (error != 0) {
        // Cut back through the descriptor the records went to, so that the file taken back is
        // the one written even if its name has been moved meanwhile.
        if (before >= 0 && ::ftruncate(fd, before) != 0) {
        }
        // A file made for these records alone goes again, while its name still leads to it.
        struct stat named;
        if (created && before >= 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0
            && named.st_ino == info.st_ino && named.st_dev == info.st_dev && named.st_size == 0)
            ::unlink(QFile::encodeName(path).constData());
        ::close(fd);
        return done(AppendFailure::CantWrite, error);
    }
    // A volume that keeps writes back (a network file system) may report their failure only
    // when the file is closed; the records may then be missing.
    const int closed = ::close(fd);
    if (const int injected = closeFailure.load())
        return done(AppendFailure::CantWrite, injected);
    if (closed != 0 && errno != EINTR)
        return done(AppendFailure::CantWrite, errno);
    return done(AppendFailure::None, 0);
}

void set_append_close_failure(int error)
{
    closeFailure.store(error);
}
