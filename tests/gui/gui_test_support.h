#pragma once

#include "scripted_dialogs.h"
#include "support/hang_guard.h"

#include "history_line.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>

class Console;
class History;
class MainWindow;
class QApplication;

namespace qrl_test {

// The application and the engine services, made once for the whole test program. The window
// stays open after a test closes it (no quit on the last window closed), and every dialog goes
// to the scripted stand-in of the running test.
QApplication *gui_application();

// A fixture with a fresh main window per test: shown offscreen, its banner printed.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the window (again) and waits for the first prompt.
    void openWindow();
    void closeWindow();

    Console *console() const;
    // Types `text` and presses Return.
    void type(const QString &text);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Types a line and waits until the engine has answered it: a run or a syntax error has been
    // printed, or a continuation prompt is shown.
    void enter(const QString &line);
    // Waits until the console shows a prompt again after a paste has been worked off.
    void waitForIdlePrompt(int milliseconds = hang_guard_ms);
    // The lines of the console's document.
    QStringList lines() const;
    QString text() const;

    std::unique_ptr<ScriptedDialogs> scripted;
    std::unique_ptr<MainWindow> window;
};

// Every entry of `history`, decoded.
QList<HistoryEntry> history_entries(const History &history);

// Writes `text` (UTF-8) to `path`, replacing it.
void write_file(const QString &path, const QByteArray &text);
QByteArray read_file(const QString &path);

} // namespace qrl_test

// Readable values in the test reports.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << "{";
    for (const QString &text : list)
        *os << " \"" << text.toStdString() << "\"";
    *os << " }";
}
