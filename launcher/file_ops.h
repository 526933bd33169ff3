#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

#include <sys/stat.h>
#include <sys/types.h>

// The launcher's changes to the program directory go through these few calls. None of them
// follows a symbolic link at the name that it creates, replaces or removes, and each reports
// every failure, those of close and fsync included. Tests hook in before each operation to make
// it fail, or to stop the process there. While the folder's lock is held, each operation is made
// only while it is still held (see FolderWork).
namespace fileops {

enum Operation { OPEN, WRITE, SYNC, CLOSE, RENAME, UNLINK, MKDIR, CHMOD, RMDIR, TRUNCATE, LOCK, LINK };

const char *operation_name(Operation operation);

// Called before each operation with the path that it acts on. Returns 0 to let it run, or an
// errno value with which the operation then fails without running.
using Hook = std::function<int(Operation, const QString &path)>;
// Set while no update runs; the hook itself must be safe on the download thread.
void set_hook(Hook hook);
// Runs the hook for an operation made outside these calls (the folder lock's own); false (with
// errno set) when the operation must fail.
bool permitted(Operation operation, const QString &path);
// Called for tests once an operation has passed the hook and the look at the folder's lock, right
// before it is made: a launcher stopped there (a host suspended between that look and the
// operation) still makes the operation when it goes on.
using CheckedHook = std::function<void(Operation, const QString &path)>;
void set_checked_hook(CheckedHook hook);

// The work of one holder of the folder's lock. Each operation that changes the folder (every one
// but close) is checked, after the hook and right before it is made, against stillHeld: once that
// says no (another launcher took the lock over), the operation and every later one fail with
// ENOLCK, and nothing more of the folder is changed. The files that the work makes, and the
// archives that it takes as they are, are recorded by device and inode, so that it can tell its
// own files from another's at the same names. The work applies to the threads that run it in a
// Scope (a download thread runs in its flow's).
class FolderWork
{
public:
    explicit FolderWork(std::function<bool()> stillHeld) : _stillHeld(std::move(stillHeld)) {}
    FolderWork(const FolderWork &) = delete;
    FolderWork &operator=(const FolderWork &) = delete;

    // True while the lock is held; false for good once a check found it lost.
    bool check();
    bool lost() const { return _lost; }

    enum Origin { MADE, TAKEN };
    void record(const QString &path, Origin origin);
    // The name leads to a file that this work made (or took), whatever it was renamed to since.
    bool owns(const QString &path, bool madeOnly = false) const;

    // The work of the calling thread (null outside every Scope).
    static FolderWork *current();
    class Scope
    {
    public:
        explicit Scope(FolderWork *work);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        FolderWork *_previous;
    };

private:
    struct Made {
        dev_t dev;
        ino_t ino;
        Origin origin;
    };
    std::function<bool()> _stillHeld;
    std::atomic<bool> _lost{false};
    mutable std::mutex _mutex;
    QList<Made> _made;
};
// Writes size bytes of data to the open file fd (named path), every write through the hook;
// false when one fails (a write of nothing counts as a full disk).
bool write_all(int fd, const QString &path, const char *data, qint64 size);

enum class Kind { NONE, FILE, DIRECTORY, LINK, OTHER, UNKNOWN };
// What stands at path, links not followed: NONE when nothing does, OTHER for devices, sockets
// and pipes, UNKNOWN when it can't be told.
Kind kind_of(const QString &path);
inline bool present(const QString &path) { return kind_of(path) != Kind::NONE; }

// A file made anew for writing: created exclusively and never through a link. It is removed
// again unless `finish` succeeded.
class NewFile
{
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    // The file is recorded as made by the current FolderWork.
    bool create(const QString &path, mode_t mode = 0644);
    bool write(const char *data, qint64 size);
    // Flushes to disk when sync is set, then closes; false when either fails (the file is then
    // removed, see discard).
    bool finish(bool sync);
    // Closes and removes the file: while its name still leads to it, and never once the folder's
    // lock was lost (the work's own leftovers are then removed by whoever holds it next).
    void discard();
    bool isOpen() const { return _fd >= 0; }
    const QString &path() const { return _path; }

private:
    void removeName(const struct stat &made);

    int _fd = -1;
    QString _path;
};

// Removes whatever stands at path, a link itself rather than what it points to; a directory is
// never removed. True when nothing is left there.
bool remove(const QString &path);
// Renames from to to, replacing what stands at to (a link is replaced, not followed).
bool rename(const QString &from, const QString &to);
// Makes every missing directory of dir, adding each one made to created (outermost first). A
// link to a folder counts as that folder: the caller has made sure that it leads nowhere it
// shouldn't.
bool make_directories(const QString &dir, QStringList *created);
// Removes dir when it is empty.
bool remove_empty_directory(const QString &dir);
bool set_mode(const QString &path, mode_t mode);
// The mode bits of the file at path (links not followed); -1 when it can't be read.
int mode_of(const QString &path);
// Flushes the directory's entries (renames, new and removed names) to disk.
bool sync_directory(const QString &dir);
// Copies the regular file from into a new file to, flushed to disk.
bool copy_file(const QString &from, const QString &to);
// Opens the regular file at path for reading into file through the program's one reader: links
// followed, and a pipe or a device put at that name refused before it could block the launcher.
// Any size and any first byte are taken (archives and program files are streamed, not held).
bool open_to_read(const QString &path, QFile &file);
// Writes data as the new file path, flushed to disk, with the directory entry flushed too.
bool write_new_file(const QString &path, const QByteArray &data);
// Writes data as the whole new content of path through a temporary file beside it (its name
// followed by ".tmp"), flushed to disk and renamed over the old content, which stays whole until
// then. The new content gets mode; the directory entry is flushed too.
bool replace_file(const QString &path, const QByteArray &data, mode_t mode);

enum class Append {
    APPENDED,      // on disk
    NOT_APPENDED,  // the file is as it was: what could not be written whole was taken back
    UNKNOWN,       // the append failed and could not be taken back either
};
// Appends data to the existing file path and flushes it to disk. When that fails, the file is
// cut back to its old length and flushed again.
Append append_to_file(const QString &path, const QByteArray &data);

} // namespace fileops
