/*
 * Runs a modal window on two timers while something else holds the folder. The repeating timer
 * calls tryAgain(), which asks the FolderWait for another try and closes the window when that
 * succeeds. The single shot calls showDetails(), after which a failed try also refreshes the text
 * and the start button. The window ends with a dialog result code, which run() turns into the
 * host's answer. The FolderWait is only borrowed and must outlive the window.
 */
#include "folder_wait_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

FolderWaitDialog::FolderWaitDialog(FolderWait *wait, int retryMs, int detailsAfterMs,
                                   QWidget *parent)
    : QDialog(parent), _wait(wait)
{
    setWindowTitle(tr("Update Quadrel"));
    setModal(true);
    _text = new QLabel(waitingText(), this);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *busy = new QProgressBar(this);
    // An empty range makes the bar a moving one, as the length of the wait isn't known.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    _start = new QPushButton(tr("Start now"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // one.
    _start->setAutoDefault(false);
    _start->hide();
    _cancel = new QPushButton(tr("Cancel"), this);
    _cancel->setAutoDefault(false);
    connect(_start, &QPushButton::clicked, this, [this] { done(START); });
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_start);
    buttons->addWidget(_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_text);
    layout->addWidget(busy);
    layout->addLayout(buttons);
    resize(460, 120);

    _retry = new QTimer(this);
    // An interval of 0 would fire on every pass of the event loop.
    _retry->setInterval(qMax(1, retryMs));
    connect(_retry, &QTimer::timeout, this, &FolderWaitDialog::tryAgain);
    _retry->start();
    QTimer::singleShot(qMax(0, detailsAfterMs), this, &FolderWaitDialog::showDetails);
}

QString FolderWaitDialog::waitingText()
{
    return tr("Waiting for another update of the program to end ...");
}

QString FolderWaitDialog::startText(bool mayStartNow, const QDateTime &takeOverAt)
{
    if (mayStartNow)
        return tr("\"Start now\" starts the program without waiting for the update to end.");
    const QString replaced = tr("The program's files are being replaced: it can be started once "
                                "that update has ended");
    if (!takeOverAt.isValid())
        return replaced + QLatin1Char('.');
    return replaced
           + tr(", or once its lock is taken over at %1 if it doesn't go on.")
                 .arg(takeOverAt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

LauncherHost::WaitEnd FolderWaitDialog::run()
{
    // OVER is 1 and START is 2, so neither meets the 0 of reject(), which falls to the default.
    switch (exec()) {
    case OVER:
        return LauncherHost::WAIT_OVER;
    case START:
        return LauncherHost::START_NOW;
    default:
        return LauncherHost::WAIT_CANCELLED;
    }
}

void FolderWaitDialog::tryAgain()
{
    if (_wait->retry()) {
        _retry->stop();
        done(OVER);
    } else if (_details) {
        showDetails();  // the holder may have changed
    }
}

void FolderWaitDialog::showDetails()
{
    if (!isVisible())
        return;
    const bool first = !_details;
    _details = true;
    const bool mayStart = _wait->mayStartNow();
    const QString text = waitingText() + QStringLiteral("\n\n")
                         + tr("The update is held up by %1.").arg(_wait->blocker())
                         + QStringLiteral("\n\n") + startText(mayStart, _wait->takeOverAt());
    // Setting the same text again at every tick would drop what the user has selected in it.
    if (_text->text() != text) {
        _text->setText(text);
        fitText();
    }
    _start->setVisible(mayStart);
    if (first)
        emit detailsShown();
}

// A wrapped label asks for the height of its lines at the width it gets, which the window's
// layout does not grow the window to by itself: the window is made as high as its text needs.
void FolderWaitDialog::fitText()
{
    // The layout must take in the new text first, or the height would be that of the old one.
    layout()->activate();
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height())
        resize(width(), needed);
    // Set even when the window was high enough, so that the user can't shrink it below its text.
    setMinimumHeight(needed);
}
