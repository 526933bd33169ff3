#pragma once

#include "dialogs.h"

#include <QFont>
#include <QStringList>

#include <deque>
#include <functional>

// Stands in for the standard dialogs: every dialog the program opens is recorded, and its
// answer is taken from the script the test set up beforehand. A dialog without a scripted
// answer is a failure of the test (recorded in `unexpected`), answered with Cancel or No.
class ScriptedDialogs : public Dialogs
{
public:
    struct Call
    {
        QString kind;  // "critical", "question", "open", "save", "directory", "font", "text", "integer", "printer"
        QString title;
        QString text;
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

    void critical(QWidget *, const QString &title, const QString &text) override
    {
        calls.append({"critical", title, text});
    }
    QMessageBox::StandardButton question(QWidget *, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        calls.append({"question", title, text});
        if (questionAnswers.empty()) {
            unexpected.append("question: " + text);
            return QMessageBox::No;
        }
        const QMessageBox::StandardButton answer = questionAnswers.front();
        questionAnswers.pop_front();
        return answer;
    }
    QString openFileName(QWidget *, const QString &caption, const QString &, const QString &) override
    {
        return file("open", caption);
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &, const QString &) override
    {
        return file("save", caption);
    }
    QString existingDirectory(QWidget *, const QString &caption, const QString &) override
    {
        return file("directory", caption);
    }
    bool chooseFont(QWidget *, const QString &caption, QFont *font) override
    {
        calls.append({"font", caption, QString()});
        if (fontAnswers.empty()) {
            unexpected.append("font: " + caption);
            return false;
        }
        *font = fontAnswers.front();
        fontAnswers.pop_front();
        return true;
    }
    bool inputText(QWidget *, const QString &title, const QString &label, QString *text) override
    {
        calls.append({"text", title, label});
        if (textAnswers.empty()) {
            unexpected.append("text: " + label);
            return false;
        }
        *text = textAnswers.front();
        textAnswers.pop_front();
        return true;
    }
    bool inputInteger(QWidget *, const QString &title, const QString &label, int *value, int, int) override
    {
        calls.append({"integer", title, label});
        if (integerAnswers.empty()) {
            unexpected.append("integer: " + label);
            return false;
        }
        *value = integerAnswers.front();
        integerAnswers.pop_front();
        return true;
    }
    bool choosePrinter(QWidget *, QPrinter *printer) override
    {
        calls.append({"printer", QString(), QString()});
        if (!printerAnswer) {
            unexpected.append("printer");
            return false;
        }
        return printerAnswer(printer);
    }

private:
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
