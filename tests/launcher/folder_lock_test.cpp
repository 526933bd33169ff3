// The program folder's lock where the folder's own lock fails (a network mount without a lock
// service): the lock file, what it takes over and what it leaves alone.
#include "folder_lock.h"

#include "file_ops.h"
#include "test_archives.h"

#include "support/hang_guard.h"
#include "support/lock_holders.h"
#include "support/unprivileged.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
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


namespace {

using qrl_test::folder_listing;
using qrl_test::this_host;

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

// The folder lock takes the lock file with the launcher's rules (lock_file_test.cpp has the
// rules themselves): its holder must run a launcher, a line without its start is held while its
// launcher runs, and the times of its timing apply.
TEST_F(FolderLockTest, TheLockFileIsTakenWithTheLaunchersRules)
{
    const QByteArray host = this_host();
    const qrl_test::RunningProcess launcher;      // runs this program, as a launcher runs its own
    const qrl_test::RunningProcess other("cat");  // a live process of another program
    ASSERT_GT(launcher.pid(), 0);
    ASSERT_GT(other.pid(), 0);
    struct Case {
        const char *what;
        QByteArray text;
        int ageSeconds;
        int foreignSeconds;
        FolderLock::Result result;
    } cases[] = {
        {"a live launcher", lock_file_line(launcher.pid()), 0, 600, FolderLock::BUSY},
        {"a live launcher, the line of an older launcher",
         QByteArray::number(launcher.pid()) + ' ' + host + '\n', 0, 600, FolderLock::BUSY},
        {"a live process of another program", lock_file_line(other.pid()), 0, 600,
         FolderLock::LOCKED},
        {"another host's, 9 minutes", "77 other.invalid b 5 0\n", 540, 600, FolderLock::BUSY},
        {"another host's, 9 minutes, left for 5", "77 other.invalid b 5 0\n", 540, 300,
         FolderLock::LOCKED},
    };
    for (const Case &c : cases) {
        FolderLock::Timing timing;
        timing.foreignSeconds = c.foreignSeconds;
        FolderLock::setTiming(timing);
        QElapsedTimer since;
        since.start();
        write_file(lockFile, c.text);
        ASSERT_TRUE(qrl_test::set_file_age(lockFile, c.ageSeconds));
        FolderLock lock;
        const FolderLock::Result result = lock.lock(root);
        // Only a machine that held this test up until the file was old enough may see a busy
        // one taken over; then there is nothing to tell.
        if (c.result == FolderLock::BUSY && since.elapsed() >= (c.foreignSeconds - c.ageSeconds) * 1000LL) {
            lock.unlock();
            QFile::remove(lockFile);
            continue;
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(lock.held(), c.result == FolderLock::LOCKED) << c.what;
        lock.unlock();
        QFile::remove(lockFile);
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
        QElapsedTimer since;
        since.start();
        ASSERT_EQ(lock.lock(root), FolderLock::LOCKED) << c.what;
        const QByteArray text = read_file(lockFile);
        EXPECT_EQ(text.startsWith(QByteArray::number(::getpid()) + ' '), c.line) << c.what;
        EXPECT_EQ(text.isEmpty(), !c.line) << c.what;
        EXPECT_EQ(folder_listing(root), QStringList{"update.lock"}) << c.what;
        fault = nullptr;
        // A lock file without a line is held against others while it is fresh (which only a
        // machine that held this test up for as long may see pass).
        if (!c.line) {
            FolderLock other;
            const FolderLock::Result result = other.lock(root);
            if (since.elapsed() < FolderLock::timing().incompleteSeconds * 1000LL) {
                EXPECT_EQ(result, FolderLock::BUSY) << c.what;
            }
        }
        lock.unlock();
        EXPECT_EQ(folder_listing(root), QStringList()) << c.what;
    }
}

// The holder refreshes its lock file's time, so that launchers of other hosts see it alive: every
// refreshSeconds, and, where its line could not be written (a full disk), well within the time
// after which a file without a line counts as left by a launcher killed before it wrote it. Once
// another launcher has taken the file over (having found this one stalled), the folder is
// theirs, and this one's unlock leaves their file.
TEST_F(FolderLockTest, HeldLockFileIsRefreshedAndATakenOverOneIsLeftAlone)
{
    struct Case {
        const char *what;
        int writeError;
        int refreshSeconds;
        int incompleteSeconds;
    } cases[] = {
        {"with its line", 0, 1, 10},
        {"without its line, on a full disk", ENOSPC, 3600, 4},
    };
    for (const Case &c : cases) {
        fault = [&c](fileops::Operation op, const QString &) {
            return op == fileops::WRITE ? c.writeError : 0;
        };
        FolderLock::Timing timing;
        timing.refreshSeconds = c.refreshSeconds;
        timing.incompleteSeconds = c.incompleteSeconds;
        FolderLock::setTiming(timing);
        FolderLock lock;
        ASSERT_EQ(lock.lock(root), FolderLock::LOCKED) << c.what;
        fault = nullptr;
        EXPECT_EQ(read_file(lockFile).isEmpty(), c.writeError != 0) << c.what;
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(lockFile).constData(), IN_ATTRIB), 0);
        ASSERT_TRUE(qrl_test::set_file_age(lockFile, 1000));
        // Woken by each change of the file's times (this test's own among them) until the
        // refresh has made it recent again.
        const auto recent = [&] {
            return QFileInfo(lockFile).lastModified() > QDateTime::currentDateTime().addSecs(-500);
        };
        char events[4096];
        while (!recent()) {
            pollfd wake{watch, POLLIN, 0};
            ASSERT_GT(::poll(&wake, 1, qrl_test::hang_guard_ms), 0) << c.what;
            ASSERT_GT(::read(watch, events, sizeof events), 0) << c.what;
        }
        ::close(watch);

        // Taken over: another launcher's file stands at the name now.
        ASSERT_TRUE(QFile::rename(lockFile, lockFile + ".aside"));
        write_file(lockFile, "77 other.invalid b 5 0\n");
        QFile::remove(lockFile + ".aside");
        EXPECT_FALSE(lock.stillHeld()) << c.what;
        lock.unlock();
        EXPECT_EQ(read_file(lockFile), "77 other.invalid b 5 0\n") << c.what;
        QFile::remove(lockFile);
    }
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
            ASSERT_TRUE(qrl_test::set_file_age(lockFile, seconds));
            FolderLock lock;
            if (seconds == 0) {
                EXPECT_EQ(lock.lock(root), FolderLock::BUSY);
                EXPECT_TRUE(QRegExp("\"" + lockFile + "\" \\(a file that can't be read: "
                                    "Permission denied, since [-0-9: ]+\\)")
                                .exactMatch(lock.holder().describe()))
                    << lock.holder().describe().toStdString();
                EXPECT_EQ(folder_listing(root), QStringList{"update.lock"});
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
    const qrl_test::RunningProcess running;
    const QString prefix = root + "/update.lock." + this_host() + ".";
    const QString gone = QString::number(qrl_test::ended_process());
    for (const QString &name : {gone, gone + ".stale", QString::number(running.pid())})
        write_file(prefix + name, "x");
    FolderLock lock;
    ASSERT_EQ(lock.lock(root), FolderLock::LOCKED);
    EXPECT_EQ(folder_listing(root), (QStringList{"update.lock", "update.lock." + this_host() + "."
                                                            + QString::number(running.pid())}));
}

} // namespace
