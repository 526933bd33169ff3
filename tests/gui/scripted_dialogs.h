#pragma once

#include "dialogs.h"
#include "support/hang_guard.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <deque>
#include <functional>
#include <utility>

// Stands in for the standard dialogs: every dialog the program opens is recorded, and its
// answer is taken from the script the test set up beforehand. A dialog without a scripted
// answer is a failure of the test (recorded in `unexpected`), answered with Cancel or No.
//
// Like a real box, every dialog opens a window over `parent` that becomes the active one, and
// closes it again: the activation, focus and deactivation events reach the application (and
// its event filters) while the program waits for the answer, whatever state it is in.
class ScriptedDialogs : public Dialogs
{
public:
    struct Call
    {
        QString kind;  // "critical", "question", "open", "save", "directory", "font", "text", "integer", "printer"
        QString title;
        QString text;
        // The default button of a question.
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        // A save-file chooser: whether it asks itself about an existing file.
        bool chooserAsksOverwrite = false;
    };

    ScriptedDialogs() { _previous = set_dialogs(this); }
    ~ScriptedDialogs() override { set_dialogs(_previous); }

    // Answers, taken in order by the dialogs of their kind.
    std::deque<QMessageBox::StandardButton> questionAnswers;
    std::deque<QString> fileAnswers;
    std::deque<QFont> fontAnswers;
    std::deque<QString> textAnswers;
    std::deque<int> integerAnswers;
    // Called with the printer when the print dialog opens; false cancels.
    std::function<bool(QPrinter *)> printerAnswer;

    QList<Call> calls;
    QStringList unexpected;

    QStringList criticalTexts() const
    {
        QStringList texts;
        for (const Call &call : calls) {
            if (call.kind == "critical")
                texts.append(call.text);
        }
        return texts;
    }

    void critical(QWidget *parent, const QString &title, const QString &text) override
    {
        calls.append({"critical", title, text});
        showBox(parent, title, text);
    }
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton defaultButton) override
    {
        calls.append({"question", title, text, defaultButton});
        showBox(parent, title, text);
        return nextAnswer("question", text);
    }
    // Information boxes that ask take their answers from `questionAnswers` too.
    QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons,
                                            QMessageBox::StandardButton defaultButton) override
    {
        calls.append({"information", title, text, defaultButton});
        showBox(parent, title, text);
        return nextAnswer("information", text);
    }
    QString openFileName(QWidget *parent, const QString &caption, const QString &, const QString &) override
    {
        showBox(parent, caption, QString());
        return file("open", caption);
    }
    QString saveFileName(QWidget *parent, const QString &caption, const QString &, const QString &,
                         OverwriteQuestion overwrite) override
    {
        showBox(parent, caption, QString());
        const QString name = file("save", caption);
        calls.last().chooserAsksOverwrite = overwrite == OverwriteQuestion::Chooser;
        return name;
    }
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &) override
    {
        showBox(parent, caption, QString());
        return file("directory", caption);
    }
    bool chooseFont(QWidget *parent, const QString &caption, QFont *font) override
    {
        calls.append({"font", caption, QString()});
        showBox(parent, caption, QString());
        if (fontAnswers.empty()) {
            unexpected.append("font: " + caption);
            return false;
        }
        *font = fontAnswers.front();
        fontAnswers.pop_front();
        return true;
    }
    bool inputText(QWidget *parent, const QString &title, const QString &label, QString *text) override
    {
        calls.append({"text", title, label});
        showBox(parent, title, label);
        if (textAnswers.empty()) {
            unexpected.append("text: " + label);
            return false;
        }
        *text = textAnswers.front();
        textAnswers.pop_front();
        return true;
    }
    bool inputInteger(QWidget *parent, const QString &title, const QString &label, int *value, int, int) override
    {
        calls.append({"integer", title, label});
        showBox(parent, title, label);
        if (integerAnswers.empty()) {
            unexpected.append("integer: " + label);
            return false;
        }
        *value = integerAnswers.front();
        integerAnswers.pop_front();
        return true;
    }
    bool choosePrinter(QWidget *parent, QPrinter *printer) override
    {
        calls.append({"printer", QString(), QString()});
        showBox(parent, QString(), QString());
        if (!printerAnswer) {
            unexpected.append("printer");
            return false;
        }
        return printerAnswer(printer);
    }

    // The number of boxes that became the active window while shown.
    int activatedBoxes = 0;
    // Runs once, while the next box is shown: what the event loop delivers while a person looks
    // at a dialog (the end of a run, say).
    std::function<void()> whileNextBoxIsOpen;

private:
    QMessageBox::StandardButton nextAnswer(const QString &kind, const QString &text)
    {
        if (questionAnswers.empty()) {
            unexpected.append(kind + ": " + text);
            return QMessageBox::No;
        }
        const QMessageBox::StandardButton answer = questionAnswers.front();
        questionAnswers.pop_front();
        return answer;
    }

    // A real box, shown modal over `parent` until it is the active window, then closed: what a
    // person sees between the program's call and its answer. The events of its coming and going
    // (activation, focus, and the activation going back) are delivered before the answer
    // returns. Like the toolkit's own dialogs it is an object on the stack, a child of `parent`:
    // a parent deleted while it is open frees it under its caller, as it would the real one.
    void showBox(QWidget *parent, const QString &title, const QString &text)
    {
        // The window that was active gets the activation back when the box goes, as a window
        // manager gives it.
        QPointer<QWidget> previous = QApplication::activeWindow();
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        box.activateWindow();
        if (QTest::qWaitForWindowActive(&box, qrl_test::hang_guard_ms))
            ++activatedBoxes;
        if (const std::function<void()> whileOpen = std::exchange(whileNextBoxIsOpen, nullptr))
            whileOpen();
        box.close();
        QApplication::processEvents();
        if (previous && previous->isVisible()) {
            previous->activateWindow();
            QApplication::setActiveWindow(previous);
            static_cast<void>(QTest::qWaitForWindowActive(previous, qrl_test::hang_guard_ms));
        }
    }

    QString file(const QString &kind, const QString &caption)
    {
        calls.append({kind, caption, QString()});
        if (fileAnswers.empty()) {
            unexpected.append(kind + ": " + caption);
            return QString();
        }
        const QString answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }

    Dialogs *_previous = nullptr;
};
