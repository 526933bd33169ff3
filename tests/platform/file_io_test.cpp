#include "file_reader.h"
#include "file_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contents_of(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The names in a folder, hidden ones too: a failed save leaves no temporary behind.
QStringList names_in(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

class FileWriterTest : public ::testing::Test
{
protected:
    void TearDown() override { set_file_writer_failure_after(-1, 0); }
    QString at(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    QTemporaryDir dir;
};

TEST_F(FileWriterTest, ReplacesTheFileKeepingItsRightsAndTheLinksToIt)
{
    put(at("data.txt"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(at("data.txt")).constData(), 0640), 0);
    ASSERT_EQ(::symlink("data.txt", QFile::encodeName(at("link")).constData()), 0);

    EXPECT_EQ(FileWriter::save(at("link"), "new through the link"), FileWriter::Ok);
    EXPECT_EQ(contents_of(at("data.txt")), "new through the link");
    struct stat info;
    ASSERT_EQ(::lstat(QFile::encodeName(at("link")).constData(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat(QFile::encodeName(at("data.txt")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(dir.path()), (QStringList{"data.txt", "link"}));
}

// A write that fails at any point, a little or a lot into the file, keeps the old file whole.
TEST_F(FileWriterTest, AWriteThatFailsHalfWayKeepsTheOldFile)
{
    const QByteArray large(300 * 1024, 'x');
    struct Case {
        qint64 after;
        int error;
        FileWriter::Status status;
    } cases[] = {
        {0, ENOSPC, FileWriter::NoSpace},
        {4096, ENOSPC, FileWriter::NoSpace},
        {200 * 1024, EDQUOT, FileWriter::NoSpace},
        {100, EIO, FileWriter::WriteError},
    };
    put(at("data.txt"), "old contents");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.after);
        set_file_writer_failure_after(c.after, c.error);
        FileWriter writer(at("data.txt"));
        ASSERT_TRUE(writer.open());
        writer.write(large);
        EXPECT_FALSE(writer.commit());
        EXPECT_EQ(writer.status(), c.status);
        EXPECT_EQ(writer.systemError(), c.error);
        EXPECT_EQ(contents_of(at("data.txt")), "old contents");
        EXPECT_EQ(names_in(dir.path()), QStringList{"data.txt"});
    }
}

// The real limit, not the seam: a child whose file size limit is smaller than what it writes.
TEST_F(FileWriterTest, TheFileSizeLimitIsAFullDiskNotTheEndOfTheProcess)
{
    put(at("data.txt"), "old contents");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit = {8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FileWriter writer(at("data.txt"));
        if (!writer.open())
            ::_exit(10);
        writer.write(QByteArray(100 * 1024, 'y'));
        const bool committed = writer.commit();
        ::_exit(committed ? 11 : writer.status() == FileWriter::NoSpace ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contents_of(at("data.txt")), "old contents");
    EXPECT_EQ(names_in(dir.path()), QStringList{"data.txt"});
}

TEST_F(FileWriterTest, WhatIsNoRegularFileIsNeverReplaced)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("fifo", QFile::encodeName(at("to-fifo")).constData()), 0);
    ASSERT_EQ(::symlink("folder", QFile::encodeName(at("to-folder")).constData()), 0);
    ASSERT_EQ(::symlink("nothing", QFile::encodeName(at("dangling")).constData()), 0);
    const QStringList before = names_in(dir.path());
    for (const char *name : {"folder", "fifo", "to-fifo", "to-folder", "dangling"}) {
        SCOPED_TRACE(name);
        FileWriter writer(at(name));
        EXPECT_FALSE(writer.open());
        EXPECT_EQ(writer.status(), FileWriter::NotAFile);
        EXPECT_FALSE(writer.commit());
    }
    EXPECT_EQ(names_in(dir.path()), before);
    struct stat info;
    ASSERT_EQ(::lstat(QFile::encodeName(at("fifo")).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(FileWriterTest, ANameOfTheLongestLengthCanBeReplaced)
{
    for (int length : {NAME_MAX - 1, NAME_MAX}) {
        const QString name(length, QLatin1Char('n'));
        put(at(name), "old");
        EXPECT_EQ(FileWriter::save(at(name), "new"), FileWriter::Ok) << length;
        EXPECT_EQ(contents_of(at(name)), "new");
    }
    // A long name of many-byte characters is cut where a character begins.
    const QByteArray wide = QString(120, QChar(0xe9)).toUtf8() + "xyz";
    const QByteArray temporary = temporary_name_beside("/folder/" + wide, "XXXXXX");
    EXPECT_LE(temporary.size() - 8, NAME_MAX);
    EXPECT_TRUE(temporary.startsWith("/folder/."));
    EXPECT_FALSE(QString::fromUtf8(temporary).contains(QChar::ReplacementCharacter));
}

TEST_F(FileWriterTest, ALatin1NameIsKeptByteForByte)
{
    const QByteArray name = QFile::encodeName(dir.path()) + "/caf\xe9.txt";
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(FileWriter::save(QFile::decodeName(name), "written"), FileWriter::Ok);
    QFile file(QFile::decodeName(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "written");
    EXPECT_EQ(names_in(dir.path()).size(), 1);
}

class FileReaderTest : public FileWriterTest
{
};

TEST_F(FileReaderTest, ReadsRegularFilesOnlyAndNeverBlocks)
{
    put(at("data.txt"), "contents");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("fifo", QFile::encodeName(at("to-fifo")).constData()), 0);
    ASSERT_EQ(::symlink("data.txt", QFile::encodeName(at("to-data")).constData()), 0);
    ASSERT_EQ(::symlink("nothing", QFile::encodeName(at("dangling")).constData()), 0);
    struct Case {
        const char *name;
        ReadStatus status;
        QByteArray contents;
    } cases[] = {
        {"data.txt", ReadStatus::Ok, "contents"},
        {"to-data", ReadStatus::Ok, "contents"},
        {"folder", ReadStatus::NotAFile, {}},
        {"fifo", ReadStatus::NotAFile, {}},
        {"to-fifo", ReadStatus::NotAFile, {}},
        {"dangling", ReadStatus::Missing, {}},
        {"missing", ReadStatus::Missing, {}},
        {"data.txt/inside", ReadStatus::Missing, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray contents("stale");
        EXPECT_EQ(read_regular_file(at(c.name), contents), c.status);
        EXPECT_EQ(contents, c.contents);
    }
}

TEST_F(FileReaderTest, AFileLargerThanTheLimitIsTooLargeNeverEmpty)
{
    put(at("ten.txt"), "0123456789");
    QByteArray contents;
    EXPECT_EQ(read_regular_file(at("ten.txt"), contents, 10), ReadStatus::Ok);
    EXPECT_EQ(contents, "0123456789");
    EXPECT_EQ(read_regular_file(at("ten.txt"), contents, 9), ReadStatus::TooLarge);
    EXPECT_TRUE(contents.isEmpty());

    // A sparse file past what a byte array holds takes no room on the disk.
    const QByteArray huge = QFile::encodeName(at("huge"));
    const int fd = ::open(huge.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
    ::close(fd);
    int error = 0;
    EXPECT_EQ(read_regular_file(at("huge"), contents, largest_file_read, &error), ReadStatus::TooLarge);
    EXPECT_EQ(error, EFBIG);
    EXPECT_TRUE(contents.isEmpty());
}

} // namespace
