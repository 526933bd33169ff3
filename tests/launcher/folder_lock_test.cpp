// The program folder's lock where the folder's own lock fails (a network mount without a lock
// service): the lock file, what it takes over and what it leaves alone.
#include "folder_lock.h"

#include "file_ops.h"
#include "test_archives.h"

#include "support/hang_guard.h"
#include "support/unprivileged.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegExp>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

QByteArray this_host()
{
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return QByteArray(name);
}

// A process that runs until the object goes: this test program itself (forked, so that it runs
// the same executable as a launcher would), or another program reading its standard input.
class Child
{
public:
    explicit Child(const char *program = nullptr)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        if (program) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
            char *argv[] = {const_cast<char *>(program), nullptr};
            if (posix_spawnp(&_pid, program, &actions, nullptr, argv, environ) != 0)
                _pid = -1;
            posix_spawn_file_actions_destroy(&actions);
        } else {
            _pid = ::fork();
            if (_pid == 0) {
                ::close(fds[1]);
                char byte;
                while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
                }
                ::_exit(0);
            }
        }
        ::close(fds[0]);
        _stdin = fds[1];
    }
    ~Child()
    {
        ::close(_stdin);
        if (_pid > 0)
            ::waitpid(_pid, nullptr, 0);
    }
    pid_t pid() const { return _pid; }

private:
    pid_t _pid = -1;
    int _stdin = -1;
};

// A process id that runs no process: a child that has ended and been waited for.
pid_t ended_process()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// The file's time set back by seconds.
void age(const QString &path, int seconds)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

QStringList listing(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

class FolderLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = dir.path() + "/Quadrel";
        lockFile = root + "/update.lock";
        QDir().mkpath(root);
        // The folder's own lock fails as on a mount without a lock service.
        fileops::set_hook([this](fileops::Operation op, const QString &path) {
            if (op == fileops::LOCK)
                return ENOLCK;
            return fault ? fault(op, path) : 0;
        });
    }
    void TearDown() override
    {
        fileops::set_hook(nullptr);
        FolderLock::setClock(nullptr);
        FolderLock::setTiming(FolderLock::Timing());
    }

    QTemporaryDir dir;
    QString root;
    QString lockFile;
    std::function<int(fileops::Operation, const QString &)> fault;
};

// Each kind of file found at the lock file's name: whether it is taken over, waited for (with
// its holder named) or named as standing in the way; what is not taken over stays as it was.
TEST_F(FolderLockTest, LockFilesAreTakenOverOnlyWhenTheirHolderIsGone)
{
    const QByteArray host = this_host();
    const Child launcher;        // runs this program, as a launcher runs its own
    const Child other("cat");    // a live process of another program
    ASSERT_GT(launcher.pid(), 0);
    ASSERT_GT(other.pid(), 0);
    const QByteArray launcherLine = lock_file_line(launcher.pid());
    ASSERT_FALSE(launcherLine.isEmpty());
    const QList<QByteArray> fields = launcherLine.trimmed().split(' ');
    ASSERT_EQ(fields.size(), 5);
    const QByteArray boot = fields[2];
    const QByteArray ticks = fields[3];
    const QByteArray gone = QByteArray::number(ended_process());
    const QByteArray launcherPid = QByteArray::number(launcher.pid());
    const QDateTime taken = QDateTime::fromMSecsSinceEpoch(fields[4].toLongLong());

    enum Kind { FILE, FOLDER, LINK, PIPE };
    struct Case {
        const char *what;
        Kind kind;
        QByteArray text;
        int ageSeconds;
        FolderLock::Result result;
        int clockAheadSeconds;  // this launcher's clock ahead of the file system's
        QString holder;  // what the holder's description says after the file's name
    };
    const QString since = " since " + taken.toString("yyyy-MM-dd hh:mm:ss");
    const Case cases[] = {
        {"nothing there", FILE, QByteArray(), -1, FolderLock::LOCKED, 0, ""},
        {"a live launcher of this host", FILE, launcherLine, 0, FolderLock::BUSY, 0,
         " (process " + launcherPid + " on host " + host + "," + since + ")"},
        {"a live launcher, the line of an older launcher", FILE, launcherPid + ' ' + host + '\n', 0,
         FolderLock::BUSY, 0, " (process " + launcherPid + " on host " + host + ", since *)"},
        {"its process id taken over since", FILE,
         launcherPid + ' ' + host + ' ' + boot + ' ' + QByteArray::number(ticks.toULongLong() + 1)
             + " 0\n",
         0, FolderLock::LOCKED, 0, ""},
        {"from another boot", FILE, launcherPid + ' ' + host + " another-boot " + ticks + " 0\n", 0,
         FolderLock::LOCKED, 0, ""},
        {"a process that is gone", FILE, gone + ' ' + host + ' ' + boot + " 1 0\n", 0,
         FolderLock::LOCKED, 0, ""},
        {"a process that is gone, the line of an older launcher", FILE, gone + ' ' + host + '\n', 0,
         FolderLock::LOCKED, 0, ""},
        {"a live process of another program", FILE, lock_file_line(other.pid()), 0,
         FolderLock::LOCKED, 0, ""},
        {"a live process of another program, the line of an older launcher", FILE,
         QByteArray::number(other.pid()) + ' ' + host + '\n', 0, FolderLock::LOCKED, 0, ""},
        {"process 1", FILE, lock_file_line(1), 0, FolderLock::LOCKED, 0, ""},
        {"process 1, the line of an older launcher", FILE, "1 " + host + '\n', 0,
         FolderLock::LOCKED, 0, ""},
        {"another host, refreshed 9 minutes ago", FILE, "77 other.invalid b 5 0\n", 540,
         FolderLock::BUSY, 0, " (process 77 on host other.invalid, since *)"},
        {"another host, not refreshed for 11 minutes", FILE, "77 other.invalid b 5 0\n", 660,
         FolderLock::LOCKED, 0, ""},
        {"no line yet", FILE, "", 0, FolderLock::BUSY, 0, " (since *)"},
        {"half a line", FILE, launcherPid, 0, FolderLock::BUSY, 0, " (since *)"},
        {"no line, 11 seconds old", FILE, "", 11, FolderLock::LOCKED, 0, ""},
        {"no line yet, this launcher's clock an hour ahead", FILE, "", 0, FolderLock::BUSY, 3600,
         " (since *)"},
        {"a folder", FOLDER, "", 0, FolderLock::BLOCKED, 0, " (a folder)"},
        {"a link", LINK, "", 0, FolderLock::BLOCKED, 0, " (a symbolic link)"},
        {"a pipe", PIPE, "", 0, FolderLock::BLOCKED, 0, " (a pipe)"},
    };
    for (const Case &c : cases) {
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        if (c.ageSeconds >= 0) {
            switch (c.kind) {
            case FILE:
                write_file(lockFile, c.text);
                age(lockFile, c.ageSeconds);
                break;
            case FOLDER:
                QDir().mkpath(lockFile);
                break;
            case LINK:
                // A link to a stale lock file is still not a lock file.
                write_file(root + "/elsewhere", gone + ' ' + host + '\n');
                ASSERT_TRUE(QFile::link("elsewhere", lockFile));
                break;
            case PIPE:
                ASSERT_EQ(::mkfifo(QFile::encodeName(lockFile).constData(), 0600), 0);
                break;
            }
        }
        const QStringList before = listing(root);
        const qint64 ahead = c.clockAheadSeconds * qint64(1000);
        FolderLock::setClock([ahead] { return QDateTime::currentMSecsSinceEpoch() + ahead; });
        FolderLock lock;
        EXPECT_EQ(lock.lock(root), c.result) << c.what;
        if (c.result == FolderLock::LOCKED) {
            // This launcher's own line now, and nothing else beside it.
            EXPECT_TRUE(lock.stillHeld()) << c.what;
            const QByteArray ours = lock_file_line(::getpid());
            const QByteArray held = read_file(lockFile);
            EXPECT_EQ(held.left(held.lastIndexOf(' ')), ours.left(ours.lastIndexOf(' ')))
                << c.what;
            EXPECT_EQ(listing(root), QStringList{"update.lock"}) << c.what;
            lock.unlock();
            EXPECT_FALSE(QFileInfo::exists(lockFile)) << c.what;
            continue;
        }
        EXPECT_FALSE(lock.held()) << c.what;
        EXPECT_EQ(listing(root), before) << c.what;
        const QString expected = "\"" + lockFile + "\"" + c.holder;
        const QString described = lock.holder().describe();
        EXPECT_TRUE(QRegExp(expected, Qt::CaseSensitive, QRegExp::Wildcard).exactMatch(described)
                    || described == expected)
            << c.what << ": " << described.toStdString();
    }
}

// A full disk keeps no launcher from the lock: its creation is the lock, the line is only a
// courtesy. Where the file system can't link, the lock file is made itself and its line written
// after.
TEST_F(FolderLockTest, TheLockIsTheFilesCreation)
{
    struct Case {
        const char *what;
        int writeError;
        int linkError;
        bool line;
    } cases[] = {
        {"full disk", ENOSPC, 0, false},
        {"no links", 0, EPERM, true},
        {"full disk, no links", ENOSPC, EPERM, false},
    };
    for (const Case &c : cases) {
        fault = [&c](fileops::Operation op, const QString &) {
            if (op == fileops::WRITE)
                return c.writeError;
            return op == fileops::LINK ? c.linkError : 0;
        };
        FolderLock lock;
        ASSERT_EQ(lock.lock(root), FolderLock::LOCKED) << c.what;
        const QByteArray text = read_file(lockFile);
        EXPECT_EQ(text.startsWith(QByteArray::number(::getpid()) + ' '), c.line) << c.what;
        EXPECT_EQ(text.isEmpty(), !c.line) << c.what;
        EXPECT_EQ(listing(root), QStringList{"update.lock"}) << c.what;
        fault = nullptr;
        // A lock file without a line is held against others while it is fresh.
        if (!c.line) {
            FolderLock other;
            EXPECT_EQ(other.lock(root), FolderLock::BUSY) << c.what;
        }
        lock.unlock();
        EXPECT_EQ(listing(root), QStringList()) << c.what;
    }
}

// The holder refreshes its lock file's time, so that launchers of other hosts see it alive;
// once another launcher has taken the file over (having found this one stalled), the folder is
// theirs, and this one's unlock leaves their file.
TEST_F(FolderLockTest, HeldLockFileIsRefreshedAndATakenOverOneIsLeftAlone)
{
    FolderLock::Timing timing;
    timing.refreshSeconds = 1;
    FolderLock::setTiming(timing);
    FolderLock lock;
    ASSERT_EQ(lock.lock(root), FolderLock::LOCKED);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(lockFile).constData(), IN_ATTRIB), 0);
    age(lockFile, 1000);
    // Woken by each change of the file's times (this test's own among them) until the refresh
    // has made it recent again.
    const auto recent = [&] {
        return QFileInfo(lockFile).lastModified() > QDateTime::currentDateTime().addSecs(-500);
    };
    char events[4096];
    while (!recent()) {
        pollfd wake{watch, POLLIN, 0};
        ASSERT_GT(::poll(&wake, 1, qrl_test::hang_guard_ms), 0);
        ASSERT_GT(::read(watch, events, sizeof events), 0);
    }
    ::close(watch);

    // Taken over: another launcher's file stands at the name now.
    ASSERT_TRUE(QFile::rename(lockFile, lockFile + ".aside"));
    write_file(lockFile, "77 other.invalid b 5 0\n");
    QFile::remove(lockFile + ".aside");
    EXPECT_FALSE(lock.stillHeld());
    lock.unlock();
    EXPECT_EQ(read_file(lockFile), "77 other.invalid b 5 0\n");
}

// A lock file that can't be read (another user's) is named; its holder can't be told, only
// how long it has been left: it is taken over once it was not refreshed for as long as one of
// another host.
TEST_F(FolderLockTest, UnreadableLockFileIsNamedAndTakenOverWhenOld)
{
    qrl_test::run_without_privileges([](const QString &folder) {
        const QString root = folder + "/Quadrel";
        const QString lockFile = root + "/update.lock";
        QDir().mkpath(root);
        for (const int seconds : {0, 660}) {
            write_file(lockFile, "12 somewhere 1 2 3\n");
            ASSERT_EQ(::chmod(QFile::encodeName(lockFile).constData(), 0), 0);
            age(lockFile, seconds);
            FolderLock lock;
            if (seconds == 0) {
                EXPECT_EQ(lock.lock(root), FolderLock::BUSY);
                EXPECT_TRUE(QRegExp("\"" + lockFile + "\" \\(a file that can't be read: "
                                    "Permission denied, since [-0-9: ]+\\)")
                                .exactMatch(lock.holder().describe()))
                    << lock.holder().describe().toStdString();
                EXPECT_EQ(listing(root), QStringList{"update.lock"});
                QFile::remove(lockFile);
            } else {
                EXPECT_EQ(lock.lock(root), FolderLock::LOCKED);
                EXPECT_TRUE(read_file(lockFile).startsWith(QByteArray::number(::getpid()) + ' '));
            }
        }
    });
}

// What launchers of this host killed while they took the lock left beside it goes with the next
// lock taken; what a running launcher has there stays.
TEST_F(FolderLockTest, LeftoversOfKilledLaunchersGo)
{
    const Child running;
    const QString prefix = root + "/update.lock." + this_host() + ".";
    const QString gone = QString::number(ended_process());
    for (const QString &name : {gone, gone + ".stale", QString::number(running.pid())})
        write_file(prefix + name, "x");
    FolderLock lock;
    ASSERT_EQ(lock.lock(root), FolderLock::LOCKED);
    EXPECT_EQ(listing(root), (QStringList{"update.lock", "update.lock." + this_host() + "."
                                                            + QString::number(running.pid())}));
}

} // namespace
