#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QFont;
class QPrinter;
class QWidget;

// Every standard dialog the program opens goes through this one interface: message boxes, file,
// folder and font choosers, input dialogs and the choice of a printer. The program uses the
// real ones (QtDialogs); tests install a scripted stand-in with set_dialogs, so no test ever
// waits on a modal window it cannot see.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A modal message box with the critical icon and one OK button.
    virtual void critical(QWidget *parent, const QString &title, const QString &text) = 0;
    // A modal question; returns the button chosen (the escape button when closed).
    virtual QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) = 0;

    // A modal question with the information icon; returns the button chosen (the escape button
    // when closed).
    virtual QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton) = 0;

    // Whether the save-file chooser asks itself before it names an existing file, or leaves the
    // question to its caller.
    enum class OverwriteQuestion { Chooser, Caller };

    // File choosers; an empty string when cancelled.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &directory,
                                 const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &directory,
                                 const QString &filter, OverwriteQuestion overwrite) = 0;
    virtual QString existingDirectory(QWidget *parent, const QString &caption, const QString &directory) = 0;

    // The font chooser, starting at *font; true (and *font changed) when accepted.
    virtual bool chooseFont(QWidget *parent, const QString &caption, QFont *font) = 0;

    // Input dialogs; true when accepted.
    virtual bool inputText(QWidget *parent, const QString &title, const QString &label, QString *text) = 0;
    virtual bool inputInteger(QWidget *parent, const QString &title, const QString &label, int *value,
                              int minimum, int maximum) = 0;

    // The print dialog for `printer`; true when the user chose to print.
    virtual bool choosePrinter(QWidget *parent, QPrinter *printer) = 0;
};

// The real dialogs of Qt.
class QtDialogs : public Dialogs
{
public:
    void critical(QWidget *parent, const QString &title, const QString &text) override;
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &directory,
                         const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &directory,
                         const QString &filter, OverwriteQuestion overwrite) override;
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &directory) override;
    bool chooseFont(QWidget *parent, const QString &caption, QFont *font) override;
    bool inputText(QWidget *parent, const QString &title, const QString &label, QString *text) override;
    bool inputInteger(QWidget *parent, const QString &title, const QString &label, int *value, int minimum,
                      int maximum) override;
    bool choosePrinter(QWidget *parent, QPrinter *printer) override;
};

// The dialogs in use: the real ones unless a stand-in is installed, each behind the room check
// below.
Dialogs &dialogs();
// Installs `replacement` (null: the real ones again) and returns the one it replaces (null when
// that was the real one).
Dialogs *set_dialogs(Dialogs *replacement);

// A dialog needs memory of its own as it opens: its pixels on the display, its widgets, a thread
// for a file dialog. Where memory may have run full, the host installs a DialogRoom, which every
// dialog of this interface (and of run_dialog) asks before it opens: a dialog that can't be
// drawn is not opened (a window painted without memory for its pixels takes the program down)
// and answers as a cancelled one does: no name, no font, false, or the box's escape button (Cancel,
// else No). The room tells the user why, and how to save the workspace all the same.
class DialogRoom
{
public:
    virtual ~DialogRoom() = default;
    // Before the dialog `what` (its title, or a message box's text) opens: true when it may.
    virtual bool enter(const QString &what) = 0;
    // After a dialog that entered has closed.
    virtual void leave() = 0;
};
// Installs `room` (null: every dialog opens) and returns the one it replaces.
DialogRoom *set_dialog_room(DialogRoom *room);

// Holds the room for one dialog of the program's own that is not run through run_dialog, or for
// the work a dialog is opened for (the dock's save after its file dialog), so that the work
// keeps the room made for its dialog. Entries nest: the room is left with the outermost.
class DialogEntry
{
public:
    explicit DialogEntry(const QString &what);
    ~DialogEntry();
    DialogEntry(const DialogEntry &) = delete;
    DialogEntry &operator=(const DialogEntry &) = delete;
    bool granted() const { return _granted; }

private:
    DialogRoom *_room;
    bool _granted;
};

// The room for a print, from the printer's set-up (which loads the system's printing support)
// through its dialog to the last page: taken before the printer is made.
class PrintEntry : public DialogEntry
{
public:
    PrintEntry();
};

// The button a box answers with when it is closed without one: Cancel, else No, else the only
// or first button it has.
QMessageBox::StandardButton escape_button(QMessageBox::StandardButtons buttons);

// The program's own modal dialogs (preferences, about, the workspace's) run through one
// replaceable function, so that tests answer them without a nested event loop: a replacement
// gets the prepared dialog, drives it like a user and returns its result. An empty function
// restores the real modal run (QDialog::exec); the one replaced is returned.
// A dialog the room refuses is not run and gives QDialog::Rejected.
using DialogRunner = std::function<int(QDialog *dialog)>;
DialogRunner set_dialog_runner(DialogRunner runner);
int run_dialog(QDialog *dialog);
