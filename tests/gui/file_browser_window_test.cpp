// The file browser in the real window: its own folder beside the working directory, files run
// through the console, opened on editor and viewer pages and loaded as text, deletions told to
// the path watcher, and what a running command leaves possible.
#include "support/user_settings.h"
#include "file_browser_test_support.h"

#include "console.h"
#include "text_pages.h"
#include "csv_dialog.h"
#include "file_browser_model.h"
#include "file_browser_view.h"
#include "file_browser_widget.h"
#include "main_tab_widget.h"
#include "main_window.h"
#include "text_edit.h"
#include "variable_model.h"
#include "workspace_dialogs.h"

#include "constants.h"
#include "virtual_machine.h"
#include "working_directory.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

using namespace qrl_test;

namespace {

// Drives a real main window over a temporary folder of sample files. A test usually opens the
// window, lists a folder with show(), then sends keys to a named row with press(), and reads the
// effect from the console, the pages or workingDirectory. The order matters: stored settings must
// be written before openWindow(), and a row can be pressed only once its folder is listed. Each
// test gets a new fixture object, so files it writes or deletes do not reach the next test.
class FileBrowserWindowTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without its folder.
        ASSERT_TRUE(fixture.dir.isValid());
    }
    void TearDown() override
    {
        // Pages a test left modified are closed without saving.
        scripted->questionAnswers.assign(4, QMessageBox::No);
        // The answers must be in place before this call, since closing the window is what asks
        // about modified pages.
        WindowTest::TearDown();
        // Tests move workingDirectory into the fixture's folder, which does not outlast the test,
        // so it is put back to the process's own directory.
        workingDirectory = QDir(QDir::currentPath());
    }

    // Looked up on each call rather than kept, because a test may close the window and open
    // another.
    FileBrowserWidget *browser() const { return window->findChild<FileBrowserWidget *>(); }
    FileBrowserView *view() const { return browser()->browserView(); }
    QString path(const QString &name) const { return fixture.path(name); }
    // Resolves links and ".." so that two spellings of one folder compare equal. A path that does
    // not exist gives an empty string, so the expected folder must exist.
    static QString canonical(const QString &path) { return QFileInfo(path).canonicalFilePath(); }
    ::testing::AssertionResult show(const QString &folder)
    {
        // The inner check reports a refused path by itself; the returned result tells whether the
        // model showed the folder. Callers assert it, because selecting a row needs the listing.
        return shown_after(browser()->browserModel(), [&] { EXPECT_TRUE(browser()->setCurrentPath(folder)); });
    }
    void press(const QString &name, int key)
    {
        select_name(view(), name);
        QTest::keyClick(view(), Qt::Key(key));
    }
    // The console's output lines, trimmed.
    QStringList outputLines() const
    {
        // Trimming lets contains() match a whole line: "3." is found only where the line holds
        // nothing else.
        QStringList trimmed;
        for (const QString &line : lines())
            trimmed.append(line.trimmed());
        return trimmed;
    }

    BrowserFixture fixture;
};

TEST_F(FileBrowserWindowTest, TheBrowserKeepsItsOwnFolderBesideTheWorkingDirectory)
{
    {
        SettingsFile settings = qrl_test::user_settings();
        // The detour through alpha checks that the stored path is resolved: the browser must
        // report plain Beta.
        settings.setValue("FileBrowser/pwd", path("alpha/../Beta"));
        settings.setValue("pwd", path("empty"));
    }
    openWindow();
    EXPECT_EQ(browser()->currentPath(), canonical(path("Beta")));
    EXPECT_EQ(workingDirectory.canonicalPath(), canonical(path("empty")));

    // cd leaves the browser where it is, and browsing leaves the working directory.
    enter(QStringLiteral("cd(\"%1\")").arg(path("alpha")));
    EXPECT_EQ(workingDirectory.canonicalPath(), canonical(path("alpha")));
    EXPECT_EQ(browser()->currentPath(), canonical(path("Beta")));
    ASSERT_TRUE(show(fixture.dir.path()));
    // Return on a folder row enters it, so the browser goes from the fixture's root to "empty"
    // while workingDirectory stays in alpha.
    ASSERT_TRUE(shown_after(browser()->browserModel(), [this] { press("empty", Qt::Key_Return); }));
    EXPECT_EQ(workingDirectory.canonicalPath(), canonical(path("alpha")));

    // Each is stored at close under its own key.
    closeWindow();
    {
        SettingsFile settings = qrl_test::user_settings();
        EXPECT_EQ(settings.value("FileBrowser/pwd").toString(), canonical(path("empty")));
        EXPECT_EQ(settings.value("pwd").toString(), canonical(path("alpha")));
        settings.setValue("FileBrowser/pwd", path("gone"));
    }
    // A stored folder that has gone leaves the home folder, without a message.
    openWindow();
    EXPECT_EQ(browser()->currentPath(), QDir(QDir::homePath()).canonicalPath());
    EXPECT_TRUE(scripted->criticalTexts().isEmpty());
}

TEST_F(FileBrowserWindowTest, FilesOpenOnEditorAndViewerPagesAndLoadAsText)
{
    openWindow();
    ASSERT_TRUE(show(fixture.dir.path()));
    press("A.txt", Qt::Key_F4);
    TextEdit *editor = window->textPages()->editPage(path("A.txt"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(window->tabs()->currentWidget(), editor);
    EXPECT_EQ(window->tabs()->tabText(window->tabs()->currentIndex()), path("A.txt"));
    EXPECT_EQ(editor->toPlainText(), "text A\n");
    EXPECT_FALSE(editor->isReadOnly());

    press("k.txt", Qt::Key_F3);
    TextEdit *viewer = window->textPages()->viewPage(path("k.txt"));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(window->tabs()->currentWidget(), viewer);
    EXPECT_TRUE(viewer->isReadOnly());
    EXPECT_EQ(viewer->toPlainText(), "k\n");

    // Load as text: the window's load-from-text dialog names the variable after the file.
    write_file(path("numbers.csv"), "1;2\n3;4\n");
    // numbers.csv was written after the last listing, so the folder is shown again before its row
    // is selected.
    ASSERT_TRUE(show(fixture.dir.path()));
    QStringList dialogsShown;
    // Takes the place of running the dialog: OK is clicked at once and the result handed back, so
    // nothing waits for a user.
    set_workspace_dialog_runner([&dialogsShown](QDialog *dialog) {
        auto *csv = qobject_cast<CSVDialog *>(dialog);
        dialogsShown.append(dialog->metaObject()->className());
        csv->okButton()->click();
        return dialog->result();
    });
    select_name(view(), "numbers.csv");
    view()->loadCSVSlot();
    EXPECT_EQ(dialogsShown, QStringList({"CSVDialog"}));
    window->activateConsole();
    // Indices count from zero: of the rows 1;2 and 3;4, row 1 and column 0 hold 3, which the
    // console prints as "3.".
    enter("numbers[1, 0]");
    EXPECT_TRUE(outputLines().contains("3.")) << text().toStdString();
}

TEST_F(FileBrowserWindowTest, RunTypesTheRunCommandWhateverTheFileIsCalled)
{
    openWindow();
    // Quotes, a backslash and a semicolon in a name stay inside the command's string.
    const QString odd = QStringLiteral("odd \"name\"; injected = 7; \\ x.l");
    write_file(path(odd), "\"odd ran\"\n");
    ASSERT_TRUE(show(fixture.dir.path()));
    for (const QString &name : {QStringLiteral("b.l"), odd}) {
        press(name, Qt::Key_Return);
        // The next file may be started only from an idle prompt; Return on a script does nothing
        // while a command runs.
        waitForIdlePrompt();
    }
    const QStringList output = outputLines();
    EXPECT_TRUE(output.contains("\"b ran\"")) << text().toStdString();
    EXPECT_TRUE(output.contains("\"odd ran\"")) << text().toStdString();
    EXPECT_FALSE(output.contains("injected =")) << text().toStdString();
    EXPECT_FALSE(text().contains("Error")) << text().toStdString();
}

TEST_F(FileBrowserWindowTest, WhileACommandRunsFilesAreNotRunButEverythingElseWorks)
{
    openWindow();
    ASSERT_TRUE(show(fixture.dir.path()));
    // This loop never ends by itself, so the window stays busy until terminateProcess() below.
    type("while (1) {}");
    ASSERT_TRUE(wait_for([this] { return !window->isIdle(); }));
    EXPECT_FALSE(view()->isReady());
    const QString before = text();
    press("b.l", Qt::Key_Return);
    // The press above left b.l current, so the double click lands on that same script. Item views
    // take mouse events on their viewport, whose coordinates visualRect() uses.
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                       view()->visualRect(view()->currentIndex()).center());
    EXPECT_EQ(text(), before);
    // Unchanged text alone would not rule out a run command queued for later, so the queue is
    // checked too.
    EXPECT_TRUE(console()->queuedInput().isEmpty());

    press("A.txt", Qt::Key_F4);
    EXPECT_NE(window->textPages()->editPage(path("A.txt")), nullptr);
    ASSERT_TRUE(shown_after(browser()->browserModel(), [this] { press("alpha", Qt::Key_Return); }));
    // Left goes back up from alpha, which brings k.txt into the listing for the deletion.
    ASSERT_TRUE(shown_after(browser()->browserModel(), [this] { QTest::keyClick(view(), Qt::Key_Left); }));
    // A deletion happens at once; the path watcher hears of it after the run.
    scripted->questionAnswers = {QMessageBox::Yes};
    press("k.txt", Qt::Key_Delete);
    EXPECT_FALSE(QFileInfo::exists(path("k.txt")));
    // The file is already gone, yet its one notice is held back while the loop runs; the count
    // falls to 0 once the window is idle.
    EXPECT_EQ(window->pendingPathNotices(), 1);

    window->virtualMachine()->terminateProcess();
    ASSERT_TRUE(wait_for([this] { return window->isIdle(); }));
    EXPECT_EQ(window->pendingPathNotices(), 0);
    EXPECT_TRUE(view()->isReady());
    waitForIdlePrompt();
    press("b.l", Qt::Key_Return);
    waitForIdlePrompt();
    EXPECT_TRUE(outputLines().contains("\"b ran\"")) << text().toStdString();
}

TEST_F(FileBrowserWindowTest, DeletingAScriptOnTheSearchPathDropsItsFunctionAtOnce)
{
    QDir(fixture.dir.path()).mkdir("lib");
    write_file(path("lib/libfn.l"), "function libfn() { return 5; }\n");
    // A second script in the same folder shows that deleting one file leaves its neighbour's
    // function callable.
    write_file(path("lib/other.l"), "function other() { return 6; }\n");
    openWindow();
    enter(QStringLiteral("add_path(\"%1\");").arg(path("lib")));
    waitForIdlePrompt();
    enter("libfn()");
    // The first call proves that libfn was found and ran, so the later "not found" can only come
    // from the deletion.
    ASSERT_TRUE(outputLines().contains("5.")) << text().toStdString();

    ASSERT_TRUE(show(path("lib")));
    scripted->questionAnswers = {QMessageBox::Yes};
    press("libfn.l", Qt::Key_Delete);
    ASSERT_FALSE(QFileInfo::exists(path("lib/libfn.l")));
    window->activateConsole();
    enter("libfn()");
    EXPECT_TRUE(text().contains("Function not found: \"libfn\"")) << text().toStdString();
    enter("other()");
    EXPECT_TRUE(outputLines().contains("6.")) << text().toStdString();
}

} // namespace
