// Every place where the program writes or reads a file, by name, run against the same cases: a
// write that fails half-way (the writer's seam in this process, a file size limit in a child),
// a link to a private device node (made with mknod in a temporary folder; left out where mknod
// is not allowed), a private named pipe, a folder, a sparse file larger than 2 GiB, a name of
// 255 bytes and a name that is not UTF-8 (Latin-1). A new writer or reader is added to the table:
// SourcesHoldNoWriterOrReaderOutsideTheTable fails for a source file that writes or reads files
// and is not named in it.
#include "workspace_test_support.h"

#include "search_path_file.h"
#include "text_table.h"
#include "workspace_file.h"

#include "call_context.h"
#include "machine.h"

#include "error_codes.h"
#include "file_name_codec.h"
#include "file_reader.h"
#include "file_writer.h"
#include "output.h"
#include "program_dir.h"
#include "settings_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace workspace_test;

namespace {

enum class Case { HalfWay, LinkToNode, Pipe, Folder, Huge, LongName, Latin1Name };
const char *const caseNames[] = {"half-way", "link to node", "pipe", "folder", "over 2 GiB", "255 bytes", "Latin-1"};

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

QString kind_at(const QString &path)
{
    struct stat info;
    if (::lstat(native(path).constData(), &info) != 0)
        return "nothing";
    if (S_ISLNK(info.st_mode))
        return "link";
    if (S_ISREG(info.st_mode))
        return info.st_size > 0x7fffffffLL ? "huge file" : "file";
    if (S_ISCHR(info.st_mode))
        return "device";
    if (S_ISFIFO(info.st_mode))
        return "pipe";
    return S_ISDIR(info.st_mode) ? "folder" : "other";
}

QByteArray contents_of(const QString &path)
{
    QByteArray bytes;
    return read_regular_file(path, bytes) == ReadStatus::Ok ? bytes : QByteArray("<unreadable>");
}

// What a place did: whether it went through, the error code it gave (0 for none).
struct Outcome
{
    bool ok;
    int code;
};

// console_runner in `home` (HOME, the configuration folder and the working directory), with a
// file size limit of `sizeLimit` bytes when not 0: the standard output.
QString run_console(const QString &home, const QByteArray &script, qint64 sizeLimit = 0)
{
    QFile file(home + "/.script.l");
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(script) == script.size());
    file.close();
    QProcess runner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    runner.setProcessEnvironment(environment);
    runner.setWorkingDirectory(home);
    if (sizeLimit > 0)
        runner.start("/bin/sh", {"-c", QStringLiteral("ulimit -f %1 && exec \"$0\" \"$@\"").arg(sizeLimit / 512),
                                 CONSOLE_RUNNER, "--no-banner", ".script.l"});
    else
        runner.start(CONSOLE_RUNNER, {"--no-banner", ".script.l"});
    EXPECT_TRUE(runner.waitForStarted(-1));
    // No deadline: a place that blocks leaves this test to the test run's own limit.
    EXPECT_TRUE(runner.waitForFinished(-1));
    return QString::fromLatin1(runner.readAllStandardOutput());
}

// The first error code in console output, 0 without one.
int code_in(const QString &output)
{
    const QRegularExpressionMatch match = QRegularExpression("Code: (\\d+)").match(output);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// A script string literal of a name's bytes.
QByteArray literal(const QByteArray &name)
{
    return '"' + name + '"';
}

QList<int> take_codes()
{
    QList<int> codes;
    for (const OutputRecord &item : consoleOutput.items())
        if (item.kind() == int(OutputRecord::ERROR_ITEM))
            codes << item.error().code;
    consoleOutput.clear();
    return codes;
}

Outcome in_process(bool ok)
{
    const QList<int> codes = take_codes();
    return {ok, codes.isEmpty() ? 0 : codes.first()};
}

QByteArray workspace_bytes()
{
    QTemporaryDir dir;
    IndexHash<Variable> table;
    table.insert(String("v"), Variable(2.0));
    EXPECT_EQ(write_workspace_file(dir.filePath("w"), table, {0}), WorkspaceStatus::Ok);
    return contents_of(dir.filePath("w"));
}

// One writer or reader of the program. `target` gives where it writes or reads in the cell
// `home` when the name is the user's choice (`name`); a place whose file has a name of its own
// gives that, and leaves out the name columns. `drive` runs it; null for the places of the
// window, whose rows run in the window's tests (tests/gui), offscreen.
struct Place
{
    const char *name;
    bool writer;
    const char *source; // the source file that holds it
    // A valid file for the reader (or the old file a writer replaces).
    QByteArray (*sample)();
    QString (*target)(const QString &home, const QByteArray &name);
    Outcome (*drive)(const QString &home, const QString &path);
    // Writers that must read their file before they replace it refuse a file too large to
    // read, and keep it.
    bool refusesHugeFile = false;
    // Run in a child: the half-way failure is a file size limit, not the seam.
    bool child = false;
    // cp: a folder is where the copy goes, and a large source is copied as it is (streamed).
    bool copies = false;
};

QString in_home(const QString &home, const QByteArray &name)
{
    return home + '/' + QFile::decodeName(name);
}

Machine *machine = nullptr;

// Tells the child-run writer to run under a file size limit.
void put_limit_marker(const QString &home)
{
    QFile marker(home + "/.limit");
    EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
}

const Place places[] = {
    // ---- writers -------------------------------------------------------------------------
    {"save (workspace file)", true, "workspace/workspace_file.cpp", workspace_bytes, in_home,
     [](const QString &, const QString &path) {
         IndexHash<Variable> table;
         table.insert(String("v"), Variable(3.0));
         return in_process(save_variables(path, table, {0}, machine->context()));
     }},
    {"save_csv, and the dock's Save as text", true, "workspace/text_table.cpp", [] { return QByteArray("old\n"); },
     in_home,
     [](const QString &, const QString &path) {
         return in_process(writeVariableAsText(path, Variable(7.0), machine->context()));
     }},
    {"search-path file (add_path, rm_path, set_path, Preferences)", true, "builtins/search_path_file.cpp",
     [] { return QByteArray("/old\n"); }, [](const QString &, const QByteArray &) { return path_file_path(); },
     [](const QString &, const QString &) {
         return in_process(save_path_file(machine->context(), {"/tmp", "/usr"}));
     },
     true},
    {"settings file", true, "platform/settings_file.cpp", [] { return QByteArray("[General]\nkept=1\n"); },
     [](const QString &home, const QByteArray &) { return home + "/.config/Veltrane/Quadrel.conf"; },
     [](const QString &home, const QString &) {
         SettingsFile::setFolder(home + "/.config");
         SettingsFile settings("Veltrane", "Quadrel");
         settings.setValue("prec", 9);
         settings.sync();
         SettingsFile::setFolder(QString());
         return Outcome{settings.status() == SettingsFile::NoError, 0};
     },
     true},
    {"cp (the copy)", true, "builtins/file_functions.cpp", [] { return QByteArray("old\n"); }, in_home,
     [](const QString &home, const QString &path) {
         QFile source(home + "/source.txt");
         EXPECT_TRUE(source.open(QIODevice::WriteOnly));
         source.write(QByteArray(4096, 'x'));
         source.close();
         // cp never replaces: the destination is taken away first when it is a file.
         if (kind_at(path) == "file" || kind_at(path) == "huge file")
             QFile::remove(path);
         const QString out = run_console(home, "cp(\"source.txt\", " + literal(native(path.mid(home.size() + 1))) + ")\n",
                                         kind_at(home + "/.limit") == "file" ? 2048 : 0);
         return Outcome{code_in(out) == 0, code_in(out)};
     },
     false, true, true},
    // The window's writers: their rows run in the window's tests.
    {"editor Save", true, "gui/tabs/", nullptr, nullptr, nullptr},
    {"History Save, Save all and export", true, "gui/history", nullptr, nullptr, nullptr},
    {"graph image Save", true, "graphs/graph_painter_widget.cpp", nullptr, nullptr, nullptr},
    {"Print to file", true, "platform/print_target.cpp", nullptr, nullptr, nullptr},

    // ---- readers -------------------------------------------------------------------------
    {"load and merge (workspace file)", false, "workspace/workspace_file.cpp", workspace_bytes, in_home,
     [](const QString &, const QString &path) {
         WorkspaceEntries entries;
         const WorkspaceStatus status = read_workspace_file(path, entries);
         return Outcome{status == WorkspaceStatus::Ok && entries.size() == 1,
                        status == WorkspaceStatus::Ok ? 0 : workspace_status_code(status)};
     }},
    {"load_csv", false, "workspace/text_table.cpp", [] { return QByteArray("1;2\n"); }, in_home,
     [](const QString &, const QString &path) {
         const Variable value = read_text_table_file(path, DOUBLE_TYPE, machine->context());
         return in_process(value.type() == VECTOR_TYPE);
     }},
    {"search-path file (the built-ins and the path watcher)", false, "builtins/search_path_file.cpp",
     [] { return QByteArray("/tmp\n"); }, [](const QString &, const QByteArray &) { return path_file_path(); },
     [](const QString &, const QString &) {
         QList<QByteArray> entries;
         return in_process(read_path_file(machine->context(), entries) && entries == QList<QByteArray>{"/tmp"});
     }},
    {"settings file", false, "platform/settings_file.cpp", [] { return QByteArray("[General]\nprec=12\n"); },
     [](const QString &home, const QByteArray &) { return home + "/.config/Veltrane/Quadrel.conf"; },
     [](const QString &home, const QString &) {
         SettingsFile::setFolder(home + "/.config");
         const SettingsFile settings("Veltrane", "Quadrel");
         SettingsFile::setFolder(QString());
         return Outcome{settings.value("prec").toInt() == 12, settings.status() == SettingsFile::NoError ? 0 : -1};
     }},
    {"run and the start-up script", false, "engine/virtual_machine.cpp", [] { return QByteArray("r = 5\n"); }, in_home,
     [](const QString &home, const QString &path) {
         const QString out = run_console(home, "run(" + literal(native(path.mid(home.size() + 1))) + ")\n");
         return Outcome{code_in(out) == 0 && out.contains("r = "), code_in(out)};
     },
     false, true},
    {"function files of the search path", false, "builtins/path_watcher.cpp",
     [] { return QByteArray("function r = fn()\n  r = 4;\nend\n"); },
     [](const QString &home, const QByteArray &) { return home + "/lib/fn.l"; },
     [](const QString &home, const QString &) {
         EXPECT_TRUE(QDir().mkpath(home + "/Quadrel"));
         QFile pathFile(home + "/Quadrel/path");
         EXPECT_TRUE(pathFile.open(QIODevice::WriteOnly));
         pathFile.write(native(home + "/lib\n"));
         pathFile.close();
         const QString out = run_console(home, "fn()\n");
         return Outcome{code_in(out) == 0 && out.contains("ans = "), code_in(out)};
     },
     false, true},
    {"console_runner's script", false, "tools/console_runner.cpp", [] { return QByteArray("c = 6\n"); }, in_home,
     [](const QString &home, const QString &path) {
         QProcess runner;
         runner.setWorkingDirectory(home);
         runner.start(CONSOLE_RUNNER, {"--no-banner", path});
         EXPECT_TRUE(runner.waitForFinished(-1));
         // It says why on its error stream and ends with 2.
         return Outcome{runner.exitCode() == 0, runner.exitCode() == 0 ? 0 : ERR_NOT_A_FILE};
     },
     false, true},
    {"cp (the source)", false, "builtins/file_functions.cpp", [] { return QByteArray("data\n"); }, in_home,
     [](const QString &home, const QString &path) {
         const QString out = run_console(home, "cp(" + literal(native(path.mid(home.size() + 1))) + ", \".copy\")\n");
         return Outcome{code_in(out) == 0, code_in(out)};
     },
     false, true, true},
    // The window's readers: their rows run in the window's tests.
    {"editor and viewer (edit, view, File > Open)", false, "gui/tabs/", nullptr, nullptr, nullptr},
    {"History load", false, "gui/history", nullptr, nullptr, nullptr},
    {"the dock's Load from text", false, "gui/workspace", nullptr, nullptr, nullptr},
};

class FilePlaces : public testing::Test
{
protected:
    void SetUp() override
    {
        consoleOutput.clear();
        machine = &_machine;
        ASSERT_TRUE(create_program_dir());
    }
    void TearDown() override
    {
        set_file_writer_failure_after(-1, 0);
        QFile::remove(path_file_path());
        consoleOutput.clear();
        machine = nullptr;
    }
    Machine _machine;
};

// A name of 255 bytes, and one holding a Latin-1 byte.
QByteArray name_for(Case c)
{
    if (c == Case::LongName)
        return QByteArray(251, 'n') + ".csv";
    if (c == Case::Latin1Name)
        return "caf\xe9.csv";
    return "target";
}

// Takes away what a case left at a place's own file (the search-path file outlives the cell).
void clear(const QString &path)
{
    if (kind_at(path) == "folder")
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Puts the case's thing at `path`; false (the cell is left out) where it can't be made.
bool prepare(Case c, const Place &place, const QString &home, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray sample = place.sample();
    auto put = [&](const QString &at, const QByteArray &bytes) {
        QFile file(at);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    switch (c) {
    case Case::HalfWay:
    case Case::LongName:
    case Case::Latin1Name:
        return put(path, sample);
    case Case::LinkToNode:
        return ::mknod(native(home + "/.node").constData(), S_IFCHR | 0666, makedev(1, 3)) == 0
               && ::symlink(native(home + "/.node").constData(), native(path).constData()) == 0;
    case Case::Pipe:
        return ::mkfifo(native(path).constData(), 0600) == 0;
    case Case::Folder:
        return QDir().mkdir(path);
    case Case::Huge: {
        const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool made = fd >= 0 && ::ftruncate(fd, 3LL << 30) == 0;
        if (fd >= 0)
            ::close(fd);
        return made;
    }
    }
    return false;
}

void check_cell(const Place &place, Case c)
{
    const bool named = place.target(QString("/h"), "x") == "/h/x";
    if (!named && (c == Case::LongName || c == Case::Latin1Name))
        return;
    // The half-way failure is the writers' case; cp copies a large file as it is.
    if ((!place.writer && c == Case::HalfWay) || (place.copies && !place.writer && c == Case::Huge))
        return;
    SCOPED_TRACE(std::string(place.name) + ", " + caseNames[int(c)]);
    QTemporaryDir cell;
    const QString home = cell.path();
    const QString path = place.target(home, name_for(c));
    clear(path);
    if (!prepare(c, place, home, path)) {
        ASSERT_EQ(c, Case::LinkToNode) << "the case could not be made: " << std::strerror(errno);
        return; // no mknod here (an ordinary user)
    }
    const QString before = kind_at(path);
    const QString nodeBefore = kind_at(home + "/.node");
    if (c == Case::HalfWay) {
        if (place.child)
            put_limit_marker(home);
        else
            set_file_writer_failure_after(1, ENOSPC);
    }
    const Outcome outcome = place.drive(home, path);
    set_file_writer_failure_after(-1, 0);

    switch (c) {
    case Case::HalfWay:
        EXPECT_FALSE(outcome.ok);
        // A built-in says the disk is full, with the file's name (add_path, save, save_csv).
        if (!place.child && outcome.code > 0) {
            EXPECT_EQ(outcome.code, ERR_NO_SPACE_ON_DEVICE);
        }
        if (kind_at(path) != "nothing") {
            EXPECT_EQ(contents_of(path), place.sample());
        }
        break;
    case Case::LinkToNode:
    case Case::Pipe:
    case Case::Folder:
        if (place.copies && place.writer && c == Case::Folder) {
            EXPECT_TRUE(outcome.ok) << outcome.code; // copied into the folder
            EXPECT_EQ(kind_at(path + "/source.txt"), "file");
            break;
        }
        EXPECT_FALSE(outcome.ok);
        if (!place.writer && !place.child && outcome.code != -1) {
            EXPECT_EQ(outcome.code, ERR_NOT_A_FILE);
        }
        EXPECT_EQ(kind_at(path), before);
        EXPECT_EQ(kind_at(home + "/.node"), nodeBefore);
        break;
    case Case::Huge:
        if (place.writer) {
            EXPECT_EQ(outcome.ok, !place.refusesHugeFile);
            EXPECT_EQ(kind_at(path), place.refusesHugeFile ? "huge file" : "file");
        } else {
            EXPECT_FALSE(outcome.ok);
            if (outcome.code != -1 && QByteArray(place.name) != "console_runner's script") {
                EXPECT_EQ(outcome.code, ERR_FILE_TOO_LARGE);
            }
        }
        break;
    case Case::LongName:
    case Case::Latin1Name:
        EXPECT_TRUE(outcome.ok) << outcome.code;
        EXPECT_EQ(kind_at(path), "file");
        // The name's own bytes, not a replacement character in place of the Latin-1 byte.
        EXPECT_TRUE(QFileInfo::exists(home + '/' + QFile::decodeName(name_for(c))));
        break;
    }
    // Nothing left behind beside the file (no temporary of a failed save).
    const QStringList left = QDir(QFileInfo(path).path())
                                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : left) {
        EXPECT_FALSE(entry.startsWith('.' + QFileInfo(path).fileName().left(20) + '.')) << entry.toStdString();
    }
    clear(path);
}

} // namespace

// The markers of file access that the table's places stand for.
TEST(FilePlacesTable, SourcesHoldNoWriterOrReaderOutsideTheTable)
{
    // Places whose writing or reading is not the user's files: the platform layer itself, the
    // launcher's own update files (another part's; its settings go through SettingsFile), the
    // fuzz and benchmark tools' inputs, /proc, and private temporaries.
    const QStringList notPlaces = {
        "platform/file_writer.cpp",  "platform/file_reader.cpp", "platform/regular_file.cpp",
        "platform/system_info.cpp",  "platform/settings_file.cpp", "launcher/", "fuzz/", "bench/", "tests/",
        // Appends (the tee file): opened by open_regular_file_to_append under the same rule.
        "core/file_append.cpp",
        // The messages that name a failed read or write: no file access of its own.
        "platform/file_messages.cpp",
    };
    QStringList listed;
    for (const Place &place : places)
        listed << QString::fromLatin1(place.source);
    const QRegularExpression marker(
        "\\b(QSaveFile|FileWriter|read_regular_file|open_regular_file(_descriptor)?|fopen|std::ifstream|"
        "std::ofstream|QFile::copy|QFile::rename|QImageWriter|QPdfWriter|setOutputFileName)\\b");
    QStringList unlisted;
    QDirIterator it(SOURCE_ROOT, {"*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = QDir(SOURCE_ROOT).relativeFilePath(file);
        if (relative.startsWith("build") || relative.contains("/build"))
            continue;
        bool skipped = false;
        for (const QString &prefix : notPlaces + listed)
            skipped = skipped || relative.startsWith(prefix);
        if (skipped)
            continue;
        QFile source(file);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        if (QString::fromUtf8(source.readAll()).contains(marker))
            unlisted << relative;
    }
    EXPECT_EQ(unlisted, QStringList()) << "a writer or reader missing from the table of places";
}

TEST_F(FilePlaces, EveryWriterAndReaderKeepsTheRules)
{
    keep_every_file_name();
    for (const Place &place : places) {
        if (!place.drive)
            continue; // the window's: run in the window's tests
        for (int c = 0; c <= int(Case::Latin1Name); ++c)
            check_cell(place, Case(c));
    }
}

// Whatever lies at the settings lock name (a pipe, a folder, a link to a pipe or to a device
// node), console_runner starts, `format(9)` (which writes the precision to the settings at
// once) finishes, and the program ends: the settings are not written, and that is said once.
TEST_F(FilePlaces, TheSettingsLockNameNeverHangsARunOrTheExit)
{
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
        {"link to a device node",
         [](const QByteArray &at, const QByteArray &node) {
             return ::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 5)) == 0
                    && ::symlink(node.constData(), at.constData()) == 0;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir cell;
        const QString home = cell.path();
        const QString folder = home + "/.config/Veltrane";
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QFile settings(folder + "/Quadrel.conf");
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write("[General]\nprec=12\n");
        }
        if (!c.make(native(folder + "/Quadrel.conf.lock"), native(home + "/.node"))) {
            ASSERT_EQ(QByteArray(c.what), "link to a device node");
            continue; // no mknod here
        }
        QProcess runner;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        runner.setProcessEnvironment(environment);
        runner.setWorkingDirectory(home);
        runner.start(CONSOLE_RUNNER, {"--no-banner", "-"});
        ASSERT_TRUE(runner.waitForStarted(-1));
        runner.write("format(9)\npi\n");
        runner.closeWriteChannel();
        // No deadline of its own: a hang leaves this test to the test run's limit.
        ASSERT_TRUE(runner.waitForFinished(-1));
        EXPECT_EQ(runner.exitCode(), 0);
        const QString out = QString::fromLatin1(runner.readAllStandardOutput());
        // The stored precision was read (12 digits), then format(9) took effect for the run.
        EXPECT_TRUE(out.contains("3.14159265")) << out.toStdString();
        EXPECT_FALSE(out.contains("3.14159265359")) << out.toStdString();
        // Among the start-up lines (the precision read is written back at once) or, later, on
        // the error stream; once.
        const QString err = QString::fromLocal8Bit(runner.readAllStandardError());
        EXPECT_EQ(out.count("could not be saved") + err.count("could not be saved"), 1) << err.toStdString();
        EXPECT_TRUE((out + err).contains("Quadrel.conf.lock is not a regular file"));
        QFile settings(folder + "/Quadrel.conf");
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        EXPECT_EQ(settings.readAll(), "[General]\nprec=12\n");
    }
}

// The file commands on links, pipes and another volume, through console_runner in a home of its
// own: a dangling link is removed, rmdir names the link it was given, cp refuses a pipe (and a
// link to one) without blocking, and mv to another volume that fails half-way leaves no cut
// copy behind.
TEST_F(FilePlaces, FileCommandsOnLinksPipesAndAnotherVolume)
{
    QTemporaryDir cell;
    const QString home = cell.path();
    ASSERT_TRUE(QDir(home).mkdir("real"));
    ASSERT_EQ(::symlink(native(home + "/gone").constData(), native(home + "/dangling").constData()), 0);
    ASSERT_EQ(::symlink(native(home + "/real").constData(), native(home + "/folder link").constData()), 0);
    ASSERT_EQ(::mkfifo(native(home + "/fifo").constData(), 0600), 0);
    ASSERT_EQ(::symlink(native(home + "/fifo").constData(), native(home + "/to fifo").constData()), 0);
    QString out = run_console(home, "rm(\"dangling\")\n"
                                    "rmdir(\"folder link\")\n"
                                    "cp(\"fifo\", \"c1\")\n"
                                    "cp(\"to fifo\", \"c2\")\n");
    EXPECT_EQ(kind_at(home + "/dangling"), "nothing");
    EXPECT_TRUE(out.contains("Can't remove directory: \"" + home + "/folder link\"")) << out.toStdString();
    EXPECT_FALSE(out.contains(home + "/real\"")) << out.toStdString();
    EXPECT_TRUE(out.contains("Not a file: \"" + home + "/fifo\"")) << out.toStdString();
    EXPECT_TRUE(out.contains("Not a file: \"" + home + "/to fifo\"")) << out.toStdString();
    EXPECT_EQ(kind_at(home + "/c1"), "nothing");
    EXPECT_EQ(kind_at(home + "/c2"), "nothing");
    EXPECT_EQ(kind_at(home + "/fifo"), "pipe");

    // Another volume: /dev/shm where it is one apart from the cell's.
    struct stat here, there;
    if (::stat("/dev/shm", &there) != 0 || ::stat(native(home).constData(), &here) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second volume to move to";
    QTemporaryDir other("/dev/shm/qrl-mv-XXXXXX");
    ASSERT_TRUE(other.isValid());
    {
        QFile big(home + "/big.dat");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(8192, 'b'));
    }
    out = run_console(home, "mv(\"big.dat\", \"" + native(other.path()) + "/big.dat\")\n", 4096);
    EXPECT_TRUE(out.contains("Can't move file")) << out.toStdString();
    EXPECT_EQ(QDir(other.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QFileInfo(home + "/big.dat").size(), 8192);
    // Without the limit the move goes through whole.
    out = run_console(home, "mv(\"big.dat\", \"" + native(other.path()) + "/big.dat\")\n");
    EXPECT_EQ(QFileInfo(other.path() + "/big.dat").size(), 8192);
    EXPECT_EQ(kind_at(home + "/big.dat"), "nothing");
}
