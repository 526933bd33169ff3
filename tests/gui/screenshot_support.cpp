#include "screenshot_support.h"

#include "engine_services.h"

#include <QDir>
#include <QFileInfo>

namespace qrl_test {

bool x_display_available()
{
    return qgetenv("QT_QPA_PLATFORM") == "xcb" && !qgetenv("DISPLAY").isEmpty();
}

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

bool save_screenshot(const QImage &image, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    return image.save(path, "PNG");
}

} // namespace qrl_test
