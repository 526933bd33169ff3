#include "text_edit.h"

#include "constants.h"
#include "dialogs.h"
#include "file_messages.h"
#include "page_dialogs.h"
#include "print_target.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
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

QString TextEdit::saveRefusal(const QString &path, qint64 size) const
{
    if (size > largestFile)
        return tr("File \"%1\" is not saved: its text is %2 bytes, more than the %3 (%4 bytes) that a page opens.")
            .arg(path)
            .arg(size)
            .arg(size_text(largestFile))
            .arg(largestFile);
    const int longest = longest_line(document());
    if (longest > longestLine)
        return tr("File \"%1\" is not saved: a line of its text has %2 characters, more than the %3 that a page "
                  "opens.")
            .arg(path)
            .arg(longest)
            .arg(longestLine);
    return QString();
}

void TextEdit::setFileStamp(const FileStamp &stamp)
{
    _fileStamp = stamp;
    setProperty("last_modified", stamp.exists ? stamp.modified() : QDateTime::currentDateTime());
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
