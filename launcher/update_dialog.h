#pragma once

#include "launcher_host.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The update offer: headline, the versions, the download size and the changelog, with
// "Update" (accepts) and "Cancel" (rejects, as closing the window does).
class UpdateDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateDialog(const UpdateOffer &offer, QWidget *parent = nullptr);

    static QString offerText(const Version &current, const Version &target);

    QLabel *headline() const { return _headline; }
    QLabel *offerLabel() const { return _offer; }
    QLabel *sizeLabel() const { return _size; }
    QPlainTextEdit *changelog() const { return _changelog; }
    QPushButton *updateButton() const { return _update; }
    QPushButton *cancelButton() const { return _cancel; }

private:
    QLabel *_headline;
    QLabel *_offer;
    QLabel *_size;
    QPlainTextEdit *_changelog;
    QPushButton *_update;
    QPushButton *_cancel;
};
