// The real window through a session whose memory stays full: every command that runs out of
// memory, on the worker or in what the window does for it on the GUI thread, reports it, the
// window lives on, and `clear` and `save` (and the dock's Save) still free memory and keep the
// workspace. The program's operator new refuses blocks past a budget (support/allocation_budget.h).
#include "workspace_test_support.h"

#include "console.h"
#include "history.h"
#include "main_window.h"
#include "mystring.h"
#include "process_thread.h"
#include "machine.h"
#include "variable.h"
#include "virtual_machine.h"
#include "workspace_file.h"
#include "support/allocation_budget.h"

#include "large_blocks.h"
#include "main_tab_widget.h"
#include "text_edit.h"
#include "text_pages.h"

#include <QAction>
#include <QFileInfo>
#include <QTextBlock>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QTest>

using namespace qrl_test;

namespace {

const QString notEnoughMemory = QStringLiteral("Not enough memory");

// The system gives no thread while the budget leaves less room than a worker's stack takes.
bool no_room_for_a_thread()
{
    const long long room = allocation_room();
    return room != unlimitedBytes && room < (long long)Machine::workerStackSize;
}

class WindowOutOfMemory : public WorkspaceTest
{
protected:
    void TearDown() override
    {
        set_allocation_budget(unlimitedBytes);
        ProcessThread::setStartRefusal(nullptr);
        WorkspaceTest::TearDown();
    }

    // Runs `command` and gives what the console printed for it, up to the next prompt.
    QString output(const QString &command)
    {
        const int before = text().size() + command.size();
        run(command);
        const QString printed = text().mid(before);
        return printed.left(printed.size() - console()->prompt().size()).trimmed();
    }

    int exitCode() const { return window->virtualMachine()->processThread()->exitCode(); }

    // Rows of the history view: a start line and the commands under it, for each session.
    int historyRows() const
    {
        const HistoryModel *model = console()->historyObject()->model();
        int rows = 0;
        for (int row = 0; row < model->rowCount(); ++row)
            rows += 1 + model->rowCount(model->index(row, 0));
        return rows;
    }
};

// The issue's session scaled to the budget: a matrix takes most of the room, then commands that
// don't fit fail one after another while the budget holds, some on the worker (the matrices, the
// strings), some only in the window's steps after the run (the page of a long string that was
// made, but whose printing doesn't fit). Every one reports that memory ran out and the window
// goes on; `clear b0` then runs, `save` writes a file that loads back, and the dock shows the
// workspace as it is.
TEST_F(WindowOutOfMemory, EveryCommandRunsWhileMemoryStaysFull)
{
    run("keep = 7;");
    run("h = \"abcdefgh\"; for (i in 1:18) h = h + h;");  // 2 MiB of text
    ProcessThread::setStartRefusal(&no_room_for_a_thread);
    set_allocation_budget(48 * 1024 * 1024);
    EXPECT_TRUE(output("b0 = zeros(1, 5.8e6);").isEmpty());  // 46.4 MB of the 48
    ASSERT_EQ(exitCode(), 0);
    const long before = allocation_refusals();
    // Where memory runs out: on the worker (the run fails), or only in the window's printing
    // of what the run made (the run itself went through).
    const struct
    {
        const char *command;
        bool ranThrough;
    } commands[] = {
        {"zeros(1, 2e6);", false}, {"b1 = zeros(1, 1.5e6);", false}, {"b2 = ones(1, 2e6) + 1;", false},
        {"s = h + h + h + h;", false}, {"h", true}, {"disp(h)", false}, {"[h; h]", true},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto &entry : commands) {
            SCOPED_TRACE(entry.command);
            const QString printed = output(entry.command);
            EXPECT_TRUE(printed.contains(notEnoughMemory)) << printed.left(300).toStdString();
            EXPECT_LT(printed.size(), 2000);
            EXPECT_EQ(exitCode(), entry.ranThrough ? 0 : -1);
            EXPECT_EQ(console()->state(), Console::READY_STATE);
        }
    }
    EXPECT_GT(allocation_refusals(), before);
    EXPECT_TRUE(no_room_for_a_thread());

    const QString file = path("w.qwk");
    EXPECT_TRUE(output(QString("save(\"%1\");").arg(path("w"))).isEmpty());
    EXPECT_EQ(exitCode(), 0);
    EXPECT_TRUE(output("clear b0").isEmpty());
    EXPECT_EQ(exitCode(), 0);
    const QString kept = output("keep");
    EXPECT_TRUE(kept.contains("keep = \n\n   7.")) << kept.toStdString();
    // `ans` is the last expression that was made ([h; h]), though its printing did not fit.
    EXPECT_EQ(names(), QStringList({"keep", "h", "i", "ans"}));
    EXPECT_EQ(valueText("keep"), "7");
    // The room that b0 held serves again.
    EXPECT_TRUE(output("b1 = zeros(1, 4e6);").isEmpty());
    EXPECT_EQ(names(), QStringList({"keep", "h", "i", "ans", "b1"}));
    EXPECT_EQ(valueText("b1"), "<1x4000000 double>");

    // The dock's Save, with the budget still in force.
    const QString docked = path("docked.qwk");
    scripted->fileAnswers.push_back(docked);
    dock()->saveWorkspaceAction()->trigger();
    EXPECT_TRUE(scripted->unexpected.isEmpty()) << scripted->unexpected.join("; ").toStdString();
    set_allocation_budget(unlimitedBytes);

    for (const QString &saved : {file, docked}) {
        SCOPED_TRACE(saved.toStdString());
        WorkspaceEntries entries;
        ASSERT_EQ(read_workspace_file(saved, entries), WorkspaceStatus::Ok);
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(entries[0].name, String("keep"));
        ASSERT_EQ(entries[0].value.type(), DOUBLE_TYPE);
        EXPECT_EQ(entries[0].value.getDouble(), 7.0);
    }
    run("clear");
    run(QString("load(\"%1\")").arg(path("w")));
    EXPECT_EQ(valueText("keep"), "7");
    EXPECT_EQ(valueText("b0"), "<1x5800000 double>");
}

// Budgets from none at all up, each for the whole of one command: memory runs out in whichever
// step comes first (handing the command over, compiling it, the busy state, the run, the ready
// state and the history, the printing, the dock). Every time the command ends at a prompt and
// the window goes on; with memory back, the dock shows the workspace's value and the history
// view holds a row for every entry.
TEST_F(WindowOutOfMemory, ACommandEndsWhereverItsMemoryRunsOut)
{
    run("v = 0;");
    const QString command = QStringLiteral("v = v + 1");
    const long refusalsBefore = allocation_refusals();
    int retyped = 0;
    int promptsLater = 0;
    // Hidden, the window paints nothing: the refusals land in the steps the window takes for the
    // command, not in Qt's painting of it.
    window->hide();
    for (long long budget = 0; budget <= 16000; budget += 50) {
        SCOPED_TRACE(budget);
        for (const QChar c : command) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(console(), &press);
        }
        const int before = text().size();
        set_allocation_budget(budget);
        key(Qt::Key_Return);
        // A plain loop: nothing in it allocates while the budget holds.
        QElapsedTimer timer;
        timer.start();
        VirtualMachine *vm = window->virtualMachine();
        while ((vm->isRunning() || vm->finishPending() || console()->state() != Console::READY_STATE) &&
               timer.elapsed() < hang_guard_ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        set_allocation_budget(unlimitedBytes);
        ASSERT_LT(timer.elapsed(), hang_guard_ms);
        // A prompt that did not fit comes with the next key.
        if (console()->document()->lastBlock().text() != console()->prompt() &&
            console()->inputText().isEmpty()) {
            ++promptsLater;
            key(Qt::Key_End);
        }
        // A command that could not even be handed over is still there to be run again.
        if (!console()->inputText().isEmpty()) {
            EXPECT_EQ(console()->inputText(), command);
            ++retyped;
            key(Qt::Key_Return);
        }
        waitForIdlePrompt();
        ASSERT_EQ(console()->inputText(), QString());
        // No command vanishes: each shows its result, or says that memory ran out.
        const QString after = text().mid(before);
        if (!after.contains(notEnoughMemory)) {
            EXPECT_TRUE(after.contains(QStringLiteral(" v = "))) << after.toStdString();
        }
    }
    window->show();
    EXPECT_GT(retyped, 0);
    EXPECT_GT(promptsLater, 0);
    // The engine's own steps now run in its reserve and kept room, so the refusals land in the
    // window's steps (the hand-over, the prompt): memory ran out, and reports may be none.
    EXPECT_GT(allocation_refusals(), refusalsBefore);
    run("v = v + 1");
    const IndexHash<Variable> &table = model()->symbolTable();
    const Variable &v = table.valueAt(table.indexOf(String("v")));
    ASSERT_EQ(v.type(), DOUBLE_TYPE);
    EXPECT_EQ(names(), QStringList({"v"}));
    EXPECT_EQ(valueText("v"), QString::number(v.getDouble()));
    EXPECT_EQ(historyRows(), console()->historyObject()->entryCount());
    EXPECT_EQ(console()->historyObject()->lastEntry().last().text, command);
}

// A key whose handling finds memory full is lost: the line then lacked a character that was
// typed, and Return ran it, "d1 = ones(1, 1000);" as "d1 = ones(1, 000);" ("Bad ones arg"). Each
// key of the command lost in turn: Return then says that memory ran out and runs nothing, the
// line stays for the user to see, and the next Return runs it as it stands.
TEST_F(WindowOutOfMemory, ALineThatLostAKeyIsNotRunAsIfWhole)
{
    // A second statement, so that no line a lost key makes prints a thousand ones.
    const QString command = QStringLiteral("d1 = ones(1, 1000); n = 1;");
    window->hide();
    int lost = 0;
    for (int dropped = 0; dropped < command.size(); ++dropped) {
        SCOPED_TRACE(dropped);
        run("clear d1");
        const int before = text().size();
        for (int i = 0; i < command.size(); ++i) {
            if (i == dropped)
                set_allocation_budget(0);
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(command.at(i)));
            QApplication::sendEvent(console(), &press);
            set_allocation_budget(unlimitedBytes);
        }
        const QString shown = console()->inputText();
        if (shown == command) {
            // The key went in after all.
            key(Qt::Key_Return);
            waitForIdlePrompt();
            continue;
        }
        // Said at once, the line kept under the report.
        key(Qt::Key_Return);
        ++lost;
        const QString after = text().mid(before);
        EXPECT_TRUE(after.contains(notEnoughMemory)) << after.toStdString();
        EXPECT_FALSE(after.contains(QStringLiteral("Bad ones arg"))) << after.toStdString();
        EXPECT_EQ(console()->inputText(), shown);
        // Run as it stands, on purpose.
        key(Qt::Key_Return);
        waitForIdlePrompt();
        EXPECT_EQ(console()->inputText(), QString());
    }
    window->show();
    EXPECT_GT(lost, command.size() / 2);
}

// An editor page whose file does not fit into memory is refused with the cause, never opened
// with part of the file; one that fits opens whole, takes a typed character or leaves the text as
// it was, and saves the file whole or leaves it as it was. Every room from none up, in steps, for
// the page's blocks of text (the program's own mappings) and for everything else (the heap).
TEST_F(WindowOutOfMemory, APageIsReadEditedAndSavedWholeOrNotAtAll)
{
    QByteArray bytes;
    for (int line = 0; bytes.size() < 300000; ++line)
        bytes += "row_" + QByteArray::number(line) + " = [1, 2, 3] * " + QByteArray::number(line % 31) + ";\n";
    const QString file = path("page.l");
    write_file(file, bytes);
    const QString refused = QStringLiteral("Not enough memory to read file \"%1\".").arg(file);
    window->hide();
    int opened = 0;
    int refusals = 0;
    int typed = 0;
    int saved = 0;
    const struct
    {
        const char *name;
        bool mappings;
        long long most;
        long long step;
    } rooms[] = {{"mappings", true, 1 << 20, 40000}, {"heap", false, 2 << 20, 60000}};
    for (const auto &room : rooms) {
        for (long long budget = 0; budget <= room.most; budget += room.step) {
            SCOPED_TRACE(std::string(room.name) + " " + std::to_string(budget));
            scripted->calls.clear();
            if (room.mappings)
                set_mapping_budget(size_t(budget));
            else
                set_allocation_budget(budget);
            bool open = false;
            try {
                open = window->edit(file);
            } catch (const std::bad_alloc &) {
                // What the window's application does with an event that ran out: the page is not
                // there.
            }
            set_mapping_budget(unlimitedMappingBytes);
            set_allocation_budget(unlimitedBytes);
            TextEdit *page = window->textPages()->editPage(file);
            ASSERT_EQ(page != nullptr, open);
            if (!open) {
                ++refusals;
                EXPECT_TRUE(scripted->criticalTexts().isEmpty() || scripted->criticalTexts() == QStringList{refused})
                    << scripted->criticalTexts().join('|').toStdString();
                continue;
            }
            ++opened;
            ASSERT_EQ(page->toPlainText().toUtf8(), bytes);

            // One character typed and the page saved, each under the same room.
            page->setCursorPosition(page->text().size() / 2);
            if (room.mappings)
                set_mapping_budget(0);
            else
                set_allocation_budget(budget / 8);
            try {
                page->insertPlainText(QStringLiteral("#"));
            } catch (const std::bad_alloc &) {
            }
            set_mapping_budget(unlimitedMappingBytes);
            set_allocation_budget(unlimitedBytes);
            const QString text = page->toPlainText();
            const bool took = text.size() == bytes.size() + 1;
            EXPECT_TRUE(took || text.toUtf8() == bytes);
            typed += took;
            if (!room.mappings)
                set_allocation_budget(budget / 8);
            bool written = false;
            try {
                written = window->tabs()->savePage(window->tabs()->currentIndex());
            } catch (const std::bad_alloc &) {
            }
            set_allocation_budget(unlimitedBytes);
            const QByteArray onDisk = read_file(file);
            EXPECT_TRUE(onDisk == bytes || onDisk == text.toUtf8());
            EXPECT_EQ(written, onDisk == text.toUtf8() && took);
            saved += written;
            write_file(file, bytes);
            scripted->questionAnswers.assign(4, QMessageBox::No);
            window->tabs()->closePage(window->tabs()->currentIndex());
        }
    }
    window->show();
    EXPECT_GT(refusals, 5);
    EXPECT_GT(opened, 5);
    EXPECT_GT(typed, 0);
    EXPECT_GT(saved, 0);
}

// An undo or a redo that runs out of memory is not taken (20,000 characters replaced by a typed
// one, which the undo puts back): the page keeps its text and the console says that
// memory ran out, with each block of the key's handling refused in turn; the
// key takes the step once there is room.
TEST_F(WindowOutOfMemory, AnUndoThatRunsOutKeepsThePageAndSaysSo)
{
    QByteArray bytes;
    for (int line = 0; bytes.size() < 30003; ++line)
        bytes += "line_" + QByteArray::number(line) + " = " + QByteArray::number(line % 13) + ";\n";
    const QString file = path("undo.l");
    write_file(file, bytes);
    ASSERT_TRUE(window->edit(file));
    TextEdit *page = window->textPages()->editPage(file);
    ASSERT_NE(page, nullptr);
    const QString read = page->toPlainText();
    page->setCursorPosition(5000);
    page->setCursorPosition(25000, QTextCursor::KeepAnchor);
    QTest::keyClicks(page, QStringLiteral("#"));
    const QString typed = page->toPlainText();
    ASSERT_EQ(typed.size(), read.size() - 20000 + 1);

    const struct
    {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        QString before;
        QString after;
    } steps[] = {{"undo", Qt::ControlModifier, typed, read},
                 {"redo", Qt::ControlModifier | Qt::ShiftModifier, read, typed}};
    for (const auto &step : steps) {
        int kept = 0;
        for (long long n = 1;; ++n) {
            SCOPED_TRACE(step.name + std::string(", block ") + std::to_string(n));
            const int printed = text().size();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, step.modifiers, QStringLiteral("z"));
            refuse_allocation(n);
            QApplication::sendEvent(page, &press);
            const bool refused = allocation_refused();
            refuse_allocation(0);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Z, step.modifiers, QStringLiteral("z"));
            QApplication::sendEvent(page, &release);
            const QString now = page->toPlainText();
            // With the key's release, the tab says whether the page is modified, however far the
            // key got.
            EXPECT_EQ(window->tabs()->tabText(window->tabs()->indexOf(page)),
                      page->isModified() ? file + QLatin1Char('*') : file);
            if (now == step.after) {
                // Taken, the block refused elsewhere (or none): taken back for the next block.
                if (!refused)
                    break;
                QTest::keyClick(page, Qt::Key_Z, step.modifiers ^ Qt::ShiftModifier);
                ASSERT_TRUE(page->toPlainText() == step.before);
                continue;
            }
            ASSERT_TRUE(now == step.before) << now.size();
            EXPECT_TRUE(text().mid(printed).contains(notEnoughMemory)) << text().mid(printed).toStdString();
            ++kept;
        }
        EXPECT_GT(kept, 0) << step.name;
    }
    scripted->questionAnswers.assign(4, QMessageBox::No);
    window->tabs()->closePage(window->tabs()->currentIndex());
}

// A history whose records or index do not fit into memory is never cut or set aside: under
// every room from none up the history either holds every entry of its file or says that memory
// ran out, and the file keeps every command.
TEST_F(WindowOutOfMemory, AHistoryThatDoesNotFitIsKeptWhole)
{
    QByteArray bytes = "10;Start 0\n";
    for (int i = 0; i < 4000; ++i)
        bytes += "11;\n0;c" + QByteArray::number(i) + " = " + QByteArray(40, 'x') + "\n12;\n";
    int whole = 0;
    int refused = 0;
    for (long long budget = 0; budget <= 1200000; budget += 30000) {
        SCOPED_TRACE(budget);
        write_file(History::fileName(), bytes);
        scripted->calls.clear();
        set_allocation_budget(budget);
        std::unique_ptr<History> history;
        try {
            history = std::make_unique<History>();
        } catch (const std::bad_alloc &) {
        }
        set_allocation_budget(unlimitedBytes);
        EXPECT_TRUE(read_file(History::fileName()).startsWith(bytes));
        EXPECT_FALSE(QFileInfo::exists(History::fileName() + ".bad"));
        if (!history)
            continue;
        if (history->entryCount() == 4002) {
            ++whole;
            EXPECT_EQ(history->entry(4000).first().text, "c3999 = " + QString(40, 'x'));
        } else {
            ++refused;
            EXPECT_EQ(history->entryCount(), 1);
            EXPECT_EQ(history->heldMessages().size(), 1);
            EXPECT_TRUE(history->heldMessages().value(0).startsWith("Not enough memory to read file"))
                << history->heldMessages().join('|').toStdString();
        }
    }
    EXPECT_GT(whole, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
