// Runs every language case tests/scripts/<feature>/<case>.l through console_runner and compares
// its standard output with <case>.out byte for byte.
//
// Per case, optional files beside it:
//   <case>.args  arguments for console_runner, replacing the default "--no-banner"
//   <case>.rc    installed as the start-up script of the case's fresh home folder
//   <case>.path  the case's search path, one directory a line: relative to the case's folder,
//                or starting with <home> for a folder inside the fresh home (made if missing);
//                written as the search-path file of the home folder
// Each case runs in a fresh temporary folder that is its HOME and its working directory; the
// feature's data/ folder, when there is one, is copied into it as data/. That folder's path
// reads <home> in the compared output, and the case's own folder reads <cases>.
// With QRL_UPDATE_SCRIPT_CASES=1 in the environment, mismatching .out files are rewritten
// (review every rewritten file before committing it).
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

const QString casesRoot = QStringLiteral(QRL_SCRIPT_CASES_DIR);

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

void PrintTo(const ScriptCase &c, std::ostream *out)
{
    *out << (c.feature + "/" + c.name + ".l").toStdString();
}

class ScriptCaseTest : public testing::TestWithParam<ScriptCase>
{
};

TEST_P(ScriptCaseTest, PrintsExpectedConsoleText)
{
    const ScriptCase &c = GetParam();
    const QDir featureDir(QDir(casesRoot).filePath(c.feature));
    const QString base = featureDir.filePath(c.name);

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    if (featureDir.exists("data")) {
        ASSERT_TRUE(copy_tree(featureDir.filePath("data"), QDir(home.path()).filePath("data")));
    }
    if (QFileInfo::exists(base + ".rc")) {
        ASSERT_TRUE(QDir(home.path()).mkpath("Quadrel"));
        ASSERT_TRUE(QFile::copy(base + ".rc", home.path() + "/Quadrel/.rc"));
    }

    if (QFileInfo::exists(base + ".path")) {
        QByteArray pathFile;
        const QStringList entries = QString::fromUtf8(read_file(base + ".path")).split('\n', Qt::SkipEmptyParts);
        for (QString entry : entries) {
            entry = entry.trimmed();
            if (entry.startsWith("<home>")) {
                entry = home.path() + entry.mid(6);
                ASSERT_TRUE(QDir().mkpath(entry));
            } else {
                entry = featureDir.absoluteFilePath(entry);
            }
            pathFile += QDir::cleanPath(entry).toUtf8() + '\n';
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
    ASSERT_TRUE(runner.waitForStarted(10000));
    runner.closeWriteChannel();
    ASSERT_TRUE(runner.waitForFinished(120000)) << "console_runner did not finish";
    // The home folder differs from run to run; file names in reports show it as <home>.
    const QByteArray actual = runner.readAllStandardOutput()
                                  .replace(QDir(home.path()).canonicalPath().toLatin1(), "<home>")
                                  .replace(home.path().toLatin1(), "<home>")
                                  .replace(featureDir.canonicalPath().toLatin1(), "<cases>")
                                  .replace(featureDir.absolutePath().toLatin1(), "<cases>");
    const QByteArray errors = runner.readAllStandardError();

    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(runner.exitCode(), 0) << errors.toStdString();

    bool haveExpected = false;
    const QByteArray expected = read_file(base + ".out", &haveExpected);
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

std::string case_name(const testing::TestParamInfo<ScriptCase> &info)
{
    std::string name = (info.param.feature + "_" + info.param.name).toStdString();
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
};

RunResult run_runner(const QStringList &arguments, const QByteArray &input)
{
    QTemporaryDir home;
    QProcess runner;
    start_runner(runner, home.path(), arguments);
    RunResult result;
    if (!runner.waitForStarted(10000))
        return result;
    runner.write(input);
    runner.closeWriteChannel();
    if (!runner.waitForFinished(60000))
        return result;
    result.exitCode = runner.exitStatus() == QProcess::NormalExit ? runner.exitCode() : -1;
    result.output = runner.readAllStandardOutput();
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

TEST(ConsoleRunner, RefusesBadArguments)
{
    const QStringList cases[] = {
        {},
        {"--width"},
        {"--width", "0", "-"},
        {"--height", "1", "-"},
        {"--no-such-option", "-"},
        {"a.l", "b.l"},
    };
    for (const QStringList &arguments : cases)
        EXPECT_EQ(run_runner(arguments, "").exitCode, 2) << arguments.join(' ').toStdString();
    EXPECT_EQ(run_runner({"--no-banner", "no/such/file.l"}, "").exitCode, 2);
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptCaseTest, testing::ValuesIn(find_cases()), case_name);

} // namespace
