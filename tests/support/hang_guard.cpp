#include "hang_guard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace qrl_test {

bool wait_for(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The deadline is an event too, so the wait below always wakes in time.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(milliseconds);
    while (!condition()) {
        if (elapsed.elapsed() >= milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}
