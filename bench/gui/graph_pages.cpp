// The window after a run that makes many graphs, offscreen, in a fresh temporary home, wall
// clock: the time from the end of the run until every graph has its page and the window answers
// again; closing those pages one at a time as the close button does, the window answering (and
// painting) after each; and Quit with all of them open. Usage: qrl_bench_graph_pages [COUNT...]
// (default 500 1000 2000 4000); one line per count with each time in seconds and per page in
// milliseconds.
#include "main_tab_widget.h"
#include "main_window.h"
#include "window_bench.h"

#include "virtual_machine.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>

namespace {

using window_bench::open_window;
using window_bench::settle;
using window_bench::wait_until;

// A window whose last run made `count` graph pages; the seconds from the end of the run until
// the window answers again, or a negative number when not all pages came.
double make_pages(MainWindow *window, int count)
{
    VirtualMachine *vm = window->virtualMachine();
    // The run itself is not timed: the clock starts when its end reaches the window.
    QElapsedTimer pages;
    const QMetaObject::Connection started =
        QObject::connect(vm, &VirtualMachine::processFinished, window, [&pages] { pages.start(); });
    vm->executeCommand(QStringLiteral("for (i in 1:%1) { plot(1:5); title(num2str(i)); }").arg(count).toLatin1());
    const bool built = wait_until([&] { return window->isIdle() && pages.isValid() &&
                                               window->tabs()->count() == count + 1; });
    settle();
    QObject::disconnect(started);
    return built ? pages.elapsed() / 1000.0 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    window_bench::Session session(argc, argv);

    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.append(std::atoi(argv[i]));
    if (counts.isEmpty())
        counts = {500, 1000, 2000, 4000};

    int rc = 0;
    for (int count : counts) {
        MainWindow *window = open_window();
        const double making = make_pages(window, count);

        // The close button of the tab widget, pressed on the page shown until only the console
        // is left; the window paints after each.
        QElapsedTimer clock;
        clock.start();
        while (window->tabs()->count() > 1) {
            window->tabs()->closeButton()->click();
            settle();
        }
        const double closing = clock.elapsed() / 1000.0;
        delete window;

        window = open_window();
        const double again = make_pages(window, count);
        clock.start();
        window->quit();
        settle();
        const double quitting = clock.elapsed() / 1000.0;
        delete window;

        const bool built = making >= 0 && again >= 0;
        std::printf("graphs %d: making %.2f s (%.2f ms a page), closing %.2f s (%.2f ms a page), "
                    "quit %.2f s (%.2f ms a page)%s\n",
                    count, making, 1000 * making / count, closing, 1000 * closing / count, quitting,
                    1000 * quitting / count, built ? "" : " (not all pages came)");
        std::fflush(stdout);
        if (!built)
            rc = 1;
    }
    return rc;
}
