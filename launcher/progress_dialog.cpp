/*
 * Runs a DownloadJob on a worker thread and mirrors its byte count in a label and a bar. The
 * worker touches no widget: it emits signals whose queued connections run showReceived and finish
 * on the dialog's thread. The non-null _thread pointer marks a run in progress, and every way of
 * ending goes through stopThread.
 */
#include "progress_dialog.h"

#include "download_job.h"
#include "size_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <climits>

ProgressDialog::ProgressDialog(DownloadJob *job, QWidget *parent) : QDialog(parent), _job(job)
{
    setWindowTitle(tr("Downloading..."));
    setModal(true);
    _text = new QLabel(this);
    _bar = new QProgressBar(this);
    _bar->setTextVisible(false);
    _cancel = new QPushButton(tr("Cancel"), this);
    _cancel->setDefault(true);
    connect(_cancel, &QPushButton::clicked, this, &ProgressDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_text);
    layout->addWidget(_bar);
    layout->addLayout(buttons);
    resize(420, 100);

    // Doubles the bytes per step until the total fits an int: 3221225472 bytes exceed INT_MAX, so
    // _scale becomes 2 and the range 1610612736.
    while (_job->downloadTotal() / _scale > INT_MAX)
        _scale *= 2;
    _bar->setRange(0, int(_job->downloadTotal() / _scale));
    showReceived(0);

    connect(this, &ProgressDialog::received, this, &ProgressDialog::showReceived,
            Qt::QueuedConnection);
    connect(this, &ProgressDialog::downloadEnded, this, &ProgressDialog::finish,
            Qt::QueuedConnection);
}

ProgressDialog::~ProgressDialog()
{
    stopThread();
}

void ProgressDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog hidden and shown again must not start the job twice.
    if (_thread)
        return;
    _thread = QThread::create([this] {
        const bool ok = _job->run([this](qint64 total) { emit received(total); });
        emit downloadEnded(ok);
    });
    _thread->start();
}

void ProgressDialog::showReceived(qint64 total)
{
    _text->setText(tr("Downloading (%1/%2) ...")
                       .arg(format_size(total), format_size(_job->downloadTotal())));
    _bar->setValue(int(qMin<qint64>(total, _job->downloadTotal()) / _scale));
}

void ProgressDialog::finish(bool ok)
{
    // A downloadEnded queued before a cancel can still be delivered after it; the null thread
    // keeps it from ending the dialog again.
    if (!_thread)
        return;  // already cancelled
    stopThread();
    if (ok)
        accept();
    else
        QDialog::reject();
}

void ProgressDialog::reject()
{
    // Cancel comes first, because stopThread blocks this thread until the job's run returns.
    _job->cancel();
    stopThread();
    QDialog::reject();
}

void ProgressDialog::stopThread()
{
    if (!_thread)
        return;
    // A QThread must not be destroyed while running.
    _thread->wait();
    delete _thread;
    _thread = nullptr;
}
