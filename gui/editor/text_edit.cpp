#include "text_edit.h"

#include "constants.h"
#include "dialogs.h"
#include "page_dialogs.h"
#include "print_target.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPrinter>
#include <QScrollBar>
#include <QTextDocument>

TextEdit::TextEdit(QWidget *parent)
    : QTextEdit(parent), _printAction(new QAction(this))
{
    setLineWrapMode(QTextEdit::NoWrap);
    connect(_printAction, &QAction::triggered, this, &TextEdit::print);
    _printAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    addAction(_printAction);
}

QByteArray TextEdit::fileBytes() const
{
    const QTextDocument *text = document();
    return encode_text_file(document_text(text), document_form(text, _fileForm));
}

// A page closed while the print dialog was open (a run that ends in `quit`) prints nothing.
void TextEdit::print()
{
    const PrintEntry room;
    if (!room.granted())
        return;
    QPrinter printer;
    const PageDialogGuard open(this);
    if (!dialogs().choosePrinter(nullptr, &printer) || open.pageClosed())
        return;
    const QString failure = print_document(document(), &printer);
    if (!failure.isEmpty())
        dialogs().critical(QApplication::activeWindow(), applicationName, failure);
}

void TextEdit::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        if (modifiers & Qt::ControlModifier) {
            // Ctrl+Shift+Tab arrives as Backtab on some platforms.
            if ((modifiers & Qt::ShiftModifier) || event->key() == Qt::Key_Backtab)
                emit switchToPreviousTab();
            else
                emit switchToNextTab();
            return;
        }
    }
    if (property("read_only").toBool()) {
        QScrollBar *vertical = verticalScrollBar();
        QScrollBar *horizontal = horizontalScrollBar();
        switch (event->key()) {
        case Qt::Key_G:
            if (modifiers & Qt::ShiftModifier)
                vertical->setValue(vertical->maximum());
            else
                vertical->setValue(vertical->minimum());
            break;
        case Qt::Key_H:
            horizontal->setValue(horizontal->value() - horizontal->singleStep());
            break;
        case Qt::Key_J:
            vertical->setValue(vertical->value() + vertical->singleStep());
            break;
        case Qt::Key_K:
            vertical->setValue(vertical->value() - vertical->singleStep());
            break;
        case Qt::Key_L:
            horizontal->setValue(horizontal->value() + horizontal->singleStep());
            break;
        case Qt::Key_Q:
            event->ignore();
            emit closeCurrentPage();
            return;
        default:
            break;
        }
    }
    QTextEdit::keyPressEvent(event);
}
