#include "file_writer.h"

#include "file_messages.h"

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
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes gathered before they go to the new file in one write.
constexpr int bufferSize = 64 * 1024;

// What ends the names of our temporaries (hidden) and of the whole copies that a save in place
// keeps in sight: a fixed mark and six letters or digits. Only names of these forms are ever
// taken for files of ours.
constexpr char temporaryMark[] = "qrl~";
constexpr char copyMark[] = "new~";
constexpr int randomLength = 6;

// ---- the test seams ---------------------------------------------------------------------------

// Per call: the error it fails with (0: none), and how many of it go through first.
constexpr int callKinds = int(WriterCall::Truncate) + 1;
std::atomic<int> injectedErrors[callKinds];
std::atomic<int> skippedCalls[callKinds];
// The Write seam: the bytes that still go through (-1: the seam is off).
std::atomic<qint64> allowedBytes{-1};
std::atomic<int> stopSteps{-1};
std::atomic<qint64> stopBytes{-1};

// The injected error of `call`, or 0 (also for the calls the seam lets through first).
int injected(WriterCall call)
{
    if (call == WriterCall::Write)
        return 0;
    const int error = injectedErrors[int(call)].load();
    if (error == 0)
        return 0;
    std::atomic<int> &skip = skippedCalls[int(call)];
    for (int left = skip.load(); left > 0;) {
        if (skip.compare_exchange_weak(left, left - 1))
            return 0;
    }
    return error;
}

// The stop seam: false (and from then on always false, as for a process that has ended) once the
// calls that change a file are spent; every such call asks it first and does nothing when stopped.
std::atomic<bool> stopped{false};

bool alive()
{
    if (stopped.load())
        return false;
    if (stopSteps.load() >= 0 && stopSteps.fetch_sub(1) <= 0) {
        stopped.store(true);
        return false;
    }
    return true;
}

// The errno of a call that the stop seam kept from happening.
constexpr int stoppedError = EIO;

// The error that `call` fails with before it is made (the stop seam's, or the failure seam's),
// or 0 to make it.
int blocked(WriterCall call)
{
    return alive() ? injected(call) : stoppedError;
}

// ---- system calls, each through the seams -----------------------------------------------------

int sys_open(const char *name, int flags, mode_t mode = 0)
{
    if (const int error = injected(WriterCall::Open)) {
        errno = error;
        return -1;
    }
#ifdef O_TMPFILE
    const bool makes = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
#else
    const bool makes = flags & O_CREAT;
#endif
    if (makes && !alive()) {
        errno = stoppedError;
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
    if (const int error = blocked(call)) {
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
    if (const int error = blocked(WriterCall::Rename)) {
        errno = error;
        return -1;
    }
    return ::rename(from, to);
}

int sys_link(const char *from, const char *to)
{
    if (const int error = blocked(WriterCall::Link)) {
        errno = error;
        return -1;
    }
    return ::link(from, to);
}

int sys_link_descriptor(int fd, const char *name)
{
    if (const int error = blocked(WriterCall::Link)) {
        errno = error;
        return -1;
    }
    // Through the descriptor's entry in /proc, which needs no privilege.
    const QByteArray entry = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, entry.constData(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

int sys_unlink(const char *name)
{
    if (!alive()) {
        errno = stoppedError;
        return -1;
    }
    return ::unlink(name);
}

int sys_truncate(int fd, qint64 size)
{
    if (const int error = blocked(WriterCall::Truncate)) {
        errno = error;
        return -1;
    }
    return ::ftruncate(fd, off_t(size));
}

// Takes the room for `size` bytes of `fd` ahead, without changing its length.
int sys_allocate(int fd, qint64 size)
{
    if (const int error = blocked(WriterCall::Allocate)) {
        errno = error;
        return -1;
    }
    int allocated;
    do {
        allocated = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size));
    } while (allocated != 0 && errno == EINTR);
    return allocated;
}

// What a failure mends: the old first byte put back, the old length. Through the stop seam, but
// not the failure seam.
bool put_back(int fd, char byte)
{
    return alive() && ::pwrite(fd, &byte, 1, 0) == 1;
}

bool cut_back(int fd, qint64 size)
{
    return alive() && ::ftruncate(fd, off_t(size)) == 0;
}

// Writes all of `data` to `fd` (at `offset` when not negative); the error number, or 0.
int write_all(int fd, const char *data, qint64 size, qint64 offset = -1)
{
    while (size > 0) {
        if (!alive())
            return stoppedError;
        qint64 chunk = size;
        const qint64 allowed = allowedBytes.load();
        if (allowed >= 0) {
            if (allowed == 0)
                return injectedErrors[int(WriterCall::Write)].load();
            chunk = qMin(chunk, allowed);
        }
        const qint64 untilStop = stopBytes.load();
        if (untilStop == 0) {
            stopped.store(true);
            return stoppedError;
        }
        if (untilStop > 0)
            chunk = qMin(chunk, untilStop);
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
        if (untilStop > 0 && stopBytes.fetch_sub(written) == written) {
            stopped.store(true);
            return stoppedError;
        }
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

QByteArray random_letters()
{
    QByteArray random;
    for (int i = 0; i < randomLength; ++i)
        random += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return random;
}

// `name` cut to at most `room` bytes where a character begins, so that it still reads in a
// listing.
QByteArray cut_name(QByteArray name, int room)
{
    if (name.size() <= room)
        return name;
    name.truncate(qMax(room, 0));
    while (!name.isEmpty() && (uchar(name.at(name.size() - 1)) & 0xc0) == 0x80)
        name.chop(1);
    if (!name.isEmpty() && uchar(name.at(name.size() - 1)) >= 0xc0)
        name.chop(1);
    return name;
}

// The form of the names of one kind of our files beside a target: the folder, the part of the
// name before its six letters or digits and the part after them. Only a name of exactly this form
// is ever taken for one of ours.
struct NameForm
{
    QByteArray folder; // with its slash (empty for the working folder)
    QByteArray prefix;
    QByteArray suffix;

    QByteArray name(const QByteArray &random) const { return folder + prefix + random + suffix; }
    // True when `entry` (a name in the folder) is of this form.
    bool matches(const QByteArray &entry) const
    {
        if (entry.size() != prefix.size() + randomLength + suffix.size() || !entry.startsWith(prefix)
            || !entry.endsWith(suffix))
            return false;
        for (int i = prefix.size(); i < prefix.size() + randomLength; ++i) {
            if (!std::strchr(letters, entry.at(i)))
                return false;
        }
        return true;
    }
};

// The folder (with its slash) and the name of `path`.
std::pair<QByteArray, QByteArray> split_path(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return {slash < 0 ? QByteArray() : path.left(slash + 1), slash < 0 ? path : path.mid(slash + 1)};
}

// "<folder>/.<name>.<mark>" and then `random`, within the longest name a volume allows.
NameForm hidden_form(const QByteArray &path, const QByteArray &mark, int random)
{
    const auto [folder, base] = split_path(path);
    return {folder, '.' + cut_name(base, NAME_MAX - 2 - mark.size() - random) + '.' + mark, QByteArray()};
}

// The hidden temporaries of saves of `target`: ".<name>.qrl~XXXXXX".
NameForm temporary_form(const QByteArray &target)
{
    return hidden_form(target, temporaryMark, randomLength);
}

// The whole copies that saves in place of `target` keep in sight: "<stem>.new~XXXXXX.<suffix>",
// the suffix (what follows the last dot of the name, where that dot is not its first character)
// kept last, so that the copy is of the same kind as the file to every reader and dialog that
// goes by the suffix; "<name>.new~XXXXXX" for a name without one. The stem is cut where a
// character begins when the name would be too long.
NameForm copy_form(const QByteArray &target)
{
    const auto [folder, base] = split_path(target);
    const int dot = base.lastIndexOf('.');
    const int mark = 1 + int(sizeof copyMark) - 1 + randomLength;
    if (dot > 0 && NAME_MAX - mark - (base.size() - dot) > 0) {
        const QByteArray suffix = base.mid(dot);
        return {folder, cut_name(base.left(dot), NAME_MAX - mark - suffix.size()) + '.' + copyMark, suffix};
    }
    return {folder, cut_name(base, NAME_MAX - mark) + '.' + copyMark, QByteArray()};
}

// The whole copies that earlier builds kept: "<name>.new~XXXXXX", whatever the suffix.
NameForm earlier_copy_form(const QByteArray &target)
{
    const auto [folder, base] = split_path(target);
    const int mark = 1 + int(sizeof copyMark) - 1 + randomLength;
    return {folder, cut_name(base, NAME_MAX - mark) + '.' + copyMark, QByteArray()};
}

// Tries names of `form` (with six random letters) until `make` succeeds with one, or fails for
// another reason than a name that is taken: the name it took, or empty with errno set.
template<class Make>
QByteArray first_free_name(const NameForm &form, Make make)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = form.name(random_letters());
        if (make(candidate))
            return candidate;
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

// What tidy_beside removes: the hidden temporaries only (before a save: the whole copies are the
// user's while the file may still need them), or the whole copies too (once a save of the file
// has ended whole: each is an older version than the file then holds).
enum class Tidy { Temporaries, Everything };

// Removes the entry `name` of `folderFd` when it is certainly a file that a save of ours left: a
// regular file of this user, not the target itself (`target`, when it exists), that no save holds
// locked (a save locks its new file, and so its whole copy, until it is done), still the file
// looked at when its name goes. Removing a name of a file of several names keeps its contents
// under the others. True when it went.
bool remove_if_left_by_a_save(int folderFd, const QByteArray &name, const struct stat *target)
{
    // Looked at before it is opened: opening a device may already do something.
    struct stat seen;
    if (::fstatat(folderFd, name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode))
        return false;
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    struct stat named;
    bool removed = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && !(target && info.st_ino == target->st_ino && info.st_dev == target->st_dev)
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::fstatat(folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && named.st_ino == info.st_ino && named.st_dev == info.st_dev && alive())
        removed = ::unlinkat(folderFd, name.constData(), 0) == 0;
    ::close(fd);
    return removed;
}

// Tidies what saves of `target` that were cut off (killed, a power cut) left beside it, as `what`
// says: names of our exact forms only (temporary_form, copy_form, earlier_copy_form), of files
// that remove_if_left_by_a_save takes for ours; anything else stays. The copies go before the
// temporaries, since a save cut off between the two names of its new file leaves both. True when
// something of those forms is still there.
bool tidy_beside(const QByteArray &target, Tidy what)
{
    const NameForm temporaries = temporary_form(target);
    const NameForm copies[] = {copy_form(target), earlier_copy_form(target)};
    struct stat targetInfo;
    const bool targetThere = ::stat(target.constData(), &targetInfo) == 0;
    DIR *directory = ::opendir(folder_of(target).constData());
    if (!directory)
        return false;
    const int folderFd = ::dirfd(directory);
    QList<QByteArray> copyNames;
    QList<QByteArray> temporaryNames;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (temporaries.matches(name))
            temporaryNames.append(name);
        else if (copies[0].matches(name) || copies[1].matches(name))
            copyNames.append(name);
    }
    const struct stat *kept = targetThere ? &targetInfo : nullptr;
    bool left = false;
    for (const QByteArray &name : qAsConst(copyNames)) {
        if (what == Tidy::Temporaries || !remove_if_left_by_a_save(folderFd, name, kept))
            left = true;
    }
    for (const QByteArray &name : qAsConst(temporaryNames)) {
        if (!remove_if_left_by_a_save(folderFd, name, kept))
            left = true;
    }
    ::closedir(directory);
    return left;
}

// Syncs the folder of `target`, so that a name just given in it is on the disk. A folder that
// can't be opened to sync (no read permission) is left as it is; false with errno set when the
// sync failed.
bool sync_folder_of(const QByteArray &target)
{
    const int fd = sys_open(folder_of(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool synced = sys_fsync(fd, WriterCall::SyncFolder) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

// The errors with which a folder refuses a new file that the file beside it would not refuse.
bool folder_refuses_new_files(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// The errors with which a rename refuses to put a new file in the target's place where writing
// the target itself may still go through: a sticky folder, a target mounted by itself (EBUSY, or
// EXDEV where the mount is seen as another volume), a folder that became read-only since the new
// file was made.
bool rename_refused(int error)
{
    return error == EACCES || error == EPERM || error == EBUSY || error == EXDEV || error == EROFS;
}

} // namespace

void set_file_writer_failure(WriterCall call, int error, qint64 afterBytes, int skip)
{
    skippedCalls[int(call)].store(skip);
    injectedErrors[int(call)].store(error);
    if (call == WriterCall::Write)
        allowedBytes.store(afterBytes);
}

void clear_file_writer_failure()
{
    for (int call = 0; call < callKinds; ++call) {
        injectedErrors[call].store(0);
        skippedCalls[call].store(0);
    }
    allowedBytes.store(-1);
    stopSteps.store(-1);
    stopBytes.store(-1);
    stopped.store(false);
}

void set_file_writer_failure_after(qint64 bytes, int error)
{
    if (bytes < 0)
        clear_file_writer_failure();
    else
        set_file_writer_failure(WriterCall::Write, error, bytes);
}

void set_file_writer_stop(int steps, qint64 bytes)
{
    stopped.store(false);
    stopSteps.store(steps);
    stopBytes.store(bytes);
}

bool file_writer_stopped()
{
    return stopped.load();
}

QByteArray temporary_name_beside(const QByteArray &path, const QByteArray &suffix)
{
    return hidden_form(path, suffix, 0).name(QByteArray());
}

QByteArray whole_copy_name(const QByteArray &path, const QByteArray &random)
{
    return copy_form(path).name(random);
}

QString whole_copy_beside(const QString &path, QString *resolvedTarget)
{
    QByteArray target = QFile::encodeName(path);
    if (char *resolved = ::realpath(target.constData(), nullptr)) {
        target = QByteArray(resolved);
        ::free(resolved);
    }
    if (resolvedTarget)
        *resolvedTarget = QFile::decodeName(target);
    const NameForm forms[] = {copy_form(target), earlier_copy_form(target)};
    const QByteArray folder = folder_of(target);
    DIR *directory = ::opendir(folder.constData());
    if (!directory)
        return QString();
    QByteArray newest;
    struct timespec newestTime = {};
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        struct stat info;
        if (!(forms[0].matches(name) || forms[1].matches(name))
            || ::fstatat(::dirfd(directory), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        const struct timespec time = info.st_mtim;
        if (newest.isEmpty() || time.tv_sec > newestTime.tv_sec
            || (time.tv_sec == newestTime.tv_sec && time.tv_nsec > newestTime.tv_nsec)) {
            newest = name;
            newestTime = time;
        }
    }
    ::closedir(directory);
    if (newest.isEmpty())
        return QString();
    return QFile::decodeName(folder == "/" ? "/" + newest : folder + '/' + newest);
}

FileWriter::FileWriter(const QString &path)
    : _path(path)
{
}

FileWriter::~FileWriter()
{
    discard();
}

void FileWriter::fail(Status status, int error, FileLeft left)
{
    if (_status != Ok)
        return;
    _status = status;
    _errno = error;
    _left = left;
    setErrorString(system_error_text(error));
}

void FileWriter::failWrite(int error, FileLeft left)
{
    fail(is_no_space_error(error) ? NoSpace : WriteError, error, left);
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
    FileError error = file_error(_errno, FileStep::Write);
    if (_inPlace || _left != FileLeft::Old)
        error.cause += QStringLiteral(". ") + save_outcome_text(_left, _copyName, _target);
    return error;
}

SaveFailure FileWriter::failure() const
{
    SaveFailure failure;
    failure.status = _status;
    failure.error = error();
    failure.systemError = _errno;
    failure.fileName = _path;
    failure.left = _left;
    failure.inPlace = _inPlace;
    failure.wholeCopy = _copyName;
    failure.targetName = _target.isEmpty() ? _path : _target;
    return failure;
}

bool FileWriter::open(QIODevice::OpenMode mode)
{
    discard();
    _status = Ok;
    _errno = 0;
    _left = FileLeft::Old;
    _inPlace = false;
    _keepLinks = false;
    _copyName.clear();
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
        // (never truncated here), and a file the user may not write is refused untouched. Where
        // the user may read it too, it is opened for reading as well, so that a save in place can
        // look at its first byte.
        const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        _targetFd = sys_open(target.constData(), O_RDWR | flags);
        if (_targetFd < 0 && errno == EACCES)
            _targetFd = sys_open(target.constData(), O_WRONLY | flags);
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
        // A file of more names than one is written in place, so that every name sees the new
        // contents, as with a plain write.
        _keepLinks = opened.st_nlink > 1;
        info = opened;
    }
    _target = QFile::decodeName(target);

    _leftBeside = tidy_beside(target, Tidy::Temporaries);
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
// under a temporary name, open for reading too (a save through a whole copy reads it back). Either
// is locked while it is written, so that no other save takes it for a stale temporary. False with
// errno set when no new file can be made.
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
            fd = sys_open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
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
    _temporary = first_free_name(temporary_form(target), [&fd](const QByteArray &name) {
        fd = sys_open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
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

// Gives the unnamed new file a temporary name beside the target, before it takes the target's
// place or is copied into it.
bool FileWriter::nameUnnamedFile(const QByteArray &target)
{
    const int fd = _fd;
    _temporary = first_free_name(temporary_form(target), [fd](const QByteArray &name) {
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
    bool whole = _status == Ok;
    if (whole && _inPlace) {
        whole = writeInPlace(-1, _buffer.size());
    } else if (whole) {
        whole = flushBuffer();
        if (whole && sys_fsync(_fd) != 0) {
            failWrite(errno);
            whole = false;
        }
        if (whole) {
            const Renamed renamed = renameOverTarget();
            whole = renamed == Renamed::Yes || (renamed == Renamed::Refused && writeThroughCopy());
        }
    }
    closeFiles();
    _buffer.clear();
    QIODevice::close();
    whole = whole && _status == Ok;
    // The file holds the new contents whole: what earlier saves that were cut off left beside it
    // (older contents, named as new ones) goes.
    if (whole && _leftBeside)
        tidy_beside(QFile::encodeName(_target), Tidy::Everything);
    return whole;
}

// Names the complete new file (when it is unnamed), closes it (a volume may report a failed write
// only then) and puts it in the target's place. Refused where the target is to be written in place
// instead: a file of several names, or a rename that the folder refuses while the target may be
// written.
FileWriter::Renamed FileWriter::renameOverTarget()
{
    const QByteArray target = QFile::encodeName(_target);
    if (_unnamed && !nameUnnamedFile(target)) {
        failWrite(errno);
        return Renamed::No;
    }
    // A second descriptor keeps the new file locked until the save is done, so that no other save
    // takes it for a stale temporary meanwhile.
    _lockFd = ::dup(_fd);
    const int fd = _fd;
    _fd = -1;
    if (sys_close(fd) != 0) {
        failWrite(errno);
        return Renamed::No;
    }
    if (_keepLinks)
        return Renamed::Refused;
    if (sys_rename(_temporary.constData(), target.constData()) == 0) {
        _temporary.clear();
        if (!sync_folder_of(target))
            failWrite(errno, FileLeft::NewUnsynced);
        return _status == Ok ? Renamed::Yes : Renamed::No;
    }
    const int error = errno;
    if (_targetFd < 0 || !rename_refused(error)) {
        failWrite(error);
        return Renamed::No;
    }
    return Renamed::Refused;
}

// Writes the target in place from the complete new file. The new file first gets a name the user
// sees beside the target, which it keeps until the target holds the new contents whole, so that a
// save cut off meanwhile leaves a whole copy in sight (and a failure names it); where the volume
// can't give it a second name, its hidden one stands in.
bool FileWriter::writeThroughCopy()
{
    _inPlace = true;
    const QByteArray target = QFile::encodeName(_target);
    const QByteArray hidden = _temporary;
    _copy = first_free_name(copy_form(target), [&hidden](const QByteArray &name) {
        return sys_link(hidden.constData(), name.constData()) == 0;
    });
    if (_copy.isEmpty()) {
        // A volume without second names: the hidden one stands in.
        _copy = hidden;
        _temporary.clear();
    } else if (sys_unlink(hidden.constData()) == 0) {
        _temporary.clear();
    }
    // The copy's name on the disk before the target begins to change.
    if (!sync_folder_of(target)) {
        failWrite(errno);
        return false;
    }
    // Read through the descriptor the new file was written with (open for reading too): it takes
    // the old file's rights, which may let this user write it but not read it.
    const int source = _lockFd;
    struct stat info;
    if (::fstat(source, &info) != 0) {
        failWrite(errno);
        return false;
    }
    const bool written = writeInPlace(source, info.st_size);
    if (!written && _left != FileLeft::Old) {
        // The target is not the old file any more: the copy stays, and the failure names it.
        _copyName = QFile::decodeName(_copy);
        _copy.clear();
    }
    return written;
}

// Writes the new contents over the target: from `source` (the complete new file) or, with -1,
// from the gathered bytes. The room for them is taken first, so that a full volume or the file
// size limit refuses before any old byte is overwritten. Then the contents go in behind the mark
// (writeMarked), or, where they begin with the mark's byte themselves, behind the mark in a file
// cut to it (writeFromMark). An old file that begins with the mark (a save cut off left it) keeps
// it until the new contents are whole either way.
bool FileWriter::writeInPlace(int source, qint64 size)
{
    _inPlace = true;
    const int fd = _targetFd;
    struct stat old;
    if (::fstat(fd, &old) != 0) {
        failWrite(errno);
        return false;
    }
    // Room taken ahead does not count against the file size limit: it is checked here.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && quint64(size) > quint64(limit.rlim_cur)) {
        failWrite(EFBIG);
        return false;
    }
    // A volume that can't take room ahead (EOPNOTSUPP) is written all the same.
    if (size > old.st_size && sys_allocate(fd, size) != 0 && is_no_space_error(errno)) {
        failWrite(errno);
        return false;
    }
    char first = 0;
    if (size > 0) {
        if (source < 0) {
            first = _buffer.at(0);
        } else if (::pread(source, &first, 1, 0) != 1) {
            failWrite(errno ? errno : EIO);
            return false;
        }
    }
    // The old first byte, where this user may read the file (to put it back): -1 where it can't.
    char oldByte = 0;
    const int oldFirst = old.st_size == 0 || ::pread(fd, &oldByte, 1, 0) == 1 ? int(uchar(oldByte)) : -1;
    bool written;
    if (size == 0)
        written = writeEmpty();
    else if (first != in_place_mark)
        written = writeMarked(source, size, first, oldFirst, old.st_size);
    else
        written = writeFromMark(source, size, oldFirst, old.st_size);
    // A failure that left the file as it was gives back the room taken for the new contents.
    if (!written && _left == FileLeft::Old && _targetFd >= 0 && !cut_back(fd, old.st_size)) {
    }
    return written;
}

// The mark at the file's start, made lasting before any other byte changes (an old file that
// begins with it, one that a save cut off left among them, keeps it). False with the failure set
// when it can't be: the file is then left as it was where the old first byte is known (`oldFirst`,
// -1 where this user can't read the file) and could be put back.
bool FileWriter::markFile(int oldFirst, qint64 oldSize)
{
    const int fd = _targetFd;
    if (const int error = write_all(fd, &in_place_mark, 1, 0)) {
        failWrite(error);
        return false;
    }
    if (sys_fsync(fd) != 0) {
        const int error = errno;
        bool back;
        if (oldSize == 0)
            back = cut_back(fd, 0);
        else if (oldFirst == uchar(in_place_mark))
            back = true; // the byte written is the byte that was there
        else
            back = oldFirst >= 0 && put_back(fd, char(oldFirst));
        failWrite(error, back ? FileLeft::Old : FileLeft::Marked);
        return false;
    }
    return true;
}

// The mark first (markFile); then every byte but the first, the new length and a sync; the first
// byte last, so that the mark goes only once every other byte of the new contents is in place.
bool FileWriter::writeMarked(int source, qint64 size, char first, int oldFirst, qint64 oldSize)
{
    const int fd = _targetFd;
    if (!markFile(oldFirst, oldSize))
        return false;
    if (const int error = copyInto(fd, source, 1, size)) {
        failWrite(error, FileLeft::Marked);
        return false;
    }
    if (sys_truncate(fd, size) != 0 || sys_fsync(fd) != 0) {
        failWrite(errno, FileLeft::Marked);
        return false;
    }
    if (const int error = write_all(fd, &first, 1, 0)) {
        failWrite(error, FileLeft::Marked);
        return false;
    }
    return finishInPlace();
}

// Contents that begin with the mark's byte themselves can't be told from a save cut off: the mark
// first (markFile), then the file is cut to the mark alone and made lasting so, and the rest of
// the new contents follows it. A save cut off leaves the old file, the old one behind the mark, or
// the start of the new contents, never new bytes before old ones, and never a file without the
// mark.
bool FileWriter::writeFromMark(int source, qint64 size, int oldFirst, qint64 oldSize)
{
    const int fd = _targetFd;
    if (!markFile(oldFirst, oldSize))
        return false;
    if (sys_truncate(fd, 1) != 0) {
        failWrite(errno, FileLeft::Marked);
        return false;
    }
    // The room that the cut gave back is taken again.
    if (sys_allocate(fd, size) != 0 && is_no_space_error(errno)) {
        failWrite(errno, FileLeft::NewStart);
        return false;
    }
    if (sys_fsync(fd) != 0) {
        failWrite(errno, FileLeft::NewStart);
        return false;
    }
    if (const int error = copyInto(fd, source, 1, size)) {
        failWrite(error, FileLeft::NewStart);
        return false;
    }
    return finishInPlace();
}

// Empty new contents: the file is cut to nothing in one step, which leaves the old file or the
// new one.
bool FileWriter::writeEmpty()
{
    if (sys_truncate(_targetFd, 0) != 0) {
        failWrite(errno);
        return false;
    }
    return finishInPlace();
}

// The file written in place holds the new contents whole: synced and closed (a volume may report
// a failed write only then), and left to the caller.
bool FileWriter::finishInPlace()
{
    const int fd = _targetFd;
    _targetFd = -1;
    if (sys_fsync(fd) != 0) {
        failWrite(errno, FileLeft::NewUnsynced);
        ::close(fd);
        return false;
    }
    if (sys_close(fd) != 0) {
        failWrite(errno, FileLeft::NewUnsynced);
        return false;
    }
    return true;
}

// Writes the new contents from byte `from` to `size` into `fd` at their places: from `source`
// or the gathered bytes. The error number, or 0.
int FileWriter::copyInto(int fd, int source, qint64 from, qint64 size)
{
    if (source < 0)
        return write_all(fd, _buffer.constData() + from, size - from, from);
    QByteArray chunk(bufferSize, Qt::Uninitialized);
    for (qint64 offset = from; offset < size;) {
        const ssize_t got = ::pread(source, chunk.data(), size_t(qMin<qint64>(bufferSize, size - offset)), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        if (const int error = write_all(fd, chunk.constData(), got, offset))
            return error;
        offset += got;
    }
    return 0;
}

void FileWriter::closeFiles()
{
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    if (!_temporary.isEmpty()) {
        sys_unlink(_temporary.constData());
        _temporary.clear();
    }
    // The whole copy goes once the target holds the new contents, or was left as it was.
    if (!_copy.isEmpty()) {
        sys_unlink(_copy.constData());
        _copy.clear();
    }
    if (_lockFd >= 0) {
        ::close(_lockFd);
        _lockFd = -1;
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
