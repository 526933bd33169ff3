#include "file_writer.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes gathered before they go to the temporary in one write.
constexpr int bufferSize = 64 * 1024;

// The test seam: bytes still allowed before every write fails, and the error it fails with.
std::atomic<qint64> allowedBytes{-1};
std::atomic<int> injectedError{0};

bool is_no_space(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// A write past the file size limit raises SIGXFSZ, which ends the process unless it is ignored;
// ignored, the write fails with EFBIG like a full disk and the save is refused.
void ignore_file_size_signal()
{
    static const bool ignored = [] {
        struct sigaction action = {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGXFSZ, &action, nullptr) == 0;
    }();
    (void)ignored;
}

// Writes all of `data` to `fd`; the error number, or 0.
int write_all(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        qint64 chunk = size;
        qint64 allowed = allowedBytes.load();
        if (allowed >= 0) {
            if (allowed == 0)
                return injectedError.load();
            chunk = qMin(chunk, allowed);
        }
        const ssize_t written = ::write(fd, data, size_t(chunk));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        if (allowed >= 0)
            allowedBytes.fetch_sub(written);
        data += written;
        size -= written;
    }
    return 0;
}

QByteArray random_suffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(6, 'x');
    for (char &c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return suffix;
}

} // namespace

void set_file_writer_failure_after(qint64 bytes, int error)
{
    injectedError.store(error);
    allowedBytes.store(bytes);
}

QByteArray temporary_name_beside(const QByteArray &path, const QByteArray &suffix)
{
    const int slash = path.lastIndexOf('/');
    const QByteArray directory = slash < 0 ? QByteArray() : path.left(slash + 1);
    QByteArray base = slash < 0 ? path : path.mid(slash + 1);
    // "." + base + "." + suffix within the longest name a volume allows.
    const int room = NAME_MAX - 2 - suffix.size();
    if (base.size() > room) {
        base.truncate(room);
        // Not in the middle of a UTF-8 sequence, so that the name still reads in a listing.
        while (!base.isEmpty() && (uchar(base.at(base.size() - 1)) & 0xc0) == 0x80)
            base.chop(1);
        if (!base.isEmpty() && uchar(base.at(base.size() - 1)) >= 0xc0)
            base.chop(1);
    }
    return directory + '.' + base + '.' + suffix;
}

FileWriter::FileWriter(const QString &path)
    : _path(path)
{
}

FileWriter::~FileWriter()
{
    discard();
}

void FileWriter::fail(Status status, int error)
{
    if (_status != Ok)
        return;
    _status = status;
    _errno = error;
    setErrorString(QString::fromLocal8Bit(::strerror(error)));
}

bool FileWriter::open(QIODevice::OpenMode mode)
{
    discard();
    _status = Ok;
    _errno = 0;
    ignore_file_size_signal();

    const QByteArray path = QFile::encodeName(_path);
    QByteArray target = path;
    struct stat info;
    bool exists = true;
    if (::lstat(path.constData(), &info) != 0) {
        if (errno != ENOENT) {
            fail(CantOpen, errno);
            return false;
        }
        exists = false;
    } else if (S_ISLNK(info.st_mode)) {
        // A link to a regular file stays a link: the file it names is replaced.
        char *resolved = ::realpath(path.constData(), nullptr);
        if (!resolved) {
            fail(errno == ENOENT ? NotAFile : CantOpen, errno);
            return false;
        }
        target = QByteArray(resolved);
        ::free(resolved);
        if (::stat(target.constData(), &info) != 0) {
            fail(CantOpen, errno);
            return false;
        }
    }
    if (exists && !S_ISREG(info.st_mode)) {
        fail(NotAFile, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
        return false;
    }

    // Made with the usual rights (the umask applies), then given the old file's.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporary_name_beside(target, random_suffix());
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) {
            fail(is_no_space(errno) ? NoSpace : CantOpen, errno);
            return false;
        }
    }
    if (fd < 0) {
        fail(CantOpen, EEXIST);
        return false;
    }
    if (exists) {
        if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
            // Only the owner's group can be kept by an ordinary user; the file stays ours.
        }
        ::fchmod(fd, info.st_mode & 07777);
    }
    _fd = fd;
    _target = QFile::decodeName(target);
    _temporary = QFile::decodeName(temporary);
    _buffer.clear();
    return QIODevice::open(mode | QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 FileWriter::readData(char *, qint64)
{
    return -1;
}

qint64 FileWriter::writeData(const char *data, qint64 size)
{
    if (_fd < 0 || _status != Ok)
        return -1;
    if (_buffer.size() + size > bufferSize) {
        if (!flushBuffer())
            return -1;
        if (size >= bufferSize) {
            const int error = write_all(_fd, data, size);
            if (error != 0) {
                fail(is_no_space(error) ? NoSpace : WriteError, error);
                return -1;
            }
            return size;
        }
    }
    _buffer.append(data, int(size));
    return size;
}

bool FileWriter::flushBuffer()
{
    if (_buffer.isEmpty())
        return true;
    const int error = write_all(_fd, _buffer.constData(), _buffer.size());
    _buffer.clear();
    if (error != 0) {
        fail(is_no_space(error) ? NoSpace : WriteError, error);
        return false;
    }
    return true;
}

bool FileWriter::commit()
{
    if (_fd < 0) {
        if (_status == Ok)
            fail(CantOpen, EBADF);
        return false;
    }
    bool whole = _status == Ok && flushBuffer();
    if (whole && ::fsync(_fd) != 0 && errno != EINVAL && errno != EROFS) {
        fail(is_no_space(errno) ? NoSpace : WriteError, errno);
        whole = false;
    }
    const int fd = _fd;
    _fd = -1;
    if (::close(fd) != 0 && whole) {
        fail(is_no_space(errno) ? NoSpace : WriteError, errno);
        whole = false;
    }
    const QByteArray temporary = QFile::encodeName(_temporary);
    if (whole && ::rename(temporary.constData(), QFile::encodeName(_target).constData()) != 0) {
        fail(is_no_space(errno) ? NoSpace : WriteError, errno);
        whole = false;
    }
    if (!whole)
        ::unlink(temporary.constData());
    _temporary.clear();
    _buffer.clear();
    QIODevice::close();
    return whole;
}

void FileWriter::discard()
{
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
        ::unlink(QFile::encodeName(_temporary).constData());
    }
    _temporary.clear();
    _buffer.clear();
    if (isOpen())
        QIODevice::close();
}

FileWriter::Status FileWriter::save(const QString &path, const QByteArray &data)
{
    FileWriter writer(path);
    if (!writer.open())
        return writer.status();
    writer.write(data);
    writer.commit();
    return writer.status();
}
