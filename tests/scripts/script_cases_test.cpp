// Runs every language case tests/scripts/<feature>/<case>.l through console_runner and compares
// its standard output with <case>.out byte for byte.
//
// Per case, optional files beside it:
//   <case>.args  arguments for console_runner, replacing the default "--no-banner"
//   <case>.rc    installed as the start-up script of the case's fresh home folder
//   <case>.path  the case's search path, one directory a line: relative to the case's folder,
//                or starting with <home> for a folder inside the fresh home (made if missing,
//                and filled with the files of the case's folder FOLDER when the line ends in
//                " < FOLDER"); written as the search-path file of the home folder. A line's
//                bytes are the folder's name: they need not be UTF-8
//   <case>.conf  installed as the settings file of the case's fresh home folder
// Each case runs in a fresh temporary folder that is its HOME and its working directory; the
// feature's data/ folder, when there is one, is copied into it as data/. That folder's path
// reads <home> in the compared output, and the case's own folder reads <cases>.
// With QRL_UPDATE_SCRIPT_CASES=1 in the environment, mismatching .out files are rewritten
// (review every rewritten file before committing it).
#include "support/hang_guard.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const QString casesRoot = QStringLiteral(QRL_SCRIPT_CASES_DIR);

// Where the settings and the start-up script live in a home folder that is also the
// configuration folder.
const QString settingsFile = QStringLiteral("Veltrane/Quadrel.conf");
const QString startupFile = QStringLiteral("Quadrel/.rc");

struct ScriptCase
{
    QString feature;
    QString name;
};

std::vector<ScriptCase> find_cases()
{
    std::vector<ScriptCase> cases;
    const QDir root(casesRoot);
    for (const QString &feature : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir dir(root.filePath(feature));
        for (const QString &file : dir.entryList(QStringList("*.l"), QDir::Files, QDir::Name))
            cases.push_back({feature, QFileInfo(file).completeBaseName()});
    }
    return cases;
}

QByteArray read_file(const QString &path, bool *ok = nullptr)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? file.readAll() : QByteArray();
}

bool copy_tree(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    const QDir source(from);
    for (const QFileInfo &entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir() ? !copy_tree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// Folders named by their bytes, which Qt's file classes cannot reach when they are not valid
// UTF-8: made with their parents, filled with a fixture's files, and removed whole.
bool make_folder_bytes(const QByteArray &path)
{
    for (int slash = path.indexOf('/', 1); slash >= 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0700);
    struct stat info;
    return (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) && ::stat(path.constData(), &info) == 0 &&
           S_ISDIR(info.st_mode);
}

bool copy_files_bytes(const QString &from, const QByteArray &to)
{
    for (const QFileInfo &entry : QDir(from).entryInfoList(QDir::Files)) {
        const QByteArray contents = read_file(entry.filePath());
        const QByteArray target = to + '/' + QFile::encodeName(entry.fileName());
        const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, contents.constData(), size_t(contents.size())) == ssize_t(contents.size());
        if (::close(fd) != 0 || !written)
            return false;
    }
    return true;
}

void remove_tree_bytes(const QByteArray &path)
{
    if (DIR *dir = ::opendir(path.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray child = path + '/' + name;
            struct stat info;
            if (::lstat(child.constData(), &info) == 0 && S_ISDIR(info.st_mode))
                remove_tree_bytes(child);
            else
                ::unlink(child.constData());
        }
        ::closedir(dir);
    }
    ::rmdir(path.constData());
}

// Writes `contents` to `path` under `home`, making its folder.
bool install_file(const QString &home, const QString &path, const QByteArray &contents)
{
    const QString target = QDir(home).filePath(path);
    QFile file(target);
    return QDir().mkpath(QFileInfo(target).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(contents) == contents.size();
}

// Starts console_runner with `home` as its HOME, configuration folder and working directory.
void start_runner(QProcess &runner, const QString &home, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home);
    runner.setProcessEnvironment(environment);
    runner.setWorkingDirectory(home);
    runner.start(QStringLiteral(QRL_CONSOLE_RUNNER), arguments);
}

// Shows line breaks and other control characters so that a mismatch in white space is visible.
std::string visible(const QByteArray &bytes)
{
    std::string text;
    for (char c : bytes) {
        if (c == '\n')
            text += "\xc2\xb6\n";
        else if (c == '\r')
            text += "\\r";
        else if (static_cast<unsigned char>(c) < 32 && c != '\t')
            text += "\\x" + QByteArray(1, c).toHex().toStdString();
        else
            text += c;
    }
    return text;
}

// The exit status of a case: 1 when a command of its script ended in an error, which its output
// shows as an error report, else 0; `<case>.status` gives it where the output cannot tell: an
// error that a command records and goes on after (a file built-in's, a rescan of the search path
// after the run), or one of the start-up script, leaves the status alone.
int expected_status(const QString &base, const QByteArray &expected)
{
    bool given = false;
    const QByteArray status = read_file(base + ".status", &given);
    if (given)
        return status.trimmed().toInt();
    return expected.contains("\n Error (") ? 1 : 0;
}

// One case: registered for every file found (see the end of this file).
class ScriptCaseTest : public testing::Test
{
public:
    explicit ScriptCaseTest(ScriptCase c) : c(std::move(c)) {}
    void TestBody() override;

private:
    const ScriptCase c;
};

void ScriptCaseTest::TestBody()
{
    const QDir featureDir(QDir(casesRoot).filePath(c.feature));
    const QString base = featureDir.filePath(c.name);

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    if (featureDir.exists("data")) {
        ASSERT_TRUE(copy_tree(featureDir.filePath("data"), QDir(home.path()).filePath("data")));
    }
    const std::pair<QString, QString> installs[] = {{".rc", startupFile}, {".conf", settingsFile}};
    for (const auto &install : installs) {
        if (QFileInfo::exists(base + install.first)) {
            ASSERT_TRUE(install_file(home.path(), install.second, read_file(base + install.first)));
        }
    }

    // The home folder may hold names that QTemporaryDir cannot remove.
    struct RemoveHome
    {
        QByteArray path;
        ~RemoveHome() { remove_tree_bytes(path); }
    } removeHome{QFile::encodeName(home.path())};

    if (QFileInfo::exists(base + ".path")) {
        QByteArray pathFile;
        for (const QByteArray &line : read_file(base + ".path").split('\n')) {
            QByteArray entry = line.trimmed();
            if (entry.isEmpty())
                continue;
            QString fixture;
            const int filled = entry.indexOf(" < ");
            if (filled >= 0) {
                fixture = featureDir.filePath(QString::fromUtf8(entry.mid(filled + 3).trimmed()));
                entry = entry.left(filled).trimmed();
            }
            if (entry.startsWith("<home>")) {
                entry = QFile::encodeName(home.path()) + entry.mid(6);
                ASSERT_TRUE(make_folder_bytes(entry)) << entry.toStdString();
                if (!fixture.isEmpty()) {
                    ASSERT_TRUE(copy_files_bytes(fixture, entry)) << fixture.toStdString();
                }
            } else {
                ASSERT_TRUE(fixture.isEmpty()) << "only a folder of the home is filled";
                entry = QFile::encodeName(featureDir.absolutePath()) + '/' + entry;
            }
            // A name that is UTF-8 is written cleaned; any other as its bytes.
            const QString text = QString::fromUtf8(entry);
            if (text.toUtf8() == entry && !entry.contains('\0'))
                entry = QDir::cleanPath(text).toUtf8();
            pathFile += entry + '\n';
        }
        ASSERT_TRUE(QDir(home.path()).mkpath("Quadrel"));
        QFile file(home.path() + "/Quadrel/path");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(pathFile), pathFile.size());
    }

    QStringList arguments("--no-banner");
    if (QFileInfo::exists(base + ".args"))
        arguments = QString::fromUtf8(read_file(base + ".args")).split(QRegExp("\\s+"), Qt::SkipEmptyParts);
    arguments << base + ".l";

    QProcess runner;
    start_runner(runner, home.path(), arguments);
    ASSERT_TRUE(runner.waitForStarted(qrl_test::hang_guard_ms));
    runner.closeWriteChannel();
    ASSERT_TRUE(runner.waitForFinished(qrl_test::hang_guard_ms)) << "console_runner did not finish";
    // The home folder differs from run to run; file names in reports show it as <home>.
    const QByteArray actual = runner.readAllStandardOutput()
                                  .replace(QDir(home.path()).canonicalPath().toLatin1(), "<home>")
                                  .replace(home.path().toLatin1(), "<home>")
                                  .replace(featureDir.canonicalPath().toLatin1(), "<cases>")
                                  .replace(featureDir.absolutePath().toLatin1(), "<cases>");
    const QByteArray errors = runner.readAllStandardError();

    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit) << errors.toStdString();

    bool haveExpected = false;
    const QByteArray expected = read_file(base + ".out", &haveExpected);
    if (haveExpected) {
        EXPECT_EQ(runner.exitCode(), expected_status(base, expected)) << errors.toStdString();
    }
    if (actual != expected && qEnvironmentVariableIntValue("QRL_UPDATE_SCRIPT_CASES") == 1) {
        QFile out(base + ".out");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(actual);
        ADD_FAILURE() << "rewrote " << base.toStdString() << ".out: review it";
        return;
    }
    ASSERT_TRUE(haveExpected) << "missing " << base.toStdString() << ".out";
    EXPECT_EQ(visible(actual), visible(expected)) << "stderr:\n" << errors.toStdString();
}

std::string case_name(const ScriptCase &c)
{
    std::string name = c.name.toStdString();
    for (char &ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// The runner itself: standard input, its exit codes.
struct RunResult
{
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// Runs console_runner on `input` with `home` as its home folder (a fresh one when empty).
RunResult run_runner(const QStringList &arguments, const QByteArray &input, const QString &home = QString())
{
    QTemporaryDir fresh;
    QProcess runner;
    start_runner(runner, home.isEmpty() ? fresh.path() : home, arguments);
    RunResult result;
    if (!runner.waitForStarted(qrl_test::hang_guard_ms))
        return result;
    runner.write(input);
    runner.closeWriteChannel();
    if (!runner.waitForFinished(qrl_test::hang_guard_ms))
        return result;
    result.exitCode = runner.exitStatus() == QProcess::NormalExit ? runner.exitCode() : -1;
    result.output = runner.readAllStandardOutput();
    result.errors = runner.readAllStandardError();
    return result;
}

TEST(ConsoleRunner, ReadsStandardInputWithoutEchoOrPrompts)
{
    const RunResult result = run_runner({"--no-banner", "-"}, "x = 1\n\ny = 2;\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, QByteArray("\n\n x = \n\n   1.       \n"));
}

TEST(ConsoleRunner, PrintsTheBannerUnlessAskedNotTo)
{
    const RunResult result = run_runner({"-"}, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.output.startsWith("\n    *** Quadrel v 1.0.5 ***\n\n  For information visit "))
        << result.output.toStdString();
}

TEST(ConsoleRunner, InputEndingInsideAnOpenStatementFails)
{
    const RunResult result = run_runner({"--no-banner", "-"}, "if (1) {\nx = 1;\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.output.isEmpty());
}

// The exit status tells a shell or a CI job whether the script worked: 1 when any of its
// commands ended in an error (the commands after it still run), 0 when all ran to their end;
// a warning is no error.
TEST(ConsoleRunner, ExitsWithOneWhenACommandEndedInAnError)
{
    const struct {
        const char *input;
        int status;
    } cases[] = {
        {"x = 1\n", 0},
        {"x = 1;\ny = x + 1;\n", 0},
        {"if (1) {\nx = 1;\n}\n", 0},
        {"1 / 0\n", 0},
        {"x = \n", 1},
        {"y = nowhere + 1;\n", 1},
        {"nowhere\nx = 1;\n", 1},
        {"x = 1;\nerror(\"stop here\");\nx = 2;\n", 1},
        {"x = 1;\nfunction f() { return g(); }\nf()\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        const RunResult result = run_runner({"--no-banner", "-"}, c.input);
        EXPECT_EQ(result.exitCode, c.status) << result.output.toStdString();
    }
}

TEST(ConsoleRunner, HelpTellsTheOptionsAndTheExitStatus)
{
    const RunResult result = run_runner({"--help"}, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.output.startsWith("usage: console_runner")) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("Exit status: 0 when every command of FILE ran to its end; 1 when any"))
        << result.output.toStdString();
}

// A bad argument is named, with what is wrong with it, before the usage line.
TEST(ConsoleRunner, RefusesBadArguments)
{
    const struct
    {
        QStringList arguments;
        const char *said;
    } cases[] = {
        {{}, "console_runner: no FILE given\n"},
        {{"--width"}, "console_runner: --width needs a number\n"},
        {{"--width", "0", "-"}, "console_runner: --width needs a whole number of at least 1, not \"0\"\n"},
        {{"--height", "1", "-"}, "console_runner: --height needs a whole number of at least 2, not \"1\"\n"},
        {{"--stop-after", "soon", "-"}, "console_runner: --stop-after needs a whole number of at least 0, not \"soon\"\n"},
        {{"--no-such-option", "-"}, "console_runner: unknown option \"--no-such-option\"\n"},
        {{"a.l", "b.l"}, "console_runner: one FILE only: \"b.l\" after \"a.l\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const RunResult result = run_runner(c.arguments, "");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.errors, QByteArray(c.said) + "usage: console_runner [--width N] [--height N] [--no-banner] "
                                                      "[--pager-lines] [--stop-after MS] FILE\n");
    }
    // A script that can't be read: its name and the cause.
    const struct {
        const char *file;
        const char *said;
    } unreadable[] = {
        {"no/such/file.l", "console_runner: File \"no/such/file.l\" doesn't exists\n"},
        {"/", "console_runner: Not a file: \"/\"\n"},
    };
    for (const auto &c : unreadable) {
        const RunResult result = run_runner({"--no-banner", c.file}, "");
        EXPECT_EQ(result.exitCode, 2) << c.file;
        EXPECT_TRUE(result.errors.contains(c.said)) << result.errors.toStdString();
    }
}

// The display precision comes from the settings when the runner starts and goes back to them
// when it ends: 5 to 15 is used, any other value or no value at all becomes 7.
TEST(ConsoleRunner, TakesThePrecisionFromTheSettingsAndWritesItBack)
{
    struct Case
    {
        const char *settings; // nullptr: no settings file
        const char *third;    // the cell of 1/3
        int written;
    };
    const Case cases[] = {
        {"prec=12\n", "   0.333333333333", 12},
        {"prec=5\n", "   0.33333", 5},
        {"prec=15\n", "   0.333333333333333", 15},
        {"prec=16\n", "   0.3333333", 7},
        {"prec=4\n", "   0.3333333", 7},
        {"prec=-12\n", "   0.3333333", 7},
        {"prec=twelve\n", "   0.3333333", 7},
        {"web_address=x\n", "   0.3333333", 7},
        {nullptr, "   0.3333333", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings ? c.settings : "no settings file");
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        if (c.settings) {
            ASSERT_TRUE(install_file(home.path(), settingsFile, c.settings));
        }
        const RunResult result = run_runner({"--no-banner", "-"}, "1/3\n", home.path());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, QByteArray("\n\n ans = \n\n") + c.third + "\n");
        const QSettings settings(QDir(home.path()).filePath(settingsFile), QSettings::IniFormat);
        EXPECT_EQ(settings.value("prec").toString(), QString::number(c.written));
    }
}

// The tee page layout and the web site that the banner names come from the settings: tee_rc
// and tee_cc read them (a value out of range reads as the default), set_tee_cc writes at once.
TEST(ConsoleRunner, TakesTheTeeLayoutAndTheWebSiteFromTheSettings)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(install_file(home.path(), settingsFile, "tee_rc=20\ntee_cc=300\nweb_address=http://site.invalid/q\n"));
    const RunResult result = run_runner({"-"}, "r = tee_rc()\nc = tee_cc()\nset_tee_cc(100);\n", home.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.output.contains("  For information visit http://site.invalid/q\n")) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(" r = \n\n   20. ")) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(" c = \n\n   76. ")) << result.output.toStdString();
    const QSettings settings(QDir(home.path()).filePath(settingsFile), QSettings::IniFormat);
    EXPECT_EQ(settings.value("tee_cc").toString(), "100");
    EXPECT_EQ(settings.value("tee_rc").toString(), "20");
}

// The workspace's variable table holds 65535 names. A start-up script fills it to one short of
// that (with "clear" and "quit", which the console enters itself, and `a`): the "ans" of the
// first shown value takes the last place; the temporary of an indexed value and a new name
// are then refused, and every variable keeps its value. Filled to the limit, "ans" is refused
// as well.
TEST(ConsoleRunner, FullVariableTableRefusesNamesAndKeepsTheWorkspace)
{
    const auto fill = [](int names) {
        QByteArray script = "a = 3;\n";
        for (int i = 1; i <= names; ++i)
            script += "v" + QByteArray::number(i) + (i % 100 ? "=1;" : "=1;\n");
        return script + "\n";
    };
    const QByteArray refused = "\n\n Error (Path: Interactive; Line: 1; Code: 786)\n\n"
                               "   Syntax error: \"identificator count limit exceeded, max 65535\"\n";
    const auto shown = [](const char *name, const char *cell) {
        return QByteArray("\n\n ") + name + " = \n\n   " + cell + "\n";
    };
    struct Case
    {
        int names; // v1 .. v<names> besides clear, quit and a
        QByteArray input;
        QByteArray output;
    };
    const Case cases[] = {
        {65531, "10 + 5\n[7, 8][1];\nd = 4\n10 + 6\na\nv65531\n",
         shown("ans", "15.      ") + refused + refused + shown("ans", "16.      ") + shown("a", "3.       ") +
             shown("v65531", "1.       ")},
        {65532, "10 + 5\n[7, 8][1];\nd = 4\na\nv65532\n",
         refused + refused + refused + shown("a", "3.       ") + shown("v65532", "1.       ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.names);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(install_file(home.path(), startupFile, fill(c.names)));
        const RunResult result = run_runner({"--no-banner", "-"}, c.input, home.path());
        EXPECT_EQ(result.exitCode, 1);  // the refused names are syntax errors
        EXPECT_EQ(visible(result.output), visible(c.output));
    }
}

// A feature's cases form the suite "Scripts/<feature>": ctest runs each feature's cases in one
// process (console_runner still runs once a case).
[[maybe_unused]] const bool casesRegistered = [] {
    for (const ScriptCase &c : find_cases()) {
        testing::RegisterTest(("Scripts/" + c.feature).toStdString().c_str(), case_name(c).c_str(), nullptr,
                              (c.feature + "/" + c.name + ".l").toStdString().c_str(), __FILE__, __LINE__,
                              [c]() -> ScriptCaseTest * { return new ScriptCaseTest(c); });
    }
    return true;
}();

} // namespace
