#include "gui_test_support.h"

#include "console.h"
#include "main_tab_widget.h"
#include "main_window.h"

#include "virtual_machine.h"

#include "history.h"
#include "history_tree.h"
#include "output.h"
#include "support/hang_guard.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QSignalSpy>
#include <QTextBlock>

using namespace qrl_test;

namespace {

class ConsoleTest : public WindowTest
{
};

// What console_runner prints for the same lines at the console's page size; `status` is the exit
// status it must give (1 when a command ends in an error).
QString runner_output(const QStringList &input, int width, int height, int status = 0)
{
    QProcess runner;
    runner.start(CONSOLE_RUNNER, {"--width", QString::number(width), "--height", QString::number(height), "-"});
    EXPECT_TRUE(runner.waitForStarted(qrl_test::hang_guard_ms));
    runner.write((input.join('\n') + '\n').toUtf8());
    runner.closeWriteChannel();
    EXPECT_TRUE(runner.waitForFinished(qrl_test::hang_guard_ms));
    EXPECT_EQ(runner.exitCode(), status) << runner.readAllStandardError().toStdString();
    return QString::fromUtf8(runner.readAllStandardOutput());
}

bool consoleOutputIsEmpty()
{
    return consoleOutput.isEmpty();
}

TEST_F(ConsoleTest, ATypedCommandRunsAndItsOutputFollowsThePrompt)
{
    openWindow();
    EXPECT_TRUE(text().contains("*** Quadrel v 1.0.5 ***"));
    EXPECT_EQ(console()->document()->lastBlock().text(), ">> ");
    EXPECT_EQ(window->tabs()->count(), 1);

    enter("x = 1 + 1");
    waitForIdlePrompt();
    const QStringList shown = lines();
    const int command = shown.indexOf(">> x = 1 + 1");
    ASSERT_GE(command, 0) << text().toStdString();
    EXPECT_EQ(shown.mid(command + 1), QStringList({"", " x = ", "", "   2.       ", "", ">> "}));
}

// The console shows exactly the pages that the headless runner prints: the page text is the
// engine's, decoded as UTF-8, and only the prompts with their commands are the console's own.
TEST_F(ConsoleTest, PagesEqualTheHeadlessRunnersForTheSameInput)
{
    openWindow();
    const QStringList input = {
        "x = 1 + 1",
        "m = [1, 2; 3, 4]",
        "s = \"h\u00e9llo \u20ac\"",
        "y = ",
        "for (i = 1; i <= 3; i += 1) {",
        "  i",
        "}",
        "z = s + s",
    };
    for (const QString &line : input)
        enter(line);
    waitForIdlePrompt();

    // Prompt lines out (each with the command typed after it), the pages stay.
    QStringList kept;
    for (const QString &line : lines()) {
        bool prompt = false;
        for (int kind = 0; kind <= 9; ++kind)
            prompt = prompt || line.startsWith(Console::promptFor(kind));
        if (!prompt)
            kept.append(line);
    }
    const QString pages = kept.join('\n');
    // `y = ` is a syntax error.
    const QString expected = runner_output(input, console()->visibleColumnCount(), console()->visibleRowCount(), 1);
    EXPECT_EQ(pages, expected);
    EXPECT_TRUE(pages.contains("\"h\u00e9llo \u20ac\""));
}

} // namespace

namespace {

// A statement typed over three lines sends the growing statement three times and enters the
// history once, with the prompt of each line.
TEST_F(ConsoleTest, AStatementOverThreeLinesIsSentWholeAndKeptAsOneEntry)
{
    openWindow();
    QSignalSpy sent(console(), &Console::inputCommand);
    const QString header = "for (i = 1; i <= 3; i += 1) {";
    enter(header);
    EXPECT_EQ(console()->state(), Console::MULTILINE_STATE);
    EXPECT_EQ(console()->prompt(), "block > ");
    enter("  i");
    EXPECT_EQ(console()->document()->lastBlock().text(), "block > ");
    enter("}");
    waitForIdlePrompt();

    ASSERT_EQ(sent.count(), 3);
    EXPECT_EQ(sent.at(0).at(0).toString(), header);
    EXPECT_EQ(sent.at(1).at(0).toString(), header + "\n  i\n");
    EXPECT_EQ(sent.at(2).at(0).toString(), header + "\n  i\n}\n");
    EXPECT_EQ(text().count(" i = "), 3);

    const HistoryEntry last = console()->historyObject()->lastEntry();
    EXPECT_EQ(last, HistoryEntry({{0, header}, {COMPOUND_STATEMENT, "  i"}, {COMPOUND_STATEMENT, "}"}}));
    const QByteArray file = read_file(History::fileName());
    EXPECT_TRUE(file.endsWith(("11;\n0;" + header + "\n2;  i\n2;}\n12;\n").toUtf8())) << file.toStdString();

    // An empty line inside a statement joins it under the same prompt; one at ">> " sends nothing.
    enter("");
    EXPECT_EQ(sent.count(), 3);
    EXPECT_EQ(console()->document()->lastBlock().text(), ">> ");
    enter("if (1) {");
    enter("");
    EXPECT_EQ(console()->document()->lastBlock().text(), "block > ");
    enter("}");
    waitForIdlePrompt();
    EXPECT_EQ(sent.last().at(0).toString(), "if (1) {\n\n}\n");
}

TEST_F(ConsoleTest, PastedLinesRunOneByOne)
{
    openWindow();
    // With a final line break every line runs, and an empty prompt is left.
    console()->pasteText("a = 1\nb = 2\n");
    waitForIdlePrompt();
    EXPECT_TRUE(lines().contains(">> a = 1"));
    EXPECT_TRUE(lines().contains(">> b = 2"));
    EXPECT_EQ(console()->inputText(), "");

    // Without it the last line is typed in and waits for Return.
    console()->pasteText("c = 3\r\nd = 4");
    ASSERT_TRUE(wait_for([this] { return console()->inputText() == "d = 4" && !window->virtualMachine()->isRunning(); }));
    EXPECT_TRUE(lines().contains(">> c = 3"));
    EXPECT_EQ(console()->queuedInput(), QStringList());
    key(Qt::Key_Escape);
    EXPECT_EQ(console()->inputText(), "");

    // A statement pasted over three lines runs once, under its prompts.
    console()->pasteText("for (k = 1; k <= 2; k += 1) {\n  k\n}\n");
    waitForIdlePrompt();
    EXPECT_TRUE(lines().contains("block >   k"));
    EXPECT_EQ(text().count(" k = "), 2);

    // A syntax error drops the rest of the block.
    console()->pasteText("e = = 5\nf = 6\n");
    waitForIdlePrompt();
    EXPECT_TRUE(text().contains("Syntax error"));
    EXPECT_FALSE(lines().contains(">> f = 6"));
}

TEST_F(ConsoleTest, NothingIsTypedInWhileACommandRunsAndCtrlCStopsIt)
{
    openWindow();
    QSignalSpy started(window->virtualMachine(), &VirtualMachine::processStarted);
    type("while (1) {}");
    ASSERT_TRUE(started.count() == 1 || started.wait(qrl_test::hang_guard_ms));
    EXPECT_EQ(console()->state(), Console::RUNNING_STATE);
    EXPECT_TRUE(window->stopButton()->isEnabled());

    const QString before = text();
    console()->pasteText("g = 7\n");
    key(Qt::Key_A);
    key(Qt::Key_Return);
    EXPECT_EQ(text(), before);
    EXPECT_TRUE(console()->queuedInput().isEmpty());

    QSignalSpy finished(window->virtualMachine(), &VirtualMachine::processFinished);
    key(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(finished.wait(qrl_test::hang_guard_ms));
    waitForIdlePrompt();
    EXPECT_TRUE(text().contains("Process terminated"));
    EXPECT_FALSE(text().contains("g = 7"));
    EXPECT_FALSE(window->stopButton()->isEnabled());
}

TEST_F(ConsoleTest, CtrlCAtAPromptAndInAStatement)
{
    openWindow();
    // At ">> ": the typed line stays, unsent, and a fresh prompt opens below it.
    QSignalSpy sent(console(), &Console::inputCommand);
    for (const QChar c : QString("h = 8"))
        QTest::keyClick(console(), c.toLatin1());
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(lines().mid(lines().size() - 2), QStringList({">> h = 8", ">> "}));
    EXPECT_EQ(sent.count(), 0);

    // With a selection it copies.
    QTextCursor cursor = console()->textCursor();
    cursor.movePosition(QTextCursor::PreviousBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    console()->setTextCursor(cursor);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), ">> h = 8");

    // In a statement: the statement is abandoned and ">> " comes back.
    enter("while (0) {");
    ASSERT_EQ(console()->state(), Console::MULTILINE_STATE);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(console()->state(), Console::READY_STATE);
    EXPECT_EQ(console()->document()->lastBlock().text(), ">> ");
    enter("j = 9");
    waitForIdlePrompt();
    EXPECT_EQ(sent.last().at(0).toString(), "j = 9");
}

// Output taller than the console waits page by page; the pages shown are those of the runner.
TEST_F(ConsoleTest, ThePagerShowsPageByPage)
{
    openWindow();
    window->resize(700, 260);
    ASSERT_TRUE(wait_for([this] { return console()->visibleRowCount() < 12; }));
    const int rows = console()->visibleRowCount();
    const int columns = console()->visibleColumnCount();
    QStringList rowsOfM;
    for (int i = 1; i <= 30; ++i)
        rowsOfM.append(QString::number(i));
    const QString loop = "m = [" + rowsOfM.join("; ") + "]";
    console()->clear();
    const QString start = text();

    type(loop);
    ASSERT_TRUE(wait_for([this] { return console()->state() == Console::PAGER_STATE; })) << rows << " " << text().toStdString();
    EXPECT_TRUE(console()->document()->lastBlock().text().startsWith("Press n or q or ^C to stop"));
    int pages = 1;
    while (console()->state() == Console::PAGER_STATE) {
        key(Qt::Key_Space);
        ++pages;
    }
    EXPECT_GT(pages, 2);
    QString shown = text().mid(start.size());
    shown.remove(0, loop.size());
    shown.chop(QString("\n>> ").size());
    const QString expected = runner_output({loop}, columns, rows);
    EXPECT_TRUE(expected.endsWith(shown)) << shown.toStdString() << "\n----\n" << expected.toStdString();
    EXPECT_TRUE(shown.contains(" 29 |   30. ")) << shown.toStdString();

    // Q drops the rest and gives a fresh prompt.
    type(loop);
    ASSERT_TRUE(wait_for([this] { return console()->state() == Console::PAGER_STATE; }));
    key(Qt::Key_Q);
    EXPECT_EQ(console()->state(), Console::READY_STATE);
    EXPECT_EQ(console()->document()->lastBlock().text(), ">> ");
    EXPECT_TRUE(consoleOutputIsEmpty());

    // Ctrl+C leaves an empty console with a fresh prompt.
    type(loop);
    ASSERT_TRUE(wait_for([this] { return console()->state() == Console::PAGER_STATE; }));
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(text(), ">> ");
    EXPECT_EQ(console()->state(), Console::READY_STATE);
}

// A history entry runs as it was entered, whatever is typed at the prompt: the typed text
// waits, and is back at the prompt after the run, as the only thing there.
TEST_F(ConsoleTest, AHistoryEntryRunsAloneAndTheTypedTextComesBack)
{
    openWindow();
    enter("c = 7");
    enter("d = 8");
    waitForIdlePrompt();
    QTest::keyClicks(console(), "e = 9");
    ASSERT_EQ(console()->inputText(), "e = 9");

    HistoryTree *view = window->historyView();
    const QModelIndex root = view->model()->index(0, 0);
    const QModelIndex entry = view->model()->index(0, 0, root);
    ASSERT_EQ(entry.data().toString(), "c = 7");
    view->scrollTo(entry);
    const QPoint at = view->visualRect(entry).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(wait_for([this] {
        return !window->virtualMachine()->isRunning() && console()->queuedInput().isEmpty() &&
               console()->state() == Console::READY_STATE && console()->heldInput().isEmpty();
    }));

    EXPECT_FALSE(text().contains("e = 9c = 7")) << text().toStdString();
    EXPECT_TRUE(lines().contains(">> c = 7")) << text().toStdString();
    EXPECT_EQ(lines().last(), ">> e = 9");
    EXPECT_EQ(console()->inputText(), "e = 9");
    EXPECT_EQ(console()->historyObject()->lastEntry(), HistoryEntry({{0, "c = 7"}}));
    // e was not run: the line at the prompt is the only one that names it.
    EXPECT_EQ(lines().filter("e = 9").size(), 1) << text().toStdString();
}

// Up replaces exactly the open statement with the previous entry; Down past the newest brings
// back what was being typed, with its prompts.
TEST_F(ConsoleTest, TheHistoryKeysWalkTheEntries)
{
    openWindow();
    enter("p = 1");
    enter("for (q = 1; q <= 1; q += 1) {");
    enter("q");
    enter("}");
    waitForIdlePrompt();

    enter("while (0) {");
    for (const QChar c : QString("r"))
        QTest::keyClick(console(), c.toLatin1());
    const QStringList typing = lines().mid(lines().size() - 2);
    EXPECT_EQ(typing, QStringList({">> while (0) {", "block > r"}));

    key(Qt::Key_Up);
    EXPECT_EQ(lines().mid(lines().size() - 3),
              QStringList({">> for (q = 1; q <= 1; q += 1) {", "block > q", "block > }"}));
    EXPECT_EQ(console()->state(), Console::MULTILINE_STATE);
    key(Qt::Key_Up);
    EXPECT_EQ(lines().last(), ">> p = 1");
    EXPECT_EQ(console()->state(), Console::READY_STATE);
    key(Qt::Key_Up);  // the oldest command: nothing further back
    EXPECT_EQ(lines().last(), ">> p = 1");
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(lines().mid(lines().size() - 2), typing);
    EXPECT_EQ(console()->state(), Console::MULTILINE_STATE);

    // Running a shown entry runs it as typed.
    key(Qt::Key_Escape);
    key(Qt::Key_Up);
    QSignalSpy sent(console(), &Console::inputCommand);
    key(Qt::Key_Return);
    waitForIdlePrompt();
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toString(), "for (q = 1; q <= 1; q += 1) {\nq\n}\n");
}

TEST_F(ConsoleTest, TheInputGuardKeepsEditingInTheInputLine)
{
    openWindow();
    for (const QChar c : QString("abc"))
        QTest::keyClick(console(), c.toLatin1());
    // The cursor in the output above: typing goes to the end of the input line.
    QTextCursor cursor = console()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    console()->setTextCursor(cursor);
    QTest::keyClick(console(), 'd');
    EXPECT_EQ(console()->inputText(), "abcd");
    // Backspace at the first input column does nothing; Home goes there.
    key(Qt::Key_Home);
    key(Qt::Key_Backspace);
    EXPECT_EQ(console()->inputText(), "abcd");
    key(Qt::Key_Delete);
    EXPECT_EQ(console()->inputText(), "bcd");
    key(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(console()->inputText(), "");
    EXPECT_EQ(console()->document()->lastBlock().text(), ">> ");
}

// Typed text reaches the engine as UTF-8 bytes and pages are shown decoding UTF-8, by their
// length: a NUL byte in a string does not end the page.
TEST_F(ConsoleTest, TextCrossesAsUtf8AndPagesKeepNulBytes)
{
    openWindow();
    enter(QString::fromUtf8("u = \"\xc3\xa5\xe2\x82\xac\""));
    waitForIdlePrompt();
    EXPECT_TRUE(lines().contains(QString::fromUtf8("  \"\xc3\xa5\xe2\x82\xac\""))) << text().toStdString();

    console()->pasteText(QString("n = \"a") + QChar(0) + "b\"\nafter = 1\n");
    waitForIdlePrompt();
    EXPECT_TRUE(text().contains(QString("\"a") + QChar(0) + "b\"")) << text().toStdString();
    EXPECT_TRUE(text().contains(" after = "));
}

} // namespace

namespace {

// Lines pasted behind a command whose output waits in the pager run once the pager is done.
TEST_F(ConsoleTest, QueuedLinesWaitForThePager)
{
    openWindow();
    window->resize(700, 260);
    ASSERT_TRUE(wait_for([this] { return console()->visibleRowCount() < 12; }));
    QStringList rowsOfM;
    for (int i = 1; i <= 30; ++i)
        rowsOfM.append(QString::number(i));
    console()->pasteText("m = [" + rowsOfM.join("; ") + "]\nafter = 2\n");
    ASSERT_TRUE(wait_for([this] { return console()->state() == Console::PAGER_STATE; }));
    EXPECT_EQ(console()->queuedInput(), QStringList({"after = 2", ""}));
    key(Qt::Key_N);
    waitForIdlePrompt();
    EXPECT_TRUE(lines().contains(">> after = 2"));
    EXPECT_TRUE(text().contains(" after = "));
}

TEST_F(ConsoleTest, ClipboardKeysPasteCutAndCopyInTheInputLine)
{
    openWindow();
    QApplication::clipboard()->setText("v = 1\nw = 2");
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(wait_for([this] { return console()->inputText() == "w = 2" && !window->virtualMachine()->isRunning(); }));
    EXPECT_TRUE(lines().contains(">> v = 1"));
    // Shift+Home selects the input, Ctrl+X cuts it, Shift+Insert pastes it back.
    key(Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_TRUE(console()->selectionInInputArea());
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(console()->inputText(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "w = 2");
    key(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(console()->inputText(), "w = 2");
    // Ctrl+Y copies the whole input line.
    QApplication::clipboard()->clear();
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "w = 2");
    // Ctrl+U deletes it.
    key(Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(console()->inputText(), "");
}

// Ctrl+L keeps an open statement; Ctrl+G steps back to its previous line.
TEST_F(ConsoleTest, ClearKeepsAnOpenStatementAndCtrlGStepsBack)
{
    openWindow();
    enter("if (1) {");
    enter("  a = 1");
    QTest::keyClick(console(), 'b');
    key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(text(), ">> if (1) {\nblock >   a = 1\nblock > b");
    EXPECT_EQ(console()->state(), Console::MULTILINE_STATE);
    key(Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(text(), ">> if (1) {\nblock >   a = 1");
    EXPECT_EQ(console()->inputText(), "  a = 1");
    key(Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(text(), ">> if (1) {");
    EXPECT_EQ(console()->state(), Console::READY_STATE);
    EXPECT_EQ(console()->prompt(), ">> ");
    QSignalSpy sent(console(), &Console::inputCommand);
    QTest::keyClick(console(), '}');
    key(Qt::Key_Return);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toString(), "if (1) {}");
    waitForIdlePrompt();
}

// `printer` prints a value on the printer chosen in the print dialog; here a PDF file.
TEST_F(ConsoleTest, PrinterRequestsPrintToTheChosenPrinter)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("values.pdf");
    openWindow();
    scripted->printerAnswer = [pdf](QPrinter *printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    };
    enter("x = [1, 2; 3, 4]");
    enter("printer x");
    waitForIdlePrompt();
    const QByteArray printed = read_file(pdf);
    EXPECT_TRUE(printed.startsWith("%PDF")) << text().toStdString();
    EXPECT_GT(printed.size(), 500);

    // Cancelling the dialog prints nothing.
    scripted->printerAnswer = [](QPrinter *) { return false; };
    QFile::remove(pdf);
    enter("printer x");
    waitForIdlePrompt();
    EXPECT_FALSE(QFile::exists(pdf));
}

} // namespace

namespace {

// A statement pasted over hundreds of lines is collected line by line from the event loop, not
// by nesting one command inside the next, and runs once.
TEST_F(ConsoleTest, ALongPastedStatementRunsOnce)
{
    openWindow();
    QString block = "if (1) {\n";
    for (int i = 0; i < 300; ++i)
        block += "  a = " + QString::number(i) + ";\n";
    block += "  a\n}\n";
    QSignalSpy started(window->virtualMachine(), &VirtualMachine::processStarted);
    console()->pasteText(block);
    waitForIdlePrompt();
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(text().contains("   299. "));
    EXPECT_EQ(console()->historyObject()->lastEntry().size(), 303);
}

TEST_F(ConsoleTest, MouseDropsAndTabKeys)
{
    openWindow();
    // A double click submits as Return does.
    QTest::keyClick(console(), '1');
    QSignalSpy sent(console(), &Console::inputCommand);
    QTest::mouseDClick(console()->viewport(), Qt::LeftButton);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toString(), "1");
    waitForIdlePrompt();

    // Dropped text is pasted; while a command runs nothing is taken.
    QMimeData data;
    data.setText("dropped = 1\n");
    EXPECT_TRUE(console()->canInsertFromMimeData(&data));
    QSignalSpy started(window->virtualMachine(), &VirtualMachine::processStarted);
    type("while (1) {}");
    ASSERT_TRUE(started.count() == 1 || started.wait(qrl_test::hang_guard_ms));
    EXPECT_FALSE(console()->canInsertFromMimeData(&data));
    QSignalSpy finished(window->virtualMachine(), &VirtualMachine::processFinished);
    window->stopButton()->trigger();
    ASSERT_TRUE(finished.wait(qrl_test::hang_guard_ms));
    waitForIdlePrompt();
    EXPECT_TRUE(console()->canInsertFromMimeData(&data));

    // Ctrl+Tab and Ctrl+Shift+Tab ask for the next and the previous tab in every state.
    QSignalSpy next(console(), &Console::switchToNextTab);
    QSignalSpy previous(console(), &Console::switchToPreviousTab);
    key(Qt::Key_Tab, Qt::ControlModifier);
    key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(next.count(), 1);
    EXPECT_EQ(previous.count(), 1);
    // A plain Tab is typed.
    key(Qt::Key_Tab);
    EXPECT_EQ(console()->inputText(), "\t");
}

// Messages of the layers below the window come as message boxes titled with the program's name.
TEST_F(ConsoleTest, CriticalMessagesFromTheEngineReachAMessageBox)
{
    openWindow();
    enter("tee \"/no/such/dir/out.txt\"");
    waitForIdlePrompt();
    ASSERT_EQ(scripted->criticalTexts(), QStringList({"Can't open file for write \"/no/such/dir/out.txt\""}));
    EXPECT_EQ(scripted->calls.last().title, "Quadrel");
}

} // namespace

namespace {

// Ctrl+L at a prompt keeps the typed text and the cursor's column.
TEST_F(ConsoleTest, ClearKeepsTheTypedLine)
{
    openWindow();
    for (const QChar c : QString("abcd"))
        QTest::keyClick(console(), c.toLatin1());
    key(Qt::Key_Left);
    key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(text(), ">> abcd");
    QTest::keyClick(console(), 'X');
    EXPECT_EQ(console()->inputText(), "abcXd");
}

} // namespace
