#include "preferences_page.h"

#include <QKeyEvent>

PreferencesPage::PreferencesPage(QWidget *parent)
    : QDialog(parent)
{
    // A widget on a tab, never a window of its own.
    setWindowFlags(Qt::Widget);
}

void PreferencesPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
