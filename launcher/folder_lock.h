#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/types.h>

// What keeps the program folder's lock from a launcher, as far as it can be told: the file that
// blocks (the lock file, or the folder whose own lock another process holds) and its holder.
struct LockHolder {
    QString file;       // what blocks, as a full name
    QString oddity;     // set when that name holds no lock of a launcher: what stands there
    QString host;       // the holder's host; empty when unknown
    qint64 pid = 0;     // its process; 0 when unknown
    QDateTime since;    // since when it holds the lock (local time); invalid when unknown

    // One line for the user: "<file> (process 1234 on host x, since 2024-05-01 10:02:03)".
    QString describe() const;
};

// The line that a launcher of process pid writes into its lock file: process id, host, the
// system's boot identifier and the process's start time (in clock ticks since the boot), and
// the time at which the lock was taken. The boot identifier and start time tell a live
// launcher from a process that took its id over since. Empty when pid runs no process.
QByteArray lock_file_line(pid_t pid);

// An exclusive lock on a program folder, held until unlock() or the object's end (or the
// process's). Only one launcher at a time changes a program folder.
//
// The lock is the folder's own (flock), which names nothing and writes nothing there and which
// the programs that the launcher starts don't inherit. Where the folder's file system keeps no
// such locks (a network mount without a lock service), a lock file stands in for it: the
// exclusive creation of "update.lock" is the lock, so that a full disk can't keep a launcher
// from it. Its line (see lock_file_line) is written into a file of the launcher's own beside it
// first, which is then linked to the lock file's name, so that the lock file is never seen
// without its line where the file system can link; while it is held, a thread refreshes its
// time every refreshSeconds.
//
// A lock file is taken over when its holder is gone: on this host, when its process no longer
// runs, runs another program, or was started after the line was written (its id reused); on
// another host, when its time was not refreshed for foreignSeconds; a file without a line (its
// launcher killed before it wrote it), when it is incompleteSeconds old. Ages are told by the
// file system's own clock (the time of the launcher's own file beside it), never by the
// system's: a clock ahead of the file system's takes over nothing. Anything at the name that is
// no regular file (a folder, a link, a pipe) is never taken over nor removed: it is named.
class FolderLock
{
public:
    enum Result {
        LOCKED,       // held now
        BUSY,         // another launcher holds it; holder() says who
        BLOCKED,      // a name that holds no lock stands at the lock file's; holder() names it
        UNAVAILABLE,  // neither the folder's lock nor a lock file can be had: nothing is held
    };
    // The lock file's name in the folder.
    static const char *const fileName;

    struct Timing {
        int incompleteSeconds = 10;
        int foreignSeconds = 600;
        int refreshSeconds = 60;
    };
    static void setTiming(const Timing &timing);
    static Timing timing();
    // The wall clock, in milliseconds since the epoch, for the tests (null: the system's).
    static void setClock(std::function<qint64()> clock);

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // One try; it never waits.
    Result lock(const QString &dir);
    void unlock();
    bool held() const { return _fd >= 0 || !_file.isEmpty(); }
    // False once this launcher's lock file is no longer at the lock file's name (another
    // launcher took it over, having found it stale): the folder must then not be changed.
    bool stillHeld() const;
    // After BUSY or BLOCKED: what holds the lock.
    const LockHolder &holder() const { return _holder; }
    // After UNAVAILABLE: the system's error number of what failed (0 when nothing did).
    int error() const { return _error; }

private:
    Result lockByFile(const QString &dir);
    void startRefresh();
    void stopRefresh();

    int _fd = -1;            // the folder's, while its own lock is held
    QString _file;           // the lock file, while it is held
    int _fileFd = -1;        // open on it
    dev_t _fileDev = 0;
    ino_t _fileIno = 0;
    LockHolder _holder;
    int _error = 0;
    std::thread _refresh;
    std::mutex _refreshMutex;
    std::condition_variable _refreshWake;
    bool _refreshStop = false;
};
