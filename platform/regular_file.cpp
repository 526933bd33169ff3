#include "regular_file.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileKind file_kind(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Unknown;
    return S_ISREG(info.st_mode) ? FileKind::Regular : FileKind::Other;
}

namespace {

// Opens `path` with `flags` (O_NONBLOCK added, so that a pipe that took the file's place since
// it was looked at can't block the open) and checks that a regular file was opened; the file
// descriptor, in blocking mode again, or -1 with `result` set.
int open_checked(const QString &path, int flags, ReadOpen &result)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        result = errno == ENOENT ? ReadOpen::Missing : ReadOpen::Failed;
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result = ReadOpen::NotAFile;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        result = ReadOpen::Failed;
        return -1;
    }
    result = ReadOpen::Opened;
    return fd;
}

bool adopt(QFile &file, int fd, QIODevice::OpenMode mode)
{
    if (file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

} // namespace

ReadOpen open_regular_file(QFile &file, const QString &path, QIODevice::OpenMode mode)
{
    switch (file_kind(path)) {
    case FileKind::Missing: return ReadOpen::Missing;
    case FileKind::Other: return ReadOpen::NotAFile;
    case FileKind::Unknown: return ReadOpen::Failed;
    case FileKind::Regular: break;
    }
    ReadOpen result;
    const int fd = open_checked(path, O_RDONLY, result);
    if (fd < 0)
        return result;
    return adopt(file, fd, mode | QIODevice::ReadOnly) ? ReadOpen::Opened : ReadOpen::Failed;
}
