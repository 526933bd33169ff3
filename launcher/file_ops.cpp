/*
 * Puts the system calls that change files behind one gate, allowed(), which asks the hook, then
 * the calling thread's folder lock, then tells the checked hook. A refusal sets errno as a failed
 * system call would, so callers treat both alike. The larger operations are built on NewFile,
 * which creates exclusively, writes through write_all and removes its file unless finish succeeds.
 * The hooks are shared by the whole process, while the current FolderWork belongs to one thread:
 * the lock is checked only on threads where a Scope is open.
 */
#include "file_ops.h"

#include <QFile>
#include <QFileInfo>

#include "file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace fileops {

namespace {

// Built at first use, so a caller running during static initialisation finds it constructed. The
// language guards that construction against races, but not a later assignment.
Hook &hook()
{
    static Hook instance;
    return instance;
}

CheckedHook &checked_hook()
{
    static CheckedHook instance;
    return instance;
}

thread_local FolderWork *currentWork = nullptr;

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Runs the hook for one operation; false (with errno set) when it makes the operation fail.
bool hooked(Operation operation, const QString &path)
{
    if (!hook())
        return true;
    const int error = hook()(operation, path);
    if (error == 0)
        return true;
    errno = error;
    return false;
}

// The lock still held, where the folder's lock is held at all.
bool lock_held()
{
    // Without a current work there is no lock to lose, so the operation goes ahead.
    if (!currentWork || currentWork->check())
        return true;
    errno = ENOLCK;
    return false;
}

// The hook, then (for every operation but close, which only lets go) the lock: checked last, so
// that a launcher stopped at an operation looks again once it goes on.
bool allowed(Operation operation, const QString &path)
{
    // A refusal by the hook skips the lock check, which keeps the hook's errno.
    if (!hooked(operation, path) || (operation != CLOSE && !lock_held()))
        return false;
    if (checked_hook())
        checked_hook()(operation, path);
    return true;
}

// Uses up fd whatever the result: after false the caller must neither use nor close it again.
bool close_fd(int fd, const QString &path)
{
    if (!allowed(CLOSE, path)) {
        ::close(fd);  // the descriptor is gone either way
        return false;
    }
    return ::close(fd) == 0;
}

} // namespace

const char *operation_name(Operation operation)
{
    // With no default case, the compiler can warn when a new operation has no name here.
    switch (operation) {
    case OPEN: return "open";
    case WRITE: return "write";
    case SYNC: return "sync";
    case CLOSE: return "close";
    case RENAME: return "rename";
    case UNLINK: return "unlink";
    case MKDIR: return "mkdir";
    case CHMOD: return "chmod";
    case RMDIR: return "rmdir";
    case TRUNCATE: return "truncate";
    case LOCK: return "lock";
    case LINK: return "link";
    }
    return "?";
}

void set_hook(Hook h)
{
    hook() = std::move(h);
}

bool permitted(Operation operation, const QString &path)
{
    return hooked(operation, path);
}

void set_checked_hook(CheckedHook h)
{
    checked_hook() = std::move(h);
}

// The loss is latched: once _lost is set, _stillHeld isn't asked again, even if the lock could be
// had anew. An empty _stillHeld counts as held.
bool FolderWork::check()
{
    if (_lost)
        return false;
    if (_stillHeld && !_stillHeld())
        _lost = true;
    return !_lost;
}

void FolderWork::record(const QString &path, Origin origin)
{
    struct stat st;
    // A file that can't be looked up stays unrecorded, so owns() later treats it as another's.
    if (::lstat(native(path).constData(), &st) != 0)
        return;
    std::lock_guard<std::mutex> guard(_mutex);
    _made.append({st.st_dev, st.st_ino, origin});
}

bool FolderWork::owns(const QString &path, bool madeOnly) const
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::lock_guard<std::mutex> guard(_mutex);
    for (const Made &made : _made) {
        // A file may be recorded more than once. With madeOnly the search passes over a TAKEN
        // record and still finds a later MADE one for the same inode.
        if (made.dev == st.st_dev && made.ino == st.st_ino && (!madeOnly || made.origin == MADE))
            return true;
    }
    return false;
}

FolderWork *FolderWork::current()
{
    return currentWork;
}

// Scopes nest: each puts back the work it found, so they must end in reverse order on the thread
// that opened them. A null work suspends the lock check meanwhile.
FolderWork::Scope::Scope(FolderWork *work) : _previous(currentWork)
{
    currentWork = work;
}

FolderWork::Scope::~Scope()
{
    currentWork = _previous;
}

bool write_all(int fd, const QString &path, const char *data, qint64 size)
{
    // A write may be short: if 65536 of 100000 bytes go out, the next round writes the remaining
    // 34464 from where it stopped. The gate is passed again each round, after EINTR too; a size of
    // 0 succeeds without reaching it.
    while (size > 0) {
        if (!allowed(WRITE, path))
            return false;
        const ssize_t done = ::write(fd, data, size_t(size));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (done == 0) {
            // A write that returns 0 sets no errno, so a reason is supplied here.
            errno = ENOSPC;
            return false;
        }
        data += done;
        size -= done;
    }
    return true;
}

Kind kind_of(const QString &path)
{
    struct stat st;
    // ENOTDIR also means that nothing is there, as for "a/b" where "a" is a file. Other errors,
    // such as a refused search permission, give UNKNOWN, which present() counts as present.
    if (::lstat(native(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Kind::NONE : Kind::UNKNOWN;
    if (S_ISREG(st.st_mode))
        return Kind::FILE;
    if (S_ISDIR(st.st_mode))
        return Kind::DIRECTORY;
    if (S_ISLNK(st.st_mode))
        return Kind::LINK;
    return Kind::OTHER;
}

NewFile::~NewFile()
{
    discard();
}

bool NewFile::create(const QString &path, mode_t mode)
{
    // Reusing the object drops an earlier unfinished file, whose descriptor would otherwise leak.
    discard();
    if (!allowed(OPEN, path))
        return false;
    // O_EXCL fails on any name that exists, a dangling link included.
    const int fd = ::open(native(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    _fd = fd;
    _path = path;
    if (FolderWork *work = FolderWork::current())
        work->record(path, FolderWork::MADE);
    return true;
}

// The file's name goes while it still leads to the file made, and only while the folder's lock
// is held: never through the hook, which a test's simulated kill may be.
void NewFile::removeName(const struct stat &made)
{
    struct stat named;
    const QByteArray name = native(_path);
    if (lock_held() && ::lstat(name.constData(), &named) == 0 && made.st_dev == named.st_dev
        && made.st_ino == named.st_ino)
        ::unlink(name.constData());
}

bool NewFile::write(const char *data, qint64 size)
{
    return _fd >= 0 && write_all(_fd, _path, data, size);
}

bool NewFile::finish(bool sync)
{
    if (_fd < 0)
        return false;
    struct stat made;
    // Taken before the close, because removeName needs the file's identity and a closed descriptor
    // can't give it.
    const bool known = ::fstat(_fd, &made) == 0;
    bool ok = true;
    if (sync)
        ok = allowed(SYNC, _path) && ::fsync(_fd) == 0;
    const int fd = _fd;
    // Cleared before the close, so that the destructor can't close the same number again after
    // another thread has been given it.
    _fd = -1;
    // Keeps the sync's error across a close that succeeds; when the close fails too, the close's
    // error is the one reported.
    const int savedErrno = errno;
    if (!close_fd(fd, _path))
        ok = false;
    else if (!ok)
        errno = savedErrno;
    if (!ok && known) {
        const int error = errno;
        removeName(made);
        errno = error;
    }
    _path.clear();
    return ok;
}

void NewFile::discard()
{
    if (_fd < 0)
        return;
    struct stat made;
    // The name goes while the descriptor is open: until then the inode number can't be reused, so
    // a match means the same file.
    if (::fstat(_fd, &made) == 0)
        removeName(made);
    ::close(_fd);
    _fd = -1;
    _path.clear();
}

bool remove(const QString &path)
{
    // An absent path succeeds without reaching the gate. UNKNOWN goes on to unlink, which reports
    // the real error.
    const Kind kind = kind_of(path);
    if (kind == Kind::NONE)
        return true;
    if (kind == Kind::DIRECTORY) {
        errno = EISDIR;
        return false;
    }
    if (!allowed(UNLINK, path))
        return false;
    // ENOENT means that the name vanished after the look above, which is the result wanted.
    return ::unlink(native(path).constData()) == 0 || errno == ENOENT;
}

bool rename(const QString &from, const QString &to)
{
    if (!allowed(RENAME, from))
        return false;
    return ::rename(native(from).constData(), native(to).constData()) == 0;
}

// Works from the deepest existing folder down: with only "p" present, "p/a/b" makes "p/a", then
// "p/a/b". After a failure, created still lists the folders made so far, so the caller can undo
// them; it may be null.
bool make_directories(const QString &dir, QStringList *created)
{
    const Kind kind = kind_of(dir);
    struct stat st;
    if (kind == Kind::DIRECTORY
        || (kind == Kind::LINK && ::stat(native(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode)))
        return true;
    if (kind != Kind::NONE) {
        errno = ENOTDIR;
        return false;
    }
    const QString parent = QFileInfo(dir).path();
    // The root and "." are their own parents, which ends the recursion.
    if (parent != dir && !make_directories(parent, created))
        return false;
    if (!allowed(MKDIR, dir))
        return false;
    // EEXIST means that another process made the folder first. That is a success, but the folder
    // isn't added to created because this call didn't make it.
    if (::mkdir(native(dir).constData(), 0755) != 0)
        return errno == EEXIST && kind_of(dir) == Kind::DIRECTORY;
    if (created)
        created->append(dir);
    return true;
}

bool remove_empty_directory(const QString &dir)
{
    if (!allowed(RMDIR, dir))
        return false;
    // rmdir itself refuses a folder with entries, so no separate look is needed that could be out
    // of date.
    return ::rmdir(native(dir).constData()) == 0;
}

bool set_mode(const QString &path, mode_t mode)
{
    if (!allowed(CHMOD, path))
        return false;
    return ::chmod(native(path).constData(), mode) == 0;
}

int mode_of(const QString &path)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // Drops the file type but keeps the setuid, setgid and sticky bits: 0100755 gives 0755.
    return int(st.st_mode & 07777);
}

bool sync_directory(const QString &dir)
{
    if (!allowed(SYNC, dir))
        return false;
    // A directory can be opened only for reading, which is enough for fsync.
    const int fd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool open_to_read(const QString &path, QFile &file)
{
    ReadStatus status = ReadStatus::Ok;
    return open_regular_file(path, file, status, std::numeric_limits<qint64>::max(), nullptr, LeadingZero::Read);
}

// A link as source is refused here, since open_to_read would follow it. The copy gets create's
// default mode, not the source's, and its directory entry isn't flushed. An early return leaves
// the partial copy to NewFile's destructor.
bool copy_file(const QString &from, const QString &to)
{
    QFile in;
    if (kind_of(from) != Kind::FILE || !open_to_read(from, in))
        return false;
    NewFile out;
    if (!out.create(to))
        return false;
    char buffer[65536];
    for (;;) {
        const qint64 got = in.read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (!out.write(buffer, got))
            return false;
    }
    return out.finish(true);
}

// The data is flushed before the name. When only the directory flush fails, the result is false
// but the complete file stays.
bool write_new_file(const QString &path, const QByteArray &data)
{
    NewFile file;
    return file.create(path) && file.write(data.constData(), data.size()) && file.finish(true)
           && sync_directory(QFileInfo(path).path());
}

bool replace_file(const QString &path, const QByteArray &data, mode_t mode)
{
    const QString temporary = path + QStringLiteral(".tmp");
    NewFile file;
    // A leftover temporary file must go first, because create fails on a name that exists.
    if (!remove(temporary) || !file.create(temporary, mode)
        || !file.write(data.constData(), data.size()) || !file.finish(true))
        return false;
    if (!rename(temporary, path)) {
        const int error = errno;
        remove(temporary);
        errno = error;
        return false;
    }
    // False from here means that the new content already stands at path, though its rename may not
    // be on disk yet.
    return sync_directory(QFileInfo(path).path());
}

Append append_to_file(const QString &path, const QByteArray &data)
{
    if (!allowed(OPEN, path))
        return Append::NOT_APPENDED;
    // Without O_CREAT a missing file is an error, not a new file.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Append::NOT_APPENDED;
    struct stat st;
    // The size read here is the point to cut back to: if 30 of 50 bytes reach a file of 120, it is
    // cut from 150 to 120.
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Append::NOT_APPENDED;
    }
    const char *p = data.constData();
    qint64 left = data.size();
    bool ok = true;
    while (ok && left > 0) {
        if (!allowed(WRITE, path)) {
            ok = false;
            break;
        }
        const ssize_t done = ::write(fd, p, size_t(left));
        if (done <= 0) {
            if (done < 0 && errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += done;
        left -= done;
    }
    if (ok)
        ok = allowed(SYNC, path) && ::fsync(fd) == 0;
    if (ok) {
        // Flushed: the data is on disk whatever the close says.
        close_fd(fd, path);
        return Append::APPENDED;
    }
    // Cut back to the old length, on disk too, so that no part of data counts.
    const int error = errno;
    // Taking back passes the gate too, so a lost lock leaves the file alone and gives UNKNOWN.
    const bool takenBack = allowed(TRUNCATE, path) && ::ftruncate(fd, st.st_size) == 0
                           && allowed(SYNC, path) && ::fsync(fd) == 0;
    ::close(fd);
    // Reports why the append failed, not what happened while taking it back.
    errno = error;
    return takenBack ? Append::NOT_APPENDED : Append::UNKNOWN;
}

} // namespace fileops
