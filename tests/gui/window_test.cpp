#include "support/user_settings.h"
#include "gui_test_support.h"
#include "support/unprivileged.h"

#include "console.h"
#include "graph_pages.h"
#include "history.h"
#include "history_tree.h"
#include "main_tab_widget.h"
#include "main_window.h"
#include "staged_launcher.h"

#include "constants.h"
#include "notifier.h"
#include "program_dir.h"
#include "virtual_machine.h"
#include "working_directory.h"
#include "support/hang_guard.h"

#include <QAction>
#include <QDockWidget>
#include <QFileInfo>
#include <QFontInfo>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <sys/stat.h>
#include <unistd.h>

using namespace qrl_test;

namespace {

class WindowShellTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        qrl_test::clear_user_settings();
    }
};

TEST_F(WindowShellTest, TheConsoleIsTabZeroAndTheDocksAreOnTheLeft)
{
    openWindow();
    EXPECT_EQ(window->tabs()->widget(0), console());
    EXPECT_EQ(window->tabs()->tabText(0), "Command Window");
    for (const char *name : {"Workspace", "FileBrowser", "History"}) {
        QDockWidget *dock = window->dock(name);
        ASSERT_NE(dock, nullptr) << name;
        EXPECT_EQ(window->dockWidgetArea(dock), Qt::LeftDockWidgetArea) << name;
        EXPECT_EQ(dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    }
    EXPECT_EQ(window->tabifiedDockWidgets(window->dock("Workspace")),
              QList<QDockWidget *>({window->dock("FileBrowser")}));
    EXPECT_EQ(window->dock("History")->windowTitle(), "History");
    EXPECT_EQ(window->statusBar()->currentMessage(), "Ready | Tee: off");
    EXPECT_FALSE(window->stopButton()->isEnabled());
    EXPECT_FALSE(window->runButton()->isEnabled());
    EXPECT_TRUE(QFontInfo(console()->font()).fixedPitch());
    EXPECT_EQ(QApplication::focusWidget(), console());
}

TEST_F(WindowShellTest, SettingsAreRestoredAndSavedAtClose)
{
    QTemporaryDir pwd;
    {
        SettingsFile settings = qrl_test::user_settings();
        settings.setValue("pwd", pwd.path());
        settings.setValue("Console/font", "no font at all");
    }
    openWindow();
    EXPECT_EQ(workingDirectory.canonicalPath(), QFileInfo(pwd.path()).canonicalFilePath());
    // A font text that does not parse leaves the console's own font, which must be fixed pitch.
    const QFont shown = console()->font();
    EXPECT_TRUE(QFontInfo(shown).fixedPitch());
    EXPECT_EQ(window->consoleFont(), shown);
    window->resize(640, 420);
    window->dock("History")->hide();
    closeWindow();
    {
        SettingsFile settings = qrl_test::user_settings();
        EXPECT_EQ(settings.value("Console/font").toString(), shown.toString());
        EXPECT_EQ(settings.value("pwd").toString(), QFileInfo(pwd.path()).canonicalFilePath());
        EXPECT_FALSE(settings.value("MainWindow/geometry").toByteArray().isEmpty());
        EXPECT_FALSE(settings.value("MainWindow/windowState").toByteArray().isEmpty());
        // A proportional font stored by hand gives way to a fixed-pitch one at size 9.
        settings.setValue("Console/font", QFont("DejaVu Sans", 14).toString());
        settings.setValue("pwd", pwd.path() + "/gone");
    }
    workingDirectory = QDir(QDir::currentPath());
    openWindow();
    EXPECT_TRUE(QFontInfo(console()->font()).fixedPitch());
    EXPECT_EQ(console()->font().pointSize(), 9);
    EXPECT_FALSE(window->dock("History")->isVisible());
    EXPECT_EQ(window->size(), QSize(640, 420));
    EXPECT_EQ(workingDirectory.canonicalPath(), QDir::current().canonicalPath());
}

// A graph font from the settings is used when its size is one graph pages can draw titles and
// tick labels at, and ignored otherwise.
TEST_F(WindowShellTest, AGraphFontOfAnUnusableSizeInTheSettingsIsIgnored)
{
    openWindow();
    const QFont standard = window->graphPages()->font();
    closeWindow();
    QFont pixels("DejaVu Sans");
    pixels.setPixelSize(12);
    const struct {
        QString stored;
        bool used;
    } cases[] = {
        {QFont("DejaVu Sans", 11).toString(), true},
        {QFont("DejaVu Sans", 4).toString(), true},
        {QFont("DejaVu Sans", 144).toString(), true},
        {QFont("DejaVu Sans", 3).toString(), false},
        {QFont("DejaVu Sans", 145).toString(), false},
        {QString("DejaVu Sans,0,-1,5,50,0,0,0,0,0"), false},
        {QString("DejaVu Sans,-7,-1,5,50,0,0,0,0,0"), false},
        {QString("DejaVu Sans,100000,-1,5,50,0,0,0,0,0"), false},
        {pixels.toString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        qrl_test::user_settings().setValue("GraphWidget/font", c.stored);
        openWindow();
        QFont expected = standard;
        if (c.used)
            expected.fromString(c.stored);
        EXPECT_EQ(window->graphPages()->font().toString(), expected.toString());
        closeWindow();
    }
    qrl_test::user_settings().remove("GraphWidget/font");
}

// Closing while a command runs stops the run and waits for it before anything goes.
// Edit > Clear Console is disabled while a run prints to the console (it would do nothing), and
// works again once the run has ended.
TEST_F(WindowShellTest, ClearConsoleIsDisabledDuringARun)
{
    openWindow();
    QAction *clear = window->clearConsoleMenuItem();
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->text(), "Clear Console\tCtrl+L");
    EXPECT_TRUE(clear->isEnabled());
    QSignalSpy started(window->virtualMachine(), &VirtualMachine::processStarted);
    QSignalSpy finished(window->virtualMachine(), &VirtualMachine::processFinished);
    type("while (1) {}");
    ASSERT_TRUE(started.count() == 1 || started.wait(qrl_test::hang_guard_ms));
    EXPECT_FALSE(clear->isEnabled());
    key(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(finished.count() == 1 || finished.wait(qrl_test::hang_guard_ms));
    waitForIdlePrompt();
    EXPECT_TRUE(clear->isEnabled());
    ASSERT_TRUE(text().contains("Process terminated"));
    clear->trigger();
    EXPECT_FALSE(text().contains("Process terminated"));
}

TEST_F(WindowShellTest, ClosingDuringAnEndlessLoopStopsTheRunFirst)
{
    openWindow();
    QSignalSpy started(window->virtualMachine(), &VirtualMachine::processStarted);
    type("while (1) {}");
    ASSERT_TRUE(started.count() == 1 || started.wait(qrl_test::hang_guard_ms));
    ASSERT_TRUE(window->virtualMachine()->isRunning());
    EXPECT_EQ(window->statusBar()->currentMessage(), "Busy  | Tee: off");
    window->statusBar()->clearMessage();  // a status tip gone: the text comes back
    EXPECT_EQ(window->statusBar()->currentMessage(), "Busy  | Tee: off");
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->virtualMachine()->isRunning());
    EXPECT_TRUE(qrl_test::user_settings().contains("MainWindow/geometry"));
    window.reset();
}

// The start-up script runs on the worker: one that never ends is stopped with Ctrl+C.
TEST_F(WindowShellTest, AnEndlessStartupScriptCanBeStopped)
{
    ASSERT_TRUE(create_program_dir());
    write_file(program_dir_path() + ".rc", "x = 1\nwhile (1) {}\n");
    window = std::make_unique<MainWindow>();
    QSignalSpy started(window->virtualMachine(), &VirtualMachine::processStarted);
    window->show();
    ASSERT_TRUE(started.wait(qrl_test::hang_guard_ms));
    EXPECT_EQ(console()->state(), Console::RUNNING_STATE);
    EXPECT_TRUE(window->stopButton()->isEnabled());
    QSignalSpy finished(window->virtualMachine(), &VirtualMachine::processFinished);
    key(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(finished.wait(qrl_test::hang_guard_ms));
    waitForIdlePrompt();
    EXPECT_TRUE(text().contains("*** Startup file ***"));
    EXPECT_TRUE(text().contains("Process terminated"));
    EXPECT_FALSE(window->stopButton()->isEnabled());
    enter("y = 2");
    waitForIdlePrompt();
    EXPECT_TRUE(text().contains(" y = "));
}

// A start-up script that prints nothing leaves no header; what it defines stays.
TEST_F(WindowShellTest, AQuietStartupScriptLeavesNoHeader)
{
    ASSERT_TRUE(create_program_dir());
    write_file(program_dir_path() + ".rc", "w = 5;\n");
    openWindow();
    EXPECT_FALSE(text().contains("Startup file"));
    enter("w");
    waitForIdlePrompt();
    EXPECT_TRUE(text().contains("   5. "));
}

// A start-up script that can't be read: its error names it. Checked where permissions hold (for
// root, in a child that has given up root).
TEST_F(WindowShellTest, AnUnreadableStartupScriptIsNamed)
{
    qrl_test::run_without_privileges([this](const QString &) {
        ASSERT_TRUE(create_program_dir());
        const QString rc = program_dir_path() + ".rc";
        write_file(rc, "w = 5;\n");
        ASSERT_EQ(chmod(QFile::encodeName(rc).constData(), 0), 0);
        openWindow();
        QFile::remove(rc);
        EXPECT_TRUE(text().contains("Error (Path: " + rc + ";")) << text().toStdString();
        EXPECT_TRUE(text().contains("Can't open file to read"));
        enter("w = 6");
        EXPECT_TRUE(text().contains(" w = ")) << text().toStdString();
        closeWindow();
        EXPECT_TRUE(scripted->unexpected.isEmpty()) << scripted->unexpected.join('\n').toStdString();
    });
}

// What the layers below the window report while it is being built waits until the window
// stands, each report once and of its own kind (a critical box, or a box with OK alone); from
// then on a report shows at once.
TEST_F(WindowShellTest, ReportsWaitUntilTheWindowStandsAndKeepTheirKind)
{
    scripted->questionAnswers = {QMessageBox::Ok, QMessageBox::Ok};
    window = std::make_unique<MainWindow>();
    notify(ReportKind::Information, "Nothing to save");
    notify_critical("Can't create program directory");
    notify(ReportKind::Information, "Nothing to save");
    EXPECT_TRUE(scripted->calls.isEmpty());
    window->show();
    ASSERT_TRUE(wait_for([this] { return scripted->calls.size() >= 2; }));
    waitForIdlePrompt();
    ASSERT_EQ(scripted->calls.size(), 2);
    EXPECT_EQ(scripted->calls[0].kind, "question");
    EXPECT_EQ(scripted->calls[0].text, "Nothing to save");
    EXPECT_EQ(scripted->calls[0].title, applicationName);
    EXPECT_EQ(scripted->calls[1].kind, "critical");
    EXPECT_EQ(scripted->calls[1].text, "Can't create program directory");
    notify(ReportKind::Information, "Nothing to save");
    ASSERT_EQ(scripted->calls.size(), 3);
    EXPECT_EQ(scripted->calls[2].kind, "question");
}

// quit closes the window; lines still queued from a paste are dropped, not run.
TEST_F(WindowShellTest, QuitClosesTheWindowAndDropsQueuedInput)
{
    openWindow();
    QSignalSpy sent(console(), &Console::inputCommand);
    console()->pasteText("quit\nz = 3\n");
    ASSERT_TRUE(wait_for([this] { return !window->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sent.count(), 1);
    EXPECT_TRUE(console()->queuedInput().isEmpty());
}

TEST_F(WindowShellTest, ClearRequestsReachTheConsoleAndTheHistory)
{
    openWindow();
    enter("a = 1");
    enter("clc");
    waitForIdlePrompt();
    EXPECT_EQ(text(), ">> ") << text().toStdString();
    enter("b = 2");
    enter("clear history");
    waitForIdlePrompt();
    // The history holds this program start alone.
    const QList<HistoryEntry> entries = history_entries(*console()->historyObject());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(History::isStartLine(entries.first()));
}

TEST(StagedLauncher, ReplacesTheLauncherOnlyWhenBothAreRegularFiles)
{
    QTemporaryDir dir;
    const QString launcher = dir.filePath("launcher");
    const QString staged = dir.filePath("launcher.1");
    EXPECT_FALSE(install_staged_launcher(dir.path()));

    write_file(staged, "new");
    EXPECT_FALSE(install_staged_launcher(dir.path()));  // nothing installed to replace
    EXPECT_TRUE(QFileInfo::exists(staged));

    write_file(launcher, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(launcher).constData(), 0751), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(staged).constData(), 0600), 0);
    EXPECT_TRUE(install_staged_launcher(dir.path()));
    EXPECT_EQ(read_file(launcher), "new");
    EXPECT_FALSE(QFileInfo::exists(staged));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(launcher).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0751u);

    // A folder under the staged name is left alone.
    ASSERT_TRUE(QDir(dir.path()).mkdir("launcher.1"));
    EXPECT_FALSE(install_staged_launcher(dir.path()));
    EXPECT_EQ(read_file(launcher), "new");
}

} // namespace

namespace {

// The history dock follows the console: a command appears under this program start, runs again
// from the dock when no command runs, and not while one does.
TEST_F(WindowShellTest, TheHistoryDockRunsCommandsAgain)
{
    openWindow();
    enter("h = 41 + 1");
    waitForIdlePrompt();
    HistoryTree *view = window->historyView();
    QAbstractItemModel *model = view->model();
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex command = model->index(0, 0, model->index(0, 0));
    ASSERT_EQ(command.data().toString(), "h = 41 + 1");

    QSignalSpy sent(console(), &Console::inputCommand);
    QSignalSpy started(window->virtualMachine(), &VirtualMachine::processStarted);
    type("while (1) {}");
    ASSERT_TRUE(started.count() == 1 || started.wait(qrl_test::hang_guard_ms));
    view->selectionModel()->select(command, QItemSelectionModel::ClearAndSelect);
    EXPECT_FALSE(view->isIdle());
    view->run();
    QSignalSpy finished(window->virtualMachine(), &VirtualMachine::processFinished);
    key(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(finished.wait(qrl_test::hang_guard_ms));
    waitForIdlePrompt();
    EXPECT_EQ(sent.count(), 1);

    view->selectionModel()->select(command, QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(view, Qt::Key_Return);
    waitForIdlePrompt();
    ASSERT_EQ(sent.count(), 2);
    EXPECT_EQ(sent.last().at(0).toString(), "h = 41 + 1");
    EXPECT_EQ(lines().filter(">> h = 41 + 1").size(), 2);
    // The while loop and the command again: three entries under the start row.
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 3);
}

} // namespace
