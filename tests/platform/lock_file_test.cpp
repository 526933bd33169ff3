// The lock file that stands in for flock where a volume keeps none, for the launcher's folder lock
// and the settings lock alike: which files are taken over and which are held, what the holder is
// said to be and when its file is taken over, and that a take-over removes only the file it
// judged, never a live lock file.
#include "lock_file.h"

#include "process_identity.h"

#include "support/lock_holders.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegExp>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qrl_test::folder_listing;
using qrl_test::set_file_age;
using qrl_test::this_host;

bool write_lock_text(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray lock_text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

ino_t lock_inode(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The rules of the two users: the launcher's (a holder must run a launcher, held while it runs)
// and the settings lock's (any program of the suite; no write holds it 10 minutes).
LockFile::Rules launcher_rules()
{
    LockFile::Rules rules;
    rules.sameProgram = true;
    return rules;
}

LockFile::Rules settings_rules()
{
    LockFile::Rules rules;
    rules.longestHoldSeconds = 600;
    return rules;
}

class LockFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        lockFile = dir.path() + "/the.lock";
    }
    void TearDown() override { LockFile::setClock(nullptr); }

    QTemporaryDir dir;
    QString lockFile;
};

// Each kind of file found at the lock file's name, in each form of line that the programs wrote:
// whether it is taken over, held (its holder named, and when its file would be taken over) or
// named as standing in the way; what is not taken over stays as it was.
TEST_F(LockFileTest, LockFilesAreTakenOverOnlyWhenTheirHolderIsGone)
{
    const QByteArray host = this_host();
    const qrl_test::RunningProcess launcher;     // runs this program, as a launcher runs its own
    const qrl_test::RunningProcess other("cat"); // a live process of another program
    ASSERT_GT(launcher.pid(), 0);
    ASSERT_GT(other.pid(), 0);
    const QByteArray launcherLine = lock_file_line(launcher.pid());
    const QByteArray otherLine = lock_file_line(other.pid());
    ASSERT_FALSE(launcherLine.isEmpty());
    const QList<QByteArray> fields = launcherLine.trimmed().split(' ');
    ASSERT_EQ(fields.size(), 5);
    const QByteArray boot = fields[2];
    const QByteArray ticks = fields[3];
    const QByteArray otherTicks = otherLine.split(' ').value(3);
    const QByteArray gone = QByteArray::number(qrl_test::ended_process());
    const QByteArray launcherPid = QByteArray::number(launcher.pid());
    const QByteArray otherPid = QByteArray::number(other.pid());
    const QDateTime taken = QDateTime::fromMSecsSinceEpoch(fields[4].toLongLong());
    // Killed and not yet waited for: ended all the same.
    const qrl_test::EndedProcess killed;
    const QByteArray killedLine = lock_file_line(killed.pid());
    ASSERT_FALSE(killedLine.isEmpty());
    // Another program under this program's file name.
    const QString alias = dir.path() + "/alias/" + QFileInfo(QString::fromLocal8Bit(process_executable(::getpid()))).fileName();
    QDir().mkpath(QFileInfo(alias).path());
    ASSERT_TRUE(QFile::copy("/bin/cat", alias));
    ASSERT_TRUE(QFile::setPermissions(alias, QFile::ReadOwner | QFile::ExeOwner));
    const qrl_test::RunningProcess namesake(QFile::encodeName(alias).constData());
    ASSERT_GT(namesake.pid(), 0);

    enum Kind { FILE, FOLDER, LINK, PIPE, NOTHING };
    enum RulesOf { LAUNCHER, SETTINGS };
    struct Case {
        const char *what;
        RulesOf rules;
        Kind kind;
        QByteArray text;
        int ageSeconds;         // negative: dated ahead
        LockFile::Result result;
        QString holder = QString();  // what the holder's description says after the file's name
        int takeOverIn = -1;    // seconds until the file is taken over if left as it is (-1:
                                // only the end of its holder's process frees it)
        int clockAheadSeconds = 0;  // this process's clock ahead of the file system's
    };
    const QString since = " since " + taken.toString("yyyy-MM-dd hh:mm:ss");
    const QString named = " (process " + launcherPid + " on host " + host;
    const Case cases[] = {
        {"nothing there", LAUNCHER, NOTHING, "", 0, LockFile::LOCKED},
        {"a live launcher of this host", LAUNCHER, FILE, launcherLine, 0, LockFile::BUSY,
         named + "," + since + ")"},
        {"a live launcher, the line of an older launcher", LAUNCHER, FILE,
         launcherPid + ' ' + host + '\n', 0, LockFile::BUSY, named + ", since *)"},
        {"its process id taken over since", LAUNCHER, FILE,
         launcherPid + ' ' + host + ' ' + boot + ' ' + QByteArray::number(ticks.toULongLong() + 1)
             + " 0\n",
         0, LockFile::LOCKED},
        {"from another boot", LAUNCHER, FILE,
         launcherPid + ' ' + host + " another-boot " + ticks + " 0\n", 0, LockFile::LOCKED},
        {"a process that is gone", LAUNCHER, FILE, gone + ' ' + host + ' ' + boot + " 1 0\n", 0,
         LockFile::LOCKED},
        {"a process that is gone, the line of an older launcher", LAUNCHER, FILE,
         gone + ' ' + host + '\n', 0, LockFile::LOCKED},
        {"killed, not yet waited for", LAUNCHER, FILE, killedLine, 0, LockFile::LOCKED},
        {"killed, not yet waited for, the line of an older launcher", LAUNCHER, FILE,
         QByteArray::number(killed.pid()) + ' ' + host + '\n', 0, LockFile::LOCKED},
        {"a live process of another program", LAUNCHER, FILE, otherLine, 0, LockFile::LOCKED},
        {"a live process of another program, the line of an older launcher", LAUNCHER, FILE,
         otherPid + ' ' + host + '\n', 0, LockFile::LOCKED},
        {"another program under a launcher's file name, the line of an older launcher", LAUNCHER,
         FILE, QByteArray::number(namesake.pid()) + ' ' + host + '\n', 0, LockFile::LOCKED},
        {"a launcher started after the line was written, the line of an older launcher",
         LAUNCHER, FILE, launcherPid + ' ' + host + '\n', 100, LockFile::LOCKED},
        {"process 1", LAUNCHER, FILE, lock_file_line(1), 0, LockFile::LOCKED},
        {"process 1, the line of an older launcher", LAUNCHER, FILE, "1 " + host + '\n', 0,
         LockFile::LOCKED},
        {"this process, a file it doesn't hold", LAUNCHER, FILE, lock_file_line(::getpid()), 0,
         LockFile::LOCKED},
        {"another host, refreshed 9 minutes ago", LAUNCHER, FILE, "77 other.invalid b 5 0\n", 540,
         LockFile::BUSY, " (process 77 on host other.invalid, since *)", 60},
        {"another host, not refreshed for 11 minutes", LAUNCHER, FILE, "77 other.invalid b 5 0\n",
         660, LockFile::LOCKED},
        {"another host, dated an hour ahead", LAUNCHER, FILE, "77 other.invalid b 5 0\n", -3600,
         LockFile::BUSY, " (process 77 on host other.invalid, dated *, ahead of this host's clock)", 600},
        {"another host whose clock is an hour ahead", LAUNCHER, FILE,
         "77 other.invalid b 5 " + QByteArray::number(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000) + "\n", 0,
         LockFile::BUSY, " (process 77 on host other.invalid, dated *, ahead of this host's clock)", 600},
        {"no line yet", LAUNCHER, FILE, "", 0, LockFile::BUSY, " (since *)", 10},
        {"half a line", LAUNCHER, FILE, launcherPid, 0, LockFile::BUSY, " (since *)", 10},
        {"no line, 11 seconds old", LAUNCHER, FILE, "", 11, LockFile::LOCKED},
        {"no line yet, this process's clock an hour ahead", LAUNCHER, FILE, "", 0, LockFile::BUSY,
         " (since *)", 10, 3600},
        {"no line, dated an hour ahead", LAUNCHER, FILE, "", -3600, LockFile::BUSY,
         " (dated *, ahead of this host's clock)", 10},
        {"a folder", LAUNCHER, FOLDER, "", 0, LockFile::BLOCKED, " (a folder)"},
        {"a link", LAUNCHER, LINK, "", 0, LockFile::BLOCKED, " (a symbolic link)"},
        {"a pipe", LAUNCHER, PIPE, "", 0, LockFile::BLOCKED, " (a pipe)"},
        // The settings lock's: any program of the suite holds it, for one write at most.
        {"settings: a live process of another program", SETTINGS, FILE, otherLine, 0,
         LockFile::BUSY, " (process " + otherPid + " on host " + host + ", since *)", 600},
        {"settings: the lines of an earlier version", SETTINGS, FILE,
         otherPid + "\nqrl\n" + host + "\n", 0, LockFile::BUSY,
         " (process " + otherPid + " on host " + host + ", since *)", 600},
        {"settings: an earlier version's, its start written", SETTINGS, FILE,
         otherPid + "\nqrl\n" + host + "\n" + boot + ' ' + otherTicks + "\n", 0, LockFile::BUSY,
         " (process " + otherPid + " on host " + host + ", since *)", 600},
        {"settings: an earlier version's, its number taken since", SETTINGS, FILE,
         otherPid + "\nqrl\n" + host + "\n" + boot + ' '
             + QByteArray::number(otherTicks.toULongLong() + 1) + "\n",
         0, LockFile::LOCKED},
        {"settings: the oldest version's, no host", SETTINGS, FILE, otherPid + "\nqrl\n", 0,
         LockFile::BUSY, " (process " + otherPid + " on host " + host + ", since *)", 600},
        {"settings: a gone process, the oldest version's", SETTINGS, FILE, gone + "\n", 0,
         LockFile::LOCKED},
        {"settings: a live holder, 11 minutes", SETTINGS, FILE, otherLine, 660, LockFile::LOCKED},
        {"settings: another host, 9 minutes", SETTINGS, FILE, "77\nqrl\nsomewhere.else\n", 540,
         LockFile::BUSY, " (process 77 on host somewhere.else, since *)", 60},
    };
    for (const Case &c : cases) {
        QFile::remove(lockFile);
        QDir(lockFile).removeRecursively();
        // The file's times come from the file system's clock while it is made, between these.
        const QDateTime made = QDateTime::currentDateTime();
        QElapsedTimer since;
        since.start();
        switch (c.kind) {
        case NOTHING:
            break;
        case FILE:
            ASSERT_TRUE(write_lock_text(lockFile, c.text)) << c.what;
            ASSERT_TRUE(set_file_age(lockFile, c.ageSeconds)) << c.what;
            break;
        case FOLDER:
            QDir().mkpath(lockFile);
            break;
        case LINK:
            // A link to a stale lock file is still not a lock file.
            ASSERT_TRUE(write_lock_text(dir.path() + "/elsewhere", gone + ' ' + host + '\n'));
            ASSERT_TRUE(QFile::link("elsewhere", lockFile));
            break;
        case PIPE:
            ASSERT_EQ(::mkfifo(QFile::encodeName(lockFile).constData(), 0600), 0);
            break;
        }
        const QDateTime madeBy = QDateTime::currentDateTime();
        const QStringList before = folder_listing(dir.path());
        const qint64 ahead = c.clockAheadSeconds * qint64(1000);
        LockFile::setClock([ahead] { return QDateTime::currentMSecsSinceEpoch() + ahead; });
        LockFile lock(lockFile, c.rules == LAUNCHER ? launcher_rules() : settings_rules());
        const LockFile::Result result = lock.take();
        // Only a machine that held this test up until the file was old enough may see a busy
        // one taken over; then there is nothing to tell.
        if (c.result == LockFile::BUSY && c.takeOverIn >= 0 && since.elapsed() >= c.takeOverIn * 1000LL) {
            lock.release();
            continue;
        }
        EXPECT_EQ(result, c.result) << c.what;
        if (c.result == LockFile::LOCKED) {
            // This process's own line now, and nothing else beside it.
            EXPECT_TRUE(lock.stillHeld()) << c.what;
            EXPECT_TRUE(lock.hasLine()) << c.what;
            const QByteArray ours = lock_file_line(::getpid());
            const QByteArray held = lock_text(lockFile);
            EXPECT_EQ(held.left(held.lastIndexOf(' ')), ours.left(ours.lastIndexOf(' '))) << c.what;
            QStringList expected = before;
            if (!expected.contains("the.lock"))
                expected << "the.lock";
            expected.sort();
            EXPECT_EQ(folder_listing(dir.path()).join(' ').toStdString(), expected.join(' ').toStdString()) << c.what;
            lock.release();
            EXPECT_FALSE(QFileInfo::exists(lockFile)) << c.what;
            continue;
        }
        EXPECT_FALSE(lock.held()) << c.what;
        EXPECT_EQ(folder_listing(dir.path()).join(' ').toStdString(), before.join(' ').toStdString()) << c.what;
        const QString expected = "\"" + lockFile + "\"" + c.holder;
        const QString described = lock.holder().describe();
        EXPECT_TRUE(QRegExp(expected, Qt::CaseSensitive, QRegExp::Wildcard).exactMatch(described)
                    || described == expected)
            << c.what << ": " << described.toStdString();
        const QDateTime at = lock.holder().takeOverAt;
        EXPECT_EQ(at.isValid(), c.takeOverIn >= 0) << c.what;
        if (c.takeOverIn >= 0 && at.isValid()) {
            // Measured on the file system's clock from the file's times, and so within a few
            // seconds of the test's clock while it made the file.
            EXPECT_GE(made.secsTo(at), c.takeOverIn - 5) << c.what << ": " << at.toString().toStdString();
            EXPECT_LE(madeBy.secsTo(at), c.takeOverIn + 5) << c.what << ": " << at.toString().toStdString();
        }
    }
}

// A lock file of this very process is held only while this process holds it: a second try in the
// same process finds it held, and takes it once the first has let go.
TEST_F(LockFileTest, ThisProcessHoldsOnlyWhatItHolds)
{
    LockFile first(lockFile, launcher_rules());
    ASSERT_EQ(first.take(), LockFile::LOCKED);
    LockFile second(lockFile, launcher_rules());
    EXPECT_EQ(second.take(), LockFile::BUSY);
    EXPECT_TRUE(first.stillHeld());
    first.release();
    EXPECT_EQ(second.take(), LockFile::LOCKED);
    EXPECT_FALSE(first.stillHeld());
}

// A take-over removes the file it judged stale and nothing else: whatever another process does
// between the judgement and the removal (a fresh lock file made, a take-over of its own at the
// same time), a live lock file never leaves its name. Where no second name can be made, the file
// is taken aside and a live one put back; one that can't be put back stays aside, never removed.
TEST_F(LockFileTest, ATakeOverRemovesOnlyTheFileItJudged)
{
    const QByteArray stale = QByteArray::number(qrl_test::ended_process()) + ' ' + this_host() + '\n';
    const QString secondName =
        lockFile + "." + this_host() + "." + QString::number(::getpid()) + ".stale";
    const QString takingToo = lockFile + ".other.invalid.77.stale";
    const QString leftByGone = lockFile + "." + this_host() + "."
                               + QString::number(qrl_test::ended_process()) + ".stale";
    // Another process's fresh lock file put at the name, as a take-over of its own would.
    const auto replace = [&](const QByteArray &line) {
        const QString fresh = dir.path() + "/fresh";
        return write_lock_text(fresh, line) && ::rename(QFile::encodeName(fresh).constData(),
                                            QFile::encodeName(lockFile).constData()) == 0;
    };
    enum Meanwhile {
        UNDISTURBED,
        FRESH_BEFORE_SECOND_NAME,  // a fresh lock file made before the second name is linked
        ALSO_TAKING,               // another process links a second name of its own
        LEFT_BY_GONE,              // a second name that a process now gone left earlier
        FRESH_BEFORE_ASIDE,        // no links: a fresh lock file made before the take-aside
        FRESH_BEFORE_PUT_BACK,     // and another one before it is put back
    };
    struct Case {
        const char *what;
        Meanwhile meanwhile;
        LockFile::Result result;
        QStringList left;   // what is in the folder then
        QByteArray atName;  // the contents at the lock file's name then (empty: this process's)
        QByteArray aside;   // the contents kept under this process's second name (empty: none)
    } cases[] = {
        {"undisturbed", UNDISTURBED, LockFile::LOCKED, {"the.lock"}, "", ""},
        {"a fresh lock file made meanwhile", FRESH_BEFORE_SECOND_NAME, LockFile::BUSY,
         {"the.lock"}, "77 other.invalid b 5 0\n", ""},
        {"another process taking it over too", ALSO_TAKING, LockFile::BUSY,
         {"the.lock", QFileInfo(takingToo).fileName()}, stale, ""},
        {"a second name left by a process that is gone", LEFT_BY_GONE, LockFile::LOCKED,
         {"the.lock"}, "", ""},
        {"no links, a fresh lock file made meanwhile", FRESH_BEFORE_ASIDE, LockFile::BUSY,
         {"the.lock"}, "77 other.invalid b 5 0\n", ""},
        {"no links, one that can't be put back", FRESH_BEFORE_PUT_BACK, LockFile::BUSY,
         {"the.lock", QFileInfo(secondName).fileName()}, "78 other.invalid b 5 0\n",
         "77 other.invalid b 5 0\n"},
    };
    for (const Case &c : cases) {
        for (const QString &name : folder_listing(dir.path()))
            QFile::remove(dir.path() + "/" + name);
        ASSERT_TRUE(write_lock_text(lockFile, stale)) << c.what;
        if (c.meanwhile == LEFT_BY_GONE) {
            ASSERT_EQ(::link(QFile::encodeName(lockFile).constData(),
                             QFile::encodeName(leftByGone).constData()),
                      0);
        }
        const bool links = c.meanwhile != FRESH_BEFORE_ASIDE && c.meanwhile != FRESH_BEFORE_PUT_BACK;
        LockFile lock(lockFile, launcher_rules(), [&](LockFile::Step step, const QString &path) {
            const bool second = step == LockFile::LINK && path == secondName;
            if (second && c.meanwhile == FRESH_BEFORE_SECOND_NAME) {
                EXPECT_TRUE(replace("77 other.invalid b 5 0\n")) << c.what;
            }
            if (second && c.meanwhile == ALSO_TAKING) {
                EXPECT_EQ(::link(QFile::encodeName(lockFile).constData(),
                                 QFile::encodeName(takingToo).constData()),
                          0);
            }
            if (step == LockFile::RENAME) {
                EXPECT_TRUE(replace("77 other.invalid b 5 0\n")) << c.what;
            }
            if (step == LockFile::LINK && path == lockFile && c.meanwhile == FRESH_BEFORE_PUT_BACK
                && QFileInfo::exists(secondName)) {
                EXPECT_TRUE(replace("78 other.invalid b 5 0\n")) << c.what;
            }
            return second && !links ? EPERM : 0;
        });
        const ino_t before = lock_inode(lockFile);
        EXPECT_EQ(lock.take(), c.result) << c.what;
        if (c.result == LockFile::LOCKED)
            lock.removeLeftovers();
        QStringList expected = c.left;
        expected.sort();
        EXPECT_EQ(folder_listing(dir.path()).join(' ').toStdString(), expected.join(' ').toStdString()) << c.what;
        if (c.result == LockFile::LOCKED) {
            EXPECT_TRUE(lock_text(lockFile).startsWith(QByteArray::number(::getpid()) + ' ')) << c.what;
            continue;
        }
        EXPECT_EQ(lock_text(lockFile), c.atName) << c.what;
        if (c.meanwhile == ALSO_TAKING) {
            EXPECT_EQ(lock_inode(lockFile), before) << c.what;
        }
        if (!c.aside.isEmpty()) {
            EXPECT_EQ(lock_text(secondName), c.aside) << c.what;
        }
    }
}

// The holder lets go of the name only while it leads to its own file and nobody is taking it
// over: a file put there by another process, and one that another process is taking over, stay.
TEST_F(LockFileTest, ReleaseRemovesOnlyItsOwnFile)
{
    for (const bool replaced : {false, true}) {
        QFile::remove(lockFile);
        LockFile lock(lockFile, launcher_rules());
        ASSERT_EQ(lock.take(), LockFile::LOCKED) << replaced;
        const QString other = lockFile + ".other.invalid.77.stale";
        if (replaced) {
            ASSERT_TRUE(write_lock_text(dir.path() + "/fresh", "77 other.invalid b 5 0\n"));
            ASSERT_EQ(::rename(QFile::encodeName(dir.path() + "/fresh").constData(),
                               QFile::encodeName(lockFile).constData()),
                      0);
            EXPECT_FALSE(lock.stillHeld());
        } else {
            ASSERT_EQ(::link(QFile::encodeName(lockFile).constData(), QFile::encodeName(other).constData()), 0);
        }
        const ino_t before = lock_inode(lockFile);
        lock.release();
        EXPECT_EQ(lock_inode(lockFile), before) << replaced;
        QFile::remove(other);
    }
}

} // namespace
