#pragma once

#include "version.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

class DownloadJob;

// A wait for another launcher's work on the program folder, as the waiting window drives it.
class FolderWait
{
public:
    virtual ~FolderWait() = default;
    // Tries once more; true when the wait is over (the folder's lock is held now, or what stood
    // in the way is gone or changed its kind).
    virtual bool retry() = 0;
    // What holds the update up, for the user: the file and its holder as far as known.
    virtual QString blocker() const = 0;
    // False while the program is not whole (its files are being replaced): it can't be started
    // without waiting then.
    virtual bool mayStartNow() const = 0;
    // When the lock is taken over if its holder doesn't go on (local time); invalid when only
    // the end of its process frees it.
    virtual QDateTime takeOverAt() const = 0;
};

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

    enum WaitEnd {
        WAIT_OVER,     // wait.retry() said so
        START_NOW,     // the user chose to start the program without waiting
        WAIT_CANCELLED // the user chose Cancel (or Escape, or closed the window)
    };
    // Waits for another launcher to end its work on the program folder, calling wait.retry()
    // every retryMs. A window says so from the start and offers Cancel; after detailsAfterMs it
    // names what holds the update up and offers to start the program now where the program is
    // whole (else it says when the lock is taken over).
    virtual WaitEnd waitForFolder(FolderWait &wait, int retryMs, int detailsAfterMs) = 0;
};
