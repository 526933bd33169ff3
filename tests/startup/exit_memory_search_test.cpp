// The way out of every host under a heap that refuses one block (support/refused_block.cpp): the
// host's own main (console_runner's, the window's, the command-text fuzz target's replay), run
// once with nothing refused and then once for each block from the script's last line on, that
// block refused (the C library's heap and operator new alike, Qt's containers and the system's
// libraries included). Every run must end with the status the script earned, never a signal: a
// refused block ends at most the command it met, and on the way out (the engine stopped, the
// settings written, the window's settings and geometry, the program's end) it loses at most what
// was being written, with a line on the error stream that says so.
//
// The runs are forked from one start of the program (the series of refused_block.cpp), which
// spares each the program's loading; a run still costs a few tenths of a second of processor time
// under the sanitizers. console_runner's search refuses every block to the end of the process
// (some 210); the fuzz target's, of some 460 blocks, 80 spread evenly and every one of the last
// 60; the window's, of some 750, 40 spread evenly and every one of the last 100 (from the window
// hidden on), which keeps each of the three under a minute when it runs alone on a quiet machine
// (the window's takes two minutes inside a run of the whole, five with every processor busy).
// QRL_MEMORY_SEARCH_POINTS takes at most that many points of every search instead (a
// large number: every block of each).
#include "support/hang_guard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One run of a series: run 0 refused nothing, run N the N-th block from the arming on.
struct SeriesRun
{
    long long n = 0;
    bool exited = false;  // ended with a status, not a signal
    int status = -1;      // the exit status, or the signal
    long long blocks = 0; // blocks asked for from the arming on
    QByteArray out;
    QByteArray err;
    QByteArray settings;  // the settings file the run left
};

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `program` with `arguments` as a series in `dir` (QRL_REFUSE_SERIES): armed by the block of
// `armBytes` (empty: by the program itself), with `environment` added, refusing at most `points`
// blocks spread evenly (0: every one) and besides every one of the last `tail`. The runs in order
// of N.
std::vector<SeriesRun> run_series(const QString &program, const QStringList &arguments, const QString &armBytes,
                                  const QProcessEnvironment &environment, const QString &dir, long long points = 0,
                                  long long tail = 0)
{
    QProcess server;
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    for (const QString &key : environment.keys())
        all.insert(key, environment.value(key));
    all.insert(QStringLiteral("QRL_REFUSE_SERIES"), dir);
    if (!armBytes.isEmpty())
        all.insert(QStringLiteral("QRL_REFUSE_ARM"), armBytes);
    const long long asked = qgetenv("QRL_MEMORY_SEARCH_POINTS").toLongLong();
    if (asked > 0)
        points = asked;
    if (points > 0)
        all.insert(QStringLiteral("QRL_REFUSE_POINTS"), QString::number(points));
    if (points > 0 && tail > 0)
        all.insert(QStringLiteral("QRL_REFUSE_TAIL"), QString::number(tail));
    // A refused block may leave a block of its own unfreed on the way out (an object whose
    // making failed half way), which the system takes back with the process: the leak checker,
    // which would end such a run with a status of its own, stays out.
    QString asan = all.value(QStringLiteral("ASAN_OPTIONS"));
    asan += QStringLiteral("%1detect_leaks=0").arg(asan.isEmpty() ? "" : ":");
    all.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    server.setProcessEnvironment(all);
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(program, arguments);
    std::vector<SeriesRun> runs;
    if (!server.waitForStarted(qrl_test::hang_guard_ms) || !server.waitForFinished(qrl_test::hang_guard_ms)
        || server.exitStatus() != QProcess::NormalExit || server.exitCode() != 0) {
        ADD_FAILURE() << "the series of " << program.toStdString() << " did not end";
        return runs;
    }
    QStringList numbers = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(numbers.begin(), numbers.end(), [](const QString &a, const QString &b) { return a.toLongLong() < b.toLongLong(); });
    for (const QString &number : numbers) {
        SeriesRun run;
        run.n = number.toLongLong();
        const QString at = dir + QLatin1Char('/') + number;
        const QList<QByteArray> end = file_bytes(at + QStringLiteral("/end")).trimmed().split(' ');
        if (end.size() != 4) {
            ADD_FAILURE() << "run " << run.n << " has no end";
            continue;
        }
        run.exited = end.at(0) == "exit";
        run.status = end.at(1).toInt();
        run.blocks = end.at(3).toLongLong();
        run.out = file_bytes(at + QStringLiteral("/out"));
        run.err = file_bytes(at + QStringLiteral("/err"));
        run.settings = file_bytes(at + QStringLiteral("/home/.config/Veltrane/Quadrel.conf"));
        runs.push_back(run);
    }
    return runs;
}

const QByteArray memoryReport = "Code: 774)\n\n   Not enough memory";

// What no run may show on its error stream: an exception that ended the process, a report of the
// sanitizers, a property of the fuzz target broken.
void expect_clean_error_stream(const SeriesRun &run)
{
    for (const char *sign : {"terminate called", "AddressSanitizer", "runtime error:", "LeakSanitizer",
                             "fuzz property broken", "GLib-ERROR"})
        EXPECT_FALSE(run.err.contains(sign)) << "run " << run.n << ":\n" << run.err.toStdString();
}

class ExitMemorySearch : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString writeScript(const QString &name, const QByteArray &text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            ADD_FAILURE() << "no script";
        return path;
    }
    QString seriesDir()
    {
        const QString path = dir.filePath(QStringLiteral("runs"));
        QDir().mkpath(path);
        return path;
    }
    QTemporaryDir dir;
};

// The script of console_runner and of the fuzz target: a line, the precision set (which writes
// it to the settings at once, and the way out writes it again), and the last line, which asks
// for the arming block first and then shows "DONE".
const QByteArray script = "x = 1\nformat(12)\narm__ = zeros(1, 12345); \"DONE\"\n";
const QString armBytes = QStringLiteral("98760");
const QByteArray done = "\n ans = \n\n  \"DONE\"\n";
const QByteArray settings = "[General]\nprec=12\n";

// console_runner: every run prints "DONE" or reports the memory that its last command ran out of
// (status 1 then, 0 otherwise), and its settings file holds the precision whatever the way out
// could write.
TEST_F(ExitMemorySearch, ConsoleRunnerEndsWithTheStatusItsScriptEarned)
{
    const QString file = writeScript(QStringLiteral("script.l"), script);
    const std::vector<SeriesRun> runs = run_series(QStringLiteral(EXIT_CONSOLE), {QStringLiteral("--no-banner"), file},
                                             armBytes, QProcessEnvironment(), seriesDir());
    ASSERT_GE(runs.size(), 2u);
    const SeriesRun &plain = runs.front();
    ASSERT_TRUE(plain.exited && plain.status == 0) << plain.err.toStdString();
    ASSERT_TRUE(plain.out.endsWith(done)) << plain.out.toStdString();
    ASSERT_EQ(plain.settings, settings);
    int reported = 0, lostLines = 0;
    for (const SeriesRun &run : runs) {
        SCOPED_TRACE(run.n);
        expect_clean_error_stream(run);
        ASSERT_TRUE(run.exited) << "signal " << run.status << "\n" << run.err.toStdString();
        const bool report = run.out.contains(memoryReport);
        EXPECT_EQ(run.status, report ? 1 : 0) << run.out.toStdString();
        EXPECT_TRUE(report || run.out.endsWith(done)) << run.out.toStdString();
        EXPECT_EQ(run.settings, settings) << run.err.toStdString();
        reported += report;
        lostLines += run.err.contains("could not be saved");
    }
    std::printf("console_runner: %lld blocks from the last line on, %zu runs: %d reported memory running out, "
                "%d said a setting was not saved, 0 aborts\n",
                plain.blocks, runs.size() - 1, reported, lostLines);
    EXPECT_GT(reported, 0);
    EXPECT_GT(lostLines, 0);
}

// The window, offscreen, closed by `quit` (window_typist.cpp types the lines): searched from its
// close to the end of the process, every block in the window's own handling of its close (its
// pages closed, the run stopped, its settings and geometry written in one write), operator new's
// from there on (the window hidden and deleted, the services stopped, the application object's
// end). Every run ends with status 0, the settings file holds the precision, and
// it holds the window's geometry unless the error stream (or a box the user read) says that the
// settings could not be saved, or could not be read in the first place (a file not read is not
// written).
TEST_F(ExitMemorySearch, TheWindowClosesWithItsSettingsOrSaysWhyNot)
{
    const QString file = writeScript(QStringLiteral("script.l"), "x = 1\nformat(12)\n\"DONE\"\nquit\n");
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QRL_EXIT_SCRIPT"), file);
    const std::vector<SeriesRun> runs
        = run_series(QStringLiteral(EXIT_WINDOW), {}, QString(), environment, seriesDir(), 40, 100);
    ASSERT_GE(runs.size(), 2u);
    const SeriesRun &plain = runs.front();
    ASSERT_TRUE(plain.exited && plain.status == 0) << plain.err.toStdString();
    ASSERT_TRUE(plain.settings.startsWith(settings)) << plain.settings.toStdString();
    ASSERT_TRUE(plain.settings.contains("\n[MainWindow]\ngeometry=")) << plain.settings.toStdString();
    int lost = 0;
    for (const SeriesRun &run : runs) {
        SCOPED_TRACE(run.n);
        expect_clean_error_stream(run);
        ASSERT_TRUE(run.exited) << "signal " << run.status << "\n" << run.err.toStdString();
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.settings.startsWith(settings)) << run.settings.toStdString();
        const bool saysLost = run.err.contains("could not be saved") || run.err.contains("can't be read");
        EXPECT_TRUE(run.settings.contains("\n[MainWindow]\ngeometry=") || saysLost)
            << run.settings.toStdString() << run.err.toStdString();
        lost += saysLost;
    }
    std::printf("the window: %lld blocks from its close on, %zu runs: %d said the settings were not saved, 0 aborts\n",
                plain.blocks, runs.size() - 1, lost);
    EXPECT_GT(lost, 0);
}

// The command-text fuzz target's replay of one input, whose lines run twice (as the interpreter
// runs them and through the operators alone): searched from the second run's last line to the
// end of the process. Every run ends with the replay's status 0: a command that ran out of memory
// in one run only ends the comparison of the two, and the target's own looks at what a run left
// are left out where they can't have memory, never taken for a broken property.
TEST_F(ExitMemorySearch, TheFuzzTargetEndsItsReplayWhereverMemoryRunsOut)
{
    const QString file = writeScript(QStringLiteral("input"), QByteArray("\x50\x30") + script);
    const std::vector<SeriesRun> runs = run_series(QStringLiteral(EXIT_FUZZ), {file}, armBytes + QStringLiteral(":2"),
                                                   QProcessEnvironment(), seriesDir(), 80, 60);
    ASSERT_GE(runs.size(), 2u);
    const SeriesRun &plain = runs.front();
    ASSERT_TRUE(plain.exited && plain.status == 0) << plain.err.toStdString();
    for (const SeriesRun &run : runs) {
        SCOPED_TRACE(run.n);
        expect_clean_error_stream(run);
        ASSERT_TRUE(run.exited) << "signal " << run.status << "\n" << run.err.toStdString();
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.contains("1 inputs replayed")) << run.out.toStdString();
    }
    std::printf("the fuzz target: %lld blocks from the last line of its second run on, %zu runs, 0 aborts\n",
                plain.blocks, runs.size() - 1);
}

} // namespace
