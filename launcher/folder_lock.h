#pragma once

#include "lock_file.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/types.h>

// An exclusive lock on a program folder, held until unlock() or the object's end (or the
// process's). Only one launcher at a time changes a program folder.
//
// The lock is the folder's own (flock), which names nothing and writes nothing there and which
// the programs that the launcher starts don't inherit. Where the folder's file system keeps no
// such locks (a network mount without a lock service), the lock file "update.lock" stands in for
// it, with the rules of lock_file.h (a holder that must run a launcher); while it is held, a
// thread refreshes its time every refreshSeconds (more often where its line could not be written,
// so that it never looks like a file whose holder was killed before it wrote its line). Another
// launcher that found it stale may have taken it over meanwhile: stillHeld() tells, and the
// folder must then not be changed any more.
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
    bool held() const { return _fd >= 0 || _file; }
    // False once this launcher's lock file is no longer at the lock file's name (another
    // launcher took it over, having found it stale): the folder must then not be changed. Safe
    // from any thread while the lock is held.
    bool stillHeld() const;
    // After BUSY or BLOCKED: what holds the lock.
    const LockHolder &holder() const { return _holder; }
    // After UNAVAILABLE: the system's error number of what failed (0 when nothing did).
    int error() const { return _error; }

private:
    Result lockByFile(const QString &dir);
    void startRefresh();
    void stopRefresh();

    int _fd = -1;                      // the folder's, while its own lock is held
    std::unique_ptr<LockFile> _file;   // the lock file, while it is held
    LockHolder _holder;
    int _error = 0;
    std::thread _refresh;
    std::mutex _refreshMutex;
    std::condition_variable _refreshWake;
    bool _refreshStop = false;
};
