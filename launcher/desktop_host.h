#pragma once

#include "launcher_host.h"

#include <QElapsedTimer>

#include <memory>

class QProgressDialog;

// The launcher's real surroundings: the settings file that qrl reads too, Qt message boxes and
// dialogs, and the platform layer.
class DesktopHost : public LauncherHost
{
public:
    bool settingsExist() override;
    bool settingsWritable() override;
    QVariant setting(const QString &key) override;
    bool setSetting(const QString &key, const QVariant &value) override;
    void message(const QString &title, const QString &text, Icon icon) override;
    bool askRetry(const QString &title, const QString &text) override;
    bool startProgram(const QString &program, const QString &workingDirectory) override;
    bool openUrl(const QString &url) override;
    qint64 freeSpace(const QString &path) override;
    QString mountPoint(const QString &path) override;
    QString osName() override;
    QString countryCode() override;
    bool offerUpdate(const UpdateOffer &offer) override;
    bool runDownload(DownloadJob &job) override;
    void applyProgress(qint64 done, qint64 total) override;
    WaitEnd waitForFolder(FolderWait &wait, int retryMs, int detailsAfterMs) override;

    DesktopHost();
    ~DesktopHost() override;
    // The apply's progress window while it shows, for the tests.
    QProgressDialog *applyProgressWindow() const { return _applyProgress.get(); }

private:
    QProgressDialog *progressWindow();

    std::unique_ptr<QProgressDialog> _applyProgress;
    QElapsedTimer _sinceRepaint;
};
