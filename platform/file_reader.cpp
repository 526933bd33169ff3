#include "file_reader.h"

#include "error_codes.h"
#include "file_messages.h"
#include "file_writer.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ReadStatus failed(ReadStatus status, int code, int *error)
{
    if (error)
        *error = code;
    return status;
}

// Makes the pages of a large buffer present at once: a page that a read faults in one at a time
// costs, on some machines, more than the copy of its bytes. Where the system can't, the read
// faults them in as before.
void make_present(char *data, qint64 size)
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(data) + page - 1) & ~(page - 1);
    const uintptr_t to = (uintptr_t(data) + uintptr_t(size)) & ~(page - 1);
    if (size >= (1 << 20) && to > from)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

// True when the file open at `fd` begins with a zero byte (read where the file starts, without
// moving its offset).
bool begins_with_zero(int fd)
{
    char first = 1;
    ssize_t got;
    do {
        got = ::pread(fd, &first, 1, 0);
    } while (got < 0 && errno == EINTR);
    return got == 1 && first == in_place_mark;
}

} // namespace

int open_regular_file_descriptor(const QString &path, ReadStatus &status, qint64 limit, int *error,
                                 LeadingZero leadingZero)
{
    status = ReadStatus::Ok;
    if (error)
        *error = 0;
    const QByteArray name = QFile::encodeName(path);

    // Looked at before it is opened: opening some devices already does something.
    struct stat info;
    if (::stat(name.constData(), &info) != 0) {
        const int code = errno;
        status = failed(code == ENOENT || code == ENOTDIR ? ReadStatus::Missing : ReadStatus::CantOpen, code, error);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        status = failed(ReadStatus::NotAFile, 0, error);
        return -1;
    }

    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        status = failed(code == ENOENT ? ReadStatus::Missing : ReadStatus::CantOpen, code, error);
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        status = failed(ReadStatus::CantOpen, errno, error);
    } else if (!S_ISREG(info.st_mode)) {
        status = failed(ReadStatus::NotAFile, 0, error);
    } else if (info.st_size > limit) {
        status = failed(ReadStatus::TooLarge, EFBIG, error);
    } else if (leadingZero == LeadingZero::Refused && begins_with_zero(fd)) {
        status = failed(ReadStatus::Marked, 0, error);
    } else {
        // A regular file never blocks; the flag goes so that a stream over it reads as usual.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    ::close(fd);
    return -1;
}

// Reads `fd` to its end into `contents` (`size` is what it is expected to hold): refused as too
// large past `limit`, never read in part.
static ReadStatus read_whole(int fd, qint64 size, qint64 limit, QByteArray &contents, int *error)
{
    QByteArray bytes;
    try {
        // One byte more than the size, so that a file that grew since is seen to.
        bytes.resize(int(qMin<qint64>(size + 1, limit + 1)));
        make_present(bytes.data(), bytes.size());
        qint64 filled = 0;
        for (;;) {
            if (filled == bytes.size()) {
                if (filled > limit)
                    return failed(ReadStatus::TooLarge, EFBIG, error);
                bytes.resize(int(qMin<qint64>(qMax<qint64>(filled * 2, 4096), limit + 1)));
            }
            const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return failed(ReadStatus::ReadError, errno, error);
            }
            if (got == 0)
                break;
            filled += got;
        }
        if (filled > limit)
            return failed(ReadStatus::TooLarge, EFBIG, error);
        bytes.truncate(int(filled));
    } catch (const std::bad_alloc &) {
        return failed(ReadStatus::NoMemory, ENOMEM, error);
    }
    contents.swap(bytes);
    return ReadStatus::Ok;
}

bool open_regular_file(const QString &path, QFile &file, ReadStatus &status, qint64 limit, int *error,
                       LeadingZero leadingZero)
{
    const int fd = open_regular_file_descriptor(path, status, limit, error, leadingZero);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        status = failed(ReadStatus::CantOpen, EBADF, error);
        return false;
    }
    return true;
}

ReadStatus read_regular_file(const QString &path, QByteArray &contents, qint64 limit, int *error,
                             LeadingZero leadingZero)
{
    contents.clear();
    limit = qMin(limit, largest_file_read);
    ReadStatus status;
    const int fd = open_regular_file_descriptor(path, status, limit, error, leadingZero);
    if (fd < 0)
        return status;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return failed(ReadStatus::CantOpen, errno, error);

    status = read_whole(fd, info.st_size, limit, contents, error);
    // Looked at again in what was read: the file may have changed since it was opened.
    if (status == ReadStatus::Ok && leadingZero == LeadingZero::Refused && begins_with_in_place_mark(contents)) {
        contents.clear();
        return failed(ReadStatus::Marked, 0, error);
    }
    return status;
}

ReadStatus read_standard_input(QByteArray &contents, qint64 limit, int *error)
{
    contents.clear();
    return read_whole(STDIN_FILENO, 0, qMin(limit, largest_file_read), contents, error);
}

FileError read_error(ReadStatus status, int error, const QString &path)
{
    FileError failure;
    switch (status) {
    case ReadStatus::Ok:
        return failure;
    case ReadStatus::Missing:
        failure = file_error(ENOENT, FileStep::OpenToRead);
        failure.cause.clear(); // the code says it
        return failure;
    case ReadStatus::NotAFile:
        return not_a_file_error();
    case ReadStatus::CantOpen:
        return file_error(error ? error : EACCES, FileStep::OpenToRead);
    case ReadStatus::TooLarge:
        failure = file_error(EFBIG, FileStep::OpenToRead);
        failure.cause.clear();
        return failure;
    case ReadStatus::NoMemory:
        return file_error(ENOMEM, FileStep::Read);
    case ReadStatus::Marked:
        failure.code = ERR_CANT_OPEN_FILE_TO_READ;
        failure.cause = marked_file_cause(path);
        return failure;
    case ReadStatus::ReadError:
        break;
    }
    return file_error(error ? error : EIO, FileStep::Read);
}
