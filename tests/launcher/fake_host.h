#pragma once

#include "download_job.h"
#include "launcher_host.h"
#include "update_flow.h"

#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The launcher's limits without its deadlines, for the tests that don't look at them: a loaded
// machine, which may take any time, can't outlast one. (The tests of the deadlines set their own.)
inline UpdateLimits untimed_limits()
{
    UpdateLimits limits;
    limits.checkDeadlineMs = -1;
    limits.reportDeadlineMs = -1;
    limits.downloadGraceMs = -1;
    return limits;
}

// Stands in for the desktop: settings in memory, and every message, question, dialog and
// program start recorded as one line of `events`. Downloads run on the calling thread.
class FakeHost : public LauncherHost
{
public:
    bool exists = true;
    bool writable = true;
    QVariantMap settings;
    QStringList events;
    QList<qint64> freeBytes;    // successive answers of freeSpace; -1 (unknown) when used up
    QList<bool> retryAnswers;   // successive answers of askRetry; Cancel when used up
    bool acceptOffer = true;
    QList<UpdateOffer> offers;
    qint64 lastProgress = 0;
    bool checkProgram = false;  // a start fails unless the program is an executable file

    bool settingsExist() override { return exists; }
    bool settingsWritable() override { return writable; }
    QVariant setting(const QString &key) override { return settings.value(key); }
    QStringList unstorable;  // keys whose writes fail (a settings lock that can't be had, say)
    bool setSetting(const QString &key, const QVariant &value) override
    {
        if (!writable || unstorable.contains(key))
            return false;
        settings[key] = value;
        return true;
    }
    void message(const QString &title, const QString &text, Icon icon) override
    {
        events << QStringLiteral("%1 %2: %3")
                      .arg(icon == ERROR_ICON ? "error" : "info", title, text);
    }
    bool askRetry(const QString &title, const QString &text) override
    {
        events << QStringLiteral("retry %1: %2").arg(title, text);
        return retryAnswers.isEmpty() ? false : retryAnswers.takeFirst();
    }
    bool startProgram(const QString &program, const QString &dir) override
    {
        events << QStringLiteral("start %1 in %2").arg(program, dir);
        const QFileInfo info(program);
        return !checkProgram || (info.isFile() && info.isExecutable());
    }
    bool openUrl(const QString &url) override
    {
        events << QStringLiteral("open %1").arg(url);
        return true;
    }
    qint64 freeSpace(const QString &) override
    {
        return freeBytes.isEmpty() ? -1 : freeBytes.takeFirst();
    }
    QString mountPoint(const QString &) override { return QStringLiteral("/mnt/apps"); }
    QString osName() override { return QStringLiteral("Test OS 1"); }
    QString countryCode() override { return QStringLiteral("DE"); }
    // Called while the offer shows, before it is answered: stands in for what happens meanwhile.
    std::function<void()> onOffer;
    bool offerUpdate(const UpdateOffer &offer) override
    {
        offers << offer;
        events << QStringLiteral("offer");
        if (onOffer)
            onOffer();
        return acceptOffer;
    }
    bool runDownload(DownloadJob &job) override
    {
        events << QStringLiteral("download");
        return job.run([this](qint64 total) { lastProgress = total; });
    }

    // The apply's progress: every (done, total) in order.
    QList<QPair<qint64, qint64>> applySteps;
    void applyProgress(qint64 done, qint64 total) override { applySteps.append({done, total}); }

    // Each wait for another launcher is recorded as "wait: <what holds it up>". Then the wait is
    // tried again (wait.retry()) round after round; before each round, onWait (which stands in
    // for the other launcher and for the user) may answer for the user. "Start now" is there
    // only while the program is whole, as in the real window: an answer of it otherwise is
    // recorded as "wait: no start now" and not taken. Without onWait, or when it gives no answer
    // for 100 rounds, the user cancels.
    std::function<std::optional<WaitEnd>(int round)> onWait;
    WaitEnd waitForFolder(FolderWait &wait, int, int) override
    {
        events << QStringLiteral("wait: %1").arg(wait.blocker());
        for (int round = 1; round <= 100; ++round) {
            if (onWait) {
                if (const std::optional<WaitEnd> answer = onWait(round)) {
                    if (*answer != START_NOW || wait.mayStartNow())
                        return *answer;
                    events << QStringLiteral("wait: no start now");
                }
            }
            if (wait.retry())
                return WAIT_OVER;
        }
        return WAIT_CANCELLED;
    }

    int starts() const
    {
        int count = 0;
        for (const QString &event : events)
            count += event.startsWith(QStringLiteral("start ")) ? 1 : 0;
        return count;
    }
};
