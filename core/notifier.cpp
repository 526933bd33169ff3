#include "notifier.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<Notifier *> installed{nullptr};
}

Notifier *set_notifier(Notifier *notifier)
{
    return installed.exchange(notifier);
}

void notify_critical(const QString &text)
{
    Notifier *n = installed.load();
    const QCoreApplication *app = QCoreApplication::instance();
    const bool guiThread = !app || QThread::currentThread() == app->thread();
    if (n && guiThread) {
        n->critical(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}
