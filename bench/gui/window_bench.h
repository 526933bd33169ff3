#pragma once

// What the window benchmarks share: waiting on the window's event loop and opening a window
// that answers.
#include "main_window.h"

#include "engine_services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

namespace window_bench {

// Runs the event loop until `done` holds or ten minutes have passed.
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

// Every event the window has queued, painting included, worked off.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A new main window, shown, once it answers.
inline MainWindow *open_window()
{
    auto *window = new MainWindow;
    window->show();
    wait_until([window] { return window->isIdle(); });
    settle();
    return window;
}

// A benchmark's session: a fresh temporary home (settings and program folder), the application
// (offscreen unless a platform is named) that stays when its last window closes, and the engine
// services, for the life of the object.
class Session
{
public:
    Session(int &argc, char **argv) : _environment(useHome(_home)), _application(argc, argv)
    {
        QApplication::setQuitOnLastWindowClosed(false);
        start_engine_services();
    }
    ~Session() { stop_engine_services(); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    QString home() const { return _home.path(); }

private:
    static bool useHome(const QTemporaryDir &home)
    {
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }

    QTemporaryDir _home;
    bool _environment;
    QApplication _application;
};

} // namespace window_bench
