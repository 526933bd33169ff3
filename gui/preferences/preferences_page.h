#pragma once

#include <QDialog>

// The common frame of the preferences dialog's pages. A page is a dialog of its own used as a
// plain widget on a tab: Escape rejects it (the preferences dialog follows its `rejected`), and
// Return or Enter goes on to the preferences dialog, whose default button accepts it, unless a
// button of the page has the key (a focused button takes Return itself).
class PreferencesPage : public QDialog
{
    Q_OBJECT

public:
    explicit PreferencesPage(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
