#include "process.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <cstdlib>

namespace {

const char noGlib[] = "QT_NO_GLIB";

// Whether QT_NO_GLIB was set by this program rather than by whoever started it.
std::atomic<bool> noGlibSetHere{false};

} // namespace

void choose_qt_event_dispatcher()
{
    // Read whenever Qt makes an event dispatcher, for the application and for each thread that
    // starts, so it stays set for the life of the process.
    const char *given = std::getenv(noGlib);
    if (given && *given)
        return;
    ::setenv(noGlib, "1", 1);
    noGlibSetHere.store(true);
}

bool start_detached(const QString &program, const QStringList &arguments,
                    const QString &workingDirectory)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    if (noGlibSetHere.load()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QString::fromLatin1(noGlib));
        process.setProcessEnvironment(environment);
    }
    return process.startDetached();
}
