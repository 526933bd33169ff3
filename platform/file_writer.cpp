#include "file_writer.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes gathered before they go to the new file in one write.
constexpr int bufferSize = 64 * 1024;

// What ends the names of our temporaries: a fixed mark and six letters or digits. Only names of
// this form are ever taken for stale temporaries of ours.
constexpr char temporaryMark[] = "qrl~";
constexpr int randomLength = 6;

// ---- the test seam ----------------------------------------------------------------------------

std::atomic<int> failingCall{-1};
std::atomic<int> injectedError{0};
std::atomic<qint64> allowedBytes{-1};

// The injected error of `call`, or 0.
int injected(WriterCall call)
{
    if (failingCall.load() != int(call) || call == WriterCall::Write)
        return 0;
    return injectedError.load();
}

// ---- system calls, each through the seam ------------------------------------------------------

int sys_open(const char *name, int flags, mode_t mode = 0)
{
    if (const int error = injected(WriterCall::Open)) {
        errno = error;
        return -1;
    }
    int fd;
    do {
        fd = ::open(name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int sys_fsync(int fd, WriterCall call = WriterCall::Sync)
{
    if (const int error = injected(call)) {
        errno = error;
        return -1;
    }
    return ::fsync(fd);
}

// Closes `fd`; a failed close (a volume that reports a write error only then) is an error.
int sys_close(int fd)
{
    const int error = injected(WriterCall::Close);
    const int closed = ::close(fd);
    if (error) {
        errno = error;
        return -1;
    }
    // The descriptor is gone either way; EINTR leaves nothing to retry.
    return closed != 0 && errno == EINTR ? 0 : closed;
}

int sys_rename(const char *from, const char *to)
{
    if (const int error = injected(WriterCall::Rename)) {
        errno = error;
        return -1;
    }
    return ::rename(from, to);
}

int sys_link_descriptor(int fd, const char *name)
{
    if (const int error = injected(WriterCall::Link)) {
        errno = error;
        return -1;
    }
    // Through the descriptor's entry in /proc, which needs no privilege.
    const QByteArray entry = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, entry.constData(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

// Writes all of `data` to `fd` (at `offset` when not negative); the error number, or 0.
int write_all(int fd, const char *data, qint64 size, qint64 offset = -1)
{
    while (size > 0) {
        qint64 chunk = size;
        const qint64 allowed = failingCall.load() == int(WriterCall::Write) ? allowedBytes.load() : -1;
        if (allowed >= 0) {
            if (allowed == 0)
                return injectedError.load();
            chunk = qMin(chunk, allowed);
        }
        const ssize_t written = offset < 0 ? ::write(fd, data, size_t(chunk)) : ::pwrite(fd, data, size_t(chunk), offset);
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
        if (offset >= 0)
            offset += written;
    }
    return 0;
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

const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

QByteArray temporary_suffix()
{
    QByteArray suffix(temporaryMark);
    for (int i = 0; i < randomLength; ++i)
        suffix += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return suffix;
}

// Tries temporary names beside `target` until `make` succeeds with one, or fails for another
// reason than a name that is taken: the name it took, or empty with errno set.
template<class Make>
QByteArray first_free_name(const QByteArray &target, Make make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = temporary_name_beside(target, temporary_suffix());
        if (make(name))
            return name;
        if (errno != EEXIST)
            return QByteArray();
    }
    errno = EEXIST;
    return QByteArray();
}

QByteArray folder_of(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Removes the temporaries of `target` that saves killed half-way left behind. Only a name of our
// form, of a regular file of this user, that no save holds locked (a save locks its new file for
// as long as it writes it) is certain to be a stale temporary of ours; anything else stays.
void remove_stale_temporaries(const QByteArray &target)
{
    const QByteArray pattern = temporary_name_beside(target, temporaryMark + QByteArray(randomLength, 'x'));
    const QByteArray prefix = pattern.mid(pattern.lastIndexOf('/') + 1).chopped(randomLength);
    const QByteArray folder = folder_of(target);
    DIR *directory = ::opendir(folder.constData());
    if (!directory)
        return;
    const int folderFd = ::dirfd(directory);
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name.size() != prefix.size() + randomLength || !name.startsWith(prefix))
            continue;
        bool ours = true;
        for (int i = prefix.size(); i < name.size() && ours; ++i)
            ours = std::strchr(letters, name.at(i)) != nullptr;
        // Looked at before it is opened: opening a device may already do something.
        struct stat seen;
        if (!ours || ::fstatat(folderFd, name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode))
            continue;
        const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        struct stat named;
        // Still the file looked at, when it goes: a save that made a new file of that name since
        // holds it locked.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_ino == info.st_ino && named.st_dev == info.st_dev)
            ::unlinkat(folderFd, name.constData(), 0);
        ::close(fd);
    }
    ::closedir(directory);
}

// The errors with which a folder refuses a new file that the file beside it would not refuse.
bool folder_refuses_new_files(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// The errors with which a rename refuses to put a new file in the target's place where writing
// the target itself may still go through: a sticky folder, a target mounted by itself, a folder
// that became read-only since the new file was made.
bool rename_refused(int error)
{
    return error == EACCES || error == EPERM || error == EBUSY || error == EXDEV || error == EROFS;
}

} // namespace

void set_file_writer_failure(WriterCall call, int error, qint64 afterBytes)
{
    failingCall.store(-1);
    injectedError.store(error);
    allowedBytes.store(call == WriterCall::Write ? afterBytes : -1);
    failingCall.store(int(call));
}

void clear_file_writer_failure()
{
    failingCall.store(-1);
    allowedBytes.store(-1);
    injectedError.store(0);
}

void set_file_writer_failure_after(qint64 bytes, int error)
{
    if (bytes < 0)
        clear_file_writer_failure();
    else
        set_file_writer_failure(WriterCall::Write, error, bytes);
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

void FileWriter::fail(Status status, int error, bool changed)
{
    if (_status != Ok)
        return;
    _status = status;
    _errno = error;
    _changed = changed;
    setErrorString(system_error_text(error));
}

void FileWriter::failWrite(int error, bool changed)
{
    fail(is_no_space_error(error) ? NoSpace : WriteError, error, changed);
}

FileError FileWriter::error() const
{
    switch (_status) {
    case Ok:
        return FileError();
    case NotAFile:
        return not_a_file_error();
    case CantOpen:
        return file_error(_errno, FileStep::OpenToWrite);
    case NoSpace:
    case WriteError:
        break;
    }
    return file_error(_errno, FileStep::Write);
}

SaveFailure FileWriter::failure() const
{
    SaveFailure failure;
    failure.status = _status;
    failure.error = error();
    failure.fileName = _path;
    failure.changed = _changed;
    failure.inPlace = _inPlace;
    return failure;
}

bool FileWriter::open(QIODevice::OpenMode mode)
{
    discard();
    _status = Ok;
    _errno = 0;
    _changed = false;
    _inPlace = false;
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
        fail(NotAFile, S_ISDIR(info.st_mode) ? EISDIR : ENXIO);
        return false;
    }

    if (exists) {
        // What a plain write would do with the file that is there: it is opened for writing
        // (never truncated here), and a file the user may not write is refused untouched.
        _targetFd = sys_open(target.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (_targetFd < 0) {
            const int error = errno;
            fail(error == ENXIO || error == EISDIR ? NotAFile : CantOpen, error);
            return false;
        }
        struct stat opened;
        if (::fstat(_targetFd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            fail(NotAFile, ENXIO);
            closeFiles();
            return false;
        }
        ::fcntl(_targetFd, F_SETFL, ::fcntl(_targetFd, F_GETFL) & ~O_NONBLOCK);
        _mode = opened.st_mode & 07777;
        info = opened;
    }
    _target = QFile::decodeName(target);

    remove_stale_temporaries(target);
    if (!makeNewFile(folder_of(target), target)) {
        const int error = errno;
        if (is_no_space_error(error)) {
            fail(NoSpace, error);
        } else if (_targetFd >= 0 && folder_refuses_new_files(error)) {
            // The folder takes no new file, but the file itself may be written.
            _inPlace = true;
        } else {
            fail(CantOpen, error);
        }
        if (!_inPlace) {
            closeFiles();
            return false;
        }
    } else if (exists) {
        // The new file takes the old one's rights, and its owner and group where this user may
        // give them (an ordinary user only a group of its own; the file then stays the user's).
        if (::fchown(_fd, info.st_uid, info.st_gid) != 0 && ::fchown(_fd, uid_t(-1), info.st_gid) != 0) {
        }
        ::fchmod(_fd, _mode);
    }
    _buffer.clear();
    return QIODevice::open(mode | QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// Opens the new file beside `target` in `folder`: unnamed where the volume makes such files, else
// under a temporary name. Either is locked while it is written, so that no other save takes it
// for a stale temporary. False with errno set when no new file can be made.
bool FileWriter::makeNewFile(const QByteArray &folder, const QByteArray &target)
{
    _unnamed = false;
    _temporary.clear();
#ifdef O_TMPFILE
    static const bool namesThroughProc = ::access("/proc/self/fd", X_OK) == 0;
    if (namesThroughProc) {
        int fd;
        if (const int error = injected(WriterCall::Unnamed)) {
            errno = error;
            fd = -1;
        } else {
            fd = sys_open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        }
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            _fd = fd;
            _unnamed = true;
            return true;
        }
        // Kernels and volumes without unnamed files refuse them in these ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return false;
    }
#endif
    int fd = -1;
    _temporary = first_free_name(target, [&fd](const QByteArray &name) {
        fd = sys_open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        return fd >= 0;
    });
    if (fd < 0)
        return false;
    ::flock(fd, LOCK_EX | LOCK_NB);
    _fd = fd;
    return true;
}

qint64 FileWriter::readData(char *, qint64)
{
    return -1;
}

qint64 FileWriter::writeData(const char *data, qint64 size)
{
    if (_status != Ok || (_fd < 0 && !_inPlace))
        return -1;
    if (_inPlace) {
        // Everything is gathered: nothing of the old file is overwritten before it is all here.
        try {
            _buffer.append(data, int(size));
        } catch (const std::bad_alloc &) {
            fail(WriteError, ENOMEM);
            return -1;
        }
        return size;
    }
    if (_buffer.size() + size > bufferSize) {
        if (!flushBuffer())
            return -1;
        if (size >= bufferSize) {
            const int error = write_all(_fd, data, size);
            if (error != 0) {
                failWrite(error);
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
        failWrite(error);
        return false;
    }
    return true;
}

// Gives the unnamed new file a temporary name beside the target, just before the rename.
bool FileWriter::nameUnnamedFile(const QByteArray &target)
{
    const int fd = _fd;
    _temporary = first_free_name(target, [fd](const QByteArray &name) {
        return sys_link_descriptor(fd, name.constData()) == 0;
    });
    return !_temporary.isEmpty();
}

bool FileWriter::commit()
{
    if (!isOpen()) {
        if (_status == Ok)
            fail(CantOpen, EBADF);
        closeFiles();
        return false;
    }
    const QByteArray target = QFile::encodeName(_target);
    bool whole = _status == Ok;
    if (whole && _inPlace) {
        whole = writeInPlace(-1, _buffer.size());
    } else if (whole) {
        whole = flushBuffer();
        if (whole && sys_fsync(_fd) != 0) {
            failWrite(errno);
            whole = false;
        }
        if (whole && _unnamed && !nameUnnamedFile(target)) {
            failWrite(errno);
            whole = false;
        }
        if (whole)
            whole = replaceTarget();
    }
    closeFiles();
    _buffer.clear();
    QIODevice::close();
    return whole && _status == Ok;
}

// Puts the complete new file in the target's place, or, where the folder refuses that but the
// target may be written, copies it into the target. The new file is closed (a volume may report
// a failed write only then) before it takes the target's place.
bool FileWriter::replaceTarget()
{
    const QByteArray target = QFile::encodeName(_target);
    // A second descriptor keeps the new file locked until it has its place, so that no other
    // save takes it for a stale temporary meanwhile.
    struct Keeper {
        int fd;
        ~Keeper()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } keeper{::dup(_fd)};
    const int fd = _fd;
    _fd = -1;
    if (sys_close(fd) != 0) {
        failWrite(errno);
        return false;
    }
    if (sys_rename(_temporary.constData(), target.constData()) == 0) {
        _temporary.clear();
        syncFolder();
        return _status == Ok;
    }
    const int error = errno;
    if (_targetFd < 0 || !rename_refused(error)) {
        failWrite(error);
        return false;
    }
    const int source = ::open(_temporary.constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat info;
    if (source < 0 || ::fstat(source, &info) != 0) {
        failWrite(source < 0 ? errno : EIO);
        if (source >= 0)
            ::close(source);
        return false;
    }
    const bool written = writeInPlace(source, info.st_size);
    ::close(source);
    return written;
}

// Writes the new contents over the target: from `source` (the complete new file, read back from
// the start) or, with -1, from the gathered bytes. The room for them is taken first, so that a
// full volume refuses before any old byte is overwritten; a failure after that leaves the file
// changed.
bool FileWriter::writeInPlace(int source, qint64 size)
{
    _inPlace = true;
    const int fd = _targetFd;
    struct stat old;
    if (::fstat(fd, &old) != 0)
        old.st_size = -1;
    // A failure after the room was taken: the file gets its old length back (room taken for the
    // new contents goes), and has changed when any of its bytes were overwritten.
    const auto failed = [&](int error, bool changed) {
        if (old.st_size >= 0 && ::ftruncate(fd, old.st_size) != 0) {
        }
        failWrite(error, changed);
        return false;
    };
    if (size > old.st_size && old.st_size >= 0) {
        int allocated;
        do {
            allocated = ::fallocate(fd, 0, 0, size);
        } while (allocated != 0 && errno == EINTR);
        if (allocated != 0 && is_no_space_error(errno))
            return failed(errno, false);
        // A volume that can't take room ahead (EOPNOTSUPP) is written all the same.
    }
    if (source < 0) {
        if (const int error = write_all(fd, _buffer.constData(), size, 0))
            return failed(error, true);
    } else {
        QByteArray chunk(bufferSize, Qt::Uninitialized);
        for (qint64 offset = 0; offset < size;) {
            const ssize_t got = ::pread(source, chunk.data(), size_t(qMin<qint64>(bufferSize, size - offset)), offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return failed(got < 0 ? errno : EIO, offset > 0);
            if (const int error = write_all(fd, chunk.constData(), got, offset))
                return failed(error, true);
            offset += got;
        }
    }
    if (::ftruncate(fd, size) != 0) {
        failWrite(errno, true);
        return false;
    }
    if (sys_fsync(fd) != 0) {
        failWrite(errno, true);
        return false;
    }
    _targetFd = -1;
    if (sys_close(fd) != 0) {
        failWrite(errno, true);
        return false;
    }
    return true;
}

// After the rename: the folder is synced, so that the new name is on the disk as well as the
// new contents. A folder that can't be opened to sync (no read permission) is left as it is; a
// sync that fails is a failure (the new file is in place, but may not stay there).
void FileWriter::syncFolder()
{
    const QByteArray folder = folder_of(QFile::encodeName(_target));
    const int fd = sys_open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (sys_fsync(fd, WriterCall::SyncFolder) != 0 && errno != EINVAL)
        failWrite(errno, true);
    ::close(fd);
}

void FileWriter::closeFiles()
{
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    if (!_temporary.isEmpty()) {
        ::unlink(_temporary.constData());
        _temporary.clear();
    }
    if (_targetFd >= 0) {
        ::close(_targetFd);
        _targetFd = -1;
    }
}

void FileWriter::discard()
{
    closeFiles();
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
