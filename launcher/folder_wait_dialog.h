#pragma once

#include "launcher_host.h"

#include <QDateTime>
#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

// The window of a launcher that waits for another one's work on the program folder: it says so
// from the start, with Cancel; after a short wait it names what holds the update up and offers
// to start the program now, while the program is whole (while its files are being replaced, it
// says when the lock is taken over instead). It tries the wait again at every tick of its timer
// and ends by itself when the wait is over. Escape and the close box cancel, as Cancel does: the
// window never goes while the wait goes on. It grows to show its whole text.
class FolderWaitDialog : public QDialog
{
    Q_OBJECT
public:
    FolderWaitDialog(FolderWait *wait, int retryMs, int detailsAfterMs, QWidget *parent = nullptr);

    // Shows the window until the wait ends or the user answers.
    LauncherHost::WaitEnd run();

    static QString waitingText();
    // The last paragraph: what "Start now" does, or, while the program is not whole, why it
    // can't be started and until when.
    static QString startText(bool mayStartNow, const QDateTime &takeOverAt);

    QLabel *text() const { return _text; }
    QPushButton *startButton() const { return _start; }
    QPushButton *cancelButton() const { return _cancel; }

signals:
    // The window names what holds the update up now.
    void detailsShown();

private:
    enum { OVER = 1, START = 2 };
    void tryAgain();
    void showDetails();
    void fitText();

    FolderWait *_wait;
    QLabel *_text;
    QPushButton *_start;
    QPushButton *_cancel;
    QTimer *_retry;
    bool _details = false;
};
