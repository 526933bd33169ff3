// The window after a run that makes many graphs: the time from the end of the run until every
// graph has its page and the window answers again, and the time to close all those pages.
// Offscreen, in a fresh temporary home. Usage: qrl_bench_graph_pages [COUNT...] (default 500
// 1000 2000); one line per count: "graphs <n>: pages <s> s, closing <s> s" (wall-clock seconds).
#include "main_tab_widget.h"
#include "main_window.h"

#include "engine_services.h"
#include "virtual_machine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Runs the event loop until `done` holds or a minute has passed.
template <typename Condition>
bool wait_until(Condition done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    start_engine_services();

    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.append(std::atoi(argv[i]));
    if (counts.isEmpty())
        counts = {500, 1000, 2000};

    int rc = 0;
    for (int count : counts) {
        auto *window = new MainWindow;
        window->show();
        VirtualMachine *vm = window->virtualMachine();
        wait_until([window] { return window->isIdle(); });

        // The run itself is not timed: the clock starts when its end reaches the window.
        QElapsedTimer pages;
        QObject::connect(vm, &VirtualMachine::processFinished, window, [&pages] { pages.start(); });
        vm->executeCommand(QStringLiteral("for (i in 1:%1) { plot(1:5); title(num2str(i)); }").arg(count).toLatin1());
        const bool built = wait_until([&] { return window->isIdle() && pages.isValid() &&
                                                   window->tabs()->count() == count + 1; });
        // Whatever the window still has queued (painting the current page) belongs to the time.
        QCoreApplication::processEvents();
        const double pageSeconds = pages.elapsed() / 1000.0;

        QElapsedTimer closing;
        closing.start();
        while (window->tabs()->count() > 1)
            window->tabs()->closePage(window->tabs()->count() - 1);
        QCoreApplication::processEvents();
        const double closeSeconds = closing.elapsed() / 1000.0;

        std::printf("graphs %d: pages %.2f s, closing %.2f s%s\n", count, pageSeconds, closeSeconds,
                    built ? "" : " (not all pages came)");
        std::fflush(stdout);
        if (!built)
            rc = 1;
        delete window;
    }
    stop_engine_services();
    return rc;
}
