#include "dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace {

QtDialogs realDialogs;
Dialogs *installed = nullptr;

DialogRunner &runner()
{
    static DialogRunner current;
    return current;
}

} // namespace

Dialogs &dialogs()
{
    return installed ? *installed : realDialogs;
}

Dialogs *set_dialogs(Dialogs *replacement)
{
    Dialogs *previous = installed;
    installed = replacement;
    return previous;
}

DialogRunner set_dialog_runner(DialogRunner replacement)
{
    DialogRunner previous = std::move(runner());
    runner() = std::move(replacement);
    return previous;
}

int run_dialog(QDialog *dialog)
{
    if (runner())
        return runner()(dialog);
    return dialog->exec();
}

void QtDialogs::critical(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}

QMessageBox::StandardButton QtDialogs::question(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::question(parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton QtDialogs::information(QWidget *parent, const QString &title, const QString &text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::information(parent, title, text, buttons, defaultButton);
}

QString QtDialogs::openFileName(QWidget *parent, const QString &caption, const QString &directory,
                                const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString QtDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &directory,
                                const QString &filter, OverwriteQuestion overwrite)
{
    const QFileDialog::Options options =
        overwrite == OverwriteQuestion::Caller ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options();
    return QFileDialog::getSaveFileName(parent, caption, directory, filter, nullptr, options);
}

QString QtDialogs::existingDirectory(QWidget *parent, const QString &caption, const QString &directory)
{
    return QFileDialog::getExistingDirectory(parent, caption, directory);
}

bool QtDialogs::chooseFont(QWidget *parent, const QString &caption, QFont *font)
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, *font, parent, caption);
    if (ok)
        *font = chosen;
    return ok;
}

bool QtDialogs::inputText(QWidget *parent, const QString &title, const QString &label, QString *text)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, *text, &ok);
    if (ok)
        *text = answer;
    return ok;
}

bool QtDialogs::inputInteger(QWidget *parent, const QString &title, const QString &label, int *value,
                             int minimum, int maximum)
{
    bool ok = false;
    const int answer = QInputDialog::getInt(parent, title, label, *value, minimum, maximum, 1, &ok);
    if (ok)
        *value = answer;
    return ok;
}

bool QtDialogs::choosePrinter(QWidget *parent, QPrinter *printer)
{
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}
