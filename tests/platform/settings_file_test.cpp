// The settings file: read whole by the one reader, written by the one writer, merged over what
// the file holds at write time, and never hung on its lock name.
#include "file_writer.h"
#include "settings_file.h"

#include <QDir>
#include <QFile>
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
        SettingsFile::setFolder(dir.path());
        SettingsFile::setProblemHandler(remember);
        told.clear();
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/Org"));
    }
    void TearDown() override
    {
        set_file_writer_failure_after(-1, 0);
        SettingsFile::setFolder(QString());
        SettingsFile::setProblemHandler(nullptr);
        SettingsFile::setLockWait(5000);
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
        // The file as read at write time goes to a private copy first (its bytes pass), then
        // the merged text to the file, which fails after 4 bytes.
        set_file_writer_failure_after(old.size() + 4, ENOSPC);
        settings.sync();
        set_file_writer_failure_after(-1, 0);
        EXPECT_EQ(settings.status(), SettingsFile::AccessError);
    }
    EXPECT_EQ(contents(), old);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(file()));
    EXPECT_TRUE(told.first().contains("Can't allocate space on device")) << told.first().toStdString();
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
        EXPECT_FALSE(settings.isWritable());
        settings.setValue("prec", 9);
    }
    EXPECT_EQ(QFileInfo(file()).size(), 3LL << 30);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains("File too large"));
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

} // namespace
