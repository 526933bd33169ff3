#pragma once

#include <QDialog>

class DownloadJob;
class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

// Shows the download progress while the job runs on its own thread. The thread only emits
// queued signals; the dialog ends with Accepted when every archive arrived and with Rejected on
// failure or "Cancel", which stops the thread and waits for it first.
class ProgressDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ProgressDialog(DownloadJob *job, QWidget *parent = nullptr);
    ~ProgressDialog() override;

    QLabel *progressText() const { return _text; }
    QProgressBar *progressBar() const { return _bar; }
    QPushButton *cancelButton() const { return _cancel; }

    void reject() override;

signals:
    void received(qint64 total);
    void downloadEnded(bool ok);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showReceived(qint64 total);
    void finish(bool ok);
    void stopThread();

    DownloadJob *_job;
    QLabel *_text;
    QProgressBar *_bar;
    QPushButton *_cancel;
    QThread *_thread = nullptr;
    int _scale = 1;  // bytes per bar step, so that the bar's int range holds any total
};
