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
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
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

enum class Case { HalfWay, LinkToNode, Pipe, Folder, Huge, LongName, Latin1Name, Marked };
const char *const caseNames[] = {"half-way", "link to node", "pipe", "folder", "over 2 GiB", "255 bytes", "Latin-1",
                                 "a zero byte first, a whole copy beside"};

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
    return read_regular_file(path, bytes, largest_file_read, nullptr, LeadingZero::Read) == ReadStatus::Ok
               ? bytes
               : QByteArray("<unreadable>");
}

// What a place did: whether it went through, the error code it gave (0 for none), and what it
// said of it (empty where it says nothing the test can see).
struct Outcome
{
    bool ok;
    int code;
    QString said = QString();
};

// console_runner in `home` (HOME, the configuration folder and the working directory), with a
// file size limit of `sizeLimit` bytes when not 0: the standard output.
QString run_console(const QString &home, const QByteArray &script, qint64 sizeLimit = 0)
{
    QFile file(home + "/.script.l");
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(script) == script.size());
    file.close();
    return run_console_runner(home, {"--no-banner", ".script.l"}, QByteArray(), sizeLimit).out;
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

QList<int> take_codes(QString *said = nullptr)
{
    QList<int> codes;
    for (const OutputRecord &item : consoleOutput.items()) {
        if (item.kind() == int(OutputRecord::ERROR_ITEM)) {
            if (said && codes.isEmpty())
                *said = item.error().text + QStringLiteral(": ") + item.error().cause;
            codes << item.error().code;
        }
    }
    consoleOutput.clear();
    return codes;
}

Outcome in_process(bool ok)
{
    QString said;
    const QList<int> codes = take_codes(&said);
    return {ok, codes.isEmpty() ? 0 : codes.first(), said};
}

// What the settings said of their file, as the window would show it.
QStringList settingsProblems;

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
                        status == WorkspaceStatus::Ok ? 0 : workspace_status_code(status),
                        workspace_status_message(status, path)};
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
         settingsProblems.clear();
         SettingsFile::setProblemHandler([](const QString &text) { settingsProblems << text; });
         SettingsFile::setFolder(home + "/.config");
         const SettingsFile settings("Veltrane", "Quadrel");
         SettingsFile::setFolder(QString());
         SettingsFile::setProblemHandler(nullptr);
         return Outcome{settings.value("prec").toInt() == 12, settings.status() == SettingsFile::NoError ? 0 : -1,
                        settingsProblems.join('\n')};
     }},
    {"run and the start-up script", false, "engine/virtual_machine.cpp", [] { return QByteArray("r = 5\n"); }, in_home,
     [](const QString &home, const QString &path) {
         const QString out = run_console(home, "run(" + literal(native(path.mid(home.size() + 1))) + ")\n");
         return Outcome{code_in(out) == 0 && out.contains("r = "), code_in(out), out};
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
         return Outcome{code_in(out) == 0 && out.contains("ans = "), code_in(out), out};
     },
     false, true},
    {"console_runner's script", false, "tools/console_runner.cpp", [] { return QByteArray("c = 6\n"); }, in_home,
     [](const QString &home, const QString &path) {
         QProcess runner;
         runner.setWorkingDirectory(home);
         runner.start(CONSOLE_RUNNER, {"--no-banner", path});
         EXPECT_TRUE(runner.waitForFinished(-1));
         // It says why on its error stream and ends with 2.
         return Outcome{runner.exitCode() == 0, runner.exitCode() == 0 ? 0 : ERR_NOT_A_FILE,
                        QString::fromUtf8(runner.readAllStandardError())};
     },
     false, true},
    {"cp (the source)", false, "builtins/file_functions.cpp", [] { return QByteArray("data\n"); }, in_home,
     [](const QString &home, const QString &path) {
         const QString out = run_console(home, "cp(" + literal(native(path.mid(home.size() + 1))) + ", \".copy\")\n");
         return Outcome{code_in(out) == 0, code_in(out), out};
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

// A name of 255 bytes, and one holding a Latin-1 byte; one with a suffix, which the whole copy of
// a save keeps last.
QByteArray name_for(Case c)
{
    if (c == Case::LongName)
        return QByteArray(251, 'n') + ".csv";
    if (c == Case::Latin1Name)
        return "caf\xe9.csv";
    if (c == Case::Marked)
        return "cut.txt";
    return "target";
}

// The whole copy of a save's new contents that a save in place keeps beside `path`.
QString whole_copy_of(const QString &path)
{
    return QFile::decodeName(whole_copy_name(native(path), "Ab3dE9"));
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
    case Case::Marked:
        // What a save in place cut off leaves: the file behind the zero byte, the whole copy beside.
        return put(path, QByteArray(1, '\0') + sample.mid(1)) && put(whole_copy_of(path), sample);
    }
    return false;
}

void check_cell(const Place &place, Case c)
{
    const bool named = place.target(QString("/h"), "x") == "/h/x";
    if (!named && (c == Case::LongName || c == Case::Latin1Name))
        return;
    // The half-way failure is the writers' case, the zero byte first the readers'; cp copies a
    // large file as it is.
    if ((!place.writer && c == Case::HalfWay) || (place.writer && c == Case::Marked)
        || (place.copies && !place.writer && c == Case::Huge))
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
    case Case::Marked: {
        const QByteArray marked = QByteArray(1, '\0') + place.sample().mid(1);
        EXPECT_EQ(contents_of(whole_copy_of(path)), place.sample()) << "the whole copy stays as it is";
        if (place.copies) {
            // Copied byte for byte, as any file.
            EXPECT_TRUE(outcome.ok) << outcome.code;
            EXPECT_EQ(contents_of(home + "/.copy"), marked);
            break;
        }
        // Refused, never read as part new and part old; what is said names the whole copy and how
        // to take it back.
        EXPECT_FALSE(outcome.ok);
        if (outcome.code > 0 && QByteArray(place.name) != "console_runner's script") {
            EXPECT_EQ(outcome.code, QByteArray(place.name).startsWith("load and merge") ? ERR_WORKSPACE_FILE_CORRUPTED
                                                                                        : ERR_CANT_OPEN_FILE_TO_READ);
        }
        EXPECT_TRUE(outcome.said.contains("begins with a zero byte")) << outcome.said.toStdString();
        EXPECT_TRUE(outcome.said.contains(QStringLiteral("\"%1\": rename it to \"%2\" to take them back")
                                              .arg(whole_copy_of(path), QFileInfo(path).fileName())))
            << outcome.said.toStdString();
        // Left as it is (the settings too: they start no new file over a whole copy that would
        // then go).
        EXPECT_EQ(contents_of(path), marked);
        break;
    }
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

// ---- the scan: every file access of the sources is in a table --------------------------------

// The words of the sources that open, make, change, truncate, rename or remove a file: Qt's file
// classes (but for the names and tests that open nothing: QFile::encodeName, decodeName, exists;
// QFile::remove is a removal of its own), the settings class, the image and PDF writers, the C and
// C++ streams, the system calls, whether written with "::" or without (a call stands after an
// operator, a bracket, a comma or "return"; a member or a function declared by that name does
// not), and the program's own reader, writer and appender, which every access goes through.
const QString callAt = QStringLiteral("(?:^|(?<=[=(!,;{}&|?])|(?<=\\breturn))\\s*(?:::)?");
const struct
{
    const char *name;
    QString pattern;
} markers[] = {
    {"QFile", "\\bQFile\\b(?!::(encodeName|decodeName|exists|remove)\\b)"},
    {"QSaveFile", "\\bQSaveFile\\b"},
    {"QTemporaryFile", "\\bQTemporaryFile\\b"},
    {"QTemporaryDir", "\\bQTemporaryDir\\b"},
    {"QLockFile", "\\bQLockFile\\b"},
    {"QFileSystemModel", "\\bQFileSystemModel\\b"},
    {"filesystem", "\\bfilesystem::\\w+"},
    {"QSettings", "\\bQSettings\\b"},
    {"QImageWriter", "\\bQImageWriter\\b"},
    {"QImageReader", "\\bQImageReader\\b"},
    {"QPdfWriter", "\\bQPdfWriter\\b"},
    {"setOutputFileName", "\\bsetOutputFileName\\b"},
    {".save(", "\\.save\\("},
    {"stdio", "\\b(fopen|fdopen|freopen|tmpfile)\\b"},
    {"fstream", "\\bstd::(i|o)?fstream\\b"},
    {"open()", callAt + "(open|open64|openat|openat2|creat)\\s*\\("},
    {"made", callAt + "(mkstemps?|mkostemps?|mkdtemp|mkfifo|mkfifoat|mknod|mknodat|symlink|symlinkat)\\s*\\("},
    {"truncate", callAt + "(truncate|ftruncate|fallocate|posix_fallocate)\\s*\\("},
    {"rename()", callAt + "(rename|renameat|renameat2|link|linkat)\\s*\\("},
    {"removal", callAt + "(unlink|unlinkat|remove|rmdir)\\s*\\(|\\bstd::remove\\s*\\((?:[^(),;]|\\([^()]*\\))*\\)"},
    {"QFile::remove", "\\bQFile::remove\\s*\\("},
    {"Qt removal", "(\\.|->)(remove|removeRecursively)\\s*\\(\\s*\\)|(\\.|->)(rmdir|rmpath)\\s*\\(|\\bQDir\\b[^;]*\\.(remove|rename)\\s*\\("},
    {"FileWriter", "\\bFileWriter\\s+[A-Za-z_]\\w*\\s*[({]|\\bFileWriter::save\\s*\\(|<FileWriter>"},
    {"read_regular_file", "\\bread_regular_file\\s*\\("},
    {"open_regular_file", "\\bopen_regular_file(_descriptor)?\\s*\\("},
    {"append_whole", "\\bappend_whole\\s*\\("},
};

// Every access of the sources to a file, by source file and marker, with the number of its
// words there and the place of the table above it belongs to (or why it is no user's file).
// A source is never skipped whole: one more access in a file that already holds one is caught
// as well as one in a new file. The launcher (a program of its own, with its own checked file
// layer and tests), the tests, the fuzz targets and the benchmarks are not scanned.
const struct Access
{
    const char *source;
    const char *marker;
    int count;
    const char *place;
} accesses[] = {
    // The one reader, the one writer and the appender: the layer every place goes through.
    {"platform/file_reader.h", "read_regular_file", 1, "the reader"},
    {"platform/file_reader.h", "open_regular_file", 2, "the reader (a descriptor, or a QFile on it)"},
    {"platform/file_reader.h", "QFile", 2, "the reader (a QFile on the descriptor it opened)"},
    {"platform/file_reader.cpp", "read_regular_file", 1, "the reader"},
    {"platform/file_reader.cpp", "open_regular_file", 4, "the reader"},
    {"platform/file_reader.cpp", "QFile", 1, "the reader (a QFile on the descriptor it opened)"},
    {"platform/file_reader.cpp", "open()", 1, "the reader"},
    {"platform/file_writer.cpp", "FileWriter", 2, "the writer"},
    {"platform/file_writer.cpp", "open()", 2, "the writer (the old file, the new file, the folder to sync; a file "
                                              "that a save cut off left beside the target, looked at before it goes)"},
    {"platform/file_writer.cpp", "rename()", 3, "the writer (the new file over the old one; the unnamed file named; "
                                                "the whole copy named in sight)"},
    {"platform/file_writer.cpp", "truncate", 3, "the writer, in place (room taken ahead, the cut to the new length, "
                                                "the old length back)"},
    {"platform/file_writer.cpp", "removal", 2, "the writer (its temporary, the whole copy once done, what saves "
                                               "cut off left beside the target)"},
    {"platform/file_append.h", "append_whole", 1, "the appender"},
    {"platform/file_append.cpp", "append_whole", 1, "the appender"},
    {"platform/file_append.cpp", "open()", 3, "the appender (and its device's own open, which opens no file)"},
    {"platform/file_append.cpp", "truncate", 1, "the appender (records that were not written whole cut back)"},
    {"platform/file_append.cpp", "removal", 1, "the appender (a file made for records that failed)"},
    // Places of the table above.
    {"platform/settings_file.cpp", "read_regular_file", 2, "settings file (and one that begins with a zero byte "
                                                           "read as it is, to be kept as .bad)"},
    {"platform/settings_file.cpp", "FileWriter", 1, "settings file (and a file of no settings text kept as .bad, "
                                                    "and started anew)"},
    {"platform/settings_file.cpp", "open()", 3, "settings file (its lock: the lock file, the settings file as "
                                                "the lock where the folder takes no new file)"},
    {"platform/settings_file.cpp", "removal", 1, "settings file (the .bad copy of a file that could not be started "
                                                 "anew)"},
    {"platform/lock_file.cpp", "open()", 2, "lock files (settings and launcher folder: the holder's own file, a "
                                            "lock file read)"},
    {"platform/lock_file.cpp", "rename()", 6, "lock files (the holder's file linked to the lock's name, a claim name "
                                              "linked to a lock file judged stale, one taken aside and put back)"},
    {"platform/lock_file.cpp", "truncate", 1, "lock files (the holder's line rewritten)"},
    {"platform/lock_file.cpp", "removal", 15, "lock files (the holder's own file and claim names, the lock's name "
                                              "released or taken over only while it leads to the file judged, "
                                              "leftover claim files of ended processes)"},
    {"workspace/workspace_file.cpp", "FileWriter", 1, "save (workspace file)"},
    {"workspace/workspace_file.cpp", "open_regular_file", 1, "load and merge (workspace file)"},
    {"workspace/workspace_file.cpp", "QFile", 1, "load and merge (workspace file)"},
    {"workspace/text_table.cpp", "FileWriter", 1, "save_csv, and the dock's Save as text"},
    {"workspace/text_table.cpp", "read_regular_file", 1, "load_csv"},
    {"builtins/search_path_file.cpp", "FileWriter", 1, "search-path file"},
    {"builtins/search_path_file.cpp", "read_regular_file", 1, "search-path file"},
    {"builtins/search_path_file.cpp", "QFile", 1, "search-path file (set_path([]) removes it)"},
    {"builtins/search_path_file.cpp", "Qt removal", 1, "search-path file (set_path([]) removes it)"},
    {"builtins/file_functions.cpp", "FileWriter", 1, "cp (the copy)"},
    {"builtins/file_functions.cpp", "open_regular_file", 1, "cp (the source)"},
    {"builtins/file_functions.cpp", "rename()", 1, "mv"},
    {"builtins/file_functions.cpp", "removal", 3, "rm; mv to another volume (the source once copied, the copy "
                                                  "that could not be completed)"},
    {"builtins/file_functions.cpp", "Qt removal", 1, "rmdir"},
    {"builtins/command_functions.cpp", "QFile::remove", 1, "tee (the old file before a new tee)"},
    {"builtins/path_watcher.cpp", "open_regular_file", 1, "function files of the search path"},
    {"builtins/path_watcher.cpp", "stdio", 1, "function files of the search path (the scanner reads them)"},
    {"engine/virtual_machine.cpp", "open_regular_file", 1, "run and the start-up script"},
    {"engine/virtual_machine.cpp", "stdio", 1, "run and the start-up script (the scanner reads it)"},
    {"engine/virtual_machine.cpp", "append_whole", 1, "the tee"},
    {"core/output.cpp", "QFile", 2, "the tee (its pages flushed to the appender's device)"},
    {"tools/console_runner.cpp", "read_regular_file", 1, "console_runner's script"},
    {"graphs/graph_painter_widget.cpp", "FileWriter", 1, "graph image Save"},
    {"graphs/graph_painter_widget.cpp", "QImageWriter", 1, "graph image Save"},
    {"platform/print_target.h", "FileWriter", 1, "Print to file"},
    {"platform/print_target.h", "QPdfWriter", 2, "Print to file"},
    {"platform/print_target.cpp", "FileWriter", 1, "Print to file"},
    {"platform/print_target.cpp", "QPdfWriter", 1, "Print to file"},
    {"gui/history/history.cpp", "append_whole", 1, "History (the appends)"},
    {"gui/history/history.cpp", "read_regular_file", 1, "History load"},
    {"gui/history/history.cpp", "open_regular_file", 1, "History (the file's last byte looked at before an "
                                                        "append)"},
    {"gui/history/history.cpp", "rename()", 1, "History load (a damaged file set aside)"},
    {"gui/history/history.cpp", "QFile::remove", 3, "History load (an older history.bad replaced, a damaged file "
                                                    "that can't be set aside removed); Clear history"},
    {"gui/history/history.cpp", "FileWriter", 1, "History Save, Save all and export"},
    {"gui/tabs/main_tab_widget.cpp", "FileWriter", 1, "editor Save"},
    {"gui/tabs/main_tab_widget.cpp", "QFile", 1, "editor Delete (the file removed)"},
    {"gui/tabs/main_tab_widget.cpp", "Qt removal", 1, "editor Delete (the file removed)"},
    {"gui/editor/text_file.cpp", "open_regular_file", 1, "editor and viewer (edit, view, File > Open; read in passes)"},
    {"gui/file_browser/file_browser_model.cpp", "removal", 1, "the file browser's Delete (its model removes the "
                                                              "entry)"},
    {"gui/file_browser/file_browser_model.cpp", "QFileSystemModel", 3, "the file browser (the file system as its "
                                                                       "model, which its Delete goes through)"},
    {"gui/file_browser/file_browser_model.h", "QFileSystemModel", 1, "the file browser"},
    {"gui/file_browser/file_browser_view.cpp", "QFileSystemModel", 5, "the file browser"},
    {"gui/file_browser/file_browser_view.h", "QFileSystemModel", 2, "the file browser"},
    {"gui/file_browser/file_browser_widget.cpp", "QFileSystemModel", 2, "the file browser"},
    {"gui/workspace/variable_widget.cpp", "read_regular_file", 1, "the dock's Load from text"},
    // Not the user's files.
    {"platform/system_info.cpp", "QFile", 1, "the memory the system has (/proc/meminfo)"},
    {"platform/process_identity.cpp", "open()", 1, "who a process is (/proc) and who holds a lock file"},
    {"gui/resources/draw_icons.cpp", ".save(", 1, "the tool that draws the program's icons"},
    {"startup/engine_settings.cpp", "QTemporaryDir", 2, "the private settings folder of a session whose settings "
                                                        "file is no file (removed with all it holds at the end)"},
    {"platform/temporary_folder.h", "QTemporaryDir", 1, "a temporary folder of the program's own, removed on the way "
                                                        "out (the private settings folder above)"},
    {"platform/temporary_folder.h", "Qt removal", 1, "that folder, removed at the end of the session (left behind "
                                                     "where memory runs out)"},
    // Not a file at all: the window's pages, opened by a member of that name.
    {"gui/tabs/text_pages.cpp", "open()", 2, "TextPages::open, a page of the window"},
};

// The text of a source without its comments, its preprocessor lines (an #include opens no
// file) and the contents of its string and character literals, so that only code counts.
QString code_of(const QString &source)
{
    QString code;
    code.reserve(source.size());
    const int n = source.size();
    bool lineStart = true;
    for (int i = 0; i < n; ++i) {
        const QChar c = source.at(i);
        const QChar next = i + 1 < n ? source.at(i + 1) : QChar();
        if (c == '\n') {
            lineStart = true;
            code += c;
            continue;
        }
        if (lineStart && c == '#') {
            while (i < n && source.at(i) != '\n')
                ++i;
            code += '\n';
            continue;
        }
        if (!c.isSpace())
            lineStart = false;
        if (c == '/' && next == '/') {
            while (i < n && source.at(i) != '\n')
                ++i;
            code += '\n';
        } else if (c == '/' && next == '*') {
            i += 2;
            while (i + 1 < n && !(source.at(i) == '*' && source.at(i + 1) == '/'))
                ++i;
            ++i;
            code += ' ';
        } else if (c == 'R' && next == '"') {
            // A raw string: R"delimiter( ... )delimiter".
            const int open = source.indexOf('(', i + 2);
            const QString end = ')' + source.mid(i + 2, open - i - 2) + '"';
            const int close = open < 0 ? -1 : source.indexOf(end, open);
            i = close < 0 ? n : close + end.size() - 1;
            code += QStringLiteral("\"\"");
        } else if (c == '"' || (c == '\'' && !(i > 0 && source.at(i - 1).isLetterOrNumber()))) {
            // A literal, to its closing quote (a digit separator ' is no literal).
            ++i;
            while (i < n && source.at(i) != c) {
                if (source.at(i) == '\\')
                    ++i;
                ++i;
            }
            code += c;
            code += c;
        } else {
            code += c;
        }
    }
    return code;
}

// The file accesses of the program's sources: "source marker" to the number of its words.
QMap<QString, int> scan_sources(const QString &root)
{
    QMap<QString, int> found;
    QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = QDir(root).relativeFilePath(file);
        if (relative.startsWith("build") || relative.contains("/build") || relative.startsWith("launcher/")
            || relative.startsWith("tests/") || relative.startsWith("fuzz/") || relative.startsWith("bench/"))
            continue;
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "can't read " << file.toStdString();
            continue;
        }
        const QString code = code_of(QString::fromUtf8(source.readAll()));
        for (const auto &marker : markers) {
            int matches = 0;
            QRegularExpressionMatchIterator match =
                QRegularExpression(marker.pattern, QRegularExpression::MultilineOption).globalMatch(code);
            while (match.hasNext()) {
                match.next();
                ++matches;
            }
            if (matches > 0)
                found.insert(relative + ' ' + marker.name, matches);
        }
    }
    return found;
}

// The table of accesses against the sources: one more access anywhere (a new one, or a second
// one where one is named), or one fewer, shows as a line of the table that differs.
QStringList differences(const QMap<QString, int> &found)
{
    QMap<QString, int> listed;
    for (const Access &access : accesses)
        listed.insert(QString::fromLatin1(access.source) + ' ' + access.marker, access.count);
    QStringList differ;
    QSet<QString> keys;
    for (auto it = found.constBegin(); it != found.constEnd(); ++it)
        keys.insert(it.key());
    for (auto it = listed.constBegin(); it != listed.constEnd(); ++it)
        keys.insert(it.key());
    QStringList sorted = keys.values();
    sorted.sort();
    for (const QString &key : sorted) {
        if (found.value(key) != listed.value(key))
            differ << QStringLiteral("%1: %2 in the sources, %3 in the table").arg(key).arg(found.value(key)).arg(listed.value(key));
    }
    return differ;
}

TEST(FilePlacesTable, SourcesHoldNoFileAccessOutsideTheTable)
{
    EXPECT_EQ(differences(scan_sources(SOURCE_ROOT)), QStringList())
        << "a file access that the table of accesses does not hold (or holds no more)";
}

// The scan finds what was once planted and passed it (a QFile write in a file of commands, a
// QSettings write in the machine, an unchecked QFile read in a file that already holds a named
// read), and every other way of opening, making, truncating, renaming or removing a file: a
// system call with "::" and without, a removal by Qt's classes (a file's, a folder's, the file
// system model's), the C library's remove beside the algorithm of that name. Each is planted in a
// copy of the sources and must show as the one difference, of its kind.
TEST(FilePlacesTable, TheScanFindsPlantedAccesses)
{
    const struct
    {
        const char *source;
        const char *plant;
        const char *found;
    } plants[] = {
        {"builtins/command_functions.cpp",
         "\nbool planted(const QString &path)\n{\n    QFile file(path);\n    return file.open(QIODevice::WriteOnly) && "
         "file.write(\"x\") == 1;\n}\n",
         "builtins/command_functions.cpp QFile"},
        {"engine/machine.cpp",
         "\nvoid planted()\n{\n    QSettings settings(\"Veltrane\", \"Quadrel\");\n    settings.setValue(\"prec\", 9);\n}\n",
         "engine/machine.cpp QSettings"},
        {"gui/tabs/text_pages.cpp",
         "\nQByteArray planted(const QString &name)\n{\n    QFile file(name);\n    file.open(QIODevice::ReadOnly);\n    "
         "return file.readAll();\n}\n",
         "gui/tabs/text_pages.cpp QFile"},
        {"builtins/command_functions.cpp", "\nint planted(const char *name)\n{\n    return open(name, O_WRONLY | O_CREAT, 0644);\n}\n",
         "builtins/command_functions.cpp open()"},
        {"engine/machine.cpp", "\nint planted(const char *name)\n{\n    const int fd = openat(AT_FDCWD, name, O_RDONLY);\n    return fd;\n}\n",
         "engine/machine.cpp open()"},
        {"workspace/text_table.cpp", "\nint planted()\n{\n    char name[] = \"/tmp/planted-XXXXXX\";\n    return mkstemp(name);\n}\n",
         "workspace/text_table.cpp made"},
        {"builtins/file_functions.cpp", "\nint planted(const char *name)\n{\n    return ::truncate(name, 0);\n}\n",
         "builtins/file_functions.cpp truncate"},
        {"platform/file_reader.cpp", "\nint planted(int fd)\n{\n    return ftruncate(fd, 0);\n}\n",
         "platform/file_reader.cpp truncate"},
        {"platform/settings_text.cpp", "\nint planted(const char *name)\n{\n    return ::unlink(name);\n}\n",
         "platform/settings_text.cpp removal"},
        {"gui/history/history.cpp", "\nint planted(const char *name)\n{\n    if (rmdir(name) != 0)\n        return 1;\n    return 0;\n}\n",
         "gui/history/history.cpp removal"},
        {"compiler/script.cpp", "\nint planted(const char *name)\n{\n    return std::remove(name);\n}\n",
         "compiler/script.cpp removal"},
        {"workspace/workspace_file.cpp", "\nint planted(const char *from, const char *to)\n{\n    return rename(from, to);\n}\n",
         "workspace/workspace_file.cpp rename()"},
        {"gui/tabs/text_pages.cpp", "\nbool planted(const QString &name)\n{\n    return QFile::remove(name);\n}\n",
         "gui/tabs/text_pages.cpp QFile::remove"},
        {"engine/virtual_machine.cpp", "\nbool planted(const QString &name)\n{\n    return QDir(name).removeRecursively();\n}\n",
         "engine/virtual_machine.cpp Qt removal"},
        {"gui/workspace/variable_widget.cpp",
         "\nbool planted(const QModelIndex &index)\n{\n    QFileSystemModel model;\n    return model.remove(index);\n}\n",
         "gui/workspace/variable_widget.cpp QFileSystemModel"},
    };
    const QMap<QString, int> clean = scan_sources(SOURCE_ROOT);
    for (const auto &plant : plants) {
        SCOPED_TRACE(plant.source);
        QTemporaryDir copy;
        ASSERT_TRUE(copy.isValid());
        const QString target = copy.filePath(plant.source);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        QFile original(QString(SOURCE_ROOT) + '/' + plant.source);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        QFile planted(target);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write(original.readAll() + plant.plant);
        planted.close();
        // The copy holds this one source: its accesses are those of the sources but for it.
        QMap<QString, int> found = clean;
        for (auto it = found.begin(); it != found.end();) {
            if (it.key().startsWith(QString(plant.source) + ' '))
                it = found.erase(it);
            else
                ++it;
        }
        const QMap<QString, int> inCopy = scan_sources(copy.path());
        for (auto it = inCopy.constBegin(); it != inCopy.constEnd(); ++it)
            found.insert(it.key(), it.value());
        const QStringList differ = differences(found);
        EXPECT_EQ(differ.size(), 1) << differ.join('\n').toStdString();
        EXPECT_TRUE(!differ.isEmpty() && differ.first().startsWith(QString(plant.found) + ':'))
            << differ.join('\n').toStdString();
    }
}

TEST_F(FilePlaces, EveryWriterAndReaderKeepsTheRules)
{
    keep_every_file_name();
    for (const Place &place : places) {
        if (!place.drive)
            continue; // the window's: run in the window's tests
        for (int c = 0; c <= int(Case::Marked); ++c)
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
        const RunnerOutput run = run_console_runner(home, {"--no-banner", "-"}, "format(9)\npi\n");
        EXPECT_EQ(run.exitCode, 0);
        const QString &out = run.out;
        // The stored precision was read (12 digits), then format(9) took effect for the run.
        EXPECT_TRUE(out.contains("3.14159265")) << out.toStdString();
        EXPECT_FALSE(out.contains("3.14159265359")) << out.toStdString();
        // Among the start-up lines (the precision read is written back at once) or, later, on
        // the error stream; once.
        const QString &err = run.err;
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
