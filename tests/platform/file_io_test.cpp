#include "file_errors.h"
#include "file_reader.h"
#include "file_writer.h"

#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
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
    void TearDown() override { clear_file_writer_failure(); }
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
    // A name of the longest length, of characters of two bytes, is cut where a character
    // begins: the temporary's name (".", the cut name, ".", the suffix) fits the limit.
    const QByteArray wide = QString(127, QChar(0xe9)).toUtf8() + "x";
    ASSERT_EQ(wide.size(), NAME_MAX);
    for (const QByteArray &suffix : {QByteArray("XXXXXX"), QByteArray("qrl~XXXXXX")}) {
        const QByteArray temporary = temporary_name_beside("/folder/" + wide, suffix);
        const QByteArray name = temporary.mid(int(sizeof "/folder/") - 1);
        EXPECT_TRUE(temporary.startsWith("/folder/."));
        EXPECT_TRUE(name.endsWith("." + suffix));
        EXPECT_LE(name.size(), NAME_MAX);
        EXPECT_GE(name.size(), NAME_MAX - 1);  // cut no more than one character's worth
        EXPECT_LT(name.size() - suffix.size() - 2, wide.size());
        EXPECT_FALSE(QString::fromUtf8(name).contains(QChar::ReplacementCharacter)) << name.toStdString();
    }
}

// Every system call of a save failing in turn: the save is refused or fails with the cause in
// the system's words, nothing is left beside the file, and the old file is whole wherever the
// failure came before the new file took its place. A refused rename (a sticky folder, a file
// mounted by itself) writes the file in place instead.
TEST_F(FileWriterTest, EveryFailingCallIsReportedWithItsCauseAndKeepsTheOldFile)
{
    const bool unnamed = [&] {
        const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_TMPFILE | O_WRONLY, 0600);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    }();
    const QByteArray large(300 * 1024, 'n');
    const struct Case {
        const char *name;
        WriterCall call;
        int error;
        FileWriter::Status status; // Ok: the save goes through all the same
        bool opens;
        bool changed;
    } cases[] = {
        {"open", WriterCall::Open, EACCES, FileWriter::CantOpen, false, false},
        {"open, read-only volume", WriterCall::Open, EROFS, FileWriter::CantOpen, false, false},
        {"write, full disk", WriterCall::Write, ENOSPC, FileWriter::NoSpace, true, false},
        {"write, device error", WriterCall::Write, EIO, FileWriter::WriteError, true, false},
        {"sync", WriterCall::Sync, EIO, FileWriter::WriteError, true, false},
        {"sync, full disk", WriterCall::Sync, ENOSPC, FileWriter::NoSpace, true, false},
        {"close", WriterCall::Close, EIO, FileWriter::WriteError, true, false},
        {"link", WriterCall::Link, EIO, FileWriter::WriteError, true, false},
        {"rename", WriterCall::Rename, EIO, FileWriter::WriteError, true, false},
        {"rename refused", WriterCall::Rename, EPERM, FileWriter::Ok, true, false},
        {"rename across volumes", WriterCall::Rename, EXDEV, FileWriter::Ok, true, false},
        {"no unnamed files", WriterCall::Unnamed, EOPNOTSUPP, FileWriter::Ok, true, false},
        {"folder sync", WriterCall::SyncFolder, EIO, FileWriter::WriteError, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.call == WriterCall::Link && !unnamed)
            continue; // the volume makes no unnamed files: nothing is linked
        put(at("data.txt"), "old contents");
        set_file_writer_failure(c.call, c.error, c.call == WriterCall::Write ? 4096 : 0);
        FileWriter writer(at("data.txt"));
        EXPECT_EQ(writer.open(), c.opens);
        writer.write(large);
        const bool committed = writer.commit();
        clear_file_writer_failure();
        EXPECT_EQ(committed, c.status == FileWriter::Ok);
        EXPECT_EQ(writer.status(), c.status);
        EXPECT_EQ(writer.fileChanged(), c.changed);
        if (c.status != FileWriter::Ok) {
            EXPECT_EQ(writer.systemError(), c.error);
            EXPECT_EQ(writer.error().cause, system_error_text(c.error));
        }
        EXPECT_EQ(writer.writesInPlace(), c.call == WriterCall::Rename && c.status == FileWriter::Ok);
        EXPECT_EQ(contents_of(at("data.txt")), c.status == FileWriter::Ok || c.changed ? large : "old contents");
        EXPECT_EQ(names_in(dir.path()), QStringList{"data.txt"});
    }
}

// The file as a save writes it: an unnamed file while it is written, where the volume makes
// them, so that a save killed half-way leaves nothing behind.
TEST_F(FileWriterTest, ASaveInProgressLeavesNoNameBehind)
{
    put(at("data.txt"), "old");
    FileWriter writer(at("data.txt"));
    ASSERT_TRUE(writer.open());
    writer.write(QByteArray(200 * 1024, 'w'));
    const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_TMPFILE | O_WRONLY, 0600);
    if (fd >= 0) {
        ::close(fd);
        EXPECT_EQ(names_in(dir.path()), QStringList{"data.txt"});
    } else {
        // A volume without unnamed files: the named temporary of ours stands beside the file.
        const QStringList names = names_in(dir.path());
        ASSERT_EQ(names.size(), 2);
        EXPECT_TRUE(names.first().startsWith(".data.txt.qrl~")) << names.first().toStdString();
    }
    EXPECT_TRUE(writer.commit());
    EXPECT_EQ(names_in(dir.path()), QStringList{"data.txt"});
    EXPECT_EQ(contents_of(at("data.txt")), QByteArray(200 * 1024, 'w'));
}

// A save killed half-way (where the volume makes no unnamed files, it writes a named temporary)
// leaves its temporary; the next save of the same file removes it, and only what is certainly
// a stale temporary of ours: our form of name, a regular file of this user that no save holds.
TEST_F(FileWriterTest, StaleTemporariesOfOursGoAtTheNextSave)
{
    for (const QByteArray &name : {QByteArray("data.txt"), QByteArray(NAME_MAX - 4, 'l') + ".txt"}) {
        SCOPED_TRACE(name.size());
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        const QString target = at(QString::fromUtf8(name));
        put(target, "old");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            set_file_writer_failure(WriterCall::Unnamed, EOPNOTSUPP);
            FileWriter writer(target);
            if (writer.open())
                writer.write(QByteArray(300 * 1024, 'k'));
            ::kill(::getpid(), SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const QStringList left = names_in(dir.path());
        ASSERT_EQ(left.size(), 2) << left.join(", ").toStdString();
        const QString stale = left.at(0) == QString::fromUtf8(name) ? left.at(1) : left.at(0);

        // Beside it: names that are not ours, a temporary of ours that a save holds, a link.
        const QByteArray base = QFile::encodeName(stale).chopped(6);
        put(QFile::decodeName(temporary_name_beside(QFile::encodeName(target), "Ab3dE9")), "not ours");
        put(at(QFile::decodeName(base + "held12")), "held");
        put(at(QFile::decodeName(base + "ab")), "short");
        ASSERT_EQ(::symlink("data.txt", QFile::encodeName(at(QFile::decodeName(base + "link12"))).constData()), 0);
        const int held = ::open(QFile::encodeName(at(QFile::decodeName(base + "held12"))).constData(), O_RDONLY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        QStringList expected = names_in(dir.path());
        expected.removeOne(stale);

        EXPECT_EQ(FileWriter::save(target, "new"), FileWriter::Ok);
        ::close(held);
        EXPECT_EQ(names_in(dir.path()), expected);
        EXPECT_EQ(contents_of(target), "new");
    }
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

// Written in place (a folder this user may not write, a file it may): the save goes through as
// a plain write would; the room for the new contents is taken before the first old byte is
// overwritten, so that a volume without it (here the file size limit) refuses the save with the
// old file whole; a write that fails after that (the seam) leaves the file changed, and says so.
TEST_F(FileWriterTest, InPlaceTheRoomIsTakenBeforeTheOldFileIsOverwritten)
{
    qrl_test::run_without_privileges([](const QString &home) {
        const QString folder = home + "/locked";
        const QString path = folder + "/data.txt";
        ASSERT_TRUE(QDir().mkpath(folder));
        put(path, "old contents");
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        const QByteArray large(100 * 1024, 'n');
        const auto save = [&](FileWriter &writer) {
            EXPECT_TRUE(writer.open());
            EXPECT_TRUE(writer.writesInPlace());
            writer.write(large);
            return writer.commit();
        };
        {
            FileWriter writer(path);
            EXPECT_TRUE(save(writer));
            EXPECT_EQ(contents_of(path), large);
        }
        put(path, "old contents");
        {
            struct rlimit saved;
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            struct rlimit limited = saved;
            limited.rlim_cur = 8192;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
            FileWriter writer(path);
            const bool saved_ = save(writer);
            ::setrlimit(RLIMIT_FSIZE, &saved);
            EXPECT_FALSE(saved_);
            EXPECT_EQ(writer.status(), FileWriter::NoSpace);
            EXPECT_EQ(writer.systemError(), EFBIG);
            EXPECT_FALSE(writer.fileChanged());
            EXPECT_EQ(contents_of(path), "old contents");
        }
        {
            set_file_writer_failure(WriterCall::Write, EIO, 4);
            FileWriter writer(path);
            EXPECT_FALSE(save(writer));
            clear_file_writer_failure();
            EXPECT_EQ(writer.status(), FileWriter::WriteError);
            EXPECT_TRUE(writer.fileChanged());
            EXPECT_NE(contents_of(path), "old contents");
        }
        EXPECT_EQ(names_in(folder), QStringList{"data.txt"});
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    });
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
