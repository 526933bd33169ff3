/*
 * Opens the program's modal dialogs behind one permission check. A call through dialogs() lands in
 * a wrapper that makes a DialogEntry, which asks the installed room, and forwards to the
 * replacement dialogs or the Qt ones only when granted; a refusal gives the answer of a cancelled
 * dialog. run_dialog applies the same check to a dialog its caller has built, then hands it to the
 * runner or to exec. The replacements and the room are plain file-level state without a lock, and
 * the setters return the previous value so that a caller can put it back.
 */
#include "dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace {

QtDialogs realDialogs;
// Not owned, like room below: nothing here deletes either, so an installed object must outlive its
// installation.
Dialogs *installed = nullptr;
DialogRoom *room = nullptr;

// A local static is built on first use, so set_dialog_runner works even while other globals are
// still being initialised.
DialogRunner &runner()
{
    static DialogRunner current;
    return current;
}

// Looked up at every call, so a reference kept from dialogs() follows a later set_dialogs. The
// object dialogs() returns must not itself be installed, since it would then forward to itself
// without end.
Dialogs &target()
{
    return installed ? *installed : realDialogs;
}

// The dialogs in use, each opened only when the room grants it.
class RoomedDialogs : public Dialogs
{
public:
    void critical(QWidget *parent, const QString &title, const QString &text) override
    {
        // Held in a named local so that the room stays entered until the box has closed; a
        // temporary would leave it before the box opened.
        const DialogEntry entry(text);
        if (entry.granted())
            target().critical(parent, title, text);
    }
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        const DialogEntry entry(text);
        // The answer is computed before entry is destroyed, so leave comes after the dialog. A
        // refused Yes|No box answers No, even when defaultButton is Yes.
        return entry.granted() ? target().question(parent, title, text, buttons, defaultButton)
                               : escape_button(buttons);
    }
    QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) override
    {
        const DialogEntry entry(text);
        return entry.granted() ? target().information(parent, title, text, buttons, defaultButton)
                               : escape_button(buttons);
    }
    QString openFileName(QWidget *parent, const QString &caption, const QString &directory,
                         const QString &filter) override
    {
        const DialogEntry entry(caption);
        return entry.granted() ? target().openFileName(parent, caption, directory, filter) : QString();
    }
    QString saveFileName(QWidget *parent, const QString &caption, const QString &directory, const QString &filter,
                         OverwriteQuestion overwrite) override
    {
        const DialogEntry entry(caption);
        return entry.granted() ? target().saveFileName(parent, caption, directory, filter, overwrite) : QString();
    }
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &directory) override
    {
        const DialogEntry entry(caption);
        return entry.granted() ? target().existingDirectory(parent, caption, directory) : QString();
    }
    bool chooseFont(QWidget *parent, const QString &caption, QFont *font) override
    {
        // The font chooser's own title when it is given none.
        const DialogEntry entry(caption.isEmpty() ? QStringLiteral("Select Font") : caption);
        return entry.granted() && target().chooseFont(parent, caption, font);
    }
    bool inputText(QWidget *parent, const QString &title, const QString &label, QString *text) override
    {
        const DialogEntry entry(title);
        return entry.granted() && target().inputText(parent, title, label, text);
    }
    bool inputInteger(QWidget *parent, const QString &title, const QString &label, int *value, int minimum,
                      int maximum) override
    {
        const DialogEntry entry(title);
        return entry.granted() && target().inputInteger(parent, title, label, value, minimum, maximum);
    }
    bool choosePrinter(QWidget *parent, QPrinter *printer) override
    {
        const PrintEntry entry;
        return entry.granted() && target().choosePrinter(parent, printer);
    }
};

RoomedDialogs roomedDialogs;

} // namespace

Dialogs &dialogs()
{
    return roomedDialogs;
}

Dialogs *set_dialogs(Dialogs *replacement)
{
    Dialogs *previous = installed;
    installed = replacement;
    return previous;
}

DialogRunner set_dialog_runner(DialogRunner replacement)
{
    // A moved-from std::function is in an unspecified state, so the assignment has to follow at
    // once.
    DialogRunner previous = std::move(runner());
    runner() = std::move(replacement);
    return previous;
}

int run_dialog(QDialog *dialog)
{
    // Stays in scope over both ways of running the dialog, so a replacement runner is subject to
    // the room as well.
    const DialogEntry entry(dialog->windowTitle());
    if (!entry.granted())
        return QDialog::Rejected;
    if (runner())
        return runner()(dialog);
    return dialog->exec();
}

DialogRoom *set_dialog_room(DialogRoom *replacement)
{
    DialogRoom *previous = room;
    room = replacement;
    return previous;
}

// Without a room the entry is granted and remembers null, so its destructor has nothing to leave.
// Nested entries each call enter, so the room has to do the counting.
DialogEntry::DialogEntry(const QString &what)
    : _room(room), _granted(!room || room->enter(what))
{
}

// Only a granted entry calls leave, which pairs it with a successful enter. Comparing the pointers
// avoids touching a room that may already be destroyed.
DialogEntry::~DialogEntry()
{
    // A room replaced while the dialog was open (its window gone) is not told.
    if (_granted && _room && _room == room)
        _room->leave();
}

PrintEntry::PrintEntry()
    : DialogEntry(QStringLiteral("Print"))
{
}

QMessageBox::StandardButton escape_button(QMessageBox::StandardButtons buttons)
{
    for (const QMessageBox::StandardButton button : {QMessageBox::Cancel, QMessageBox::No}) {
        if (buttons & button)
            return button;
    }
    // Walks the button flags from the lowest bit up, so first means lowest value, not position in
    // the box: Abort|Retry gives Abort, and an empty set falls through to NoButton.
    for (int bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons & bit)
            return QMessageBox::StandardButton(bit);
    }
    return QMessageBox::NoButton;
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
    // A cancelled getText returns a null string, so *text is overwritten only when ok is set;
    // otherwise the caller's text would be lost.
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
    // The dialog works on the caller's printer itself, so the accepted settings are in it on
    // return.
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}
