#include "desktop_host.h"

#include "constants.h"
#include "disk.h"
#include "process.h"
#include "progress_dialog.h"
#include "shell.h"
#include "system_info.h"
#include "update_dialog.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

bool DesktopHost::settingsExist()
{
    return QFileInfo::exists(QSettings(organizationName, applicationName).fileName());
}

bool DesktopHost::settingsWritable()
{
    QSettings settings(organizationName, applicationName);
    return settings.status() == QSettings::NoError && settings.isWritable();
}

QVariant DesktopHost::setting(const QString &key)
{
    return QSettings(organizationName, applicationName).value(key);
}

bool DesktopHost::setSetting(const QString &key, const QVariant &value)
{
    QSettings settings(organizationName, applicationName);
    settings.setValue(key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void DesktopHost::message(const QString &title, const QString &text, Icon icon)
{
    QMessageBox box(icon == ERROR_ICON ? QMessageBox::Critical : QMessageBox::Information, title,
                    text, QMessageBox::Ok);
    box.exec();
}

bool DesktopHost::askRetry(const QString &title, const QString &text)
{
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
