// Tokens longer than the scanner's buffer (16 KiB, grown by doubling when one token fills it) in
// script files, read by each of the three routes that read files: `run`, the start-up script and
// a function file on the search path. The files are generated at lengths around the buffer's
// size and around powers of two, so that a token ends on, just before and just after every
// boundary where the scanner reads more input or grows its buffer. Every token must stay one
// token: a comment is skipped whole, a number literal is read whole (its value depends on every
// digit), and a name or a string literal over its limit gives its one error.
#include "support/hang_guard.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

std::vector<int> token_lengths()
{
    std::vector<int> lengths;
    for (int n = 16376; n <= 16400; ++n)
        lengths.push_back(n);
    for (int n : {24573, 24576, 32766, 32767, 32768, 32769, 32770, 49152, 65535, 65536, 65537, 100000, 131073})
        lengths.push_back(n);
    return lengths;
}

// A comment line of `length` characters, its line break not counted.
QByteArray comment(int length)
{
    return "//" + QByteArray(length - 2, 'c') + "\n";
}

// A number literal of `length` digits whose value is 7: zeros and a final 7.
QByteArray sevens(int length)
{
    return QByteArray(length - 1, '0') + "7";
}

// A number literal of `length` digits too large for a double: inf.
QByteArray nines(int length)
{
    return QByteArray(length, '9');
}

bool write(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

struct RunnerRun
{
    QString home;
    QByteArray output;
};

// A fresh home with the files the test writes in it, then console_runner typing `commands` there.
RunnerRun run_in_fresh_home(const char *name, const std::function<void(const QString &home)> &prepare,
                      const QByteArray &commands)
{
    RunnerRun run;
    run.home = qrl_test::temp_home() + "/" + name;
    EXPECT_TRUE(QDir().mkpath(run.home + "/Quadrel"));
    prepare(run.home);
    EXPECT_TRUE(write(run.home + "/commands.l", commands));
    QProcess runner;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", run.home);
    environment.insert("XDG_CONFIG_HOME", run.home + "/.config");
    runner.setProcessEnvironment(environment);
    runner.setWorkingDirectory(run.home);
    runner.start(QStringLiteral(QRL_CONSOLE_RUNNER), {"--no-banner", "commands.l"});
    EXPECT_TRUE(runner.waitForStarted(qrl_test::hang_guard_ms));
    EXPECT_TRUE(runner.waitForFinished(qrl_test::hang_guard_ms));
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
    run.output = runner.readAllStandardOutput();
    return run;
}

// The value the console printed for the last command, `n`.
int printed_count(const QByteArray &output)
{
    const QRegularExpression value(" n = \\n\\n +(\\d+)\\. *\\n*$");
    const QRegularExpressionMatch match = value.match(QString::fromUtf8(output));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// What one file proves when it runs: a comment skipped whole, then two number literals read whole.
QByteArray checks(int length)
{
    return comment(length) + "n = n + 1;\nv = " + sevens(length) + ";\nif (v == 7) { n = n + 1; }\nw = "
           + nines(length) + ";\nif (w == inf()) { n = n + 1; }\n";
}

TEST(LongTokens, ScriptFilesRunWithTokensOfAnyLength)
{
    QByteArray commands = "n = 0;\n";
    const std::vector<int> lengths = token_lengths();
    for (int length : lengths)
        commands += QString("run(\"t%1.l\")\n").arg(length).toUtf8();
    const RunnerRun run = run_in_fresh_home("run", [&](const QString &home) {
        // The long tokens begin the file, so each ends where its length alone says.
        for (int length : lengths)
            EXPECT_TRUE(write(home + QString("/t%1.l").arg(length), checks(length)));
    }, commands + "n\n");
    EXPECT_FALSE(run.output.contains("Error")) << run.output.left(2000).toStdString();
    EXPECT_EQ(printed_count(run.output), 3 * int(lengths.size())) << run.output.right(500).toStdString();
}

TEST(LongTokens, TheStartUpScriptReadsTokensOfAnyLength)
{
    const std::vector<int> lengths = token_lengths();
    const RunnerRun run = run_in_fresh_home("startup", [&](const QString &home) {
        // One file of them all: the tokens begin at every kind of place in the buffer.
        QByteArray script = "n = 0;\n";
        for (int length : lengths)
            script += checks(length);
        EXPECT_TRUE(write(home + "/Quadrel/.rc", script));
    }, "n\n");
    EXPECT_FALSE(run.output.contains("Error")) << run.output.left(2000).toStdString();
    EXPECT_EQ(printed_count(run.output), 3 * int(lengths.size())) << run.output.right(500).toStdString();
}

TEST(LongTokens, FunctionFilesOnTheSearchPathReadTokensOfAnyLength)
{
    QByteArray commands = "n = 0;\n";
    const std::vector<int> lengths = token_lengths();
    for (int length : lengths)
        commands += QString("if (f%1() == inf()) { n = n + 1; }\n").arg(length).toUtf8();
    const RunnerRun run = run_in_fresh_home("search_path", [&](const QString &home) {
        EXPECT_TRUE(QDir().mkpath(home + "/functions"));
        EXPECT_TRUE(write(home + "/Quadrel/path", (home + "/functions\n").toUtf8()));
        for (int length : lengths) {
            EXPECT_TRUE(write(home + QString("/functions/f%1.l").arg(length),
                              comment(length) + QString("function f%1() {\n  return ").arg(length).toUtf8()
                                  + sevens(length) + " + " + nines(length) + ";\n}\n"));
        }
    }, commands + "n\n");
    EXPECT_FALSE(run.output.contains("Error")) << run.output.left(2000).toStdString();
    EXPECT_EQ(printed_count(run.output), int(lengths.size())) << run.output.right(500).toStdString();
}

// A name or a string literal over its limit, however long, is one token that gives its one
// error; the next line of the file is read as the next line.
TEST(LongTokens, OverlongNamesAndStringsGiveOneErrorEach)
{
    const std::vector<int> lengths = token_lengths();
    QByteArray commands = "n = 0;\n";
    for (int length : lengths)
        commands += QString("run(\"name%1.l\")\nrun(\"string%1.l\")\n").arg(length).toUtf8();
    const RunnerRun run = run_in_fresh_home("limits", [&](const QString &home) {
        for (int length : lengths) {
            EXPECT_TRUE(write(home + QString("/name%1.l").arg(length),
                              "n = n + 1;\n" + QByteArray(length, 'x') + " = 1;\n"));
            EXPECT_TRUE(write(home + QString("/string%1.l").arg(length),
                              "n = n + 1;\ns = \"" + QByteArray(length, 's') + "\";\n"));
        }
    }, commands + "n\n");
    const int files = int(lengths.size());
    EXPECT_EQ(run.output.count("identificator name is too long, max 80 symbols"), files)
        << run.output.left(3000).toStdString();
    EXPECT_EQ(run.output.count("string is too big"), files) << run.output.left(3000).toStdString();
    EXPECT_EQ(run.output.count("Error ("), 2 * files) << run.output.left(3000).toStdString();
    EXPECT_EQ(run.output.count("Line: 2; Code: 786"), 2 * files) << run.output.left(3000).toStdString();
    // Compile errors stop a file before it runs.
    EXPECT_EQ(printed_count(run.output), 0) << run.output.right(500).toStdString();
}

} // namespace
