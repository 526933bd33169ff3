#pragma once

#include "version.h"

#include <QString>
#include <QVariant>

class DownloadJob;

// What the update dialog shows.
struct UpdateOffer {
    Version current;
    Version target;
    QString changelog;
    qint64 downloadTotal = 0;
};

// Everything the update flow needs from the desktop and the system, behind one interface so
// that the tests can stand in for the settings, the message boxes, the dialogs and the start of
// programs.
class LauncherHost
{
public:
    enum Icon { ERROR_ICON, INFORMATION_ICON };

    virtual ~LauncherHost() = default;

    // The settings shared with qrl. settingsExist: the settings were ever written (nothing is
    // created); settingsWritable: they can be read and written, created if need be.
    virtual bool settingsExist() = 0;
    virtual bool settingsWritable() = 0;
    // Invalid when the key is absent.
    virtual QVariant setting(const QString &key) = 0;
    virtual bool setSetting(const QString &key, const QVariant &value) = 0;

    // A modal message box with one OK button.
    virtual void message(const QString &title, const QString &text, Icon icon) = 0;
    // A message box with the error icon and Retry and Cancel; true for Retry.
    virtual bool askRetry(const QString &title, const QString &text) = 0;

    // Starts program in workingDirectory without arguments and without waiting.
    virtual bool startProgram(const QString &program, const QString &workingDirectory) = 0;
    virtual bool openUrl(const QString &url) = 0;

    // Free bytes on the volume of path (-1 when unknown), and that volume's mount point.
    virtual qint64 freeSpace(const QString &path) = 0;
    virtual QString mountPoint(const QString &path) = 0;
    virtual QString osName() = 0;
    virtual QString countryCode() = 0;

    // The update offer: true when the user chose "Update".
    virtual bool offerUpdate(const UpdateOffer &offer) = 0;
    // Shows the download progress while job runs on its own thread; true when every archive
    // arrived, false on failure or cancel (job.failure() then says what to tell the user).
    virtual bool runDownload(DownloadJob &job) = 0;
    // Shows how far the update's files are installed: done of total steps. It stays up until
    // done reaches total, or until a message or question is shown.
    virtual void applyProgress(qint64 done, qint64 total) = 0;
    // Shows text in the progress window, without a measure of how far, and returns after ms
    // with the window kept responsive meanwhile. The window stays up as applyProgress's does.
    virtual void waitWithProgress(const QString &text, int ms) = 0;
};
