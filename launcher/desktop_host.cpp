#include "desktop_host.h"
#include "settings_file.h"

#include "constants.h"
#include "disk.h"
#include "folder_wait_dialog.h"
#include "process.h"
#include "progress_dialog.h"
#include "shell.h"
#include "system_info.h"
#include "update_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>

namespace {

// The install's progress window: it shows while the files are replaced, which can't be cut
// short, so neither Escape nor the close box takes it away.
class InstallProgressWindow : public QProgressDialog
{
public:
    InstallProgressWindow()
    {
        setWindowFlag(Qt::WindowCloseButtonHint, false);
    }
    void reject() override {}

protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

} // namespace

DesktopHost::DesktopHost() = default;
DesktopHost::~DesktopHost() = default;

bool DesktopHost::settingsExist()
{
    return QFileInfo::exists(SettingsFile(organizationName, applicationName).fileName());
}

// The settings can be read, and a write of them would be kept: the file can be written, or
// made in its folder.
bool DesktopHost::settingsWritable()
{
    SettingsFile settings(organizationName, applicationName);
    return settings.status() == SettingsFile::NoError && settings.couldBeRead()
           && settings.mayWrite();
}

QVariant DesktopHost::setting(const QString &key)
{
    return SettingsFile(organizationName, applicationName).value(key);
}

bool DesktopHost::setSetting(const QString &key, const QVariant &value)
{
    SettingsFile settings(organizationName, applicationName);
    settings.setValue(key, value);
    settings.sync();
    return settings.status() == SettingsFile::NoError;
}

void DesktopHost::message(const QString &title, const QString &text, Icon icon)
{
    _applyProgress.reset();
    QMessageBox box(icon == ERROR_ICON ? QMessageBox::Critical : QMessageBox::Information, title,
                    text, QMessageBox::Ok);
    box.exec();
}

bool DesktopHost::askRetry(const QString &title, const QString &text)
{
    _applyProgress.reset();
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Retry | QMessageBox::Cancel);
    return box.exec() == QMessageBox::Retry;
}

bool DesktopHost::startProgram(const QString &program, const QString &workingDirectory)
{
    return start_detached(program, {}, workingDirectory);
}

bool DesktopHost::openUrl(const QString &url)
{
    return open_url(url);
}

qint64 DesktopHost::freeSpace(const QString &path)
{
    return free_disk_space(path);
}

QString DesktopHost::mountPoint(const QString &path)
{
    return volume_mount_point(path);
}

QString DesktopHost::osName()
{
    return os_product_name();
}

QString DesktopHost::countryCode()
{
    return locale_country_code();
}

bool DesktopHost::offerUpdate(const UpdateOffer &offer)
{
    UpdateDialog dialog(offer);
    return dialog.exec() == QDialog::Accepted;
}

bool DesktopHost::runDownload(DownloadJob &job)
{
    ProgressDialog dialog(&job);
    return dialog.exec() == QDialog::Accepted;
}

// The window that shows that the launcher is at work, made when it is first needed.
QProgressDialog *DesktopHost::progressWindow()
{
    if (!_applyProgress) {
        _applyProgress = std::make_unique<InstallProgressWindow>();
        _applyProgress->setWindowTitle(QStringLiteral("Update Quadrel"));
        _applyProgress->setCancelButton(nullptr);
        _applyProgress->setMinimumDuration(0);
        _applyProgress->setAutoClose(false);
        _applyProgress->setAutoReset(false);
        _applyProgress->show();
        _sinceRepaint.invalidate();
    }
    return _applyProgress.get();
}

// The install of a release of thousands of files takes a while: a window shows that the update
// is under way (and keeps the user from starting the program again meanwhile). It is redrawn at
// most every 50 ms, so that showing it costs the install next to nothing.
void DesktopHost::applyProgress(qint64 done, qint64 total)
{
    if (done >= total) {
        _applyProgress.reset();
        return;
    }
    // The bar's range is an int: large totals are shown in coarser steps.
    const qint64 scale = total / 1000000 + 1;
    if (!_applyProgress) {
        QProgressDialog *window = progressWindow();
        window->setRange(0, int(total / scale));
        window->setLabelText(QStringLiteral("Installing the update ..."));
    }
    if (_sinceRepaint.isValid() && _sinceRepaint.elapsed() < 50)
        return;
    _applyProgress->setValue(int(done / scale));
    QApplication::processEvents();
    _sinceRepaint.start();
}

LauncherHost::WaitEnd DesktopHost::waitForFolder(FolderWait &wait, int retryMs,
                                                 int detailsAfterMs)
{
    _applyProgress.reset();
    FolderWaitDialog dialog(&wait, retryMs, detailsAfterMs);
    return dialog.run();
}
