/*
 * Catches the confirming keys before QLineEdit handles them.
 */
#include "file_path_edit.h"

#include <QKeyEvent>

FilePathEdit::FilePathEdit(QWidget *parent)
    : QLineEdit(parent)
{
}

void FilePathEdit::keyPressEvent(QKeyEvent *event)
{
    // The modifiers must equal Ctrl exactly, so Ctrl+Shift+M still goes to the line edit.
    const bool confirm = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                         (event->key() == Qt::Key_M && event->modifiers() == Qt::ControlModifier);
    if (confirm) {
        emit pathChanged(text());
        return;
    }
    QLineEdit::keyPressEvent(event);
}
