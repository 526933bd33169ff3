// The settings file: read whole by the one reader and parsed in memory, written by the one
// writer, merged over what the file holds at write time, never hung on its lock name, a held
// lock waited for once per session, and an error of the lock itself never taken for a held lock.
#include "file_errors.h"
#include "file_writer.h"
#include "lock_file.h"
#include "settings_file.h"

#include "support/unprivileged.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList told;

void remember(const QString &text)
{
    told << text;
}

class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SettingsFile::resetSession();
        SettingsFile::setFolder(dir.path());
        SettingsFile::setProblemHandler(remember);
        told.clear();
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/Org"));
    }
    void TearDown() override
    {
        clear_file_writer_failure();
        SettingsFile::setLockFailure(0);
        SettingsFile::setFolder(QString());
        SettingsFile::setProblemHandler(nullptr);
        SettingsFile::setLockWait(5000);
        SettingsFile::resetSession();
    }
    QString file() const { return dir.path() + "/Org/App.conf"; }
    QByteArray contents() const
    {
        QFile in(file());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<none>");
    }
    void put(const QByteArray &bytes)
    {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    QTemporaryDir dir;
};

// The stored form is the INI form other programs and earlier versions read and wrote: every
// value type the program stores reads back as it was, through either side.
TEST_F(SettingsFileTest, KeepsTheFormAndMergesOverKeysWrittenMeanwhile)
{
    {
        SettingsFile settings("Org", "App");
        settings.setValue("prec", 9u);
        settings.setValue("MainWindow/geometry", QByteArray("\x01\x00\xff geometry", 12));
        settings.setValue("Console/font", "Mono,9");
        settings.setValue("VariableView/c0", 120);
    }
    QSettings plain(file(), QSettings::IniFormat);
    EXPECT_EQ(plain.value("prec").toUInt(), 9u);
    EXPECT_EQ(plain.value("MainWindow/geometry").toByteArray(), QByteArray("\x01\x00\xff geometry", 12));
    EXPECT_EQ(plain.value("Console/font").toString(), "Mono,9");

    // Another program writes a key after this one read the file: it stays.
    SettingsFile mine("Org", "App");
    {
        QSettings other(file(), QSettings::IniFormat);
        other.setValue("guid", "abc");
    }
    mine.setValue("prec", 12);
    mine.remove("VariableView");
    mine.sync();
    EXPECT_EQ(mine.status(), SettingsFile::NoError);
    const SettingsFile after("Org", "App");
    EXPECT_EQ(after.value("guid").toString(), "abc");
    EXPECT_EQ(after.value("prec").toInt(), 12);
    EXPECT_FALSE(after.contains("VariableView/c0"));
    EXPECT_EQ(after.value("MainWindow/geometry").toByteArray(), QByteArray("\x01\x00\xff geometry", 12));
    EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
}

// A full disk half-way, and a file that can't be read: the old file stays, the user is told
// once.
TEST_F(SettingsFileTest, AFailedOrRefusedWriteKeepsTheOldFileAndIsToldOnce)
{
    const QByteArray old = "[General]\nkept=1\n";
    put(old);
    for (int i = 0; i < 2; ++i) {
        SettingsFile settings("Org", "App");
        settings.setValue("prec", 9);
        // The merged text goes to the file, which fails after 4 bytes.
        set_file_writer_failure_after(4, ENOSPC);
        settings.sync();
        clear_file_writer_failure();
        EXPECT_EQ(settings.status(), SettingsFile::AccessError);
    }
    EXPECT_EQ(contents(), old);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(file()));
    EXPECT_TRUE(told.first().contains(system_error_text(ENOSPC))) << told.first().toStdString();
    EXPECT_EQ(QDir(dir.path() + "/Org").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList("App.conf"));

    // Over 2 GiB (sparse): never read as empty, never rewritten with only this session's keys.
    told.clear();
    {
        const int fd = ::open(QFile::encodeName(file()).constData(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
        ::close(fd);
    }
    {
        SettingsFile settings("Org", "App");
        EXPECT_FALSE(settings.couldBeRead());
        settings.setValue("prec", 9);
    }
    EXPECT_EQ(QFileInfo(file()).size(), 3LL << 30);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains("it is 3 GiB, and a settings file is smaller than 16 MiB"))
        << told.first().toStdString();
}

// A file that is exactly 16 MiB is damage, refused for its size; one byte less is read.
TEST_F(SettingsFileTest, SixteenMebibytesIsTooLargeAndOneByteLessIsRead)
{
    const qint64 limit = 16 * 1024 * 1024;
    const QByteArray head = "[General]\nprec=11\n;";
    for (const qint64 size : {limit - 1, limit}) {
        SCOPED_TRACE(size);
        SettingsFile::resetSession();
        told.clear();
        put(head + QByteArray(int(size - head.size() - 1), 'x') + '\n');
        ASSERT_EQ(QFileInfo(file()).size(), size);
        SettingsFile settings("Org", "App");
        if (size < limit) {
            EXPECT_EQ(settings.value("prec").toInt(), 11);
            EXPECT_TRUE(settings.couldBeRead());
            EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
        } else {
            EXPECT_FALSE(settings.contains("prec"));
            EXPECT_FALSE(settings.couldBeRead());
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told.first().contains("it is 16 MiB, and a settings file is smaller than 16 MiB"))
                << told.first().toStdString();
        }
    }
}

// Lines that are no settings (a "# comment", a bare word) are read past, as Qt reads past them,
// and the file can be written: the settings are kept, those lines are not.
TEST_F(SettingsFileTest, AFileWithACommentOrABareWordIsReadAndWritten)
{
    for (const QByteArray &odd : {QByteArray("# written by hand"), QByteArray("bareword")}) {
        SCOPED_TRACE(odd.toStdString());
        put(odd + "\n[General]\nprec=12\n" + odd + "\n[Console]\nfont=\"Mono,9\"\n");
        {
            SettingsFile settings("Org", "App");
            EXPECT_EQ(settings.value("prec").toInt(), 12);
            EXPECT_EQ(settings.value("Console/font").toString(), "Mono,9");
            settings.setValue("prec", 9);
            settings.sync();
            EXPECT_EQ(settings.status(), SettingsFile::NoError);
        }
        EXPECT_FALSE(contents().contains(odd)) << contents().toStdString();
        const SettingsFile after("Org", "App");
        EXPECT_EQ(after.value("prec").toInt(), 9);
        EXPECT_EQ(after.value("Console/font").toString(), "Mono,9");
    }
    EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
}

// The text is parsed in memory: a temporary folder that can't be used changes nothing.
TEST_F(SettingsFileTest, AnUnusableTemporaryFolderChangesNothing)
{
    put("[General]\nprec=12\n");
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(file() + "/no-such-folder"));
    {
        SettingsFile settings("Org", "App");
        EXPECT_EQ(settings.value("prec").toInt(), 12);
        settings.setValue("prec", 8);
        settings.sync();
        EXPECT_EQ(settings.status(), SettingsFile::NoError);
    }
    qputenv("TMPDIR", saved);
    EXPECT_EQ(SettingsFile("Org", "App").value("prec").toInt(), 8);
    EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
}

// Whatever lies at the lock name, a write ends: anything but a regular file is never opened
// as the lock, and a lock another program holds is waited for a bounded time only.
TEST_F(SettingsFileTest, TheLockNameNeverHangsAWrite)
{
    const QString lock = file() + ".lock";
    const QByteArray name = QFile::encodeName(lock);
    const QByteArray zeroLike = QFile::encodeName(dir.path() + "/zero");
    const struct {
        const char *what;
        bool (*make)(const QByteArray &lock, const QByteArray &node);
    } cases[] = {
        {"pipe", [](const QByteArray &at, const QByteArray &) { return ::mkfifo(at.constData(), 0600) == 0; }},
        {"folder", [](const QByteArray &at, const QByteArray &) { return ::mkdir(at.constData(), 0700) == 0; }},
        {"link to a pipe",
         [](const QByteArray &at, const QByteArray &node) {
             return ::mkfifo(node.constData(), 0600) == 0 && ::symlink(node.constData(), at.constData()) == 0;
         }},
    };
    put("[General]\nkept=1\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        ASSERT_TRUE(c.make(name, zeroLike));
        {
            SettingsFile settings("Org", "App");
            settings.setValue("prec", 9);
            settings.sync();
            EXPECT_EQ(settings.status(), SettingsFile::AccessError);
        }
        EXPECT_EQ(contents(), "[General]\nkept=1\n");
        // Told once in the session: the first case says it, the same words are not said again.
        ASSERT_EQ(told.size(), c.make == cases[0].make ? 1 : 0);
        if (!told.isEmpty()) {
            EXPECT_TRUE(told.first().contains("not a regular file")) << told.first().toStdString();
        }
        QDir(lock).removeRecursively();
        QFile::remove(lock);
        QFile::remove(QString::fromLocal8Bit(zeroLike));
    }

    // Held by another program for longer than the wait.
    told.clear();
    SettingsFile::setLockWait(200);
    const int held = ::open(name.constData(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    {
        SettingsFile settings("Org", "App");
        settings.setValue("prec", 9);
        settings.sync();
        EXPECT_EQ(settings.status(), SettingsFile::AccessError);
    }
    ::close(held);
    EXPECT_EQ(contents(), "[General]\nkept=1\n");
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains("held by another program"));

    // Released (a stale lock file left behind is no lock): the write goes through, and the
    // lock name is gone again.
    {
        SettingsFile settings("Org", "App");
        settings.setValue("prec", 9);
    }
    EXPECT_EQ(SettingsFile("Org", "App").value("prec").toInt(), 9);
    EXPECT_FALSE(QFileInfo::exists(lock));
}

// A lock that another program holds is waited for once in the session: after that wait ran
// out, later writes try it once and keep their changes (what is read meanwhile has them), which
// the end of the program writes, waiting once more.
TEST_F(SettingsFileTest, AHeldLockIsWaitedForOncePerSessionAndItsChangesAreKept)
{
    put("[General]\nkept=1\n");
    const QByteArray lock = QFile::encodeName(file() + ".lock");
    const int held = ::open(lock.constData(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    SettingsFile::setLockWait(200);
    {
        SettingsFile settings("Org", "App");
        settings.setValue("prec", 9);
        settings.sync();
        EXPECT_EQ(settings.status(), SettingsFile::AccessError);
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains("held by another program")) << told.first().toStdString();
    EXPECT_TRUE(told.first().contains("kept")) << told.first().toStdString();
    // Not waited for again: a wait of this length would hold the test to its limit.
    SettingsFile::setLockWait(60 * 60 * 1000);
    {
        SettingsFile settings("Org", "App");
        EXPECT_EQ(settings.value("prec").toInt(), 9);
        settings.setValue("tee_cc", 80);
        settings.sync();
        EXPECT_EQ(settings.status(), SettingsFile::AccessError);
    }
    EXPECT_EQ(contents(), "[General]\nkept=1\n");
    EXPECT_EQ(told.size(), 1) << told.join('\n').toStdString();

    // The program ends once the other program let go: the kept changes are written.
    ::close(held);
    SettingsFile::setLockWait(5000);
    EXPECT_TRUE(SettingsFile::writeKept());
    const SettingsFile after("Org", "App");
    EXPECT_EQ(after.value("kept").toInt(), 1);
    EXPECT_EQ(after.value("prec").toInt(), 9);
    EXPECT_EQ(after.value("tee_cc").toInt(), 80);
    // Nothing is kept twice.
    EXPECT_TRUE(SettingsFile::writeKept());
    EXPECT_EQ(told.size(), 1);
}

// Where the lock itself fails (a volume that keeps no locks: ENOLCK, or one that fails them:
// EIO), no lock is held by anybody: the lock file, made exclusively, stands in for it, with the
// rules of every lock file (lock_file.h). One that names a running process of this host is held;
// one whose process is gone is taken over, and so is one that this process left; one without its
// line yet is held while it is fresh. A lock that can't be had for an error of its own is never
// called held by another program.
TEST_F(SettingsFileTest, AnErrorOfTheLockIsNoHeldLock)
{
    const QString lock = file() + ".lock";
    const auto write = [&](int prec) {
        SettingsFile settings("Org", "App");
        settings.setValue("prec", prec);
        settings.sync();
        return settings.status();
    };
    for (const int error : {ENOLCK, EIO}) {
        SCOPED_TRACE(error);
        SettingsFile::resetSession();
        told.clear();
        SettingsFile::setLockFailure(error);
        put("[General]\nkept=1\n");
        EXPECT_EQ(write(7), SettingsFile::NoError);
        EXPECT_EQ(SettingsFile("Org", "App").value("prec").toInt(), 7);
        EXPECT_FALSE(QFileInfo::exists(lock));
        EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
    }

    // Lock files of a process that runs, and of holders that are gone: one that has ended, one
    // whose number another process has taken since (a start or boot that is not the one
    // written), and one of another host that is as old as no write takes.
    QProcess holder;
    holder.start("sleep", {"infinity"});
    ASSERT_TRUE(holder.waitForStarted(-1));
    const qint64 pid = holder.processId();
    char hostName[256] = {};
    ASSERT_EQ(::gethostname(hostName, sizeof hostName - 1), 0);
    const QByteArray host(hostName);
    QByteArray boot;
    {
        QFile file("/proc/sys/kernel/random/boot_id");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        boot = file.readAll().trimmed();
    }
    QByteArray started;
    {
        QFile file("/proc/" + QString::number(pid) + "/stat");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray stat = file.readAll();
        started = stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(19);
        ASSERT_FALSE(started.isEmpty());
    }
    const auto putLockFile = [&](const QByteArray &text, int ageSeconds) {
        QFile file(lock);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        const QDateTime when = QDateTime::currentDateTime().addSecs(-ageSeconds);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    const QByteArray runs = QByteArray::number(pid) + "\nqrl\n" + host + "\n";
    const struct {
        const char *name;
        QByteArray text;
        int age;
        bool held;
        int heldFor = 600;  // seconds until a held file is old enough to be taken over
    } holders[] = {
        {"runs", runs, 0, true},
        {"runs, its start written", runs + boot + ' ' + started + "\n", 0, true},
        {"another host", QByteArray::number(pid) + "\nqrl\nsomewhere.else\n", 0, true},
        {"another host, 9 minutes", QByteArray::number(pid) + "\nqrl\nsomewhere.else\n", 540, true, 60},
        {"its number taken since", runs + boot + ' ' + QByteArray::number(started.toULongLong() + 1) + "\n", 0, false},
        {"its number taken since another boot", runs + "another-boot " + started + "\n", 0, false},
        {"another host, 11 minutes", QByteArray::number(pid) + "\nqrl\nsomewhere.else\n", 660, false},
        {"runs, 11 minutes", runs, 660, false},
        // Being written (or left by a program killed before it wrote its line): held while fresh.
        {"no line yet", "", 0, true, 10},
        {"no line, 11 seconds", "", 11, false},
        // Left by this very process, which holds no lock it doesn't know of: no wait.
        {"this process's, left", lock_file_line(::getpid()), 0, false},
        {"this process's, left, the lines of an earlier version",
         QByteArray::number(::getpid()) + "\nqrl\n" + host + "\n", 0, false},
        {"runs, the line of this version", lock_file_line(pid_t(pid)), 0, true},
    };
    int prec = 10;
    for (const auto &c : holders) {
        SCOPED_TRACE(c.name);
        SettingsFile::resetSession();
        told.clear();
        SettingsFile::setLockWait(100);
        QElapsedTimer since;
        since.start();
        putLockFile(c.text, c.age);
        ++prec;
        const auto status = write(prec);
        // Only a machine that held this test up until the file was old enough may see a held
        // one taken over; then there is nothing to tell.
        if (c.held && since.elapsed() >= c.heldFor * 1000LL) {
            QFile::remove(lock);
            continue;
        }
        EXPECT_EQ(status, c.held ? SettingsFile::AccessError : SettingsFile::NoError);
        EXPECT_EQ(SettingsFile("Org", "App").value("prec").toInt(), prec); // kept either way
        if (c.held) {
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told.first().contains("held by another program")) << told.first().toStdString();
        } else {
            EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
        }
        EXPECT_EQ(QFileInfo::exists(lock), c.held);
    }
    SettingsFile::resetSession();
    told.clear();
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(-1));
    putLockFile(runs, 0);
    EXPECT_EQ(write(9), SettingsFile::NoError);
    const SettingsFile after("Org", "App");
    EXPECT_EQ(after.value("prec").toInt(), 9);
    EXPECT_EQ(after.value("kept").toInt(), 1);
    EXPECT_FALSE(QFileInfo::exists(lock));
}

// The lock file can't be made (a folder this user may not write, and no settings file in it to
// lock instead): said as what it is. With a settings file there, that file is the lock and it is
// written in place (the folder takes no new file), as a plain write would write it.
TEST_F(SettingsFileTest, ALockThatCantBeMadeIsSaidAsSuch)
{
    qrl_test::run_without_privileges([](const QString &folder) {
        SettingsFile::resetSession();
        told.clear();
        SettingsFile::setFolder(folder);
        SettingsFile::setProblemHandler(remember);
        ASSERT_TRUE(QDir().mkpath(folder + "/Org"));
        ASSERT_EQ(::chmod(QFile::encodeName(folder + "/Org").constData(), 0555), 0);
        for (const int error : {0, ENOLCK}) {
            SCOPED_TRACE(error);
            SettingsFile::resetSession();
            told.clear();
            SettingsFile::setLockFailure(error);
            {
                SettingsFile settings("Org", "App");
                settings.setValue("prec", 9);
                settings.sync();
                EXPECT_EQ(settings.status(), SettingsFile::AccessError);
            }
            ASSERT_EQ(told.size(), 1);
            EXPECT_FALSE(told.first().contains("held by another program")) << told.first().toStdString();
            EXPECT_TRUE(told.first().contains(system_error_text(EACCES))) << told.first().toStdString();
        }
        SettingsFile::setLockFailure(0);

        const QString file = folder + "/Org/App.conf";
        ASSERT_EQ(::chmod(QFile::encodeName(folder + "/Org").constData(), 0755), 0);
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("[General]\nkept=1\n");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(folder + "/Org").constData(), 0555), 0);
        SettingsFile::resetSession();
        told.clear();
        {
            SettingsFile settings("Org", "App");
            settings.setValue("prec", 9);
            settings.sync();
            EXPECT_EQ(settings.status(), SettingsFile::NoError);
        }
        EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
        const SettingsFile after("Org", "App");
        EXPECT_EQ(after.value("kept").toInt(), 1);
        EXPECT_EQ(after.value("prec").toInt(), 9);
        ::chmod(QFile::encodeName(folder + "/Org").constData(), 0755);
        SettingsFile::setFolder(QString());
    });
}

} // namespace
