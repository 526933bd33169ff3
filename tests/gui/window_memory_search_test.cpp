// The real window, offscreen, under an allocator that refuses one block: the scripts of the
// search run as one paste again and again, the n-th block asked for from the paste on refused
// for every n in turn (the console, the engine, its worker, the docks, the history, Qt's events),
// until a run asks for fewer. After every run the window must take one more line and show what
// it prints: a refusal ends at most the command it met, never the program (an exception out of
// a slot or a thread's entry ends it, and a pager or a busy state that stays for good hangs the
// test). The program's operator new is the one of support/allocation_budget.h.
#include "gui_test_support.h"

#include "console.h"
#include "main_window.h"
#include "virtual_machine.h"
#include "working_directory.h"

#include "support/allocation_budget.h"
#include "support/memory_search.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <cstdio>

using namespace qrl_test;

namespace {

class WindowMemorySearch : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        saved = workingDirectory;
        workingDirectory = QDir(dir.path());
        openWindow();
    }
    void TearDown() override
    {
        refuse_allocation(0);
        workingDirectory = saved;
        WindowTest::TearDown();
    }

    // Works off the events until the window is ready for the next line, once `started`: nothing
    // runs or waits to be served and no line of the paste is left. Meanwhile it acts as a user
    // would: a page that waits in the pager is continued, a statement left open is cancelled, and
    // a line of the paste that could not be handed over for want of memory (it stays at the
    // prompt, with the report above it) is handed over again with Return. Lines left of a paste with none at the prompt would wait for
    // the next command the user types: false then. Allocates nothing of its own until the window
    // is idle.
    bool settle(const bool &started)
    {
        VirtualMachine *vm = window->virtualMachine();
        bool markerSeen = false;
        for (;;) {
            if (started && console()->state() == Console::PAGER_STATE) {
                key(Qt::Key_Space);
                continue;
            }
            const bool idle = started && !vm->isRunning() && !vm->finishPending();
            if (idle && console()->state() == Console::MULTILINE_STATE && console()->queuedInput().isEmpty()) {
                key(Qt::Key_Escape);
                continue;
            }
            if (idle && console()->state() == Console::READY_STATE) {
                if (console()->queuedInput().isEmpty())
                    return true;
                if (!promptEmpty()) {
                    key(Qt::Key_Return);
                    continue;
                }
                // The next line may be on its way (the end of a command posts it): what was
                // posted before a marker has come once the marker has.
                if (markerSeen)
                    return false;
                bool marker = false;
                {
                    const UncountedAllocations mine;
                    QMetaObject::invokeMethod(console(), [&marker] { marker = true; }, Qt::QueuedConnection);
                }
                while (!marker)
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                markerSeen = true;
                continue;
            }
            markerSeen = false;
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }

    // Whether the prompt holds no input.
    bool promptEmpty()
    {
        const UncountedAllocations mine;
        return console()->inputText().isEmpty();
    }

    // Pastes `lines` with the n-th block from then on refused (0: none), then, with nothing
    // refused, types the last line; gives whether a block was refused, the blocks asked for
    // meanwhile in `blocks`, and what the console shows from the last line on in `last`.
    bool run(const QStringList &lines, long long n, QString *last, long long *blocks = nullptr)
    {
        console()->clear();
        // The paste comes from the event loop, as the History dock's or a Run button's does.
        const QString paste = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
        bool started = false;
        QMetaObject::invokeMethod(
            console(),
            [this, &paste, &started, n] {
                started = true;
                refuse_allocation(n);
                console()->runLines(paste);
            },
            Qt::QueuedConnection);
        EXPECT_TRUE(settle(started)) << "lines of the paste wait for the next command";
        const bool refused = allocation_refused();
        if (blocks)
            *blocks = allocations_counted();
        refuse_allocation(0);
        // What a failed line left at the prompt goes first.
        key(Qt::Key_Escape);
        const int before = text().size();
        type(last_line());
        EXPECT_TRUE(settle(started));
        *last = text().mid(before);
        return refused;
    }

    QTemporaryDir dir;
    QDir saved;
};

TEST_F(WindowMemorySearch, EveryRefusedBlockEndsAtMostItsCommand)
{
    const QString done = last_line_output().trimmed();
    long long tried = 0;
    const std::vector<SearchScript> scripts = search_scripts(QStringLiteral("window"));
    ASSERT_FALSE(scripts.empty());
    for (const SearchScript &script : scripts) {
        SCOPED_TRACE(script.name);
        QString last;
        long long blocks = 0;
        ASSERT_FALSE(run(script.lines, countOnly, &last, &blocks));
        ASSERT_TRUE(last.contains(done)) << last.toStdString();
        const long long stride = search_stride(blocks);
        long long n = 1;
        for (;; n += stride) {
            SCOPED_TRACE(n);
            const bool refused = run(script.lines, n, &last);
            EXPECT_TRUE(last.contains(done)) << last.toStdString();
            if (!refused || testing::Test::HasFailure())
                break;
        }
        if (testing::Test::HasFailure())
            return;
        tried += (n - 1) / stride;
        std::printf("%-20s %6lld blocks, %6lld refused in turn\n", script.name.c_str(), blocks, (n - 1) / stride);
    }
    std::printf("%lld points tried, 0 aborts\n", tried);
}

} // namespace
