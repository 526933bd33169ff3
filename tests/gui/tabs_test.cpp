// Editor, viewer and graph pages of the main window: the requests of a finished run open them,
// the tab widget saves, runs, deletes, prints and closes them, and the window's actions follow
// the page shown.
#include "support/user_settings.h"
#include "gui_test_support.h"

#include "console.h"
#include "graph_pages.h"
#include "text_pages.h"
#include "main_tab_widget.h"
#include "main_window.h"
#include "page_tab_bar.h"
#include "text_edit.h"
#include "text_file.h"

#include "graph.h"
#include "graph_painter_widget.h"
#include "graph_widget.h"
#include "virtual_machine.h"

#include "constants.h"
#include "file_errors.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

using namespace qrl_test;

namespace {

class TabsTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        openWindow();
    }
    void TearDown() override
    {
        // Pages a test left modified are closed without saving.
        scripted->questionAnswers.assign(8, QMessageBox::No);
        WindowTest::TearDown();
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    MainTabWidget *tabs() const { return window->tabs(); }
    TextEdit *page(int index) const { return MainTabWidget::textPage(tabs()->widget(index)); }
    TextEdit *current() const { return MainTabWidget::textPage(tabs()->currentWidget()); }

    // Opens `name` (written with `text` first unless null) on an editor or viewer page through
    // the window, as the file browser does.
    TextEdit *open(const QString &name, const QByteArray &text, bool readOnly = false)
    {
        if (!text.isNull())
            write_file(path(name), text);
        if (readOnly)
            window->view(path(name));
        else
            window->edit(path(name));
        return current();
    }

    // Presses End on line `line` (from 0) of `page`: where the cursor then stands in its line.
    static int pressEndOnLine(TextEdit *page, int line)
    {
        page->moveCursor(QTextCursor::Start);
        for (int i = 0; i < line; ++i)
            page->moveCursor(QTextCursor::Down);
        QTest::keyClick(page, Qt::Key_End);
        return int(page->cursorColumn());
    }

    // Types `text` into the page that has the focus, key by key.
    static void typeInto(QWidget *widget, const QString &text) { QTest::keyClicks(widget, text); }

    // The file's modification time set `seconds` later than now, as another program would.
    void touchLater(const QString &file, int seconds)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime));
    }

    QTemporaryDir dir;
};

TEST_F(TabsTest, EditAndViewRequestsOfARunOpenOnePagePerFile)
{
    write_file(path("a.l"), "x = 1\n");
    enter(QStringLiteral("edit \"%1\"").arg(path("a.l")));
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 2; }));
    TextEdit *editor = page(1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), "x = 1\n");
    EXPECT_EQ(tabs()->tabText(1), path("a.l"));
    EXPECT_EQ(tabs()->currentIndex(), 1);
    EXPECT_FALSE(editor->property("read_only").toBool());
    EXPECT_EQ(editor->property("file_name").toString(), path("a.l"));
    EXPECT_EQ(editor->property("last_modified").toDateTime(), QFileInfo(path("a.l")).lastModified());
    EXPECT_FALSE(editor->isReadOnly());
    EXPECT_EQ(editor->font(), window->consoleFont());
    EXPECT_EQ(window->statusBar()->currentMessage(), path("a.l"));
    EXPECT_TRUE(window->runButton()->isEnabled());
    EXPECT_FALSE(window->saveButton()->isEnabled());

    // The same file again brings its page forward; a viewer of it is a page of its own.
    window->activateConsole();
    window->edit(path("a.l"));
    EXPECT_EQ(tabs()->count(), 2);
    EXPECT_EQ(tabs()->currentIndex(), 1);
    window->activateConsole();
    enter(QStringLiteral("view \"%1\"").arg(path("a.l")));
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 3; }));
    TextEdit *viewer = page(2);
    EXPECT_TRUE(viewer->property("read_only").toBool());
    EXPECT_TRUE(viewer->isReadOnly());
    EXPECT_EQ(viewer->toPlainText(), "x = 1\n");
    EXPECT_EQ(window->textPages()->viewPage(path("a.l")), viewer);
    EXPECT_EQ(window->textPages()->editPage(path("a.l")), editor);

    // A name without a file: an empty editor page under that name; a viewer refuses it.
    EXPECT_TRUE(window->edit(path("new.l")));
    EXPECT_EQ(tabs()->count(), 4);
    EXPECT_EQ(current()->toPlainText(), "");
    EXPECT_EQ(tabs()->tabText(3), path("new.l"));
    window->view(path("missing.l"));
    EXPECT_EQ(tabs()->count(), 4);
    EXPECT_EQ(scripted->criticalTexts(), QStringList{QStringLiteral("File \"%1\" doesn't exists").arg(path("missing.l"))});
}

TEST_F(TabsTest, AFileThatCannotBeReadGivesNoPage)
{
    // A folder under the name: it exists, and no file can be read from it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked.l"));
    EXPECT_FALSE(window->edit(path("locked.l")));
    window->view(path("locked.l"));
    EXPECT_EQ(tabs()->count(), 1);
    // Only a regular file is read.
    const QString message = QStringLiteral("Not a file: \"%1\"").arg(path("locked.l"));
    EXPECT_EQ(scripted->criticalTexts(), QStringList({message, message}));
}

TEST_F(TabsTest, ANewPageIsSavedUnderAChosenNameAndTheOldFileSurvivesAFailedSave)
{
    QSignalSpy saved(tabs(), &MainTabWidget::tabSaved);
    window->newSlot();
    ASSERT_EQ(tabs()->count(), 2);
    EXPECT_EQ(tabs()->tabText(1), "");
    EXPECT_EQ(window->statusBar()->currentMessage(), "New file");
    typeInto(current(), "y = 2");
    EXPECT_EQ(tabs()->tabText(1), "New file *");
    EXPECT_TRUE(window->saveButton()->isEnabled());

    // Cancelled: nothing written, the page stays modified.
    scripted->fileAnswers = {QString()};
    EXPECT_FALSE(tabs()->saveSlot());
    EXPECT_TRUE(current()->isModified());

    scripted->fileAnswers = {path("y.l")};
    QTest::keyClick(current(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(read_file(path("y.l")), "y = 2");
    EXPECT_EQ(current()->property("file_name").toString(), path("y.l"));
    EXPECT_EQ(tabs()->tabText(1), path("y.l"));
    EXPECT_FALSE(current()->isModified());
    EXPECT_FALSE(window->saveButton()->isEnabled());
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved.at(0).at(0).toInt(), 1);
    EXPECT_EQ(scripted->calls.at(0).title, "Save file");

    // A write that cannot be done is reported, and neither the old file nor the page is lost.
    const QString other = path("sub/z.l");
    window->edit(other);
    typeInto(current(), "z = 3");
    EXPECT_FALSE(tabs()->saveSlot());
    EXPECT_EQ(scripted->criticalTexts(), QStringList{QStringLiteral("Can't open file \"%1\" to write: %2")
                                                         .arg(other, system_error_text(ENOENT))});
    EXPECT_TRUE(current()->isModified());
    EXPECT_EQ(current()->toPlainText(), "z = 3");
    EXPECT_EQ(saved.count(), 1);
}

// A save writes back the bytes that were read wherever the page was not edited: bytes of no
// UTF-8 character, the file's line breaks, a byte-order mark and characters that a text page
// would take for line breaks all survive one typed character.
TEST_F(TabsTest, SavingAnEditedPageKeepsTheBytesThatWereNotEdited)
{
    // The issue's file: a Latin-1 letter in CR LF lines; a character typed at the end of the
    // first line, and a new line typed at the end.
    TextEdit *editor = open("latin1.l", QByteArray("s = \"caf\xe9\"\r\nt = 1\r\n"));
    ASSERT_NE(editor, nullptr);
    editor->moveCursor(QTextCursor::EndOfBlock);
    typeInto(editor, ";");
    editor->moveCursor(QTextCursor::End);
    typeInto(editor, "u = 2");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(tabs()->saveSlot());
    EXPECT_EQ(read_file(path("latin1.l")), QByteArray("s = \"caf\xe9\";\r\nt = 1\r\nu = 2\r\n"));

    // Each file gets an "x" typed at the start of its page and is saved: the rest is its bytes.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"cut sequence and lone continuation", QByteArray("a = \"\xc3\"\nb = \"\x80\xbf\"\n")},
        {"overlong and encoded surrogate", QByteArray("c = \"\xc0\xaf\xed\xa0\x80\"\n")},
        {"valid letters of two to four bytes", QByteArray("d = \"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"\n")},
        {"mixed line breaks", QByteArray("e = 1\r\nf = 2\ng = 3\r\n")},
        {"a lone carriage return", QByteArray("h = \"a\rb\"\n")},
        {"no final line break, CR LF", QByteArray("i = 1\r\nj = 2")},
        {"paragraph and frame characters", QByteArray("k = \"\xe2\x80\xa9\xef\xb7\x90\xef\xb7\x91\"\n")},
        {"line separator and no-break space", QByteArray("l = \"\xe2\x80\xa8\xc2\xa0\"\n")},
        {"a NUL byte", QByteArray("m = 1\0\n", 7)},
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        const QString name = QStringLiteral("f%1.l").arg(&file - files);
        TextEdit *page = open(name, file.bytes);
        ASSERT_NE(page, nullptr);
        page->moveCursor(QTextCursor::Start);
        typeInto(page, "x");
        ASSERT_TRUE(tabs()->saveSlot());
        EXPECT_EQ(read_file(path(name)), "x" + file.bytes);
    }

    // The byte-order mark stays in front of the text.
    TextEdit *marked = open("bom.l", QByteArray("\xef\xbb\xbfn = 1\n"));
    EXPECT_EQ(marked->toPlainText(), "n = 1\n");
    marked->moveCursor(QTextCursor::Start);
    typeInto(marked, "x");
    ASSERT_TRUE(tabs()->saveSlot());
    EXPECT_EQ(read_file(path("bom.l")), QByteArray("\xef\xbb\xbfxn = 1\n"));
}

TEST_F(TabsTest, ClosingAndQuittingAskAboutModifiedPages)
{
    open("a.l", "a\n");
    open("b.l", "b\n");
    open("c.l", "c\n");
    // Unmodified pages close without a question.
    EXPECT_TRUE(tabs()->closePage(3));
    EXPECT_TRUE(scripted->calls.isEmpty());
    window->newSlot();
    for (int i = 1; i <= 3; ++i) {
        tabs()->setCurrentIndex(i);
        typeInto(current(), "!");
    }
    // Cancel at the second question: the second and third pages stay and the program goes on.
    scripted->questionAnswers = {QMessageBox::No, QMessageBox::Cancel};
    EXPECT_FALSE(window->quit());
    ASSERT_EQ(tabs()->count(), 3);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(page(1)->property("file_name").toString(), path("b.l"));
    EXPECT_EQ(read_file(path("a.l")), "a\n");
    const QStringList questions = {
        QStringLiteral("The document %1 has been modified. Do you want to save your changes?").arg(path("a.l")),
        QStringLiteral("The document %1 has been modified. Do you want to save your changes?").arg(path("b.l"))};
    EXPECT_EQ(scripted->calls.at(0).text, questions.at(0));
    EXPECT_EQ(scripted->calls.at(1).text, questions.at(1));
    EXPECT_EQ(window->textPages()->editPage(path("a.l")), nullptr);

    // Yes saves; the unnamed page asks without a name, and a cancelled name keeps it open.
    scripted->calls.clear();
    scripted->questionAnswers = {QMessageBox::Yes, QMessageBox::Yes};
    scripted->fileAnswers = {QString()};
    EXPECT_FALSE(window->quit());
    EXPECT_EQ(read_file(path("b.l")), "!b\n");
    ASSERT_EQ(tabs()->count(), 2);
    EXPECT_EQ(scripted->calls.at(1).text, "The document has been modified. Do you want to save your changes?");
    scripted->questionAnswers = {QMessageBox::No};
    EXPECT_TRUE(window->quit());
    EXPECT_TRUE(wait_for([this] { return !window->isVisible(); }));
}

// Quit closes the graph pages before and after a modified page without a word; the question
// about that page is asked over the window with its pages (the tab widget shown), and a cancel
// keeps that page and every page after it, the tab widget shown again.
TEST_F(TabsTest, QuittingAmongGraphPagesAsksOverThePagesAndACancelKeepsTheRest)
{
    enter("for (i in 1:3) { plot(1:5); }");
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 4; }));
    TextEdit *edited = open("m.l", "m\n");
    typeInto(edited, "!");
    window->activateConsole();
    enter("for (i in 1:2) { bar(1:3); }");
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 7; }));
    QList<QPointer<QWidget>> pages;
    for (int i = 1; i < tabs()->count(); ++i)
        pages.append(tabs()->widget(i));

    scripted->questionAnswers = {QMessageBox::Cancel};
    bool shownWhileAsked = false;
    scripted->whileNextBoxIsOpen = [this, &shownWhileAsked] {
        shownWhileAsked = tabs()->isVisible() && tabs()->tabBar()->isVisible();
    };
    EXPECT_FALSE(window->quit());
    EXPECT_TRUE(shownWhileAsked);
    ASSERT_EQ(scripted->calls.size(), 1);
    EXPECT_EQ(scripted->calls.at(0).text,
              QStringLiteral("The document %1 has been modified. Do you want to save your changes?").arg(path("m.l")));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(wait_for([&pages, i] { return pages.at(i).isNull(); })) << i;
    ASSERT_EQ(tabs()->count(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(tabs()->widget(i), pages.at(i + 2)) << i;
    EXPECT_TRUE(tabs()->isVisible());
    EXPECT_TRUE(window->isVisible());
    // The page shown takes repaints, whichever it is.
    for (int i = 0; i < tabs()->count(); ++i) {
        tabs()->setCurrentIndex(i);
        EXPECT_TRUE(tabs()->currentWidget()->updatesEnabled()) << i;
    }

    scripted->questionAnswers = {QMessageBox::No};
    EXPECT_TRUE(window->quit());
    EXPECT_EQ(tabs()->count(), 1);
    for (const QPointer<QWidget> &page : pages)
        EXPECT_TRUE(wait_for([&page] { return page.isNull(); }));
}

TEST_F(TabsTest, ClosingTheWindowByItsFrameAsksAboutModifiedPagesToo)
{
    typeInto(open("f.l", "f\n"), "changed ");
    scripted->questionAnswers = {QMessageBox::Cancel};
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(tabs()->count(), 2);
    scripted->questionAnswers = {QMessageBox::Yes};
    EXPECT_TRUE(window->close());
    EXPECT_EQ(read_file(path("f.l")), "changed f\n");
    EXPECT_EQ(scripted->calls.size(), 2);
}

TEST_F(TabsTest, NextAndPreviousCycleThePages)
{
    QTest::keyClick(console(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs()->currentIndex(), 0);
    open("a.l", "a\n");
    open("b.l", "b\n");
    struct Step
    {
        int from;
        bool next;
        int to;
    };
    const Step steps[] = {{0, true, 1}, {1, true, 2}, {2, true, 0}, {1, false, 2}, {2, false, 1}, {0, false, 2}};
    for (const Step &step : steps) {
        tabs()->setCurrentIndex(step.from);
        QWidget *focus = tabs()->currentWidget();
        QTest::keyClick(focus, Qt::Key_Tab, step.next ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(tabs()->currentIndex(), step.to) << step.from << (step.next ? " next" : " previous");
    }
    // No tab character went into a page.
    EXPECT_EQ(page(1)->toPlainText(), "a\n");
    EXPECT_EQ(page(2)->toPlainText(), "b\n");
}

TEST_F(TabsTest, ViewerLettersScrollAndCloseWhileAnEditorTypesThem)
{
    QByteArray text;
    for (int i = 0; i < 300; ++i)
        text += QByteArray(200, char('a' + i % 26)) + '\n';
    TextEdit *viewer = open("long.txt", text, true);
    ASSERT_NE(viewer, nullptr);
    viewer->resize(400, 300);
    viewer->show();
    QApplication::processEvents();
    QScrollBar *vertical = viewer->verticalScrollBar();
    QScrollBar *horizontal = viewer->horizontalScrollBar();
    ASSERT_GT(vertical->maximum(), 0);
    ASSERT_GT(horizontal->maximum(), 0);
    QTest::keyClick(viewer, Qt::Key_G, Qt::ShiftModifier);
    EXPECT_EQ(vertical->value(), vertical->maximum());
    QTest::keyClick(viewer, Qt::Key_G);
    EXPECT_EQ(vertical->value(), vertical->minimum());
    QTest::keyClick(viewer, Qt::Key_J);
    EXPECT_EQ(vertical->value(), vertical->singleStep());
    QTest::keyClick(viewer, Qt::Key_K);
    EXPECT_EQ(vertical->value(), 0);
    QTest::keyClick(viewer, Qt::Key_L);
    EXPECT_EQ(horizontal->value(), horizontal->singleStep());
    QTest::keyClick(viewer, Qt::Key_H);
    EXPECT_EQ(horizontal->value(), 0);
    EXPECT_EQ(viewer->toPlainText().toLatin1(), text);

    TextEdit *editor = open("e.l", "");
    QTest::keyClicks(editor, "gjq");
    EXPECT_EQ(editor->toPlainText(), "gjq");
    EXPECT_EQ(tabs()->count(), 3);

    tabs()->setCurrentWidget(viewer);
    QTest::keyClick(viewer, Qt::Key_Q);
    EXPECT_EQ(tabs()->count(), 2);
    EXPECT_EQ(window->textPages()->viewPage(path("long.txt")), nullptr);
}

TEST_F(TabsTest, RunSavesThePageAndTypesTheRunCommand)
{
    TextEdit *editor = open("r.l", "");
    typeInto(editor, "rr = 6 * 7");
    QTest::keyClick(editor, Qt::Key_F5);
    EXPECT_EQ(read_file(path("r.l")), "rr = 6 * 7");
    waitForIdlePrompt();
    EXPECT_TRUE(text().contains(QStringLiteral("run \"%1\";").arg(path("r.l")))) << text().toStdString();
    // The script ran: its result is printed under the run command.
    const QString afterRun = text().mid(text().indexOf("run \""));
    EXPECT_TRUE(afterRun.contains(" rr = ") && afterRun.contains("42.")) << afterRun.toStdString();

    // An unnamed page asks for a name first; cancelling runs nothing.
    window->newSlot();
    typeInto(current(), "1");
    const QString before = text();
    scripted->fileAnswers = {QString()};
    window->runCurrent();
    EXPECT_EQ(text(), before);

    // While a command runs, F5 and the window's run do nothing.
    window->activateConsole();
    type("while (1) {}");
    ASSERT_TRUE(wait_for([this] { return !window->isIdle(); }));
    tabs()->setCurrentIndex(1);
    EXPECT_FALSE(window->runButton()->isEnabled());
    QTest::keyClick(tabs()->currentWidget(), Qt::Key_F5);
    window->run(path("r.l"));
    EXPECT_EQ(scripted->calls.size(), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"r.l"});
    window->virtualMachine()->terminateProcess();
    ASSERT_TRUE(wait_for([this] { return window->isIdle(); }));
    EXPECT_TRUE(window->runButton()->isEnabled());
}

TEST_F(TabsTest, DeletingAFileClosesItsModifiedPageWithoutAQuestion)
{
    TextEdit *editor = open("d.l", "d\n");
    typeInto(editor, "changed");
    scripted->questionAnswers = {QMessageBox::No};
    QTest::keyClick(editor, Qt::Key_F8);
    EXPECT_TRUE(QFile::exists(path("d.l")));
    EXPECT_EQ(tabs()->count(), 2);
    scripted->questionAnswers = {QMessageBox::Yes};
    QTest::keyClick(editor, Qt::Key_F8);
    EXPECT_FALSE(QFile::exists(path("d.l")));
    EXPECT_EQ(tabs()->count(), 1);
    EXPECT_EQ(window->textPages()->editPage(path("d.l")), nullptr);
    ASSERT_EQ(scripted->calls.size(), 2);
    EXPECT_EQ(scripted->calls.at(0).text, QStringLiteral("Are you shure want to delete \"%1\"?").arg(path("d.l")));
}

TEST_F(TabsTest, AFileChangedOnDiskIsOfferedForReload)
{
    TextEdit *editor = open("c.l", "old\n");
    write_file(path("c.l"), "new\n");
    touchLater(path("c.l"), 5);
    // No: the page keeps its text and is not asked about this change again.
    scripted->questionAnswers = {QMessageBox::No};
    window->activateConsole();
    tabs()->setCurrentIndex(1);
    EXPECT_EQ(editor->toPlainText(), "old\n");
    tabs()->setCurrentIndex(0);
    tabs()->setCurrentIndex(1);
    EXPECT_EQ(scripted->calls.size(), 1);
    EXPECT_EQ(scripted->calls.at(0).text,
              QStringLiteral("File \"%1\" has been changed since reading. Do you want to update it?").arg(path("c.l")));

    // Yes, through the edit request: the page reads the file again.
    touchLater(path("c.l"), 10);
    scripted->questionAnswers = {QMessageBox::Yes};
    window->activateConsole();
    EXPECT_TRUE(window->edit(path("c.l")));
    EXPECT_EQ(editor->toPlainText(), "new\n");
    EXPECT_EQ(tabs()->currentWidget(), editor);
    EXPECT_EQ(tabs()->count(), 2);
    EXPECT_EQ(editor->property("last_modified").toDateTime(), QFileInfo(path("c.l")).lastModified());
    EXPECT_EQ(scripted->calls.at(1).defaultButton, QMessageBox::Yes);
    // The reload is one step of the page's undo.
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), "old\n");
}

// A page with edits not saved yet: the question says they will be lost and defaults to No; a
// reload still can be undone, edits and "*" included.
TEST_F(TabsTest, ReloadingAnEditedPageWarnsAndCanBeUndone)
{
    TextEdit *editor = open("e.l", "old\n");
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    typeInto(editor, "mine");
    ASSERT_EQ(tabs()->tabText(1), path("e.l") + "*");
    write_file(path("e.l"), "new\n");
    touchLater(path("e.l"), 5);
    scripted->questionAnswers = {QMessageBox::Yes};
    window->activateConsole();
    tabs()->setCurrentIndex(1);
    ASSERT_EQ(scripted->calls.size(), 1);
    EXPECT_EQ(scripted->calls.at(0).text,
              QStringLiteral("File \"%1\" has been changed since reading. Your unsaved changes to it will be lost. "
                             "Do you want to update it?")
                  .arg(path("e.l")));
    EXPECT_EQ(scripted->calls.at(0).defaultButton, QMessageBox::No);
    EXPECT_EQ(editor->toPlainText(), "new\n");
    EXPECT_EQ(tabs()->tabText(1), path("e.l"));

    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), "old\nmine");
    EXPECT_TRUE(editor->isModified());
    EXPECT_EQ(tabs()->tabText(1), path("e.l") + "*");
}

// Ctrl+S on a page whose file another program changed since it was read asks before it
// overwrites that change; a file removed since is said so, and can be saved anyway.
TEST_F(TabsTest, SavingOverAFileChangedOrRemovedOnDiskAsksFirst)
{
    TextEdit *editor = open("d.l", "mine\n");
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    typeInto(editor, "x");
    write_file(path("d.l"), "theirs\n");
    touchLater(path("d.l"), 5);
    const QString changed =
        QStringLiteral("File \"%1\" has been changed since reading. Do you want to overwrite it?").arg(path("d.l"));

    // No keeps the other program's file and the page as it is.
    scripted->questionAnswers = {QMessageBox::No};
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(scripted->calls.size(), 1);
    EXPECT_EQ(scripted->calls.at(0).text, changed);
    EXPECT_EQ(scripted->calls.at(0).defaultButton, QMessageBox::No);
    EXPECT_EQ(read_file(path("d.l")), "theirs\n");
    EXPECT_TRUE(editor->isModified());

    // Yes overwrites; the next save asks nothing, the page now knows the file's time.
    scripted->questionAnswers = {QMessageBox::Yes};
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(read_file(path("d.l")), "mine\nx");
    EXPECT_FALSE(editor->isModified());
    typeInto(editor, "y");
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(read_file(path("d.l")), "mine\nxy");
    EXPECT_EQ(scripted->calls.size(), 2);

    // Removed: said so; No writes nothing, Yes writes the file again.
    ASSERT_TRUE(QFile::remove(path("d.l")));
    typeInto(editor, "z");
    scripted->questionAnswers = {QMessageBox::No, QMessageBox::Yes};
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(QFile::exists(path("d.l")));
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(scripted->calls.size(), 4);
    const QString removed =
        QStringLiteral("File \"%1\" has been removed since reading. Do you want to save it anyway?").arg(path("d.l"));
    EXPECT_EQ(scripted->calls.at(2).text, removed);
    EXPECT_EQ(scripted->calls.at(3).text, removed);
    EXPECT_EQ(read_file(path("d.l")), "mine\nxyz");

    // A page opened on a name without a file asks nothing at its first save.
    EXPECT_TRUE(window->edit(path("fresh.l")));
    typeInto(current(), "f");
    EXPECT_TRUE(tabs()->saveSlot());
    EXPECT_EQ(read_file(path("fresh.l")), "f");
    EXPECT_EQ(scripted->calls.size(), 4);
}

// The modification time of `file` to the nanosecond, and `file`'s time set to it.
timespec modified_time(const QString &file)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    return info.st_mtim;
}
void set_modified_time(const QString &file, timespec time)
{
    const timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

// A file another program changed is a change however its time moved: the page once compared
// only times, with "<=", so that an older copy put in the file's place (a copy that keeps times,
// an archive unpacked, a backup restored) was overwritten by Ctrl+S without a question, and the
// reload question skipped it too. Any change of time, size or identity counts now.
TEST_F(TabsTest, AnyChangeOfTimeSizeOrIdentityIsAChangeOnDisk)
{
    const struct
    {
        const char *name;
        // Changes `file`, whose text is "mine\n", as another program would.
        std::function<void(const QString &file, const QString &aside)> change;
        QByteArray theirs;
    } cases[] = {
        {"an older copy in its place",
         [](const QString &file, const QString &) {
             write_file(file, "ours\n");
             timespec old = modified_time(file);
             old.tv_sec -= 3600;
             set_modified_time(file, old);
         },
         "ours\n"},
        {"another file of the same time and size",
         [](const QString &file, const QString &aside) {
             write_file(aside, "MINE\n");
             set_modified_time(aside, modified_time(file));
             ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(file).constData()), 0);
         },
         "MINE\n"},
        {"written again with its time put back",
         [](const QString &file, const QString &) {
             const timespec before = modified_time(file);
             write_file(file, "mine and more\n");
             set_modified_time(file, before);
         },
         "mine and more\n"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("changed%1.l").arg(++n);
        TextEdit *editor = open(name, "mine\n");
        ASSERT_NE(editor, nullptr);
        editor->moveCursor(QTextCursor::End);
        typeInto(editor, "x");
        c.change(path(name), path(name + ".new"));
        scripted->calls.clear();

        // Ctrl+S asks; No keeps their file.
        scripted->questionAnswers = {QMessageBox::No};
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        ASSERT_EQ(scripted->calls.size(), 1);
        EXPECT_EQ(scripted->calls.at(0).text,
                  QStringLiteral("File \"%1\" has been changed since reading. Do you want to overwrite it?").arg(path(name)));
        EXPECT_EQ(read_file(path(name)), c.theirs);

        // Coming back to the page offers their text; Yes reads it.
        scripted->questionAnswers = {QMessageBox::Yes};
        window->activateConsole();
        tabs()->setCurrentWidget(editor);
        ASSERT_EQ(scripted->calls.size(), 2);
        EXPECT_TRUE(scripted->calls.at(1).text.startsWith(
            QStringLiteral("File \"%1\" has been changed since reading.").arg(path(name))));
        EXPECT_EQ(editor->toPlainText(), QString::fromUtf8(c.theirs));
        // Read now: nothing more to ask, at a save or at the page.
        editor->moveCursor(QTextCursor::Start);
        typeInto(editor, "y");
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        window->activateConsole();
        tabs()->setCurrentWidget(editor);
        EXPECT_EQ(scripted->calls.size(), 2);
        EXPECT_EQ(read_file(path(name)), "y" + c.theirs);
    }
}

// A page opens a file of up to 256 MiB, with lines of any length (bench/text_pages times one of
// 64 MiB): it once refused files of more than a megabyte and lines of more than 16,384
// characters, and a long line of a data file did not open. A file past the limit is refused with
// its size, never opened in part; a page never saves a file that it would refuse to open.
TEST_F(TabsTest, APageOpensLongLinesAndLargeFilesAndRefusesPastItsLimit)
{
    // A file one byte past the limit (sparse: it takes no disk) gives no page, and the cause.
    const QString larger = path("larger.l");
    {
        QFile file(larger);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(TextEdit::largestFile + 1));
    }
    EXPECT_FALSE(window->edit(larger));
    window->view(larger);
    const QString tooLarge = QStringLiteral("File \"%1\" is too large: the most that can be read here is 256 MiB.").arg(larger);
    EXPECT_EQ(scripted->criticalTexts(), QStringList({tooLarge, tooLarge}));
    EXPECT_EQ(tabs()->count(), 1);

    // Saved at the limit, refused past it.
    EXPECT_EQ(TextEdit::saveRefusal(path("full.l"), TextEdit::largestFile), QString());
    EXPECT_EQ(TextEdit::saveRefusal(path("full.l"), TextEdit::largestFile + 1),
              QStringLiteral("File \"%1\" is not saved: its text is 268435457 bytes, more than the 256 MiB "
                             "(268435456 bytes) that a page opens.")
                  .arg(path("full.l")));
}

// Script lines of about `size` bytes: mostly LF, every 997th CR LF, and a byte of no character
// (Latin-1) every 5,000 lines, so that the saved file shows any byte the page would not give
// back.
QByteArray script_lines(int size)
{
    QByteArray text;
    text.reserve(size + 100);
    for (int line = 0; text.size() < size; ++line) {
        text += "value_" + QByteArray::number(line) + " = sqrt(" + QByteArray::number(line % 997) + ") * 2.5;";
        if (line % 5000 == 0)
            text += " % caf\xe9";
        text += line % 997 == 0 ? "\r\n" : "\n";
    }
    return text;
}

// One line of JSON-like data of about `size` bytes, no line break at its end.
QByteArray one_line(int size)
{
    QByteArray text = "{\"values\": [";
    for (int i = 0; text.size() < size; ++i)
        text += QByteArray::number(i * 7) + ", ";
    return text + "0]}";
}

// Files the page once refused (past a megabyte, a line past 16,384 characters) open, take one
// typed character and are saved: the file's bytes differ from what was read in that character
// only. (bench/text_pages does the same with 64 MiB, and times it.)
TEST_F(TabsTest, ALargeFileOrALongLineTakesOneCharacterAndSavesOnlyIt)
{
    const QByteArray lines = script_lines(6 << 20);
    const QByteArray line = one_line(200 << 10);
    const struct
    {
        const char *name;
        QByteArray bytes;
        std::function<void(TextEdit *)> place;  // puts the cursor where the character goes
        int at;                                  // that place's byte in the file
    } cases[] = {
        {"6 MiB of lines, at the start of the middle line", lines,
         [](TextEdit *page) { page->setCursorPosition(page->text().lineStart(page->text().lineCount() / 2)); },
         int(lines.indexOf("value_" + QByteArray::number((lines.count('\n') + 1) / 2) + " ="))},
        {"6 MiB of lines, at the end", lines,
         [](TextEdit *page) { QTest::keyClick(page, Qt::Key_End, Qt::ControlModifier); }, lines.size()},
        {"a line of 200 KiB, at its end", line,
         [](TextEdit *page) { QTest::keyClick(page, Qt::Key_End); }, line.size()},
        {"a line of 200 KiB, in its middle", line,
         [&line](TextEdit *page) { page->setCursorPosition(line.size() / 2); }, line.size() / 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scripted->calls.clear();
        TextEdit *editor = open("large.l", c.bytes);
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(scripted->calls.isEmpty()) << scripted->criticalTexts().join('\n').toStdString();
        c.place(editor);
        typeInto(editor, "#");
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(editor->isModified());
        const QByteArray saved = read_file(path("large.l"));
        ASSERT_EQ(saved.size(), c.bytes.size() + 1);
        EXPECT_TRUE(saved == QByteArray(c.bytes).insert(c.at, '#')) << "first difference at "
            << std::mismatch(saved.begin(), saved.end(), c.bytes.begin()).first - saved.begin() << " of " << c.at;
        ASSERT_TRUE(tabs()->closePage(tabs()->currentIndex()));
    }
}

// More than a block of text (8,192 characters) into an empty page ended the window: a paste into
// a new page, text typed in by a program, and everything deleted, cut or undone on a page past
// 8 KiB. Each keeps the page's text, and the undo takes it back whole.
TEST_F(TabsTest, MoreThanABlockGoesIntoAnEmptyPageAndComesBack)
{
    QString pasted;
    for (int i = 0; pasted.size() < 8193; ++i)
        pasted += QStringLiteral("x%1 = %2;\n").arg(i).arg(i % 97);
    pasted.truncate(8193);

    // Toolbar New, a click in the page, Ctrl+V.
    window->newSlot();
    TextEdit *fresh = current();
    ASSERT_NE(fresh, nullptr);
    QTest::mouseClick(fresh->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(fresh, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(fresh->toPlainText() == pasted);
    EXPECT_EQ(fresh->cursorPosition(), pasted.size());
    QTest::keyClick(fresh, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(fresh->isEmpty());
    // A program's text of 9,000 characters into the empty page.
    const QString nine = QString(9000, QLatin1Char('n'));
    fresh->insertPlainText(nine);
    EXPECT_TRUE(fresh->toPlainText() == nine);

    // A script of 25,780 bytes: everything deleted and undone, cut and pasted back.
    QByteArray script;
    for (int line = 0; script.size() < 25780; ++line)
        script += "s" + QByteArray::number(line) + " = sin(" + QByteArray::number(line) + ") + 1;\n";
    script.truncate(25779);
    script += '\n';
    TextEdit *page = open("s20k.l", script);
    ASSERT_NE(page, nullptr);
    const QString text = QString::fromUtf8(script);
    ASSERT_TRUE(page->toPlainText() == text);
    QTest::keyClick(page, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(page, Qt::Key_Delete);
    EXPECT_TRUE(page->isEmpty());
    QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(page->toPlainText() == text);
    QTest::keyClick(page, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(page, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(page->isEmpty());
    QTest::keyClick(page, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(page->toPlainText() == text);
    // Taken back to empty and made again, twice.
    for (int round = 0; round < 2; ++round) {
        QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(page->isEmpty());
        QTest::keyClick(page, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(page->toPlainText() == text);
    }
    QTest::keyClick(page, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(read_file(path("s20k.l")), script);
}

// A file is read while the window goes on serving its events, and its progress is shown: each
// block read reaches the progress dialog before the next is read (the read is held after each
// until the window has shown it), and the page opens with the whole text. Cancel stops the read:
// no page, no message, and the file opens again afterwards.
TEST_F(TabsTest, AReadShowsItsProgressAndCancelLeavesNoPage)
{
    const QByteArray bytes = script_lines(3 << 20);
    write_file(path("long.l"), bytes);
    TextPages::setProgressDelay(0);
    // The reading thread waits after each block until the window has shown how far it came.
    std::mutex mutex;
    std::condition_variable shown;
    qint64 seen = 0;
    bool released = false;
    TextPages::setReadHook([&](qint64 done) {
        std::unique_lock<std::mutex> lock(mutex);
        shown.wait(lock, [&] { return released || seen >= done; });
    });
    const auto dialog = [this] { return window->findChild<QProgressDialog *>(); };

    // Cancelled while the first block is held.
    bool cancelled = false;
    QMetaObject::Connection progress = QObject::connect(window->textPages(), &TextPages::readProgress, [&](qint64 done, qint64) {
        if (cancelled || done == 0)
            return;
        QProgressDialog *shownDialog = dialog();
        ASSERT_NE(shownDialog, nullptr);
        EXPECT_TRUE(shownDialog->isVisible());
        EXPECT_TRUE(shownDialog->labelText().contains(path("long.l")));
        QTest::mouseClick(shownDialog->findChild<QPushButton *>(), Qt::LeftButton);
        cancelled = true;
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        shown.notify_all();
    });
    EXPECT_FALSE(window->edit(path("long.l")));
    QObject::disconnect(progress);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(tabs()->count(), 1);
    EXPECT_EQ(window->textPages()->editPage(path("long.l")), nullptr);
    EXPECT_TRUE(scripted->calls.isEmpty()) << scripted->criticalTexts().join('\n').toStdString();
    EXPECT_TRUE(dialog() == nullptr || !dialog()->isVisible());

    // Read to its end, block by block.
    released = false;
    QVector<qint64> steps;
    QVector<int> values;
    progress = QObject::connect(window->textPages(), &TextPages::readProgress, [&](qint64 done, qint64 total) {
        EXPECT_EQ(total, 2 * bytes.size());
        if (QProgressDialog *shownDialog = dialog())
            values.append(shownDialog->value());
        std::lock_guard<std::mutex> lock(mutex);
        if (done > seen) {
            steps.append(done);
            seen = done;
            shown.notify_all();
        }
    });
    TextEdit *page = open("long.l", QByteArray());
    QObject::disconnect(progress);
    TextPages::setReadHook(nullptr);
    TextPages::setProgressDelay(400);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(encode_text_file(page->text(), page->fileForm()) == bytes);
    // Both passes, a megabyte at a time; the dialog's value grew with them, and it is gone.
    ASSERT_GE(steps.size(), 5);
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_GT(values.last(), values.first());
    EXPECT_TRUE(dialog() == nullptr || !dialog()->isVisible());
    EXPECT_TRUE(scripted->calls.isEmpty()) << scripted->criticalTexts().join('\n').toStdString();
}

// A UTF-16 file opens as text, in either byte order, with its byte-order mark or without one, and
// is saved as UTF-16 in its own form: the same order, the mark where it had one, its line breaks.
TEST_F(TabsTest, AUtf16FileOpensAsTextAndIsSavedInItsOwnForm)
{
    const QString text = QString::fromUtf8("s = \"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"\r\nt = 1\r\n");
    const auto utf16 = [](const QString &t, bool bigEndian, bool mark) {
        QByteArray bytes;
        if (mark)
            bytes = bigEndian ? QByteArray("\xfe\xff") : QByteArray("\xff\xfe");
        for (QChar c : t) {
            const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xff);
            bytes += bigEndian ? QByteArray(1, high) + low : QByteArray(1, low) + high;
        }
        return bytes;
    };
    for (bool mark : {true, false}) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(std::string(bigEndian ? "big endian" : "little endian") + (mark ? " with a mark" : " without"));
            const QString name = QString(bigEndian ? "be" : "le") + (mark ? "_mark.l" : ".l");
            TextEdit *editor = open(name, utf16(text, bigEndian, mark));
            ASSERT_NE(editor, nullptr);
            EXPECT_EQ(editor->toPlainText(), QString(text).replace("\r\n", "\n"));
            EXPECT_FALSE(editor->isReadOnly());
            editor->moveCursor(QTextCursor::Start);
            typeInto(editor, "x");
            QTest::keyClick(editor, Qt::Key_End);
            typeInto(editor, ";");
            ASSERT_TRUE(tabs()->saveSlot());
            QString edited = text;
            edited.insert(edited.indexOf("\r\n"), ';');
            EXPECT_EQ(read_file(path(name)), utf16("x" + edited, bigEndian, mark));
        }
    }
    EXPECT_TRUE(scripted->calls.isEmpty());
}

// UTF-16 that a page can't write back as it was (an odd number of bytes, with or without the
// mark; a surrogate without its partner) once opened as bytes, and one typed character was saved
// as one byte: the file was no longer UTF-16. Now its editor page shows what it can, says why it
// is read-only, takes no typing and writes nothing; a reload that finds whole UTF-16 makes the
// page editable again.
TEST_F(TabsTest, Utf16ThatCantBeWrittenBackOpensReadOnly)
{
    const QString replacement(QChar::ReplacementCharacter);
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString shown;
        const char *why;
    } cases[] = {
        {"mark_odd.l", QByteArray("\xff\xfe" "a\0b", 5), "a" + replacement, "UTF-16 of an odd number of bytes"},
        {"no_mark_odd.l", QByteArray("a\0=\0 \0" "1", 7), "a= " + replacement, "UTF-16 of an odd number of bytes"},
        {"surrogate.l", QByteArray("\xfe\xff\xd8\x00\0a", 6), replacement + "a", "UTF-16 with a broken character"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scripted->calls.clear();
        TextEdit *editor = open(c.name, c.bytes);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->toPlainText(), c.shown);
        EXPECT_EQ(scripted->criticalTexts(),
                  QStringList(QStringLiteral("File \"%1\" is %2, which a page can't write back as it is: it is opened "
                                             "read-only.")
                                  .arg(path(c.name), c.why)));
        EXPECT_TRUE(editor->isReadOnly());
        EXPECT_FALSE(editor->property("read_only").toBool());
        editor->moveCursor(QTextCursor::Start);
        typeInto(editor, "z");
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(read_file(path(c.name)), c.bytes);
        EXPECT_FALSE(editor->isModified());
        EXPECT_EQ(scripted->calls.size(), 1);
    }

    // The file made whole by another program: Yes to the reload, and the page can be edited.
    TextEdit *editor = current();
    const QByteArray whole("\xfe\xff\0a\0\n", 6);
    write_file(path("surrogate.l"), whole);
    touchLater(path("surrogate.l"), 5);
    scripted->calls.clear();
    scripted->questionAnswers = {QMessageBox::Yes};
    window->activateConsole();
    tabs()->setCurrentWidget(editor);
    EXPECT_EQ(editor->toPlainText(), "a\n");
    EXPECT_FALSE(editor->isReadOnly());
    editor->moveCursor(QTextCursor::Start);
    typeInto(editor, "b");
    ASSERT_TRUE(tabs()->saveSlot());
    EXPECT_EQ(read_file(path("surrogate.l")), QByteArray("\xfe\xff\0b\0a\0\n", 8));
    EXPECT_TRUE(scripted->criticalTexts().isEmpty());

    // A viewer page of such a file is read-only anyway: nothing to say.
    scripted->calls.clear();
    window->view(path("mark_odd.l"));
    EXPECT_EQ(current()->toPlainText(), "a" + replacement);
    EXPECT_TRUE(scripted->calls.isEmpty());
}

// In a file of mixed line breaks a carriage return before a line feed is part of the line break
// on every line: End stops before it, text typed there is saved before it, each line keeps its
// own break and a new line gets the file's most frequent one.
TEST_F(TabsTest, MixedLineBreaksStayLineBreaksOnEveryLine)
{
    TextEdit *editor = open("mixed.l", "a = 1\r\nb = 2\nc = 3\r\nd = 4\r\n");
    EXPECT_EQ(editor->toPlainText(), "a = 1\nb = 2\nc = 3\nd = 4\n");
    EXPECT_EQ(pressEndOnLine(editor, 0), 5);
    typeInto(editor, ";");
    // A new line after the second: most lines end in CR LF, so it does too.
    EXPECT_EQ(pressEndOnLine(editor, 1), 5);
    QTest::keyClick(editor, Qt::Key_Return);
    typeInto(editor, "n = 0");
    ASSERT_TRUE(tabs()->saveSlot());
    EXPECT_EQ(read_file(path("mixed.l")), QByteArray("a = 1;\r\nb = 2\nn = 0\r\nc = 3\r\nd = 4\r\n"));

    // Most lines LF: a new line gets LF, the CR LF line keeps its own.
    TextEdit *other = open("mostly_lf.l", "e = 1\nf = 2\r\ng = 3\n");
    EXPECT_EQ(other->toPlainText(), "e = 1\nf = 2\ng = 3\n");
    EXPECT_EQ(pressEndOnLine(other, 1), 5);
    typeInto(other, ";");
    other->moveCursor(QTextCursor::End);
    typeInto(other, "h = 4");
    QTest::keyClick(other, Qt::Key_Return);
    ASSERT_TRUE(tabs()->saveSlot());
    EXPECT_EQ(read_file(path("mostly_lf.l")), QByteArray("e = 1\nf = 2;\r\ng = 3\nh = 4\n"));

    // Several carriage returns before a line feed are one line break: End stops before the first
    // of them, and text typed there is saved before them all (it once went between them).
    TextEdit *returns = open("returns.l", "a = 1\r\r\nb = 2\r\n");
    EXPECT_EQ(returns->toPlainText(), "a = 1\nb = 2\n");
    EXPECT_EQ(pressEndOnLine(returns, 0), 5);
    typeInto(returns, "0");
    ASSERT_TRUE(tabs()->saveSlot());
    EXPECT_EQ(read_file(path("returns.l")), QByteArray("a = 10\r\r\nb = 2\r\n"));

    // The text runs as it reads.
    window->activateConsole();
    enter(QStringLiteral("run \"%1\"").arg(path("mixed.l")));
    enter("a + b + c + d + n");
    EXPECT_FALSE(text().contains("Syntax error")) << text().toStdString();
    EXPECT_TRUE(text().contains(" 10")) << text().toStdString();
}

TEST_F(TabsTest, GraphPagesAreNumberedAndGiveTheirGraphsUp)
{
    enter("plot([1, 2, 3])");
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 2; }));
    auto *first = qobject_cast<GraphWidget *>(tabs()->widget(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tabs()->tabText(1), "Graph: #1");
    EXPECT_EQ(tabs()->currentIndex(), 1);
    EXPECT_EQ(window->graphPages()->lastPage(), first);
    ASSERT_NE(first->getGraph(), nullptr);
    EXPECT_EQ(window->graphPages()->page(first->getGraph()), first);
    EXPECT_EQ(first->graphPainter()->font(), window->graphPages()->font());
    // On a graph page: Save and both Print actions on, Run and the edit actions off.
    EXPECT_TRUE(window->saveButton()->isEnabled());
    EXPECT_TRUE(window->printButton()->isEnabled());
    EXPECT_TRUE(window->printMenuItem()->isEnabled());
    for (QAction *action : {window->runButton(), window->cutButton(), window->copyButton(), window->pasteButton(),
                            window->selectAllMenuItem()})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();

    QList<Graph *> removed;
    const QMetaObject::Connection listening = QObject::connect(
        tabs(), &MainTabWidget::graphRemoved, tabs(), [&removed](Graph *graph) { removed.append(graph); });
    Graph *graph = first->getGraph();
    EXPECT_TRUE(tabs()->closePage(1));
    QObject::disconnect(listening);
    EXPECT_EQ(removed, QList<Graph *>{graph});
    EXPECT_EQ(window->graphPages()->page(graph), nullptr);
    EXPECT_EQ(window->graphPages()->lastPage(), nullptr);

    window->activateConsole();
    enter("bar([1, 2])");
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 2; }));
    EXPECT_EQ(tabs()->tabText(1), "Graph: #2");
}

// A run that makes many graphs: every graph gets its page, numbered in the order the run made
// them, and the newest page is current, has the focus and shows. Closing the pages empties the
// window's table of graph pages.
TEST_F(TabsTest, ARunMakingManyGraphsGetsAllItsPagesAtOnce)
{
    enter("for (i in 1:12) { plot(1:5); title(num2str(i)); }");
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 13; }));
    for (int i = 1; i <= 12; ++i) {
        SCOPED_TRACE(i);
        auto *page = qobject_cast<GraphWidget *>(tabs()->widget(i));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(tabs()->tabText(i), QStringLiteral("Graph: #%1").arg(i));
        EXPECT_EQ(page->getGraph()->title(), QString::number(i));
        EXPECT_EQ(window->graphPages()->page(page->getGraph()), page);
    }
    EXPECT_EQ(tabs()->currentIndex(), 12);
    EXPECT_EQ(window->graphPages()->lastPage(), tabs()->widget(12));
    EXPECT_TRUE(tabs()->widget(12)->isAncestorOf(QApplication::focusWidget()) ||
                tabs()->widget(12) == QApplication::focusWidget());
    EXPECT_TRUE(tabs()->tabBar()->isVisible());
    EXPECT_TRUE(tabs()->widget(12)->isVisible());

    // The newest graph, changed by the next run: its page comes forward over the console.
    window->activateConsole();
    enter("title(\"back\")");
    ASSERT_TRUE(wait_for([this] { return tabs()->currentIndex() == 12; }));
    EXPECT_EQ(qobject_cast<GraphWidget *>(tabs()->widget(12))->getGraph()->title(), "back");
    EXPECT_EQ(tabs()->count(), 13);

    QList<Graph *> graphs;
    for (int i = 1; i < tabs()->count(); ++i)
        graphs.append(qobject_cast<GraphWidget *>(tabs()->widget(i))->getGraph());
    while (tabs()->count() > 1)
        ASSERT_TRUE(tabs()->closePage(tabs()->count() - 1));
    for (Graph *graph : graphs)
        EXPECT_EQ(window->graphPages()->page(graph), nullptr);
    EXPECT_EQ(window->graphPages()->lastPage(), nullptr);
}

// Closing a page by the close button leaves the page to its right current, or the new last page
// when the last went; closing another page keeps the current one. Only the current page shows,
// and the tab bar, scrolling among forty tabs, keeps the current tab in sight; a click on a
// tab, the scroll buttons and the arrow keys work on the tabs in sight.
TEST_F(TabsTest, ClosingPagesLeavesTheRightNeighbourCurrentAndInSight)
{
    enter("for (i in 1:40) { plot(1:5); title(num2str(i)); }");
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 41; }));
    PageTabBar *bar = tabs()->tabBar();
    auto *left = bar->findChild<QToolButton *>(QStringLiteral("ScrollLeftButton"));
    auto *right = bar->findChild<QToolButton *>(QStringLiteral("ScrollRightButton"));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(left->isVisible());
    EXPECT_TRUE(right->isVisible());
    auto expectShownAndInSight = [&] {
        for (int i = 0; i < tabs()->count(); ++i)
            EXPECT_EQ(tabs()->widget(i)->isVisible(), i == tabs()->currentIndex()) << i;
        const QRect tab = bar->tabRect(tabs()->currentIndex());
        const int end = left->isVisible() ? left->x() : bar->width();
        EXPECT_GE(tab.left(), 0);
        EXPECT_LE(tab.right(), end);
    };
    expectShownAndInSight();

    struct Step
    {
        int current;
        int closed; // -1: the close button
        const char *after;
        int count;
    };
    const Step steps[] = {
        {40, -1, "Graph: #39", 40}, // the last
        {5, -1, "Graph: #6", 39},   // one between
        {1, -1, "Graph: #2", 38},   // the first after the console
        {10, 3, "Graph: #12", 37},  // one before the current (#4)
        {9, 20, "Graph: #12", 36},  // one after it
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.after);
        tabs()->setCurrentIndex(step.current);
        QSignalSpy changed(tabs(), &MainTabWidget::currentChanged);
        if (step.closed < 0)
            tabs()->closeButton()->click();
        else
            EXPECT_TRUE(tabs()->closePage(step.closed));
        QApplication::processEvents();
        EXPECT_EQ(tabs()->count(), step.count);
        EXPECT_EQ(tabs()->tabText(tabs()->currentIndex()), step.after);
        if (step.closed < 0 || step.closed < step.current) {
            ASSERT_FALSE(changed.isEmpty());
            EXPECT_EQ(changed.constLast().at(0).toInt(), tabs()->currentIndex());
        }
        expectShownAndInSight();
    }

    // A click on a tab in sight makes it current; the left scroll button moves the tabs right.
    const int clicked = bar->tabAt(QPoint(bar->width() / 4, bar->height() / 2));
    ASSERT_GT(clicked, 0);
    ASSERT_NE(clicked, tabs()->currentIndex());
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(clicked).center());
    EXPECT_EQ(tabs()->currentIndex(), clicked);
    expectShownAndInSight();
    tabs()->setCurrentIndex(tabs()->count() - 1);
    const int before = bar->tabRect(1).x();
    ASSERT_TRUE(left->isEnabled());
    left->click();
    EXPECT_GT(bar->tabRect(1).x(), before);
    EXPECT_EQ(tabs()->currentIndex(), tabs()->count() - 1);
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_Left);
    EXPECT_EQ(tabs()->currentIndex(), tabs()->count() - 2);
    expectShownAndInSight();

    // With few pages left the buttons go and every tab shows its whole text.
    while (tabs()->count() > 3)
        ASSERT_TRUE(tabs()->closePage(1));
    QApplication::processEvents();
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(right->isVisible());
    for (int i = 0; i < tabs()->count(); ++i)
        EXPECT_GT(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(tabs()->tabText(i))) << i;
    expectShownAndInSight();
}

// Forty graph pages, the tabs at their smallest and scrolled: every tab in sight shows both ends
// of its title, its number whole, so that no two look alike; the pointer resting on a tab shows
// its whole title, and on no tab nothing.
TEST_F(TabsTest, EveryTabShowsItsNumberAndItsWholeTitleAsTip)
{
    enter("for (i in 1:40) { plot(1:5); }");
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 41; }));
    PageTabBar *bar = tabs()->tabBar();
    auto *left = bar->findChild<QToolButton *>(QStringLiteral("ScrollLeftButton"));
    ASSERT_TRUE(left->isVisible());
    QStringList shown;
    for (int i = 1; i <= 40; ++i) {
        SCOPED_TRACE(i);
        const QString title = QStringLiteral("Graph: #%1").arg(i);
        ASSERT_EQ(tabs()->tabText(i), title);
        const QString text = bar->shownText(i);
        shown.append(text);
        EXPECT_TRUE(text.startsWith(QLatin1String("Gra"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("#%1").arg(i))) << text.toStdString();
        EXPECT_LT(bar->fontMetrics().horizontalAdvance(text), bar->tabRect(i).width());
    }
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 40);
    // At their smallest: cut short.
    EXPECT_NE(shown.last(), QStringLiteral("Graph: #40"));

    // The tip of each tab in sight, then of the place of the scroll buttons.
    tabs()->setCurrentIndex(20);
    QApplication::processEvents();
    QList<int> inSight;
    for (int i = 0; i < tabs()->count(); ++i) {
        if (bar->tabRect(i).left() >= 0 && bar->tabRect(i).right() < left->x())
            inSight.append(i);
    }
    ASSERT_TRUE(inSight.contains(20));
    for (int i : inSight) {
        SCOPED_TRACE(i);
        const QPoint at = bar->tabRect(i).center();
        QHelpEvent help(QEvent::ToolTip, at, bar->mapToGlobal(at));
        QApplication::sendEvent(bar, &help);
        EXPECT_TRUE(help.isAccepted());
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), tabs()->tabText(i));
    }
    const QPoint past(left->geometry().center());
    QHelpEvent none(QEvent::ToolTip, past, bar->mapToGlobal(past));
    QApplication::sendEvent(bar, &none);
    EXPECT_FALSE(none.isAccepted());
    ASSERT_TRUE(wait_for([] { return !QToolTip::isVisible(); }));
}

// A page closed while a command runs gives its graph up at once; the graph itself goes when the
// run has ended (the sanitizers report it lost or deleted twice otherwise).
TEST_F(TabsTest, AGraphPageClosedDuringARunLeavesItsGraphUntilTheEnd)
{
    enter("g = plot([1, 2, 3])");
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 2; }));
    auto *graphPage = qobject_cast<GraphWidget *>(tabs()->widget(1));
    ASSERT_NE(graphPage, nullptr);
    Graph *graph = graphPage->getGraph();
    window->activateConsole();
    type("while (1) {}");
    ASSERT_TRUE(wait_for([this] { return !window->isIdle(); }));
    EXPECT_TRUE(tabs()->closePage(1));
    EXPECT_EQ(window->graphPages()->page(graph), nullptr);
    window->virtualMachine()->terminateProcess();
    ASSERT_TRUE(wait_for([this] { return window->isIdle(); }));
    waitForIdlePrompt();
    enter("plot([3, 2])");
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 2; }));
    EXPECT_EQ(tabs()->tabText(1), "Graph: #2");
}

TEST_F(TabsTest, AFontChosenOnOneGraphPageGoesToEveryPageAndIsKept)
{
    enter("plot([1, 2])");
    enter("pie([1, 2])");
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 3; }));
    auto *first = qobject_cast<GraphWidget *>(tabs()->widget(1));
    auto *second = qobject_cast<GraphWidget *>(tabs()->widget(2));
    ASSERT_TRUE(first && second);
    QFont chosen = window->graphPages()->font();
    chosen.setPointSize(chosen.pointSize() + 5);
    chosen.setItalic(true);
    scripted->fontAnswers = {chosen};
    second->setFontSlot();
    EXPECT_EQ(window->graphPages()->font(), chosen);
    EXPECT_EQ(first->graphPainter()->font(), chosen);
    EXPECT_EQ(qrl_test::user_settings().value("GraphWidget/font").toString(), chosen.toString());
    // A page made later starts with it.
    window->activateConsole();
    enter("bar([3])");
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 4; }));
    EXPECT_EQ(window->graphPages()->lastPage()->graphPainter()->font(), chosen);
}

TEST_F(TabsTest, APageSavedWhileACommandRunsIsWrittenAtOnceAndAnnouncedAfterTheRun)
{
    TextEdit *editor = open("s.l", "s\n");
    window->activateConsole();
    type("while (1) {}");
    ASSERT_TRUE(wait_for([this] { return !window->isIdle(); }));
    tabs()->setCurrentWidget(editor);
    typeInto(editor, "t");
    EXPECT_TRUE(window->saveButton()->isEnabled());
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(read_file(path("s.l")), "ts\n");
    EXPECT_EQ(tabs()->tabText(1), path("s.l"));
    // The path watcher hears of it only when the worker has stopped.
    EXPECT_EQ(window->pendingPathNotices(), 1);
    window->virtualMachine()->terminateProcess();
    ASSERT_TRUE(wait_for([this] { return window->isIdle(); }));
    EXPECT_EQ(window->pendingPathNotices(), 0);
}

// A script file on the search path saved during a run is compiled after it; what the run
// printed and its one prompt follow, with no empty prompt left behind.
TEST_F(TabsTest, ASearchPathFileSavedDuringARunLeavesOnePrompt)
{
    enter(QStringLiteral("add_path(\"%1\")").arg(dir.path()));
    waitForIdlePrompt();
    TextEdit *editor = open("watched.l", "function watched() { return 41; }\n");
    window->activateConsole();
    type("for (i = 0; i < 1; i += 0) { }");
    ASSERT_TRUE(wait_for([this] { return !window->isIdle(); }));
    tabs()->setCurrentWidget(editor);
    typeInto(editor, " ");
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(window->pendingPathNotices(), 1);
    window->virtualMachine()->terminateProcess();
    ASSERT_TRUE(wait_for([this] { return window->isIdle(); }));
    window->activateConsole();
    waitForIdlePrompt();
    const QStringList shown = lines();
    EXPECT_EQ(shown.filter(QRegularExpression("^>> ?$")).size(), 1) << text().toStdString();
    enter("watched() + 1");
    waitForIdlePrompt();
    EXPECT_TRUE(text().contains("   42. ")) << text().toStdString();
}

TEST_F(TabsTest, AGraphChangedByARunComesForwardWithItsGridMark)
{
    enter("plot([1, 2, 3])");
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 2; }));
    auto *graphPage = qobject_cast<GraphWidget *>(tabs()->widget(1));
    ASSERT_NE(graphPage, nullptr);
    QAction *gridAction = nullptr;
    for (QAction *action : graphPage->findChildren<QAction *>()) {
        if (action->text() == "Show Grid")
            gridAction = action;
    }
    ASSERT_NE(gridAction, nullptr);
    const bool before = gridAction->isChecked();
    window->activateConsole();
    enter(before ? "grid off" : "grid on");
    ASSERT_TRUE(wait_for([this] { return tabs()->currentIndex() == 1; }));
    EXPECT_NE(gridAction->isChecked(), before);
    EXPECT_EQ(tabs()->count(), 2);
}

TEST_F(TabsTest, TheContextMenuAndTheCloseButtonFollowThePage)
{
    auto entries = [this] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), tabs()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(tabs(), &event);
        QString states;
        for (QAction *action : tabs()->contextMenu()->actions())
            states += action->isEnabled() ? '1' : '0';
        tabs()->contextMenu()->hide();
        return states;
    };
    // run, save, delete, load as text, close
    EXPECT_EQ(entries(), "00000");
    EXPECT_FALSE(tabs()->closeButton()->isEnabled());
    open("v.txt", "v\n", true);
    EXPECT_EQ(entries(), "10111");
    EXPECT_TRUE(tabs()->closeButton()->isEnabled());
    window->newSlot();
    EXPECT_EQ(entries(), "11001");
    window->activateConsole();
    enter("pie([1, 2])");
    ASSERT_TRUE(wait_for([this] { return tabs()->count() == 4; }));
    EXPECT_EQ(entries(), "01001");

    // While a command runs, neither run nor load as text (which would change the workspace the
    // run is using) is offered.
    tabs()->setCurrentIndex(1);
    window->activateConsole();
    type("while (1) {}");
    ASSERT_TRUE(wait_for([this] { return !window->isIdle(); }));
    tabs()->setCurrentIndex(1);
    EXPECT_EQ(entries(), "00101");
    window->virtualMachine()->terminateProcess();
    ASSERT_TRUE(wait_for([this] { return window->isIdle(); }));
    tabs()->setCurrentIndex(1);
    EXPECT_EQ(entries(), "10111");

    // Load as text hands the page's file to the window; the close button closes the page shown.
    tabs()->setCurrentIndex(1);
    QSignalSpy load(tabs(), &MainTabWidget::loadCSV);
    tabs()->contextMenu()->actions().at(3)->trigger();
    ASSERT_EQ(load.count(), 1);
    EXPECT_EQ(load.at(0).at(0).toString(), path("v.txt"));
    tabs()->closeButton()->click();
    EXPECT_EQ(tabs()->count(), 3);
    EXPECT_EQ(window->textPages()->viewPage(path("v.txt")), nullptr);

    // An editor page whose file its text can't give back offers no save.
    open("odd.l", QByteArray("\xff\xfe" "a", 3));
    EXPECT_EQ(entries(), "10111");
}

TEST_F(TabsTest, EditActionsFollowThePageShown)
{
    QApplication::clipboard()->setText("clip");
    TextEdit *viewer = open("v.txt", "some text\n", true);
    viewer->selectAll();
    EXPECT_TRUE(window->copyButton()->isEnabled());
    EXPECT_FALSE(window->cutButton()->isEnabled());
    EXPECT_FALSE(window->pasteButton()->isEnabled());
    EXPECT_TRUE(window->runButton()->isEnabled());

    TextEdit *editor = open("e.txt", "abc");
    editor->selectAll();
    EXPECT_TRUE(window->cutButton()->isEnabled());
    EXPECT_TRUE(window->pasteButton()->isEnabled());
    window->cutSlot();
    EXPECT_EQ(editor->toPlainText(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "abc");
    EXPECT_FALSE(window->selectAllMenuItem()->isEnabled());
    window->pasteSlot();
    window->pasteSlot();
    EXPECT_EQ(editor->toPlainText(), "abcabc");
    EXPECT_EQ(tabs()->tabText(2), path("e.txt") + "*");

    QApplication::clipboard()->clear();
    window->updateCopyPasteActionsState();
    EXPECT_FALSE(window->pasteButton()->isEnabled());

    // On the console the toolbar prints while the File menu's Print does not.
    window->activateConsole();
    EXPECT_TRUE(window->printButton()->isEnabled());
    EXPECT_FALSE(window->printMenuItem()->isEnabled());
    EXPECT_FALSE(window->saveButton()->isEnabled());
    EXPECT_FALSE(window->runButton()->isEnabled());
}

TEST_F(TabsTest, PagesPrintToPdfAndACancelledDialogPrintsNothing)
{
    TextEdit *editor = open("p.l", "printed line\n");
    const QString pdf = path("page.pdf");
    scripted->printerAnswer = [&pdf](QPrinter *printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    };
    QTest::keyClick(editor, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(read_file(pdf).startsWith("%PDF"));

    QFile::remove(pdf);
    window->activateConsole();
    window->print();
    EXPECT_TRUE(read_file(pdf).startsWith("%PDF"));

    QFile::remove(pdf);
    scripted->printerAnswer = [](QPrinter *) { return false; };
    tabs()->setCurrentIndex(1);
    window->print();
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(scripted->calls.size(), 3);
}

TEST_F(TabsTest, TheMenusCarryTheirEntries)
{
    QStringList file;
    for (QAction *action : window->menu("File")->actions())
        file << action->text();
    EXPECT_EQ(file, QStringList({"New", "Open\tCtrl+O", "Save\tCtrl+S", "", "Open Workspace", "Save Workspace As", "",
                                 "Preferences", "", "Print", "", "Quit"}));
    for (QAction *action : window->menu("Edit")->actions()) {
        if (action->text() == "Open\tCtrl+O")
            continue;
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
    scripted->fileAnswers = {path("o.l")};
    window->menu("File")->actions().at(1)->trigger();
    EXPECT_EQ(scripted->calls.at(0).title, "Open File");
    EXPECT_EQ(current()->property("file_name").toString(), path("o.l"));
}

} // namespace
