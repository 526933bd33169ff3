#include "file_errors.h"
#include "file_messages.h"
#include "file_reader.h"
#include "file_writer.h"

#include "support/cut_saves.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>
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
            // What the file now holds follows the cause where the old file was not kept.
            if (c.changed) {
                EXPECT_EQ(writer.error().cause, system_error_text(c.error) + ". "
                                                    + save_outcome_text(FileLeft::NewUnsynced, QString()));
            } else {
                EXPECT_EQ(writer.error().cause, system_error_text(c.error));
            }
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

// The ways a file is written in place, beside the plain way: gathered in memory (the folder takes
// no new file), through a whole copy beside it (the folder refuses the rename, as a sticky one
// does for another user's file), and a file of two names. The first two through the writer's
// seam here; tests/workspace makes them with real permissions.
enum class Way { Replaced, Gathered, ThroughCopy, Linked };
const char *const wayNames[] = {"replaced", "gathered in memory", "through a whole copy", "a file of two names"};

// The second name of a file of two names.
QString other_name(const QString &path)
{
    return path + ".other";
}

// Makes `way` the way of the next saves of `path` (which is there): a seam, or a second name.
void take_way(Way way, const QString &path)
{
    clear_file_writer_failure();
    switch (way) {
    case Way::Replaced: break;
    case Way::Gathered: set_file_writer_failure(WriterCall::Unnamed, EACCES); break;
    case Way::ThroughCopy: set_file_writer_failure(WriterCall::Rename, EPERM); break;
    case Way::Linked:
        if (!QFileInfo::exists(other_name(path))) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other_name(path)).constData()), 0);
        }
        break;
    }
}

bool keeps_a_copy(Way way)
{
    return way == Way::ThroughCopy || way == Way::Linked;
}

// Every failure of a save in place, with new contents shorter than the old (so that a file not
// cut to its new length keeps old bytes at its end) or, where room is taken, longer: the save
// fails with the cause, says what the file now holds, and the file holds just that: the old
// contents, or the new ones behind the zero byte that every reader refuses, or the new ones
// unsynced; a whole copy of the new contents stays in sight where the save could make one, and
// the message names it.
TEST_F(FileWriterTest, InPlaceEveryFailureSaysWhatTheFileHolds)
{
    const QByteArray longer(12000, 'L');
    const QByteArray shorter = "new, shorter than the old\n";
    const struct Row {
        const char *name;
        WriterCall call;
        int error;
        int skip;          // of the calls the save in place makes itself
        qint64 afterBytes; // of the bytes it writes itself
        FileWriter::Status status;
        FileLeft left;
        bool grows;        // the new contents are longer than the old
    } rows[] = {
        {"no room ahead", WriterCall::Allocate, ENOSPC, 0, 0, FileWriter::NoSpace, FileLeft::Old, true},
        {"the mark not written", WriterCall::Write, EIO, 0, 0, FileWriter::WriteError, FileLeft::Old, false},
        {"the mark not synced", WriterCall::Sync, EIO, 0, 0, FileWriter::WriteError, FileLeft::Old, false},
        {"a write behind the mark", WriterCall::Write, EIO, 0, 5, FileWriter::WriteError, FileLeft::Marked, false},
        {"the cut to the new length", WriterCall::Truncate, EIO, 0, 0, FileWriter::WriteError, FileLeft::Marked, false},
        {"the sync before the first byte", WriterCall::Sync, EIO, 1, 0, FileWriter::WriteError, FileLeft::Marked, false},
        {"the first byte", WriterCall::Write, ENOSPC, 0, shorter.size(), FileWriter::NoSpace, FileLeft::Marked, false},
        {"the last sync", WriterCall::Sync, EIO, 2, 0, FileWriter::WriteError, FileLeft::NewUnsynced, false},
        {"the last sync, longer", WriterCall::Sync, EIO, 2, 0, FileWriter::WriteError, FileLeft::NewUnsynced, true},
        {"the close", WriterCall::Close, EIO, 0, 0, FileWriter::WriteError, FileLeft::NewUnsynced, false},
        {"saved", WriterCall::Open, 0, 0, 0, FileWriter::Ok, FileLeft::Old, false},
        {"saved, longer", WriterCall::Open, 0, 0, 0, FileWriter::Ok, FileLeft::Old, true},
    };
    const QString path = at("data.txt");
    for (const Way way : {Way::Gathered, Way::ThroughCopy, Way::Linked}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(wayNames[int(way)]) + ": " + row.name);
            const QByteArray old = row.grows ? QByteArray("old\n") : longer;
            const QByteArray fresh = row.grows ? longer : shorter;
            put(path, old);
            take_way(way, path);
            // Where a whole copy is made first, its own sync, close and bytes come before.
            const bool copied = keeps_a_copy(way);
            const int before = copied && (row.call == WriterCall::Sync || row.call == WriterCall::Close) ? 1 : 0;
            if (row.error)
                set_file_writer_failure(row.call, row.error, row.afterBytes + (copied ? fresh.size() : 0),
                                        row.skip + before);
            FileWriter writer(path);
            ASSERT_TRUE(writer.open());
            writer.write(fresh);
            const bool committed = writer.commit();
            clear_file_writer_failure();
            EXPECT_TRUE(writer.writesInPlace());
            EXPECT_EQ(committed, row.status == FileWriter::Ok);
            EXPECT_EQ(writer.status(), row.status);
            EXPECT_EQ(writer.fileLeft(), row.left);
            const QByteArray now = contents_of(path);
            switch (row.left) {
            case FileLeft::Old:
                EXPECT_EQ(now, row.status == FileWriter::Ok ? fresh : old);
                break;
            case FileLeft::NewUnsynced:
                EXPECT_EQ(now, fresh);
                break;
            case FileLeft::Marked:
                EXPECT_TRUE(begins_with_in_place_mark(now)) << now.left(20).toStdString();
                break;
            case FileLeft::NewStart:
                ADD_FAILURE() << "contents that carry the mark";
                break;
            }
            if (way == Way::Linked) {
                EXPECT_EQ(contents_of(other_name(path)), now) << "the second name sees the same file";
            }
            const bool keptCopy = copied && row.left != FileLeft::Old;
            EXPECT_EQ(writer.wholeCopy().isEmpty(), !keptCopy);
            if (keptCopy) {
                EXPECT_EQ(contents_of(writer.wholeCopy()), fresh);
                EXPECT_EQ(whole_copy_beside(path), writer.wholeCopy());
            }
            QStringList names = {"data.txt"};
            if (way == Way::Linked)
                names << "data.txt.other";
            if (keptCopy)
                names << QFileInfo(writer.wholeCopy()).fileName();
            names.sort();
            EXPECT_EQ(names_in(dir.path()), names);
            if (row.status != FileWriter::Ok) {
                // The cause, then what the file holds: in the built-ins' words and the window's.
                const QString outcome = save_outcome_text(row.left, writer.wholeCopy(), path);
                EXPECT_EQ(writer.error().cause, system_error_text(row.error) + ". " + outcome);
                const QString message = file_write_failure(writer, "can't open");
                EXPECT_TRUE(message.endsWith(outcome)) << message.toStdString();
                EXPECT_TRUE(message.contains(system_error_text(row.error))) << message.toStdString();
            }
            QDir(dir.path()).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(dir.path()));
        }
    }
}

// A sync of the mark that fails leaves the old file only where the writer could put its first
// byte back: a file it may read (or one that began with the zero byte already, which the mark
// left as it was), never one it may only write, whose first byte it never saw. Run as a user
// whom the file's rights stop (root reads every file).
TEST_F(FileWriterTest, AFailedSyncOfTheMarkKeepsTheOldFileOnlyWhereItsFirstByteIsKnown)
{
    qrl_test::run_without_privileges([](const QString &home) {
        const struct Row {
            const char *name;
            mode_t mode;
            QByteArray old;
            FileLeft left;
        } rows[] = {
            {"a file it may read", 0600, "old contents\n", FileLeft::Old},
            {"a file it may only write", 0200, "old contents\n", FileLeft::Marked},
            {"a file that begins with the zero byte", 0600, QByteArray(1, '\0') + "ld contents\n", FileLeft::Old},
            {"an empty file it may only write", 0200, "", FileLeft::Old},
        };
        const QString path = home + "/data.txt";
        for (const Row &row : rows) {
            for (const Way way : {Way::Gathered, Way::ThroughCopy}) {
                SCOPED_TRACE(std::string(row.name) + ", " + wayNames[int(way)]);
                QFile::remove(path);
                put(path, row.old);
                ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), row.mode), 0);
                take_way(way, path);
                // Through a copy, the copy's own sync comes first.
                set_file_writer_failure(WriterCall::Sync, EIO, 0, way == Way::ThroughCopy ? 1 : 0);
                FileWriter writer(path);
                ASSERT_TRUE(writer.open());
                writer.write("new contents\n");
                EXPECT_FALSE(writer.commit());
                clear_file_writer_failure();
                EXPECT_EQ(writer.fileLeft(), row.left);
                EXPECT_TRUE(file_write_failure(writer, "x").contains(save_outcome_text(row.left, QString())))
                    << file_write_failure(writer, "x").toStdString();
                ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
                const QByteArray now = contents_of(path);
                if (row.left == FileLeft::Old) {
                    EXPECT_EQ(now, row.old);
                } else {
                    EXPECT_EQ(now, QByteArray(1, '\0') + row.old.mid(1));
                }
                for (const QString &name : qrl_test::left_beside(path))
                    QFile::remove(home + '/' + name);
            }
        }
    });
}

// What earlier saves that were cut off left beside a file goes once a save of it ends whole, on
// every way: whole copies (of this build's form and of earlier builds') and hidden temporaries,
// a temporary that is a second name of a copy among them. What stays: a name that is not
// exactly of those forms, anything but a regular file, a copy that a save at work holds (locked),
// a second name of the file itself, and another user's copy (as root: one of "nobody").
TEST_F(FileWriterTest, WhatCutSavesLeftGoesOnceASaveEndsWhole)
{
    const QString path = at("data.txt");
    const QStringList gone = {"data.new~Abc123.txt", "data.txt.new~Def456", ".data.txt.qrl~Ghi789",
                              ".data.txt.qrl~Lnk012"};
    for (const Way way : {Way::Replaced, Way::Gathered, Way::ThroughCopy, Way::Linked}) {
        SCOPED_TRACE(wayNames[int(way)]);
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        put(path, QByteArray(1, '\0') + "ld contents\n");
        for (const QString &name : gone.mid(0, 3))
            put(at(name), "an older save's");
        ASSERT_EQ(::link(QFile::encodeName(at(gone[0])).constData(), QFile::encodeName(at(gone[3])).constData()), 0);
        QStringList stay = {"data.new~Abc12.txt", "data.new~Abc123.csv", "data.new~Abc1234.txt", "data.new~Ab-123.txt",
                            "data.new~Held12.txt", "data.new~Link12.txt", "data.new~Same12.txt"};
        for (const QString &name : stay.mid(0, 5))
            put(at(name), "stays");
        ASSERT_EQ(::symlink("data.txt", QFile::encodeName(at("data.new~Link12.txt")).constData()), 0);
        ASSERT_TRUE(QDir().mkdir(at("data.new~Fold12.txt")));
        stay << "data.new~Fold12.txt";
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(at("data.new~Same12.txt")).constData()),
                  0);
        if (::geteuid() == 0) {
            put(at("data.new~Other1.txt"), "another user's");
            ASSERT_EQ(::chown(QFile::encodeName(at("data.new~Other1.txt")).constData(), 65534, 65534), 0);
            stay << "data.new~Other1.txt";
        }
        const int held = ::open(QFile::encodeName(at("data.new~Held12.txt")).constData(), O_RDONLY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        take_way(way, path);
        EXPECT_EQ(FileWriter::save(path, "new contents\n"), FileWriter::Ok);
        clear_file_writer_failure();
        ::close(held);
        EXPECT_EQ(contents_of(path), "new contents\n");
        stay << "data.txt";
        if (way == Way::Linked)
            stay << "data.txt.other";
        stay.sort();
        EXPECT_EQ(names_in(dir.path()), stay);
    }
}

// The whole copy of a save in place is named as the file with "new~" and six letters or digits
// before its suffix, so that it is a file of the same kind to every reader and dialog that goes
// by the suffix (the Load dialogs' filters among them); a name without a suffix (a leading dot is
// none) gets them at its end; a name too long is cut in its stem, where a character begins. The
// reader names the copy, and one of the form of earlier builds, of a file it refuses.
TEST_F(FileWriterTest, TheWholeCopyIsNamedAsAFileOfTheSameKind)
{
    const QByteArray wide = "x" + QString(124, QChar(0xe9)).toUtf8(); // 249 bytes
    const struct Row {
        QByteArray name;
        QByteArray copy; // with "XXXXXX" for the six letters
    } rows[] = {
        {"f.qwk", "f.new~XXXXXX.qwk"},
        {"table.csv", "table.new~XXXXXX.csv"},
        {"fn.l", "fn.new~XXXXXX.l"},
        {"archive.tar.gz", "archive.tar.new~XXXXXX.gz"},
        {"history", "history.new~XXXXXX"},
        {".rc", ".rc.new~XXXXXX"},
        {wide + ".csv", "x" + QString(119, QChar(0xe9)).toUtf8() + ".new~XXXXXX.csv"},
        {"f." + QByteArray(250, 's'), "f." + QByteArray(242, 's') + ".new~XXXXXX"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        const QByteArray copy = whole_copy_name("/d/" + row.name, "XXXXXX");
        EXPECT_EQ(copy, "/d/" + row.copy);
        EXPECT_LE(copy.size() - 3, NAME_MAX);
        EXPECT_FALSE(QString::fromUtf8(copy).contains(QChar::ReplacementCharacter));
    }
    EXPECT_TRUE(QDir::match("*.qwk", QFile::decodeName(whole_copy_name("f.qwk", "Ab3dE9"))));
    EXPECT_TRUE(QDir::match("*.csv", QFile::decodeName(whole_copy_name("t.csv", "Ab3dE9"))));

    const QString path = at("data.txt");
    put(path, QByteArray(1, '\0') + "ld\n");
    QByteArray bytes;
    EXPECT_EQ(read_regular_file(path, bytes), ReadStatus::Marked);
    const QString alone = read_error(ReadStatus::Marked, 0, path).cause;
    EXPECT_TRUE(alone.startsWith("it begins with a zero byte and is not read")) << alone.toStdString();
    EXPECT_FALSE(alone.contains("new~")) << alone.toStdString();
    for (const QString &copy : {at("data.txt.new~Old123"), at("data.new~Abc123.txt")}) {
        put(copy, "new\n");
        const QString cause = read_error(ReadStatus::Marked, 0, path).cause;
        EXPECT_TRUE(cause.startsWith(alone)) << cause.toStdString();
        EXPECT_TRUE(cause.endsWith(QStringLiteral("the whole new contents are in \"%1\": rename it to \"data.txt\" to take "
                                                  "them back")
                                       .arg(copy)))
            << cause.toStdString();
        EXPECT_EQ(file_read_failure(ReadStatus::Marked, path, 0, largest_file_read, QString()),
                  QStringLiteral("Can't read file \"%1\": %2.").arg(path, cause));
        QFile::remove(copy);
    }
    // Read as it is where the reader takes a zero byte first.
    EXPECT_EQ(read_regular_file(path, bytes, largest_file_read, nullptr, LeadingZero::Read), ReadStatus::Ok);
    EXPECT_EQ(bytes, QByteArray(1, '\0') + "ld\n");
}

// What each of the states says, so that no two read alike and the copy is named.
TEST(SaveOutcomeText, EachStateSaysWhatTheFileHolds)
{
    const QString states[] = {save_outcome_text(FileLeft::Old, QString()),
                              save_outcome_text(FileLeft::NewUnsynced, QString()),
                              save_outcome_text(FileLeft::Marked, QString()),
                              save_outcome_text(FileLeft::NewStart, QString())};
    EXPECT_TRUE(states[0].contains("left as it was"));
    EXPECT_TRUE(states[1].contains("holds the new contents"));
    EXPECT_TRUE(states[2].contains("part of the new contents and part of the old"));
    EXPECT_TRUE(states[3].contains("only the start of the new contents"));
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(states[i], states[j]);
    EXPECT_TRUE(save_outcome_text(FileLeft::Marked, "/f/data.new~abc123.txt").endsWith(
        "The whole new contents are in \"/f/data.new~abc123.txt\"."));
    // With the file the copy stands beside: how to take the copy back.
    EXPECT_TRUE(save_outcome_text(FileLeft::Marked, "/f/data.new~abc123.txt", "/f/data.txt")
                    .endsWith("The whole new contents are in \"/f/data.new~abc123.txt\": rename it to \"data.txt\" to "
                              "take them back."));
}

// A file written in place keeps a zero byte first until the new contents are whole: an old file
// that begins with one (the mark a save cut off left, or UTF-16 in big-endian order without its
// mark) keeps it, so that a second save cut off leaves part new and part old behind it, never the
// start of the new contents as a file that reads; new contents that begin with a zero byte follow
// the mark in a file cut to it, so that a failure leaves their start (never new bytes before old
// ones, never an empty file) and says so.
TEST_F(FileWriterTest, InPlaceTheZeroByteStaysFirstUntilTheNewContentsAreWhole)
{
    const QByteArray utf16 = QByteArray::fromHex("0061003d00200031000a");
    const QByteArray plain = "plain text, longer than the start of it\n";
    const struct Row {
        const char *name;
        QByteArray old;
        QByteArray fresh;
        FileLeft failed; // what a write failing after 4 bytes leaves
    } rows[] = {
        {"new contents from a zero byte", "old contents, longer than the new", utf16, FileLeft::NewStart},
        {"new contents from a zero byte, no old ones", "", utf16, FileLeft::NewStart},
        {"an old file from a zero byte", utf16 + utf16, plain, FileLeft::Marked},
        {"an old file that a save cut off marked", QByteArray(1, '\0') + plain.repeated(3), plain, FileLeft::Marked},
        {"both from a zero byte", QByteArray(1, '\0') + plain.repeated(3), utf16, FileLeft::NewStart},
    };
    const QString path = at("data.txt");
    for (const Row &row : rows) {
        for (const bool failing : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (failing ? ", failing" : ""));
            put(path, row.old);
            take_way(Way::Gathered, path);
            if (failing)
                set_file_writer_failure(WriterCall::Write, EIO, 4);
            FileWriter writer(path);
            ASSERT_TRUE(writer.open());
            writer.write(row.fresh);
            EXPECT_EQ(writer.commit(), !failing);
            clear_file_writer_failure();
            const QByteArray now = contents_of(path);
            if (!failing) {
                EXPECT_EQ(now, row.fresh);
                continue;
            }
            EXPECT_EQ(writer.fileLeft(), row.failed);
            EXPECT_TRUE(begins_with_in_place_mark(now)) << "the zero byte went before the new contents were whole";
            if (row.failed == FileLeft::NewStart) {
                EXPECT_EQ(now, row.fresh.left(4));
            } else {
                EXPECT_EQ(now.left(4), QByteArray(1, '\0') + row.fresh.mid(1, 3));
                EXPECT_EQ(now.mid(4), row.old.mid(4));
            }
            EXPECT_TRUE(file_write_failure(writer, "x").endsWith(save_outcome_text(row.failed, QString())));
        }
    }
}

// What a save of `fresh` over the state `before`, cut off or not, left at `path` (in `way`), as
// every reader sees it through the one reader: the old file as it was, the new one whole, or a
// file that begins with the zero byte and is refused; never part new and part old unmarked, never
// an empty file in their place. A refused file names the whole copy of the new contents where the
// way keeps one (of this save, when it was not refused before). Contents that begin with a zero
// byte themselves leave their start, or the old file behind the zero byte. A save that ended whole
// leaves nothing of a save's form beside the file.
void check_cut(const QString &path, Way way, const qrl_test::SavedState &before, const QByteArray &fresh, bool stopped)
{
    const QByteArray now = contents_of(path);
    if (way == Way::Linked) {
        EXPECT_EQ(contents_of(other_name(path)), now) << "the second name sees the same file";
    }
    if (!stopped) {
        EXPECT_EQ(now, fresh) << "a save that ran through";
        EXPECT_EQ(qrl_test::left_beside(path), QStringList()) << "left beside a save that ended whole";
        // Names that are not of a save's form stay.
        for (const qrl_test::BesideEntry &entry : before.beside) {
            const QString name = QFile::decodeName(entry.name);
            if (qrl_test::left_kind(path, name) == qrl_test::LeftKind::None) {
                EXPECT_TRUE(QFileInfo::exists(QFileInfo(path).path() + '/' + name)) << name.toStdString();
            }
        }
    }
    QByteArray read;
    int error = 0;
    const ReadStatus status = read_regular_file(path, read, largest_file_read, &error);
    ReadStatus streamed;
    const int fd = open_regular_file_descriptor(path, streamed);
    if (fd >= 0)
        ::close(fd);
    EXPECT_EQ(streamed, status);
    if (now == before.file || now == fresh) {
        EXPECT_EQ(status, now.startsWith('\0') ? ReadStatus::Marked : ReadStatus::Ok);
        return;
    }
    ASSERT_EQ(status, ReadStatus::Marked) << "part new and part old, unmarked: " << now.left(40).toHex().toStdString();
    EXPECT_TRUE(read.isEmpty());
    EXPECT_NE(way, Way::Replaced);
    if (fresh.startsWith('\0')) {
        EXPECT_TRUE(!now.isEmpty() && (fresh.startsWith(now) || now.mid(1) == before.file.mid(1)))
            << "neither the start of the new contents nor the old ones behind the mark";
    }
    if (!keeps_a_copy(way))
        return;
    const QString copy = whole_copy_beside(path);
    ASSERT_FALSE(copy.isEmpty()) << "no whole copy beside a file that is refused";
    const QString cause = read_error(status, error, path).cause;
    EXPECT_TRUE(cause.contains(copy)) << cause.toStdString();
    EXPECT_TRUE(cause.contains("rename it to \"" + QFileInfo(path).fileName() + "\"")) << cause.toStdString();
    if (!before.file.startsWith('\0')) {
        EXPECT_EQ(contents_of(copy), fresh) << "the copy named is not the one of this save";
    }
}

// The guarantee, as a search over what saves leave: a save cut off at any point (before each
// call that changes a file, after every few bytes; the writer's stop seam) in every way a file is
// saved, starting from each class of state that the saves before it left (the old file whole,
// one that begins with the zero byte, whole copies and temporaries beside it, an empty file), and
// a few versions deep: new contents longer and shorter than the old, and contents and old files
// that begin with a zero byte. check_cut says what each cut must leave.
TEST_F(FileWriterTest, ASaveCutOffAnywhereLeavesTheOldFileTheNewOneOrOneThatIsRefused)
{
    const QByteArray big(3000, 'b');
    const QByteArray utf16 = QByteArray("\0x\0=\0001\0\n", 8).repeated(100);
    // The versions saved one after another, the first the file's at the start.
    const struct Run {
        const char *name;
        std::vector<QByteArray> versions;
    } runs[] = {
        {"plain, then from a zero byte", {"old\n", big, "new, shorter\n", utf16}},
        {"from a zero byte, then plain", {utf16, big, "new, shorter\n"}},
    };
    const std::unique_ptr<QTemporaryDir> folder = qrl_test::folder_for_many_saves();
    const QString path = folder->filePath("data.txt");
    const QStringList apart = {QFileInfo(other_name(path)).fileName()};
    int searched = 0;
    std::set<std::string> classes;
    for (const Run &run : runs) {
        SCOPED_TRACE(run.name);
        // One state of each class, and the class it stands for; then those the saves of the next
        // version left from them.
        std::map<std::string, qrl_test::SavedState> states;
        states["the first version"] = qrl_test::SavedState{run.versions[0], {}};
        // Copies of an earlier build and of this one, a hidden temporary that a save cut off
        // between the two names of its new file left as a second name of a copy, another's
        // name that looks like ours but for one letter.
        qrl_test::SavedState many{QByteArray(1, '\0') + run.versions[0].mid(1), {}};
        const timespec earlier = {1600000000, 0};
        many.beside.push_back({"data.txt.new~Old123", run.versions[0], earlier, -1});
        many.beside.push_back({"data.new~Abc123.txt", "an older whole copy", earlier, -1});
        many.beside.push_back({".data.txt.qrl~Tmp123", "an older whole copy", earlier, 1});
        many.beside.push_back({"data.new~Abc12.txt", "not ours", earlier, -1});
        states["a marked file among copies of two builds"] = many;
        states["an empty file"] = qrl_test::SavedState{QByteArray(), {}};
        std::set<std::string> seen;
        for (const auto &state : states)
            seen.insert(state.first);
        for (size_t version = 1; version < run.versions.size(); ++version) {
            const QByteArray &fresh = run.versions[version];
            std::map<std::string, qrl_test::SavedState> next;
            for (const auto &[name, before] : states) {
                for (const Way way : {Way::Replaced, Way::Gathered, Way::ThroughCopy, Way::Linked}) {
                    SCOPED_TRACE("version " + std::to_string(version) + " over " + name + ", " + wayNames[int(way)]);
                    const auto prepare = [&] {
                        clear_file_writer_failure();
                        QFile::remove(other_name(path));
                        qrl_test::restore_state(path, before, apart);
                        take_way(way, path);
                    };
                    const auto save = [&] { return FileWriter::save(path, fresh) == FileWriter::Ok; };
                    qrl_test::for_every_cut(fresh.size() / 12 + 1, prepare, save, [&](bool stopped) {
                        clear_file_writer_failure();
                        ++searched;
                        check_cut(path, way, before, fresh, stopped);
                        const qrl_test::SavedState left = qrl_test::capture_state(path, apart);
                        const std::string leftClass = qrl_test::state_class(path, left, run.versions);
                        classes.insert(leftClass);
                        if (seen.insert(leftClass).second)
                            next[leftClass] = left;
                    });
                }
            }
            states = next;
        }
        QFile::remove(path);
        QFile::remove(other_name(path));
    }
    // The search reached states of every kind: a file that is refused among several copies of
    // this build and an earlier one, and a temporary that is a second name of one.
    EXPECT_GT(searched, 1000);
    EXPECT_TRUE(classes.count("zero byte first, 2 copies, 1 earlier copies, 1 temporaries, 1 second names, 1 others"));
    EXPECT_TRUE(classes.count("zero byte first, 3 copies, 0 earlier copies, 0 temporaries, 0 second names, 0 others"));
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
