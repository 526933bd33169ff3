// Two launchers at one program folder. One is stopped at each operation of its update, as a host
// suspended for longer than a lock file is left, and another launcher takes its lock over and
// updates the folder before the first goes on; and a second start's check, made without the
// lock, runs at each point of another launcher's update. Whatever the point, the folder ends as
// the whole new release with nothing of it removed, nobody is told to remove a live journal, and
// every launcher starts the program.
#include "update_fixture.h"

#include "folder_lock.h"
#include "process_identity.h"

#include "support/hang_guard.h"
#include "support/lock_holders.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace update_test;

constexpr std::chrono::milliseconds hangGuard(qrl_test::hang_guard_ms);

// A launcher's run on a thread of its own, which stops just before one of its file operations
// (counted on its thread) until the test lets it go on. The file hook calls beforeOperation for
// every operation of every thread.
class StoppedLauncher
{
public:
    explicit StoppedLauncher(int at) : _at(at) {}
    ~StoppedLauncher() { join(); }

    void start(std::function<void()> work)
    {
        _thread = std::thread([this, work] {
            {
                std::lock_guard<std::mutex> guard(_mutex);
                _id = std::this_thread::get_id();
            }
            work();
            std::lock_guard<std::mutex> guard(_mutex);
            _ended = true;
            _changed.notify_all();
        });
    }

    // Stops here (before the operation's look at the lock), unless it stops after that look.
    void beforeOperation()
    {
        std::unique_lock<std::mutex> guard(_mutex);
        if (std::this_thread::get_id() != _id)
            return;
        _current = _count++;
        if (_current != _at || _afterLook)
            return;
        stop(guard);
    }

    // Stops once the operation has passed its look at the lock, right before it is made.
    void stopAfterTheLook() { _afterLook = true; }
    void afterTheLook()
    {
        std::unique_lock<std::mutex> guard(_mutex);
        if (std::this_thread::get_id() != _id || !_afterLook || _current != _at || _stopped)
            return;
        stop(guard);
    }

    // True when it stopped at its operation; false when it ended before it.
    bool waitStoppedOrEnded()
    {
        std::unique_lock<std::mutex> guard(_mutex);
        EXPECT_TRUE(_changed.wait_for(guard, hangGuard, [this] { return _stopped || _ended; }));
        return _stopped;
    }

    void goOn()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _goOn = true;
        _changed.notify_all();
    }

    void join()
    {
        goOn();
        if (_thread.joinable())
            _thread.join();
    }

private:
    void stop(std::unique_lock<std::mutex> &guard)
    {
        _stopped = true;
        _changed.notify_all();
        _changed.wait(guard, [this] { return _goOn; });
    }

    int _at;
    int _current = -1;
    bool _afterLook = false;
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::thread::id _id;
    int _count = 0;
    bool _stopped = false;
    bool _goOn = false;
    bool _ended = false;
};

// A point that one thread waits at until another opens it, and that says when it was reached.
class Gate
{
public:
    void arriveAndWait()
    {
        std::unique_lock<std::mutex> guard(_mutex);
        _arrived = true;
        _changed.notify_all();
        EXPECT_TRUE(_changed.wait_for(guard, hangGuard, [this] { return _open; }));
    }
    // Waits until the gate was reached or done() holds (checked whenever notify() is called).
    bool waitArrivedOr(const std::function<bool()> &done)
    {
        std::unique_lock<std::mutex> guard(_mutex);
        EXPECT_TRUE(_changed.wait_for(guard, hangGuard, [&] { return _arrived || done(); }));
        return _arrived;
    }
    void open()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _open = true;
        _changed.notify_all();
    }
    void notify()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _changed.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _arrived = false;
    bool _open = false;
};

// A second start that stops before its check (the first thing the check asks is whether the
// settings can be written) until the test lets it go on.
class CheckingHost : public FakeHost
{
public:
    Gate beforeCheck;
    bool settingsWritable() override
    {
        if (!checked) {
            checked = true;
            beforeCheck.arriveAndWait();
        }
        return FakeHost::settingsWritable();
    }

private:
    bool checked = false;
};

class LauncherMeetingTest : public UpdateFolderFixture
{
protected:
    void SetUp() override
    {
        UpdateFolderFixture::SetUp();
        // A release of a changed program, a file new to the folder in a folder new to it, and
        // its version: every kind of step of a swap, and few operations to stop at.
        release.files = {
            {"qrl", "#!/bin/sh\necho new\n"},
            {"new/b.bin", QByteArray(300, 'b')},
            {"version.ini", "Version: 1.1.0\r\n"},
        };
        // A suspended host refreshes nothing; nor does a launcher stopped here.
        FolderLock::Timing timing;
        timing.refreshSeconds = 3600;
        FolderLock::setTiming(timing);
    }
    void TearDown() override
    {
        fileops::set_hook(nullptr);
        fileops::set_checked_hook(nullptr);
        FolderLock::setTiming(FolderLock::Timing());
    }

    // The operations of an undisturbed update, where the folder's own lock works or, with
    // lockFiles, where it fails and the lock file stands in.
    QStringList operationsOfAnUpdate(bool lockFiles)
    {
        auto in = install();
        FakeHost host;
        prepare(&host);
        FaultPlan counter([lockFiles](int, const QString &operation) {
            return lockFiles && operation.startsWith("lock ") ? ENOLCK : 0;
        });
        run(in->root, &host);
        EXPECT_TRUE(host.events.contains("info Update Quadrel: Program successfully updated"))
            << host.events.join("\n").toStdString();
        EXPECT_EQ(read_file(in->root + "/new/b.bin"), QByteArray(300, 'b'));
        const Tree updated = tree(in->root);
        EXPECT_TRUE(newTree.empty() || updated == newTree);
        newTree = updated;
        return counter.log();
    }

    // The hook of both launchers: the folder's own lock fails with lockFiles, and the stopped
    // launcher stops at its operation.
    static void hookBoth(StoppedLauncher *stopped, bool lockFiles)
    {
        fileops::set_hook([stopped, lockFiles](fileops::Operation op, const QString &) {
            stopped->beforeOperation();
            return lockFiles && op == fileops::LOCK ? ENOLCK : 0;
        });
        fileops::set_checked_hook([stopped](fileops::Operation, const QString &) { stopped->afterTheLook(); });
    }

    // Takes the stopped launcher's lock file for one of a host suspended for 11 minutes (another
    // host's, not refreshed since); false when there is none.
    static bool suspend(const QString &lockFile, const std::string &what)
    {
        if (!QFileInfo::exists(lockFile))
            return false;
        const int fd = ::open(QFile::encodeName(lockFile).constData(), O_WRONLY | O_TRUNC);
        EXPECT_GE(fd, 0) << what;
        const QByteArray line = QByteArray::number(::getpid()) + " suspended.invalid b 5 0\n";
        EXPECT_EQ(::write(fd, line.constData(), size_t(line.size())), line.size()) << what;
        ::close(fd);
        EXPECT_TRUE(qrl_test::set_file_age(lockFile, 660)) << what;
        return true;
    }

    // What no launcher may say: a live journal called someone else's, a program that can't
    // start.
    static void expectNoWrongWords(const FakeHost &host, const std::string &what)
    {
        for (const QString &event : host.events) {
            EXPECT_FALSE(event.contains("Remove it")) << what << ": " << event.toStdString();
            EXPECT_FALSE(event.contains("Can't start child process")) << what << ": "
                                                                       << event.toStdString();
        }
        EXPECT_EQ(host.starts(), 1) << what << "\n" << host.events.join("\n").toStdString();
    }
};

const QString takenOver = QStringLiteral("error Error: The update was stopped: another launcher "
                                         "has taken over the program folder's lock");

// The first launcher is stopped just before each operation of its update, its lock file left as
// a host suspended for 11 minutes leaves it (another host's, not refreshed). A second launcher
// takes the lock over and updates the folder; then the first goes on. It changes nothing more:
// no rollback removes a file of the new release, the archives it fetched are not left behind, and
// it starts the program.
TEST_F(LauncherMeetingTest, LauncherWhoseLockWasTakenOverChangesNothingMore)
{
    const QStringList operations = operationsOfAnUpdate(true);
    ASSERT_GT(operations.size(), 30);
    int heldAt = 0;
    for (int i = 0; i < operations.size(); ++i) {
        const std::string what = "stopped before " + operations[i].toStdString() + " (#"
                                 + std::to_string(i) + ")";
        auto in = install();
        FakeHost first;
        FakeHost second;
        prepare(&first);
        prepare(&second);
        StoppedLauncher stopped(i);
        hookBoth(&stopped, true);
        stopped.start([&] { run(in->root, &first); });
        ASSERT_TRUE(stopped.waitStoppedOrEnded()) << what;
        // Its host suspended: its lock file names another host and was not refreshed since.
        const bool held = suspend(in->root + "/" + FolderLock::fileName, what);
        if (held)
            ++heldAt;
        run(in->root, &second);
        EXPECT_EQ(tree(in->root), newTree) << what << ", after the second\n"
                                           << describe(tree(in->root))
                                           << second.events.join("\n").toStdString();
        stopped.join();
        fileops::set_hook(nullptr);
        fileops::set_checked_hook(nullptr);
        EXPECT_EQ(tree(in->root), newTree) << what << "\n" << describe(tree(in->root))
                                           << first.events.join("\n").toStdString();
        expectNoWrongWords(first, what + ", the first");
        expectNoWrongWords(second, what + ", the second");
        for (const QString &event : second.events)
            EXPECT_FALSE(event.startsWith("error ")) << what << ": " << event.toStdString();
        // A launcher that lost its lock says so, and says nothing else went wrong.
        for (const QString &event : first.events) {
            EXPECT_TRUE(!event.startsWith("error ") || event.startsWith(takenOver))
                << what << ": " << event.toStdString();
        }
        if (held) {
            EXPECT_FALSE(first.events.contains("info Update Quadrel: Program successfully updated"))
                << what;
        }
    }
    // The lock was held at most of the points: the search reached the swap and the clean-up.
    EXPECT_GT(heldAt, operations.size() / 2);
}

// The same, the first launcher stopped at each file it makes after it has looked at its lock
// and before it makes the file (a host suspended in between): when it goes on it makes the file
// all the same, after the second launcher has finished, and then finds its lock lost. Once the
// lock is its own again it removes what it made and left (an empty new file beside its target, a
// temporary of the install record or the journal), told by the inode: the folder ends as the
// whole new release, with nothing in the way of the next update.
TEST_F(LauncherMeetingTest, LauncherStoppedAfterItsLookAtTheLockLeavesNothingOfItsOwn)
{
    const QStringList operations = operationsOfAnUpdate(true);
    int made = 0;
    for (int i = 0; i < operations.size(); ++i) {
        if (!operations[i].startsWith("open "))
            continue;
        const std::string what = "stopped after the look before " + operations[i].toStdString() + " (#"
                                 + std::to_string(i) + ")";
        auto in = install();
        FakeHost first;
        FakeHost second;
        prepare(&first);
        prepare(&second);
        StoppedLauncher stopped(i);
        stopped.stopAfterTheLook();
        hookBoth(&stopped, true);
        stopped.start([&] { run(in->root, &first); });
        // The lock file's own files are looked at by the lock file, not after a look at it.
        if (!stopped.waitStoppedOrEnded() || !suspend(in->root + "/" + FolderLock::fileName, what)) {
            stopped.join();
            fileops::set_hook(nullptr);
            fileops::set_checked_hook(nullptr);
            continue;
        }
        ++made;
        run(in->root, &second);
        EXPECT_EQ(tree(in->root), newTree) << what << ", after the second\n" << describe(tree(in->root));
        stopped.join();
        fileops::set_hook(nullptr);
        fileops::set_checked_hook(nullptr);
        EXPECT_EQ(tree(in->root), newTree) << what << "\n" << describe(tree(in->root))
                                           << first.events.join("\n").toStdString();
        expectNoWrongWords(first, what + ", the first");
        expectNoWrongWords(second, what + ", the second");
    }
    // The files an update makes: its archives, the new files, the journal, the temporaries.
    EXPECT_GE(made, 5);
}

// A second start's check (made without the lock) runs at each point of another launcher's
// update: with the folder's own lock and, at every other point, with the lock file. It never
// calls the other's journal someone else's, never fails to start the program, and the folder
// ends as the whole new release.
TEST_F(LauncherMeetingTest, SecondStartsCheckAtEachPointOfAnUpdate)
{
    const QStringList lockOperations[] = {operationsOfAnUpdate(false), operationsOfAnUpdate(true)};
    int waited = 0;
    for (int i = 0; i < lockOperations[0].size() || i < lockOperations[1].size(); ++i) {
        const bool lockFiles = i % 2 == 1;
        const QStringList &operations = lockOperations[lockFiles ? 1 : 0];
        if (i >= operations.size())
            continue;
        const std::string what = "check at " + operations[i].toStdString() + " (#"
                                 + std::to_string(i) + (lockFiles ? ", lock file)" : ")");
        auto in = install();
        FakeHost first;
        CheckingHost second;
        prepare(&first);
        prepare(&second);
        StoppedLauncher updating(i);
        hookBoth(&updating, lockFiles);
        // The second start waits for the other launcher whenever it must; it is let go once
        // that one has ended.
        Gate secondWaits;
        Gate firstEnded;
        second.onWait = [&](int round) -> std::optional<LauncherHost::WaitEnd> {
            if (round == 1)
                secondWaits.arriveAndWait();
            return std::nullopt;
        };
        std::atomic<bool> secondEnded{false};
        std::thread secondRun([&] {
            run(in->root, &second);
            secondEnded = true;
            secondWaits.notify();
            second.beforeCheck.notify();
        });
        // Its start's own look at the folder is over before the update begins.
        ASSERT_TRUE(second.beforeCheck.waitArrivedOr([&] { return secondEnded.load(); })) << what;
        updating.start([&] { run(in->root, &first); });
        ASSERT_TRUE(updating.waitStoppedOrEnded()) << what;
        second.beforeCheck.open();
        if (secondWaits.waitArrivedOr([&] { return secondEnded.load(); }))
            ++waited;
        updating.join();
        secondWaits.open();
        secondRun.join();
        fileops::set_hook(nullptr);
        fileops::set_checked_hook(nullptr);
        EXPECT_EQ(tree(in->root), newTree) << what << "\n" << describe(tree(in->root))
                                           << first.events.join("\n").toStdString() << "\n--\n"
                                           << second.events.join("\n").toStdString();
        expectNoWrongWords(first, what + ", the updating launcher");
        expectNoWrongWords(second, what + ", the second start");
    }
    // The checks met the update while it held the folder: they waited for it there.
    EXPECT_GT(waited, 0);
}

} // namespace
