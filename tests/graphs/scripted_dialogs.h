/*
 * Constructing the object puts it in place of the current dialog provider and image size hook, and
 * destroying it puts both back. A test fills the answer queues before it triggers the page. A call
 * for a save name, font, text or image size logs itself in `calls` and takes the front answer of
 * its queue, so answers are used up in the order the dialogs open. Afterwards the test compares
 * the logs with what it expected.
 */
#pragma once

// Answers the dialogs of the graph pages from a script set up by the test, and records every
// dialog opened: the standard ones (platform/dialogs.h) and the image size dialog. A dialog
// without a scripted answer is recorded in `unexpected` and cancelled.
#include "save_graph_dialog.h"

#include "dialogs.h"

#include <QFont>
#include <QStringList>

#include <deque>
#include <functional>

class ScriptedGraphDialogs : public Dialogs
{
public:
    struct Size
    {
        bool accept;
        int width;
        int height;
    };

    ScriptedGraphDialogs()
    {
        _previous = set_dialogs(this);
        // The hook captures `this`, so it must not outlive the object; the destructor takes it out
        // again.
        _previousSize = set_image_size_dialog([this](QWidget *, int *width, int *height) {
            calls << QStringLiteral("size %1x%2").arg(*width).arg(*height);
            if (sizes.empty()) {
                unexpected << "size";
                return false;
            }
            // Copied before the pop, which destroys the front element. Both sizes are then written
            // even when `accept` is false, so {false, 5, 6} cancels but still changes the caller's
            // variables.
            const Size answer = sizes.front();
            sizes.pop_front();
            *width = answer.width;
            *height = answer.height;
            return answer.accept;
        });
    }
    ~ScriptedGraphDialogs() override
    {
        // Nested objects must be destroyed in reverse order of creation, or a restore would put
        // back a pointer to one that is already gone.
        set_dialogs(_previous);
        set_image_size_dialog(_previousSize);
    }

    std::deque<Size> sizes;
    std::deque<QString> files;        // an empty name cancels
    std::deque<QString> texts;        // a null string cancels
    std::deque<QFont> fonts;          // a font with an empty family cancels
    std::function<bool(QPrinter *)> printer;

    QStringList calls;
    QStringList criticals;
    QStringList unexpected;

    void critical(QWidget *, const QString &title, const QString &text) override
    {
        calls << "critical " + title;
        // An error box is not counted as unexpected, so a test that wants none has to check
        // `criticals` itself.
        criticals << text;
    }
    QMessageBox::StandardButton question(QWidget *, const QString &, const QString &text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        unexpected << "question " + text;
        // No is returned whichever buttons were offered, and the box appears in `unexpected` but
        // not in `calls`.
        return QMessageBox::No;
    }
    QMessageBox::StandardButton information(QWidget *, const QString &, const QString &text,
                                            QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        unexpected << "information " + text;
        return QMessageBox::No;
    }
    QString openFileName(QWidget *, const QString &caption, const QString &, const QString &) override
    {
        unexpected << "open " + caption;
        return QString();
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &directory, const QString &filter,
                         OverwriteQuestion overwrite) override
    {
        calls << "save " + caption + "|" + directory + "|" + filter;
        // A wrong overwrite mode is only noted; the call goes on and still uses up a file answer.
        if (overwrite != OverwriteQuestion::Chooser)
            unexpected << "save without the chooser's overwrite question";
        if (files.empty()) {
            unexpected << "save";
            return QString();
        }
        const QString answer = files.front();
        files.pop_front();
        return answer;
    }
    QString existingDirectory(QWidget *, const QString &caption, const QString &) override
    {
        unexpected << "directory " + caption;
        return QString();
    }
    bool chooseFont(QWidget *, const QString &, QFont *font) override
    {
        calls << "font " + font->toString();
        if (fonts.empty()) {
            unexpected << "font";
            return false;
        }
        const QFont answer = fonts.front();
        fonts.pop_front();
        // The answer is used up but the caller's font stays as it was.
        if (answer.family().isEmpty())
            return false;
        *font = answer;
        return true;
    }
    bool inputText(QWidget *, const QString &title, const QString &label, QString *text) override
    {
        calls << "text " + title + "|" + label + "|" + *text;
        if (texts.empty()) {
            unexpected << "text " + title;
            return false;
        }
        const QString answer = texts.front();
        texts.pop_front();
        // Only a null string cancels: QString("") is accepted and sets the text to empty.
        if (answer.isNull())
            return false;
        *text = answer;
        return true;
    }
    bool inputInteger(QWidget *, const QString &title, const QString &, int *, int, int) override
    {
        unexpected << "integer " + title;
        return false;
    }
    bool choosePrinter(QWidget *, QPrinter *target) override
    {
        calls << "printer";
        // Not a queue: one function serves every print dialog and may set up the target before it
        // returns true.
        if (!printer) {
            unexpected << "printer";
            return false;
        }
        return printer(target);
    }

private:
    Dialogs *_previous = nullptr;
    ImageSizeDialog _previousSize;
};
