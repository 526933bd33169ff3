#pragma once

#include <QApplication>
#include <QImage>
#include <QString>

#include <memory>

class MainWindow;

// The screenshot tests run the real window on a virtual X server (xvfb-run) and keep their
// pictures for a person to look at; without an X display they are skipped.
#define QRL_SKIP_WITHOUT_X_DISPLAY()                  \
    if (!qrl_test::x_display_available())             \
    GTEST_SKIP() << "needs an X display (the test runs under xvfb-run)"

namespace qrl_test {

bool x_display_available();

// The application of one screenshot test, with the engine services started for its life; the
// window stays open when its last window closes.
class ScreenshotApplication
{
public:
    explicit ScreenshotApplication(const char *name);
    ~ScreenshotApplication();

private:
    int _argc = 1;
    QByteArray _name;
    char *_argv[2];
    std::unique_ptr<QApplication> _application;
};

// Shows `window` at the size the screenshots use (with the console active when asked) and
// waits until it is exposed and has printed its start-up text; false when it did not.
bool show_window_ready(MainWindow &window, bool activateConsole = false);

// Saves `image` as PNG at `path`, making its folder first.
bool save_screenshot(const QImage &image, const QString &path);

} // namespace qrl_test
