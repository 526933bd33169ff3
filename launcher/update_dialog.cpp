/*
 * Builds the update offer from an UpdateOffer once, in the constructor, and reports the user's
 * choice through the dialog result. Nothing is downloaded or stored here; the caller acts on
 * accept or reject. The labels and the changelog are filled before the dialog shows and don't
 * change afterwards.
 */
#include "update_dialog.h"

#include "size_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

UpdateDialog::UpdateDialog(const UpdateOffer &offer, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Update Quadrel"));
    setModal(true);

    _headline = new QLabel(tr("A new version of Quadrel available"), this);
    QFont bold = _headline->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() + 2);
    _headline->setFont(bold);

    _offer = new QLabel(offerText(offer.current, offer.target), this);
    _offer->setWordWrap(true);
    _size = new QLabel(tr("Need to get %1.").arg(format_size(offer.downloadTotal)), this);

    // Lines keep their length (no wrapping); scroll bars show where they are needed.
    QString log = offer.changelog;
    // Only whole CR LF pairs become a line feed; a lone carriage return stays in the text.
    log.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    _changelog = new QPlainTextEdit(this);
    _changelog->setReadOnly(true);
    _changelog->setLineWrapMode(QPlainTextEdit::NoWrap);
    _changelog->setPlainText(log);

    _update = new QPushButton(tr("Update"), this);
    // Enter accepts the offer unless another button has the focus, while Escape rejects it through
    // QDialog.
    _update->setDefault(true);
    _cancel = new QPushButton(tr("Cancel"), this);
    connect(_update, &QPushButton::clicked, this, &QDialog::accept);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_update);
    buttons->addWidget(_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_headline);
    layout->addWidget(_offer);
    layout->addWidget(_size);
    // The stretch factor gives the changelog the extra height when the window grows.
    layout->addWidget(_changelog, 1);
    layout->addLayout(buttons);
    resize(480, 300);
}

QString UpdateDialog::offerText(const Version &current, const Version &target)
{
    // A zero version means that the installed one isn't known, so the sentence about it is left
    // out. Its trailing space belongs to it, so that leaving it out doesn't put two spaces before
    // "Would".
    const QString yours = current.isZero()
                              ? QString()
                              : tr("Your version is %1. ").arg(format_version(current));
    // Both values go in with one arg call, so a percent marker inside an inserted text is not
    // replaced in turn.
    return tr("A new version of Quadrel is available (%1). %2Would you like to update current "
              "version?")
        .arg(format_version(target), yours);
}
