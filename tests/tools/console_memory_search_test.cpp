// console_runner's console, in-process, under an allocator that refuses one block: each script
// runs again and again, the n-th block asked for refused for every n in turn from the first
// line's start to the program's end (the engine, its worker, the console's pages, Qt's events),
// until a run asks for fewer. Every run must go on to the script's last line and print it, and
// its status must tell whether a command failed: a refusal that a command could not do without
// ends that command with "Not enough memory", never the program (an exception out of a slot or
// a thread's entry, a hang). The program's operator new is the one of
// support/allocation_budget.h, so this is an executable of its own.
#include "console_host.h"

#include "builtin_test_support.h"

#include "engine_services.h"
#include "virtual_machine.h"
#include "working_directory.h"

#include "output.h"

#include "support/allocation_budget.h"
#include "support/application.h"
#include "support/memory_search.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct ScriptRun
{
    std::string printed;
    bool failed = false;
    bool ended = false;
    bool refused = false;
    long long blocks = 0;  // asked for while counted
};

class ConsoleMemorySearch : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qrl_test::ensure_application<QCoreApplication>("tools_memory_tests");
        start_builtins_once();
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved = workingDirectory;
        workingDirectory = QDir(dir.path());
    }
    void TearDown() override
    {
        qrl_test::refuse_allocation(0);
        workingDirectory = saved;
        consoleOutput.clear();
    }

    // Types `lines` into the session of `vm` as console_runner does, with the n-th block from
    // the first line on refused (0: none), and then, with nothing refused, the last line, which
    // shows "DONE": the session must take it whatever happened before.
    ScriptRun run(VirtualMachine &vm, const QStringList &lines, long long n)
    {
        return run(vm, lines, n, qrl_test::unlimitedBytes);
    }
    // The same with the heap capped instead: from the first line on, at most `budget` bytes more
    // than were in use then (n unused when a budget is given).
    ScriptRun run(VirtualMachine &vm, const QStringList &lines, long long n, long long budget)
    {
        ScriptRun result;
        std::FILE *out = std::tmpfile();
        if (!out) {
            ADD_FAILURE() << "no temporary file";
            return result;
        }
        {
            ConsoleHost console(&vm, ConsoleHost::Pages(), lines, out);
            vm.setHost(&console);
            // The count starts with the first event, the first line's. The loop allocates
            // nothing of its own; an exception out of a handler would leave it as it leaves
            // console_runner's.
            QTimer::singleShot(0, [n, budget] {
                if (budget == qrl_test::unlimitedBytes)
                    qrl_test::refuse_allocation(n);
                else
                    qrl_test::set_allocation_budget(budget);
            });
            QTimer::singleShot(0, &console, &ConsoleHost::submitNext);
            while (!console.done())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            result.refused = budget == qrl_test::unlimitedBytes ? qrl_test::allocation_refused()
                                                                 : qrl_test::allocation_refusals() > 0;
            result.blocks = qrl_test::allocations_counted();
            qrl_test::refuse_allocation(0);
            qrl_test::set_allocation_budget(qrl_test::unlimitedBytes);
            result.failed = console.failed();
        }
        {
            ConsoleHost last(&vm, ConsoleHost::Pages(), {qrl_test::last_line()}, out);
            vm.setHost(&last);
            QTimer::singleShot(0, &last, &ConsoleHost::submitNext);
            while (!last.done())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            result.ended = !last.failed();
        }
        vm.setHost(nullptr);
        consoleOutput.clear();
        std::rewind(out);
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
            result.printed.append(buffer, got);
        std::fclose(out);
        return result;
    }

    QTemporaryDir dir;
    QDir saved;
};

bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every script of the search, every block of its whole run refused in turn: the points tried
// and the runs that failed (a command that reported memory running out) are printed for the
// record; a run after which the session did not print the last line, or whose status hid a
// failure or told of one that it did not report, fails the test.
TEST_F(ConsoleMemorySearch, EveryRefusedBlockEndsOnlyItsCommand)
{
    const std::string done = qrl_test::last_line_output().toStdString();
    long long tried = 0;
    const std::vector<qrl_test::SearchScript> scripts = qrl_test::search_scripts();
    ASSERT_FALSE(scripts.empty());
    for (const qrl_test::SearchScript &script : scripts) {
        SCOPED_TRACE(script.name);
        // One session for the whole search, as a user's goes on after a command that ran out.
        VirtualMachine vm;
        connect_engine_services(&vm);
        vm.runStartupFile(false);
        // A script that fails by itself (a call deeper than allowed) says nothing about a refusal
        // by its status.
        const ScriptRun plain = run(vm, script.lines, qrl_test::countOnly);
        ASSERT_TRUE(plain.ended) << plain.printed;
        ASSERT_FALSE(plain.refused);
        ASSERT_TRUE(ends_with(plain.printed, done)) << plain.printed;
        const long long stride = qrl_test::search_stride(plain.blocks);
        long long n = 1;
        int reported = 0;
        for (;; n += stride) {
            SCOPED_TRACE(n);
            const ScriptRun refused = run(vm, script.lines, n);
            EXPECT_TRUE(refused.ended) << refused.printed;
            EXPECT_TRUE(ends_with(refused.printed, done)) << refused.printed;
            if (!refused.refused)
                break;
            const bool reports = refused.printed.find("Code: 774)\n\n   Not enough memory") != std::string::npos;
            if (!plain.failed) {
                EXPECT_EQ(refused.failed, reports) << refused.printed;
            }
            reported += reports;
            if (testing::Test::HasFailure())
                break;
        }
        disconnect_engine_services();
        if (testing::Test::HasFailure())
            return;
        tried += (n - 1) / stride;
        std::printf("%-20s %6lld blocks, %6lld refused in turn, %5d runs reported memory running out\n",
                    script.name.c_str(), plain.blocks, (n - 1) / stride, reported);
        EXPECT_GT(reported, 0);
    }
    std::printf("%lld points tried, 0 aborts\n", tried);
}

// The session of the capped heap (the abort at the end of a command, scaled down): its
// arming line runs with room to spare, and the rest under a cap of the heap that holds to the
// end of the script, from none to room enough. Every run ends its commands with their results or
// with "Not enough memory", its status says whether one failed, and the session then prints the
// last line.
TEST_F(ConsoleMemorySearch, TheCappedHeapSessionEndsEveryCommandAndPrintsTheLastLine)
{
    const std::string done = qrl_test::last_line_output().toStdString();
    const std::string report = "Code: 774)\n\n   Not enough memory";
    const std::vector<qrl_test::SearchScript> scripts
        = qrl_test::scripts_in(QDir(QStringLiteral(QRL_MEMORY_SEARCH_DIR "/capped_heap")));
    ASSERT_EQ(scripts.size(), 1u);
    const QStringList arming = scripts.front().lines.mid(0, 1);
    const QStringList rest = scripts.front().lines.mid(1);
    VirtualMachine vm;
    connect_engine_services(&vm);
    vm.runStartupFile(false);
    int reported = 0;
    int whole = 0;
    for (long long budget = 0; budget <= 512 * 1024; budget += 32 * 1024) {
        SCOPED_TRACE(budget);
        ASSERT_TRUE(run(vm, arming, qrl_test::countOnly).ended);
        const ScriptRun capped = run(vm, rest, 0, budget);
        EXPECT_TRUE(capped.ended) << capped.printed;
        EXPECT_TRUE(ends_with(capped.printed, done)) << capped.printed;
        const bool reports = capped.printed.find(report) != std::string::npos;
        EXPECT_EQ(capped.failed, reports) << capped.printed;
        reported += reports;
        whole += !reports;
    }
    disconnect_engine_services();
    std::printf("%d capped runs reported memory running out, %d ran whole\n", reported, whole);
    EXPECT_GT(reported, 0);
    EXPECT_GT(whole, 0);
}

} // namespace
