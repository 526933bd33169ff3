// console_runner's console under a limit of its address space, swept from no room past the
// process's size to enough, over the rows of support/memory_search/address_space/ (the session
// that found the abort in showing a value at the edge, with blocks of megabytes): each run ends
// normally with the last line printed, its status 1 where a command before it ran out. Each run
// is a child process (address_space_child.cpp) that caps itself once the engine stands. Under
// AddressSanitizer only blocks of its secondary allocator (from 128 KiB) and the program's own
// mappings meet the cap: the smaller ones come from a range it reserved at its start.
#include "support/hang_guard.h"
#include "support/memory_search.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ChildRun
{
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QByteArray printed;
};

ChildRun run_child(const QString &home, const QString &script, long long roomKilobytes)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // The sanitizer's allocator answers a block it can't map with null, as the C library does,
    // and keeps no freed blocks aside; it keeps no stacks of the blocks it hands out (its record
    // of them grows by mappings of its own, which the cap refuses), and the leak check, whose
    // thread takes 2 MiB at the end, is left out.
    QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    asan += QStringLiteral("%1allocator_may_return_null=1:quarantine_size_mb=0:malloc_context_size=0:detect_leaks=0")
                .arg(asan.isEmpty() ? "" : ":");
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asan);
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(home);
    child.start(QStringLiteral(ADDRESS_SPACE_CHILD), {script, QString::number(roomKilobytes)});
    ChildRun run;
    run.finished = child.waitForStarted(qrl_test::hang_guard_ms) && child.waitForFinished(qrl_test::hang_guard_ms);
    run.exitStatus = child.exitStatus();
    run.exitCode = child.exitCode();
    run.printed = child.readAllStandardOutput();
    return run;
}

TEST(ConsoleAddressSpace, EveryLimitPrintsTheLastLineAndTellsOfTheCommandsThatRanOut)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray done = qrl_test::last_line_output().toLatin1();
    const QByteArray report = "Code: 774)\n\n   Not enough memory\n";
    int reported = 0;
    int printed = 0;
    const std::vector<qrl_test::SearchScript> rows = qrl_test::search_scripts(QStringLiteral("address_space"));
    ASSERT_FALSE(rows.empty());
    for (const qrl_test::SearchScript &row : rows) {
        SCOPED_TRACE(row.name);
        const QString script = home.filePath(QString::fromStdString(row.name) + QStringLiteral(".l"));
        {
            QFile file(script);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write((row.lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + qrl_test::last_line()).toLatin1());
        }
        for (const long long room : {0LL, 512LL, 1024LL, 2048LL, 3072LL, 4096LL, 8192LL, 16384LL}) {
            SCOPED_TRACE(room);
            const ChildRun run = run_child(home.path(), script, room);
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
            EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode;
            // `clear b0` gives the session room again: the last line is printed under every
            // limit, and the status tells whether a command before it ran out.
            const bool endsDone = run.printed.endsWith(done);
            const bool reports = run.printed.contains(report);
            EXPECT_TRUE(endsDone) << run.printed.right(400).toStdString();
            EXPECT_EQ(run.exitCode, reports ? 1 : 0) << run.printed.right(400).toStdString();
            printed += endsDone && !reports;
            reported += reports;
        }
    }
    // The sweep reaches from the edge, where commands run out, to room enough for every one.
    EXPECT_GT(reported, 0);
    EXPECT_GT(printed, 0);
}

} // namespace
