// Every writer of the program against what a plain open of its file for writing would do, in a
// table of places: the file's mode (0444, 0644, 0666, none), a folder the user may write or not,
// another user's file in a sticky folder, a read-only volume and a full one (a small volume of
// a private mount namespace, where one can be had). Where the plain open goes through, the save
// goes through and the file holds what was saved; where it is refused, the save is refused, the
// old file is whole (its bytes and its mode) and the message names the file and the system's
// cause. A full volume refuses the save with the old file whole. Checked where permissions hold:
// for root in a child that gives up root, and as an ordinary user as it is.
//
// The writers: the checked writer itself (which the editor's Save, the graph image Save, Print
// to file and History's Save go through, in the window's tests), save, the dock's Save
// Workspace As, save_csv, the search-path writer, the settings file, the tee's append, and cp
// (which never replaces a file, so only its rows without a file apply).
#include "workspace_test_support.h"
#include "support/recording_notifier.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"

#include "search_path_file.h"
#include "text_table.h"
#include "workspace_file.h"

#include "call_context.h"
#include "machine.h"

#include "error_codes.h"
#include "file_append.h"
#include "file_errors.h"
#include "file_messages.h"
#include "file_writer.h"
#include "output.h"
#include "program_dir.h"
#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Settings text, so that the settings file's writer merges over it (a file that is no settings text
// is set aside instead: tests/platform/settings_file_test.cpp).
const QByteArray oldContents = "[old]\ncontents=1\n";

// What a writer did: whether it went through, the error code it recorded (0 for none), and
// what the user reads of a failure.
struct Outcome
{
    bool ok = false;
    int code = 0;
    QString text;
};

// The first error the queue holds, as the console shows its text: the file and the cause.
Outcome from_console(bool ok)
{
    Outcome outcome;
    outcome.ok = ok;
    for (const OutputRecord &item : consoleOutput.items()) {
        if (item.kind() != int(OutputRecord::ERROR_ITEM))
            continue;
        outcome.code = item.error().code;
        outcome.text = item.error().text + QStringLiteral(": ") + item.error().cause;
        break;
    }
    consoleOutput.clear();
    return outcome;
}

void write_file_or_fail(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << path.toStdString();
}

QStringList told;

void remember(const QString &text)
{
    told << text;
}

Machine *machine = nullptr;

// console_runner in `home` on `script`: what it said.
Outcome run_console(const QString &home, const QByteArray &script)
{
    const QString out = workspace_test::run_console_runner(home, {"--no-banner", "-"}, script).out;
    Outcome outcome;
    const QRegularExpressionMatch code = QRegularExpression("Code: (\\d+)\\)\\n\\n   (.*)\\n").match(out);
    outcome.ok = !code.hasMatch();
    if (code.hasMatch()) {
        outcome.code = code.captured(1).toInt();
        outcome.text = code.captured(2);
    }
    return outcome;
}

QByteArray script_text(const QString &path)
{
    return '"' + QFile::encodeName(path).replace("\\", "\\\\").replace("\"", "\\\"") + '"';
}

// One writer. `folder` gives the folder its file goes in for a cell (the cell's own folder,
// unless the writer's file has a place of its own); `save` writes something new to `path`.
struct Writer
{
    const char *name;
    const char *fileName;
    Outcome (*save)(const QString &path);
    // cp never replaces a file: only its rows without a file apply.
    bool createsOnly = false;
    // The search-path file lives in the program folder: the cell's folder is that one.
    bool programFolder = false;
};

const Writer writers[] = {
    {"the checked writer (editor Save, graph image Save, Print to file, History Save)", "file.txt",
     [](const QString &path) {
         FileWriter writer(path);
         if (writer.open()) {
             writer.write("new contents\n");
             writer.commit();
         }
         Outcome outcome;
         outcome.ok = writer.status() == FileWriter::Ok;
         outcome.code = writer.error().code;
         outcome.text = file_write_failure(writer, QStringLiteral("Can't open file \"%1\" to write").arg(path));
         return outcome;
     }},
    {"save", "w.qwk",
     [](const QString &path) {
         IndexHash<Variable> table;
         table.insert(String("v"), Variable(3.0));
         return from_console(save_variables(path, table, {0}, machine->context()));
     }},
    {"the dock's Save Workspace As", "dock.qwk",
     [](const QString &path) {
         qrl_test::RecordingNotifier notifier;
         IndexHash<Variable> table;
         table.insert(String("v"), Variable(3.0));
         Outcome outcome;
         outcome.ok = save_variables(path, table, {0}, nullptr);
         outcome.text = notifier.reports.join('\n');
         outcome.code = outcome.ok ? 0 : -1;
         return outcome;
     }},
    {"save_csv", "t.csv",
     [](const QString &path) { return from_console(writeVariableAsText(path, Variable(7.0), machine->context())); }},
    {"search-path file", "path",
     [](const QString &) { return from_console(save_path_file(machine->context(), {"/tmp"})); }, false, true},
    {"settings file", "App.conf",
     [](const QString &path) {
         told.clear();
         SettingsFile::resetSession();
         SettingsFile::setProblemHandler(remember);
         SettingsFile::setFolder(QFileInfo(QFileInfo(path).path()).path());
         Outcome outcome;
         {
             SettingsFile settings(QFileInfo(QFileInfo(path).path()).fileName(), "App");
             settings.setValue("prec", 9);
             settings.sync();
             outcome.ok = settings.status() == SettingsFile::NoError;
         }
         SettingsFile::setFolder(QString());
         SettingsFile::setProblemHandler(nullptr);
         outcome.text = told.join('\n');
         outcome.code = outcome.ok ? 0 : -1;
         return outcome;
     }},
    {"tee (append)", "tee.txt",
     [](const QString &path) {
         // More than a page, so that a full volume has no room left in the file's last one.
         const QByteArray page(8192, 'p');
         AppendFailure failure;
         int error = 0;
         Outcome outcome;
         outcome.ok = append_whole(path, [&page](QIODevice &file) { return file.write(page) == page.size(); },
                                   &failure, &error);
         const FileStep step = failure == AppendFailure::CantOpen ? FileStep::OpenToWrite : FileStep::Write;
         outcome.code = outcome.ok ? 0 : file_error(error, step).code;
         outcome.text = path + QStringLiteral(": ") + system_error_text(error);
         return outcome;
     }},
    {"cp", "copy.txt",
     [](const QString &path) {
         const QString home = QDir::homePath();
         write_file_or_fail(home + "/source.txt", "new contents\n");
         return run_console(home, "cp(\"source.txt\", " + script_text(path) + ")\n");
     },
     true},
};

// A row of the table: how the cell's file and folder are made.
enum class Place { Plain, StickyOtherOwner, ReadOnlyVolume, FullVolume };

struct Row
{
    const char *name;
    int fileMode; // -1: no file
    mode_t folderMode;
    Place place = Place::Plain;
};

const Row plainRows[] = {
    {"0644 file, folder writable", 0644, 0755},
    {"0444 file, folder writable", 0444, 0755},
    {"0666 file, folder writable", 0666, 0755},
    {"no file, folder writable", -1, 0755},
    {"0644 file, folder not writable", 0644, 0555},
    {"0444 file, folder not writable", 0444, 0555},
    {"0666 file, folder not writable", 0666, 0555},
    {"no file, folder not writable", -1, 0555},
};

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

mode_t mode_of(const QString &path)
{
    struct stat info;
    return ::stat(native(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

QByteArray contents_of(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// What a plain open of `path` for writing (made when missing, never cut) does: 0, or the error.
int plain_open_error(const QString &path)
{
    const bool existed = QFileInfo::exists(path);
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    ::close(fd);
    if (!existed)
        ::unlink(native(path).constData());
    return 0;
}

// Saves with `writer` to `path` and checks the outcome against the plain open (or the full
// volume, which refuses what does not fit).
void check_cell(const Writer &writer, const QString &path, bool fullVolume)
{
    const bool existed = QFileInfo::exists(path);
    const mode_t modeBefore = mode_of(path);
    const int plainError = plain_open_error(path);
    const int expectedError = plainError ? plainError : fullVolume ? ENOSPC : 0;
    const Outcome outcome = writer.save(path);
    if (expectedError == 0) {
        EXPECT_TRUE(outcome.ok) << outcome.text.toStdString();
        EXPECT_NE(contents_of(path), oldContents);
        if (existed) {
            EXPECT_EQ(mode_of(path), modeBefore);
        }
    } else {
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(contents_of(path), existed ? oldContents : QByteArray("<none>"));
        EXPECT_EQ(mode_of(path), modeBefore);
        EXPECT_TRUE(outcome.text.contains(path)) << outcome.text.toStdString();
        EXPECT_TRUE(outcome.text.contains(system_error_text(expectedError))) << outcome.text.toStdString();
        if (outcome.code > 0 && !writer.createsOnly) {
            EXPECT_EQ(outcome.code, expectedError == ENOSPC ? ERR_NO_SPACE_ON_DEVICE : ERR_CANT_OPEN_FILE_TO_WRITE);
        }
        if (writer.createsOnly) {
            EXPECT_EQ(outcome.code, ERR_CANT_COPY_FILE);
        }
    }
    // Nothing is left beside the file.
    const QStringList left = QDir(QFileInfo(path).path())
                                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : left) {
        EXPECT_TRUE(entry == QFileInfo(path).fileName() || !entry.startsWith('.' + QFileInfo(path).fileName()))
            << entry.toStdString();
    }
}

class WriterPermissions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        consoleOutput.clear();
        machine = &_machine;
    }
    void TearDown() override
    {
        consoleOutput.clear();
        machine = nullptr;
    }
    Machine _machine;
};

// Makes the cell's file in `folder` (mode `fileMode`, or none), then gives the folder its mode.
void make_cell(const QString &folder, const QString &path, int fileMode, mode_t folderMode)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(native(folder).constData(), 0755);
    QFile::remove(path);
    if (fileMode >= 0) {
        write_file_or_fail(path, oldContents);
        ASSERT_EQ(::chmod(native(path).constData(), mode_t(fileMode)), 0);
    }
    ASSERT_EQ(::chmod(native(folder).constData(), folderMode), 0);
}

void run_rows(const QString &base)
{
    int cellNumber = 0;
    for (const Row &row : plainRows) {
        for (const Writer &writer : writers) {
            if (writer.createsOnly && row.fileMode >= 0)
                continue;
            SCOPED_TRACE(std::string(writer.name) + ", " + row.name);
            const QString folder = writer.programFolder ? QDir::cleanPath(program_dir_path())
                                                        : base + QStringLiteral("/cell%1/Org").arg(++cellNumber);
            const QString path = folder + '/' + QLatin1String(writer.fileName);
            make_cell(folder, path, row.fileMode, row.folderMode);
            check_cell(writer, path, false);
            ::chmod(native(folder).constData(), 0755);
            QFile::remove(path);
        }
    }
}

} // namespace

TEST_F(WriterPermissions, EveryWriterDoesWhatAPlainWriteWouldDo)
{
    ASSERT_TRUE(create_program_dir());
    qrl_test::run_without_privileges([](const QString &folder) {
        Machine childMachine;
        machine = &childMachine;
        ASSERT_TRUE(create_program_dir());
        run_rows(folder);
        machine = nullptr;
    });
}

// Another user's file in a sticky folder (such as /tmp): a 0666 file may be written, so it is
// saved (in place, since the folder refuses the rename); a 0644 one may not, so the save is
// refused. Only root can make another user's file, so this runs where the test runs as root, in
// a child that gives up root.
TEST_F(WriterPermissions, AnotherUsersFileInAStickyFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "an ordinary user can't make another user's file to write to";
    QTemporaryDir sticky(QDir::tempPath() + "/qrl-sticky-XXXXXX");
    ASSERT_TRUE(sticky.isValid());
    ASSERT_EQ(::chmod(native(sticky.path()).constData(), 01777), 0);
    int cell = 0;
    struct Cell {
        QString path;
        const Writer *writer;
    };
    std::vector<Cell> cells;
    for (const int fileMode : {0666, 0644}) {
        for (const Writer &writer : writers) {
            if (writer.createsOnly || writer.programFolder)
                continue;
            const QString folder = sticky.path() + QStringLiteral("/cell%1/Org").arg(++cell);
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(native(QFileInfo(folder).path()).constData(), 0755), 0);
            const QString path = folder + '/' + QLatin1String(writer.fileName);
            write_file_or_fail(path, oldContents);
            ASSERT_EQ(::chmod(native(path).constData(), mode_t(fileMode)), 0);
            ASSERT_EQ(::chmod(native(folder).constData(), 01777), 0);
            cells.push_back({path, &writer});
        }
    }
    qrl_test::run_without_privileges([&](const QString &) {
        Machine childMachine;
        machine = &childMachine;
        for (const Cell &c : cells) {
            SCOPED_TRACE(std::string(c.writer->name) + ", " + std::to_string(mode_of(c.path)));
            check_cell(*c.writer, c.path, false);
        }
        machine = nullptr;
    });
}

// A read-only volume refuses every save (EROFS), and a full one every save that does not fit
// (ENOSPC), with the old file whole: a small volume of a private mount namespace, made in a
// child (as root, or as an ordinary user through a user namespace).
TEST_F(WriterPermissions, AReadOnlyOrFullVolume)
{
    const QString base = qrl_test::temp_home() + "/volumes";
    ASSERT_TRUE(QDir().mkpath(base));
    ASSERT_TRUE(create_program_dir());
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A namespace of the child's own, its mounts seen by nobody else.
        const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWNS | CLONE_NEWUSER;
        if (::unshare(flags) != 0)
            ::_exit(77);
        if (uid != 0) {
            const auto put = [](const char *file, const QByteArray &text) {
                const int fd = ::open(file, O_WRONLY);
                const bool done = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
                if (fd >= 0)
                    ::close(fd);
                return done;
            };
            if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
                || !put("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
                ::_exit(77);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        Machine childMachine;
        machine = &childMachine;
        for (const bool full : {false, true}) {
            const QString volume = base + (full ? "/full" : "/read-only");
            if (!QDir().mkpath(volume) || ::mount("tmpfs", native(volume).constData(), "tmpfs", 0, "size=256k") != 0)
                ::_exit(77);
            int cell = 0;
            std::vector<std::pair<QString, const Writer *>> cells;
            for (const int fileMode : {0644, -1}) {
                for (const Writer &writer : writers) {
                    if (writer.createsOnly && fileMode >= 0)
                        continue;
                    const QString folder = volume + QStringLiteral("/cell%1/Org").arg(++cell);
                    QDir().mkpath(folder);
                    const QString path = folder + '/' + QLatin1String(writer.fileName);
                    if (fileMode >= 0) {
                        write_file_or_fail(path, oldContents);
                        ::chmod(native(path).constData(), mode_t(fileMode));
                    }
                    cells.push_back({path, &writer});
                }
            }
            if (full) {
                // Filled to the last block: every file written anew finds no room.
                const int fd = ::open(native(volume + "/filler").constData(), O_WRONLY | O_CREAT, 0600);
                const QByteArray block(4096, 'f');
                while (::write(fd, block.constData(), size_t(block.size())) > 0) {
                }
                while (::write(fd, block.constData(), 1) > 0) {
                }
                ::close(fd);
            } else if (::mount(nullptr, native(volume).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                ::_exit(77);
            }
            for (const auto &c : cells) {
                SCOPED_TRACE(std::string(c.second->name) + (full ? ", full volume" : ", read-only volume")
                             + (QFileInfo::exists(c.first) ? ", a file" : ", no file"));
                // The search-path file's place is the program folder: it goes on the volume.
                if (c.second->programFolder) {
                    const QString program = QDir::cleanPath(program_dir_path());
                    if (::mount(native(QFileInfo(c.first).path()).constData(), native(program).constData(), nullptr,
                                MS_BIND, nullptr)
                        != 0)
                        continue;
                    check_cell(*c.second, program + "/path", full);
                    ::umount(native(program).constData());
                    continue;
                }
                check_cell(*c.second, c.first, full);
            }
        }
        machine = nullptr;
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace here: the read-only and full volumes are the writer's seam "
                        "(tests/platform/file_io_test.cpp)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are above";
}
