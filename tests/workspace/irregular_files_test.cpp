// The program's own files are read from and saved to regular files only: a pipe is never opened
// (it would block the reader until something writes to it), a device is never read (it may
// never end) and a save through a link never replaces a device node or a folder by a file.
// Device nodes are made in a private folder with mknod, never the system's; where mknod is not
// allowed (an unprivileged user) the device rows are left out and a pipe stands for them.
#include "workspace_test_support.h"
#include "support/recording_notifier.h"
#include "support/temp_home.h"
#include "support/unprivileged.h"

#include "file_writer.h"
#include "regular_file.h"
#include "search_path_file.h"
#include "text_table.h"
#include "workspace_file.h"

#include "call_context.h"
#include "machine.h"

#include "constants.h"
#include "error_codes.h"
#include "output.h"
#include "program_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace workspace_test;

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// A character node with the numbers of the null device, at `path`; false where nodes can't be
// made.
bool make_null_device(const QString &path)
{
    return ::mknod(native(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

bool make_pipe(const QString &path)
{
    return ::mkfifo(native(path).constData(), 0600) == 0;
}

bool make_link(const QString &target, const QString &path)
{
    return ::symlink(native(target).constData(), native(path).constData()) == 0;
}

// What lies at `path` itself, links not followed: "link", "file", "device", "pipe", "folder".
QString kind_at(const QString &path)
{
    struct stat info;
    if (::lstat(native(path).constData(), &info) != 0)
        return "nothing";
    if (S_ISLNK(info.st_mode))
        return "link";
    if (S_ISREG(info.st_mode))
        return "file";
    if (S_ISCHR(info.st_mode))
        return "device";
    if (S_ISFIFO(info.st_mode))
        return "pipe";
    return S_ISDIR(info.st_mode) ? "folder" : "other";
}

class IrregularFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        consoleOutput.clear();
        ASSERT_TRUE(write_file(path("file"), "old\n"));
        ASSERT_TRUE(make_pipe(path("pipe")));
        ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
        devices = make_null_device(path("device"));
        ASSERT_TRUE(make_link(path("file"), path("to file")));
        ASSERT_TRUE(make_link(path("gone"), path("to nothing")));
        ASSERT_TRUE(make_link(path("pipe"), path("to pipe")));
        ASSERT_TRUE(make_link(path("folder"), path("to folder")));
        ASSERT_TRUE(make_link(path("to pipe"), path("to link to pipe")));
        if (devices) {
            ASSERT_TRUE(make_link(path("device"), path("to device")));
        }
    }
    void TearDown() override { consoleOutput.clear(); }

    QString path(const char *name) const { return dir.filePath(name); }

    // The fixture's names that hold no regular file at their end, links followed.
    QStringList irregular() const
    {
        QStringList names = {"pipe", "folder", "to nothing", "to pipe", "to folder", "to link to pipe"};
        if (devices)
            names << "device" << "to device";
        return names;
    }

    // The codes of the errors queued on consoleOutput, which is emptied.
    QList<int> takeCodes()
    {
        QList<int> codes;
        for (const OutputRecord &item : consoleOutput.items())
            if (item.kind() == int(OutputRecord::ERROR_ITEM))
                codes << item.error().code;
        consoleOutput.clear();
        return codes;
    }

    QTemporaryDir dir;
    bool devices = false;
    Machine machine;
};

TEST_F(IrregularFiles, OnlyRegularFilesAreOpenedToReadOrReplaced)
{
    const struct {
        const char *name;
        ReadOpen read;
        bool replace;
    } cases[] = {
        {"missing", ReadOpen::Missing, true},
        {"file", ReadOpen::Opened, true},
        {"to file", ReadOpen::Opened, true},
        {"to nothing", ReadOpen::Missing, false},
        {"file/inside", ReadOpen::Missing, false},  // a path through a regular file
        {"folder", ReadOpen::NotAFile, false},
        {"to folder", ReadOpen::NotAFile, false},
        {"pipe", ReadOpen::NotAFile, false},
        {"to pipe", ReadOpen::NotAFile, false},
        {"to link to pipe", ReadOpen::NotAFile, false},
        {"device", ReadOpen::NotAFile, false},
        {"to device", ReadOpen::NotAFile, false},
    };
    for (const auto &c : cases) {
        if (!devices && QByteArray(c.name).contains("device"))
            continue;
        QFile file;
        EXPECT_EQ(int(open_regular_file(file, path(c.name))), int(c.read)) << c.name;
        EXPECT_EQ(file.isOpen(), c.read == ReadOpen::Opened) << c.name;
        if (file.isOpen()) {
            EXPECT_EQ(file.readAll(), QByteArray("old\n")) << c.name;
        }
        // The writer refuses what a save must never replace, before anything is written.
        FileWriter writer(path(c.name));
        EXPECT_EQ(writer.open(), c.replace) << c.name;
        writer.discard();
    }
}

TEST_F(IrregularFiles, SavesRefuseWhatIsNoRegularFileAndKeepLinks)
{
    IndexHash<Variable> table;
    table.insert(String("v"), Variable(2.0));
    const QVector<int> indexes{0};
    for (const QString &name : irregular()) {
        SCOPED_TRACE(name.toStdString());
        const QString before = kind_at(path(name.toUtf8().constData()));
        EXPECT_FALSE(writeVariableAsText(dir.filePath(name), Variable(1.0), machine.context()));
        EXPECT_EQ(takeCodes(), QList<int>{ERR_NOT_A_FILE});
        EXPECT_EQ(write_workspace_file(dir.filePath(name), table, indexes), WorkspaceStatus::CantOpenToWrite);
        // The dock's Save Workspace As (no call context): the message names the file and what
        // it is.
        {
            qrl_test::RecordingNotifier notifier;
            EXPECT_FALSE(save_variables(dir.filePath(name), table, indexes, nullptr));
            EXPECT_EQ(notifier.reports, QStringList("critical: Not a file: \"" + dir.filePath(name) + "\""));
        }
        EXPECT_EQ(kind_at(dir.filePath(name)), before);
    }
    if (devices) {
        EXPECT_EQ(kind_at(path("device")), "device");
    }
    EXPECT_EQ(kind_at(path("pipe")), "pipe");
    EXPECT_EQ(kind_at(path("to nothing")), "link");
    EXPECT_FALSE(QFileInfo::exists(path("gone")));
    EXPECT_EQ(QDir(path("folder")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    // A link to a regular file: the file it names is replaced, the link stays.
    ASSERT_TRUE(writeVariableAsText(path("to file"), Variable(1.0), machine.context()));
    EXPECT_EQ(kind_at(path("to file")), "link");
    EXPECT_EQ(read_file(path("file")), QByteArray("1\n"));
    ASSERT_EQ(write_workspace_file(path("to file"), table, indexes), WorkspaceStatus::Ok);
    EXPECT_EQ(kind_at(path("to file")), "link");
    WorkspaceEntries entries;
    ASSERT_EQ(read_workspace_file(path("file"), entries), WorkspaceStatus::Ok);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(describe(entries[0].value), describe(Variable(2.0)));
}

// The search-path file of the test's home: its readers refuse a pipe or a device without
// waiting on it or reading it without end, and its writer leaves such a file (or its link) as
// it is.
TEST_F(IrregularFiles, SearchPathFileIsNeverReadOrReplacedUnlessRegular)
{
    ASSERT_TRUE(create_program_dir());
    const QString pathFile = path_file_path();
    QStringList targets = {path("pipe")};
    if (devices)
        targets << path("device");
    for (const QString &target : targets) {
        for (const bool link : {false, true}) {
            SCOPED_TRACE((target + (link ? " through a link" : "")).toStdString());
            QFile::remove(pathFile);
            ASSERT_TRUE(link ? make_link(target, pathFile)
                             : (target.endsWith("pipe") ? make_pipe(pathFile) : make_null_device(pathFile)));
            const QString before = kind_at(pathFile);
            QList<QByteArray> entries;
            EXPECT_EQ(read_path_file_lines(entries), PathFileStatus::NotAFile);
            EXPECT_FALSE(read_path_file(machine.context(), entries));
            EXPECT_EQ(takeCodes(), QList<int>{ERR_NOT_A_FILE});
            EXPECT_TRUE(entries.isEmpty());
            EXPECT_EQ(write_path_file_lines({"/tmp"}), PathFileStatus::CantOpen);
            EXPECT_FALSE(save_path_file(machine.context(), {"/tmp"}));
            EXPECT_EQ(takeCodes(), QList<int>{ERR_NOT_A_FILE});
            EXPECT_EQ(kind_at(pathFile), before);
            EXPECT_EQ(kind_at(target), target.endsWith("pipe") ? "pipe" : "device");
        }
    }
    QFile::remove(pathFile);
}

// console_runner started in a home of its own, with HOME and the configuration folder pointing
// into it: the standard output with the home's path read as <home>, and the standard error.
RunnerOutput run_in_home(const QString &home, const QByteArray &script, const QString &runnerPath = CONSOLE_RUNNER)
{
    EXPECT_TRUE(write_file(home + "/script.l", script));
    RunnerOutput run = run_console_runner(home, {"--no-banner", "script.l"}, QByteArray(), 0, runnerPath);
    run.out.replace(home, "<home>");
    run.err.replace(home, "<home>");
    return run;
}

TEST_F(IrregularFiles, StartUpAndFileCommandsRefusePipesAndDevices)
{
    const QString home = path("home");
    ASSERT_TRUE(QDir().mkpath(home + "/.config/Veltrane"));
    ASSERT_TRUE(QDir().mkpath(home + "/Quadrel"));
    const QString settings = home + "/.config/Veltrane/Quadrel.conf";
    ASSERT_TRUE(make_pipe(settings));
    ASSERT_TRUE(make_link(devices ? path("device") : path("pipe"), home + "/Quadrel/path"));
    ASSERT_TRUE(make_pipe(home + "/p.csv"));
    ASSERT_TRUE(make_pipe(home + "/p.qwk"));
    ASSERT_TRUE(make_link(path("to nothing"), home + "/gone.csv"));

    const RunnerOutput run = run_in_home(home, "load_csv(\"p.csv\")\n"
                                               "load(\"p\")\n"
                                               "merge(\"p\")\n"
                                               "x = 1;\n"
                                               "save_csv(\"gone.csv\", x)\n"
                                               "prec = 9;\n");
    EXPECT_EQ(run.exitCode, 1);  // the refused files end their commands in errors
    EXPECT_EQ(run.out, "\n"
                       "    *** Startup errors ***\n"
                       "\n"
                       " Error (Path: Interactive; Line: 0; Code: 1545)\n"
                       "\n"
                       "   Not a file: \"<home>/.config/Veltrane/Quadrel.conf\"\n"
                       "\n"
                       " Error (Path: Interactive; Line: 0; Code: 1545)\n"
                       "\n"
                       "   Not a file: \"<home>/Quadrel/path\"\n"
                       "\n"
                       "\n"
                       " Error (Path: Interactive; Function: load_csv; Line: 1; Code: 1545)\n"
                       "\n"
                       "   Not a file: \"p.csv\"\n"
                       "\n"
                       "\n"
                       " Error (Path: Interactive; Function: save_csv; Line: 1; Code: 1545)\n"
                       "\n"
                       "   Not a file: \"<home>/gone.csv\"\n");
    EXPECT_EQ(run.err, "Not a file: \"<home>/p.qwk\"\nNot a file: \"<home>/p.qwk\"\n");
    EXPECT_EQ(kind_at(settings), "pipe");
    EXPECT_EQ(kind_at(home + "/Quadrel/path"), "link");
    EXPECT_EQ(kind_at(devices ? path("device") : path("pipe")), devices ? "device" : "pipe");
    EXPECT_FALSE(QFileInfo::exists(path("gone")));

    // A settings file linked to a device (the usual way to keep a program from keeping its
    // settings) is neither read nor replaced when the program writes its settings at the end.
    ASSERT_TRUE(QFile::remove(settings));
    ASSERT_TRUE(make_link(devices ? path("device") : path("pipe"), settings));
    ASSERT_TRUE(QFile::remove(home + "/Quadrel/path"));
    const RunnerOutput again = run_in_home(home, "prec = 9;\n");
    EXPECT_EQ(again.out, "\n"
                         "    *** Startup errors ***\n"
                         "\n"
                         " Error (Path: Interactive; Line: 0; Code: 1545)\n"
                         "\n"
                         "   Not a file: \"<home>/.config/Veltrane/Quadrel.conf\"\n");
    EXPECT_EQ(kind_at(settings), "link");
    EXPECT_EQ(kind_at(devices ? path("device") : path("pipe")), devices ? "device" : "pipe");
    EXPECT_EQ(QDir(home + "/.config/Veltrane").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList("Quadrel.conf"));
}

// The runner as a user without privileges can start it: the one that was built where every
// folder above it can be searched by anyone, or else a copy in the temporary home.
QString runner_for_anyone()
{
    for (QString dir = QFileInfo(CONSOLE_RUNNER).absolutePath();; dir = QFileInfo(dir).absolutePath()) {
        struct stat info;
        if (::stat(native(dir).constData(), &info) != 0 || !(info.st_mode & S_IXOTH)) {
            const QString copy = qrl_test::temp_home() + "/console_runner";
            if (!QFileInfo::exists(copy)) {
                EXPECT_TRUE(QFile::copy(CONSOLE_RUNNER, copy));
            }
            return copy;
        }
        if (dir == "/")
            return CONSOLE_RUNNER;
    }
}

// A program folder that can't be searched hides the start-up script, the search path and the
// history: that is said once, at start, naming the folder. Checked where permissions hold (for
// root, in a child that has given up root).
TEST_F(IrregularFiles, AnUnreadableProgramFolderIsReportedAtStart)
{
    const QString runner = ::geteuid() == 0 ? runner_for_anyone() : QString(CONSOLE_RUNNER);
    qrl_test::run_without_privileges([&runner](const QString &folder) {
        const QString home = folder + "/home";
        const QString program = home + "/Quadrel";
        ASSERT_TRUE(QDir().mkpath(program));
        ASSERT_TRUE(write_file(program + "/.rc", "rc = 1;\n"));
        ASSERT_TRUE(write_file(program + "/path", (home + "\n").toUtf8()));
        const struct
        {
            const char *name;
            QFileDevice::Permissions permissions;
        } cases[] = {
            {"no permissions", QFileDevice::Permissions()},
            {"read, not search", QFileDevice::ReadOwner | QFileDevice::WriteOwner},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(QFile::setPermissions(program, c.permissions));
            const RunnerOutput run = run_in_home(home, "x = 1;\nrc\n", runner);
            QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            EXPECT_EQ(run.out, "\n"
                               "    *** Startup errors ***\n"
                               "\n"
                               " Error (Path: Interactive; Line: 0; Code: 1538)\n"
                               "\n"
                               "   Can't open directory to read: \"<home>/Quadrel/\"\n"
                               "\n"
                               "\n"
                               " Error (Path: Interactive; Line: 1; Code: 768)\n"
                               "\n"
                               "   Undefined variable: \"rc\"\n");
        }
        // Searchable again: the start-up script runs and the search path is read, silently.
        const RunnerOutput run = run_in_home(home, "rc\n", runner);
        EXPECT_EQ(run.out, "\n\n rc = \n\n   1.       \n") << run.out.toStdString();
    });
}

} // namespace
