/*
 * Sets up what a screenshot test needs: a display check, an application with running engine
 * services, a window that has printed, and a PNG writer.
 */
#include "screenshot_support.h"

#include "engine_services.h"
#include "main_window.h"
#include "virtual_machine.h"
#include "support/hang_guard.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace qrl_test {

bool x_display_available()
{
    return qgetenv("QT_QPA_PLATFORM") == "xcb" && !qgetenv("DISPLAY").isEmpty();
}

// QApplication keeps references to `_argc` and `_argv`, so they are members, and `_name` must be
// initialised before `_argv` points into it.
ScreenshotApplication::ScreenshotApplication(const char *name)
    : _name(name), _argv{_name.data(), nullptr}
{
    _application = std::make_unique<QApplication>(_argc, _argv);
    QApplication::setQuitOnLastWindowClosed(false);
    start_engine_services();
}

ScreenshotApplication::~ScreenshotApplication()
{
    stop_engine_services();
}

bool show_window_ready(MainWindow &window, bool activateConsole)
{
    window.resize(1000, 700);
    // Watching starts before the window shows; wait() sees only new signals, so the count is
    // checked first.
    QSignalSpy printed(window.virtualMachine(), &VirtualMachine::printResults);
    window.show();
    if (activateConsole)
        window.activateConsole();
    return QTest::qWaitForWindowExposed(&window, qrl_test::hang_guard_ms) && (printed.count() > 0 || printed.wait(qrl_test::hang_guard_ms));
}

bool save_screenshot(const QImage &image, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    return image.save(path, "PNG");
}

} // namespace qrl_test
