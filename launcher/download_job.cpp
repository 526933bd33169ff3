/*
 * Downloads the queued entries one after the other on a single client and marks each one that
 * arrived. The first failure or a cancel ends the run, and the entries not reached stay queued.
 */
#include "download_job.h"

#include "file_ops.h"
#include "http_client.h"

DownloadJob::DownloadJob(HttpClient *client, QList<FileEntry> *queue, const QString &programDir,
                         qint64 downloadTotal, Reporter reportError)
    : _client(client), _queue(queue), _programDir(programDir), _downloadTotal(downloadTotal),
      _reportError(std::move(reportError)), _work(fileops::FolderWork::current())
{
}

bool DownloadJob::run(const std::function<void(qint64)> &progress)
{
    // The folder work was taken from the constructing thread; the scope makes it current on this
    // one.
    const fileops::FolderWork::Scope scope(_work);
    qint64 received = 0;
    _client->setProgressCallback([&received, &progress](qint64 count) {
        received += count;
        if (progress)
            progress(received);
    });
    // With the default pace, 4096000 bytes get 60000 + 4096000 * 1000 / 4096 = 1060000 ms.
    _client->setDeadline(_graceMs < 0 ? -1 : _graceMs + _downloadTotal * 1000 / _minBytesPerSecond);
    bool ok = true;
    for (FileEntry &entry : *_queue) {
        if (entry.applyState != QUEUED_STATE)
            continue;
        if (_cancelled) {
            ok = false;
            break;
        }
        HttpResponse response;
        const QString archive = entry.archivePath();
        // An archive is exactly as long as the list says; anything else fails before more is
        // written than was allowed for.
        if (download_file(_client, archive, &response, _programDir, qint64(entry.archSize),
                          &_createdDirs)) {
            entry.applyState = ARCHIVE_STATE;
            continue;
        }
        ok = false;
        if (_cancelled)
            break;
        if (response.status == 404)
            _reportError(QStringLiteral("File not found, status 404 \"%1\"").arg(archive));
        _failure = QStringLiteral("Can't download file: ") + archive;
        break;
    }
    // The callback refers to local variables of this call, so it must be gone before the return.
    _client->setProgressCallback(nullptr);
    _client->setDeadline(-1);
    return ok;
}

void DownloadJob::cancel()
{
    // The flag is set before the abort, so that run() finds it when the transfer breaks off and
    // reports no failure.
    _cancelled = true;
    _client->abort();
}
