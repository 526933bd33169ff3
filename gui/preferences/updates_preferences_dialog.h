#pragma once

#include "preferences_page.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

// The "Updates" page: whether the launcher checks for a newer version when it starts
// ("updates_enabled"), and the version it offered last ("last_checked_version"), which the user
// may forget so that the launcher offers it again. Both are the launcher's settings values; the
// page reads them when it is made and writes them in save().
class UpdatesPreferencesDialog : public PreferencesPage
{
    Q_OBJECT

public:
    explicit UpdatesPreferencesDialog(QWidget *parent = nullptr);

    void load();
    // Stores "updates_enabled" as 1 or 0, and removes "last_checked_version" when the line
    // shows none (the page never stores a version of its own).
    void save();

    QCheckBox *checkBox() const { return _checkBox; }
    QLineEdit *lineEdit() const { return _lineEdit; }
    QPushButton *recheckButton() const { return _pushButton; }

public slots:
    // Forgets the offered version (written on acceptance) and disables the button.
    void setRecheckSlot();

private:
    QCheckBox *_checkBox = nullptr;
    QLineEdit *_lineEdit = nullptr;
    QPushButton *_pushButton = nullptr;
};
