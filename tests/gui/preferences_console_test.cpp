// The preferences and the Edit menu against the console: a page waiting in the pager stays as
// the pager's own keys leave it, and what a rescan of the search path reports takes the place
// of the prompt line instead of leaving an empty one above it.
#include "preferences_test_support.h"

#include "console.h"
#include "history.h"
#include "main_window.h"
#include "path_preferences_dialog.h"
#include "preferences_dialog.h"

#include "path_watcher.h"

#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>

using namespace qrl_test;

namespace {

const char pagerLine[] = "Press n or q or ^C to stop, or any other key to continue";

class PreferencesConsoleTest : public PreferencesTest
{
protected:
    // Runs a command whose output is longer than a page; true once the pager waits.
    bool startPaging()
    {
        QStringList rows;
        for (int i = 1; i <= 3 * console()->visibleRowCount(); ++i)
            rows.append(QString::number(i));
        type("m = [" + rows.join("; ") + "]");
        return wait_for([this] { return console()->state() == Console::PAGER_STATE; });
    }
    // Pages on with the space bar to the end; the number of key presses.
    int pageToTheEnd()
    {
        int presses = 0;
        while (console()->state() == Console::PAGER_STATE && presses < 1000) {
            key(Qt::Key_Space);
            ++presses;
        }
        return presses;
    }
    QAction *clearConsoleAction() const
    {
        for (QAction *action : window->menu("Edit")->actions()) {
            if (action->text().startsWith("Clear Console"))
                return action;
        }
        return nullptr;
    }
};

TEST_F(PreferencesConsoleTest, ApplyAndClearConsoleLeaveAWaitingPageWaiting)
{
    openWindow();
    QAction *clearConsole = clearConsoleAction();
    ASSERT_NE(clearConsole, nullptr);
    answer = [](QDialog *dialog) { click(qobject_cast<PreferencesDialog *>(dialog)->applyButton()); };

    // Apply: the page and its pager line stay as they are, and the pager's keys go on from there.
    ASSERT_TRUE(startPaging());
    const QString waiting = text();
    window->preferencesMenuItem()->trigger();
    EXPECT_EQ(dialogsShown.size(), 1);
    EXPECT_EQ(console()->state(), Console::PAGER_STATE);
    EXPECT_EQ(text(), waiting);
    EXPECT_GT(pageToTheEnd(), 0);
    waitForIdlePrompt();
    EXPECT_EQ(text().count(pagerLine), 0) << text().toStdString();
    // Every row came, the last one too.
    const QRegularExpression lastRow(QStringLiteral("^ *\\d+ \\| +%1\\. ").arg(3 * console()->visibleRowCount()));
    EXPECT_EQ(lines().filter(lastRow).size(), 1) << text().toStdString();

    // Clear Console: as Ctrl+L, the console holds the pager line alone, and no key turns it
    // into typed input.
    ASSERT_TRUE(startPaging());
    clearConsole->trigger();
    EXPECT_EQ(console()->state(), Console::PAGER_STATE);
    EXPECT_EQ(text(), pagerLine);
    EXPECT_GT(pageToTheEnd(), 0);
    waitForIdlePrompt();
    EXPECT_EQ(text().count("Press n or q"), 0) << text().toStdString();
    EXPECT_EQ(lines().last(), ">> ");
    for (const HistoryEntry &entry : history_entries(*console()->historyObject()))
        EXPECT_FALSE(entry.first().text.contains("n or q")) << entry.first().text.toStdString();

    // The same for the console's own Ctrl+L, and q still stops.
    ASSERT_TRUE(startPaging());
    key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(text(), pagerLine);
    key(Qt::Key_Q);
    EXPECT_EQ(console()->state(), Console::READY_STATE);
    EXPECT_EQ(lines().last(), ">> ");
}

// A rescan that reports a broken script: the report stands where the prompt line was, and the
// prompt follows it with what was typed there; no empty prompt line stays above the report.
TEST_F(PreferencesConsoleTest, WhatARescanReportsTakesThePlaceOfThePromptLine)
{
    const QString lib = makeDir("lib");
    write_file(lib + "/broken.l", "function broken( {\n");
    openWindow();
    QTest::keyClicks(console(), "abc");
    const QStringList before = lines();
    ASSERT_EQ(before.last(), ">> abc");

    scripted->fileAnswers.push_back(lib);
    answer = [](QDialog *dialog) {
        auto *prefs = qobject_cast<PreferencesDialog *>(dialog);
        prefs->tabWidget()->setCurrentWidget(prefs->pathPage());
        click(prefs->pathPage()->button("addFolderButton"));
        click(prefs->applyButton());
    };
    window->preferencesMenuItem()->trigger();
    ASSERT_EQ(pathWatcher->directories().size(), 1);

    const QStringList after = lines();
    ASSERT_GT(after.size(), before.size()) << text().toStdString();
    // The lines above the old prompt line are untouched; the report follows them directly.
    EXPECT_EQ(after.mid(0, before.size() - 1), before.mid(0, before.size() - 1));
    const QStringList report = after.mid(before.size() - 1);
    EXPECT_TRUE(report.join('\n').contains("broken.l")) << text().toStdString();
    EXPECT_EQ(report.filter(QRegularExpression("^>> ")), QStringList({">> abc"})) << text().toStdString();
    EXPECT_EQ(report.last(), ">> abc");
    EXPECT_EQ(console()->inputText(), "abc");
    EXPECT_EQ(console()->state(), Console::READY_STATE);
}

// The same for the rescan that a command asks for: its report follows the command's output in
// place of the prompt line, and one prompt follows it.
TEST_F(PreferencesConsoleTest, WhatARescanAfterACommandReportsLeavesOnePrompt)
{
    const QString lib = makeDir("lib");
    write_file(lib + "/broken.l", "function broken( {\n");
    openWindow();
    writePathFile((lib + "\n").toUtf8());
    enter("update_fn_list()");
    waitForIdlePrompt();
    ASSERT_EQ(pathWatcher->directories().size(), 1);

    const QStringList shown = lines();
    const int command = shown.lastIndexOf(">> update_fn_list()");
    ASSERT_GE(command, 0) << text().toStdString();
    const QStringList after = shown.mid(command + 1);
    EXPECT_TRUE(after.join('\n').contains("broken.l")) << text().toStdString();
    EXPECT_EQ(after.filter(QRegularExpression("^>>")), QStringList({">> "})) << text().toStdString();
    EXPECT_EQ(after.last(), ">> ");

    // Behind a command whose output waits in the pager, the report waits too: it comes after
    // the last page, and no pager line is left inside the output.
    QStringList rows;
    for (int i = 1; i <= 3 * console()->visibleRowCount(); ++i)
        rows.append(QString::number(i));
    write_file(lib + "/broken_too.l", "function broken_too( {\n");
    type("update_fn_list(); m = [" + rows.join("; ") + "]");
    // The end of a run is served in one go: once the window is idle, the rescan has reported.
    ASSERT_TRUE(wait_for([this] { return console()->state() == Console::PAGER_STATE && window->isIdle(); }));
    EXPECT_EQ(text().count(pagerLine), 1) << text().toStdString();
    EXPECT_TRUE(lines().last().startsWith(pagerLine)) << text().right(300).toStdString();
    EXPECT_GT(pageToTheEnd(), 0);
    waitForIdlePrompt();
    EXPECT_EQ(text().count(pagerLine), 0) << text().toStdString();
    const QString last = text().mid(text().lastIndexOf("update_fn_list(); m = ["));
    EXPECT_GT(last.indexOf("broken_too.l"), last.lastIndexOf(QString::number(3 * console()->visibleRowCount()) + ".")) << last.toStdString();
}

} // namespace
