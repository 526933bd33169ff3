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
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    _start = new QPushButton(tr("Start now"), this);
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
    _retry->setInterval(qMax(1, retryMs));
    connect(_retry, &QTimer::timeout, this, &FolderWaitDialog::tryAgain);
    _retry->start();
    QTimer::singleShot(qMax(0, detailsAfterMs), this, &FolderWaitDialog::showDetails);
}

QString FolderWaitDialog::waitingText()
{
    return tr("Waiting for another update of the program to end ...");
}

LauncherHost::WaitEnd FolderWaitDialog::run()
{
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
    _details = true;
    const QString text = waitingText() + QStringLiteral("\n\n")
                         + tr("The update is held up by %1.").arg(_wait->blocker())
                         + QStringLiteral("\n\n")
                         + tr("\"Start now\" starts the program without waiting for the update "
                              "to end.");
    if (_text->text() != text)
        _text->setText(text);
    if (_start->isHidden()) {
        _start->show();
        emit detailsShown();
    }
}
