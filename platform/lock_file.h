#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

// What keeps a lock from this process, as far as it can be told: the file that blocks and its
// holder.
struct LockHolder {
    QString file;          // what blocks, as a full name
    QString oddity;        // set when that name holds no lock file: what stands there
    QString host;          // the holder's host; empty when unknown
    qint64 pid = 0;        // its process; 0 when unknown
    QDateTime since;       // since when it holds the lock (local time); invalid when unknown
    QDateTime takeOverAt;  // when its file, left as it is, is taken over (local time); invalid
                           // when only the end of its process frees it

    // One line for the user: "<file> (process 1234 on host x, since 2024-05-01 10:02:03)"; a time
    // ahead of this host's clock is named as such ("dated 2031-05-06 07:08:09, ahead of this
    // host's clock"), never as the time since which the lock is held.
    QString describe() const;
};

// The line that the holder of a lock file writes into it: its process id, host, the system's boot
// identifier, the process's start time (in clock ticks since the boot) and the time at which the
// lock was taken (milliseconds since the epoch). The boot and the start tell a live holder from a
// process that took its number over since. Empty when pid runs no process.
QByteArray lock_file_line(pid_t pid);

// What a lock file's text says of its holder. Besides the line above, the forms that earlier
// versions wrote are read: a launcher's "pid host", and the settings lock's lines "pid", the
// program, the host (none: this host) and "boot start".
struct LockFileLine {
    bool valid = false;    // it names a process, written whole
    qint64 pid = 0;
    QByteArray host;       // empty: this host
    bool started = false;  // the boot and the process's start are given
    QByteArray boot;
    quint64 start = 0;
    qint64 takenMs = 0;    // 0: not given
};
LockFileLine parse_lock_file_line(const QByteArray &text);

// A lock that is the exclusive creation of a file, for a volume that keeps no flock locks (a
// network mount without a lock service): the launcher's folder lock and the settings lock take it
// alike, with the rules that the README's "Lock files" gives with their reasons.
//
// The holder's line (lock_file_line) is written into a file of its own beside the lock file
// first ("<name>.<host>.<pid>"), which is then linked to the lock file's name: so the lock file is
// never seen without its line, and the own file's time is the file system's now, by which every
// age is measured (a clock of this host ahead of the file server's takes over nothing). Where the
// file system can't link (or on a full disk), the lock file is made itself and its line written
// after, only a courtesy.
//
// A lock file found at the name is taken over only when its holder is gone (see Rules): on this
// host, when its process no longer runs (or has ended and was not yet waited for), is not the one
// that wrote the line (another start or boot, or a process started after the file was last
// written), or, where the rules ask for it, runs another program; from another host, or when the
// file can't be read, when it was not refreshed for foreignSeconds; without a line, when it is
// incompleteSeconds old. A file's age counts from its last change that only the system can date
// (the earlier of its modification and status change), so a file dated in the future by hand
// still ages. A lock file of this very process is held only while this process holds it.
//
// A take-over removes only the file it judged, and never takes a live lock file off its name: a
// second name of this process's own is linked to whatever stands at the lock file's name, which
// tells what stands there; the name goes only when that is the file judged and no other process
// is taking it over at the same time (the file's count of names shows every second name). Where
// the file system can't link, the file is taken aside under this process's own name and put back
// when it is not the one judged; one that can't be put back is kept there, never removed.
//
// Anything at the name that is no regular file (a folder, a link, a pipe) is never taken over nor
// removed: it is named.
class LockFile
{
public:
    struct Rules {
        int incompleteSeconds = 10;    // a file without a line
        int foreignSeconds = 600;      // another host's, or a file that can't be read
        int longestHoldSeconds = 0;    // any file this old, whoever holds it (0: none)
        bool sameProgram = false;      // a holder that runs another program is gone
    };
    // The operations that a test may make fail (or stop the process at), with the name each acts
    // on: the own file's creation and the lock file's (OPEN), the line (WRITE), the link of the
    // own file to the name and of a second name to the file judged (LINK), the take-aside where
    // links can't be made (RENAME), and the removal of the name judged and of leftovers (UNLINK).
    enum Step { OPEN, WRITE, LINK, RENAME, UNLINK };
    // Returns 0 to let the step run, or the errno with which it fails.
    using Seam = std::function<int(Step, const QString &path)>;

    LockFile(const QString &path, const Rules &rules, Seam seam = Seam());
    // Releases the lock (see release()).
    ~LockFile();
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    enum Result {
        LOCKED,       // held now
        BUSY,         // a holder that may be at work has it; holder() says who
        BLOCKED,      // a name that holds no lock file stands there; holder() names it
        UNAVAILABLE,  // it can't be had: error() tells why
    };
    // One try: makes the lock file, taking over one whose holder is gone (one more try after
    // that; a second one found stale is left to the next call).
    Result take();

    // The steps of take(), for a lock that a flock on the file decides where the volume keeps
    // flock locks (the settings lock). make(): the lock file made exclusively with this process's
    // line (MADE), or something stands at the name (EXISTS), or it can't be made (FAILED).
    enum Made { MADE, EXISTS, FAILED };
    Made make();
    // After EXISTS: judges what stands at the name and removes it when its holder is gone.
    enum Judged { REMOVED, GONE, HELD, NOT_A_FILE, CANT_TAKE };
    Judged takeOver();

    bool held() const { return _fd >= 0; }
    // False once the name no longer leads to the file held: another process took it over.
    bool stillHeld() const;
    // The file held, open for reading and writing (-1 when none).
    int fd() const { return _fd; }
    // The held file carries this process's line (false on a full disk).
    bool hasLine() const { return _hasLine; }
    // A file that stands at the name, opened (and locked with flock) by the caller, becomes the
    // one held; its line is written into it.
    bool adopt(int fd);
    // Removes the name while it leads to the file held (never another's file, and never one that
    // another process is taking over), and lets go.
    void release();
    // Lets go and leaves the name as it is (another process holds the file by its flock now).
    void abandon();
    // Removes what holders of this host that are gone left beside the lock file: their own files
    // and second names.
    void removeLeftovers();

    // After BUSY or BLOCKED: what holds the lock; after UNAVAILABLE, FAILED or CANT_TAKE: the
    // system's error number of what failed (0 when nothing did).
    const LockHolder &holder() const { return _holder; }
    int error() const { return _error; }
    const QString &path() const { return _path; }

    // The wall clock for the time a line says the lock was taken, in milliseconds since the
    // epoch, for the tests (null: the system's).
    static void setClock(std::function<qint64()> clock);

private:
    bool step(Step step, const QString &path);
    bool writeLine(int fd, const QString &path, const QByteArray &line);
    bool hold(int fd, bool hasLine);
    void dropOwn();
    bool haveNow(qint64 *nowMs);
    bool holderGone(const LockFileLine &line, const struct stat &seen, qint64 fileTimeMs,
                    qint64 skewMs, bool haveNow);
    Judged removeJudged(const struct stat &seen, bool readable, const QByteArray &text);
    Judged takeAside(const struct stat &seen, bool readable, const QByteArray &text);
    bool othersAtWork(const struct stat &seen, nlink_t links);
    void removeName(bool claimed);

    QString _path;
    QByteArray _name;      // the lock file's
    QByteArray _ownName;   // this process's own file beside it
    QByteArray _claimName; // this process's second name of a file at the lock file's name
    Rules _rules;
    Seam _seam;
    int _ownFd = -1;
    bool _ownLine = false;
    int _ownError = 0;
    int _fd = -1;
    bool _hasLine = false;
    dev_t _dev = 0;
    ino_t _ino = 0;
    LockHolder _holder;
    int _error = 0;
};
