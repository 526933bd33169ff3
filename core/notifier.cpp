/*
 * Hands each message to the atomically swapped notifier on the GUI thread, otherwise to stderr.
 */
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

void notify(ReportKind kind, const QString &text)
{
    Notifier *n = installed.load();
    const QCoreApplication *app = QCoreApplication::instance();
    // Without an application object, every thread counts as the GUI thread.
    const bool guiThread = !app || QThread::currentThread() == app->thread();
    if (n && guiThread) {
        n->report(kind, text);
        return;
    }
    // The newline joins the text first, so one fwrite carries the whole line.
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
