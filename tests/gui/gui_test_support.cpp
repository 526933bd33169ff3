/*
 * Runs a real main window under test: one application for the whole process, then for each test
 * clean files and settings, scripted dialogs, key input sent to the console and waits on the
 * virtual machine's signals. SetUp makes no window, so a test calls openWindow first; console()
 * and the helpers built on it use the window pointer unchecked.
 */
#include "support/user_settings.h"
#include "gui_test_support.h"

#include "application.h"
#include "console.h"
#include "history.h"
#include "main_window.h"

#include "engine_services.h"
#include "workspace_dialogs.h"
#include "constants.h"
#include "program_dir.h"
#include "statement_type.h"
#include "virtual_machine.h"
#include "support/hang_guard.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

namespace qrl_test {

QApplication *gui_application()
{
    static QApplication *app = [] {
        // QApplication keeps a reference to argc and the argv pointers for its whole life, so all
        // three are static rather than locals of the lambda.
        static int argc = 1;
        static char name[] = "gui_tests";
        static char *argv[] = {name, nullptr};
        // The program's own, which drops an event whose handler finds memory full.
        auto *application = new Application(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        qRegisterMetaType<StatementType>("StatementType");
        start_engine_services();
        return application;
    }();
    return app;
}

void WindowTest::SetUp()
{
    gui_application();
    scripted = std::make_unique<ScriptedDialogs>();
    // The workspace's own dialogs (merge conflict, load from text) are cancelled unless a test
    // answers them: none may wait for a user.
    set_workspace_dialog_runner([](QDialog *dialog) {
        dialog->reject();
        // reject() sets the result to Rejected without the dialog being run, so the caller gets
        // its cancel at once.
        return dialog->result();
    });
    // Every test starts without the settings, the history or the start-up script of an earlier
    // one.
    qrl_test::clear_user_settings();
    for (const char *name : {"history", "history.bad", ".rc"})
        QFile::remove(program_dir_path() + QLatin1String(name));
}

void WindowTest::TearDown()
{
    // The window closes while the scripted dialogs still exist, so an unexpected dialog raised by
    // closing is counted in the check below.
    closeWindow();
    set_workspace_dialog_runner(nullptr);
    EXPECT_TRUE(scripted->unexpected.isEmpty()) << scripted->unexpected.join('\n').toStdString();
    scripted.reset();
}

void WindowTest::openWindow()
{
    // make_unique builds the new window before the assignment destroys the old one; without this
    // close, two would exist together.
    closeWindow();
    window = std::make_unique<MainWindow>();
    QSignalSpy printed(window->virtualMachine(), &VirtualMachine::printResults);
    window->show();
    window->activateConsole();
    ASSERT_TRUE(printed.wait(qrl_test::hang_guard_ms));
    waitForIdlePrompt();
}

void WindowTest::closeWindow()
{
    if (window) {
        window->close();
        window.reset();
    }
}

Console *WindowTest::console() const
{
    return window->consoleWidget();
}

void WindowTest::type(const QString &text)
{
    for (const QChar c : text) {
        // The key code is 0 and the text carries the character: "h1 = 1" becomes six such presses,
        // then Return.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(console(), &press);
    }
    key(Qt::Key_Return);
}

void WindowTest::key(int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(console(), Qt::Key(key), modifiers);
}

void WindowTest::enter(const QString &line)
{
    QSignalSpy printed(window->virtualMachine(), &VirtualMachine::printResults);
    QSignalSpy multiline(window->virtualMachine(), &VirtualMachine::startMultiline);
    type(line);
    // wait() sees only signals emitted after it starts, so an answer that came during type() must
    // be looked up in the spies first. A blank line is not waited for.
    if (!line.trimmed().isEmpty() && printed.isEmpty() && multiline.isEmpty()) {
        ASSERT_TRUE(printed.wait(qrl_test::hang_guard_ms)) << line.toStdString();
    }
}

void WindowTest::waitForIdlePrompt(int milliseconds)
{
    // Queued lines are typed in from the event loop: wait until nothing runs, nothing is queued
    // and the console shows a prompt.
    ASSERT_TRUE(wait_for(
        [this] {
            // The last block must equal the prompt exactly, so text left after the prompt keeps
            // the wait going.
            return !window->virtualMachine()->isRunning() && console()->queuedInput().isEmpty() &&
                   console()->state() == Console::READY_STATE &&
                   console()->document()->lastBlock().text() == console()->prompt();
        },
        milliseconds))
        << text().right(400).toStdString();
}

QStringList WindowTest::lines() const
{
    return text().split('\n');
}

QString WindowTest::text() const
{
    return console()->toPlainText();
}

QList<HistoryEntry> history_entries(const History &history)
{
    QList<HistoryEntry> entries;
    for (int i = 0; i < history.entryCount(); ++i)
        entries.append(history.entry(i));
    return entries;
}

void write_file(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    // A file that can't be opened reads like an empty one; a test that needs the difference must
    // check existence itself.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace qrl_test
