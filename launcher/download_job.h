#pragma once

#include "file_list.h"

#include <QList>
#include <QtGlobal>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class HttpClient;
namespace fileops {
class FolderWork;
}

// The downloads of one update: every queued archive in list order, fetched by the download
// thread while the progress dialog waits on the GUI thread, which alone shows messages. The
// archives are written as part of the folder work of the thread that made the job (its lock's
// check before each write, and the record of the files made).
class DownloadJob
{
public:
    using Reporter = std::function<void(const QString &)>;

    DownloadJob(HttpClient *client, QList<FileEntry> *queue, const QString &programDir,
                qint64 downloadTotal, Reporter reportError);

    qint64 downloadTotal() const { return _downloadTotal; }

    // The whole download must end within graceMs plus the time that the listed size of every
    // archive takes at minBytesPerSecond: a server that trickles its answers, byte by byte or
    // header line by header line, or paces each archive just inside a time of its own, ends in a
    // failure rather than a wait of hours. A graceMs below 0 sets no deadline.
    void setPace(qint64 graceMs, qint64 minBytesPerSecond)
    {
        _graceMs = graceMs;
        _minBytesPerSecond = qMax<qint64>(1, minBytesPerSecond);
    }

    // Runs on the download thread. progress gets the received total after every stored piece.
    // True when every archive arrived (their entries then have the archive state).
    bool run(const std::function<void(qint64)> &progress);

    // Stops a running download at once; safe from any thread. The thread still has to be
    // joined before the job or the client go away.
    void cancel();
    bool cancelled() const { return _cancelled; }

    // After a failed run: the text of the error message for the user; empty after a cancel.
    const QString &failure() const { return _failure; }
    // The directories that the downloads made, outermost first; read after the run.
    const QStringList &createdDirs() const { return _createdDirs; }

private:
    HttpClient *_client;
    QList<FileEntry> *_queue;
    QString _programDir;
    qint64 _downloadTotal;
    Reporter _reportError;
    std::atomic<bool> _cancelled{false};
    QString _failure;
    QStringList _createdDirs;
    fileops::FolderWork *_work;
    qint64 _graceMs = 60000;
    qint64 _minBytesPerSecond = 4096;
};
