// Every command that the window runs for the user (F5 on an editor page, the file browser's Run,
// a History entry) runs alone: what is typed at the prompt, and a statement still open under its
// continuation prompts, is neither run with it nor lost, and comes back once it has run.
#include "file_browser_test_support.h"

#include "console.h"
#include "file_browser_view.h"
#include "file_browser_widget.h"
#include "history.h"
#include "history_tree.h"
#include "main_tab_widget.h"
#include "main_window.h"
#include "text_edit.h"

#include "virtual_machine.h"

#include <QTest>
#include <QTextBlock>

#include <functional>

using namespace qrl_test;

namespace {

class RunPathTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(fixture.dir.isValid());
    }

    FileBrowserWidget *browser() const { return window->findChild<FileBrowserWidget *>(); }

    // Nothing runs, nothing is queued or held back, and the console waits at a prompt.
    bool settled() const
    {
        return !window->virtualMachine()->isRunning() && window->isIdle() && console()->queuedInput().isEmpty() &&
               console()->heldInput().isEmpty() &&
               (console()->state() == Console::READY_STATE || console()->state() == Console::MULTILINE_STATE);
    }

    QStringList historyTexts() const
    {
        QStringList texts;
        for (const HistoryEntry &entry : history_entries(*console()->historyObject())) {
            for (const HistoryLine &line : entry)
                texts.append(line.text);
        }
        return texts;
    }

    BrowserFixture fixture;
};

TEST_F(RunPathTest, AWindowCommandRunsAloneAndWhatWasTypedComesBack)
{
    write_file(fixture.path("f5.l"), "by_f5 = 42\n");
    write_file(fixture.path("run.l"), "by_browser = 42\n");
    openWindow();
    enter("keep = 5");
    enter("by_history = 42");
    waitForIdlePrompt();
    ASSERT_TRUE(shown_after(browser()->browserModel(), [this] { browser()->setCurrentPath(fixture.dir.path()); }));

    const struct
    {
        const char *name;
        const char *marker;
        std::function<void()> run;
    } ways[] = {
        {"F5 on an editor page", " by_f5 = ",
         [this] {
             ASSERT_TRUE(window->edit(fixture.path("f5.l")));
             QTest::keyClick(window->tabs()->currentWidget(), Qt::Key_F5);
         }},
        {"the file browser's Run", " by_browser = ",
         [this] {
             select_name(browser()->browserView(), "run.l");
             QTest::keyClick(browser()->browserView(), Qt::Key_Return);
         }},
        {"a History entry", " by_history = ",
         [this] {
             HistoryTree *view = window->historyView();
             const QModelIndex root = view->model()->index(0, 0);
             const QModelIndexList found =
                 view->model()->match(view->model()->index(0, 0, root), Qt::DisplayRole, "by_history = 42");
             ASSERT_EQ(found.size(), 1);
             // The dock may be too low to show the entry: it is selected as a click would, and
             // double-clicked where it is.
             view->setCurrentIndex(found.first());
             view->scrollTo(found.first());
             QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                                view->visualRect(found.first()).center());
         }},
    };
    // What stands at the prompt when the command comes: lines entered (a statement left open)
    // and text typed after the last prompt.
    const struct
    {
        QStringList entered;
        QString typed;
        QStringList shown;
    } prompts[] = {
        {{}, "clear; ", {">> clear; "}},
        {{}, "e = 9", {">> e = 9"}},
        {{"for (i = 1; i <= 2; i += 1)"}, "k = i", {">> for (i = 1; i <= 2; i += 1)", "for > k = i"}},
    };
    for (const auto &way : ways) {
        for (const auto &prompt : prompts) {
            SCOPED_TRACE(std::string(way.name) + " at " + prompt.shown.last().toStdString());
            for (const QString &line : prompt.entered)
                enter(line);
            QTest::keyClicks(console(), prompt.typed);
            ASSERT_EQ(lines().mid(lines().size() - prompt.shown.size()), prompt.shown);
            const int before = lines().count(way.marker);

            way.run();
            ASSERT_TRUE(wait_for([&] { return settled() && lines().count(way.marker) == before + 1; }))
                << text().right(600).toStdString();

            // Back as it was, under the same prompts, with the command's output above it.
            EXPECT_EQ(lines().mid(lines().size() - prompt.shown.size()), prompt.shown) << text().toStdString();
            EXPECT_EQ(console()->inputText(), prompt.typed);
            EXPECT_EQ(console()->state(), prompt.entered.isEmpty() ? Console::READY_STATE : Console::MULTILINE_STATE);
            const int ran = text().lastIndexOf(QString(way.marker) + '\n');
            EXPECT_GT(text().indexOf(prompt.shown.last(), ran), ran) << text().toStdString();
            window->activateConsole();
            key(Qt::Key_Escape);
        }
    }

    // Nothing typed was run or kept in the history, and the workspace was not cleared.
    for (const QString &line : historyTexts()) {
        EXPECT_FALSE(line.contains("clear") || line.contains("e = 9") || line.contains("k = i")) << line.toStdString();
        EXPECT_FALSE(line.contains("for (")) << line.toStdString();
    }
    enter("keep");
    EXPECT_TRUE(lines().contains(" keep = ")) << text().toStdString();
    EXPECT_FALSE(text().contains(" e = ")) << text().toStdString();

    // A statement that comes back is the user's to finish: Return runs it.
    enter("for (i = 1; i <= 2; i += 1)");
    QTest::keyClicks(console(), "k = i");
    window->run(fixture.path("run.l"));
    ASSERT_TRUE(wait_for([this] { return settled() && console()->state() == Console::MULTILINE_STATE; }));
    enter("");
    waitForIdlePrompt();
    EXPECT_EQ(lines().count(" k = "), 2) << text().toStdString();
    EXPECT_EQ(console()->historyObject()->lastEntry(),
              HistoryEntry({{0, "for (i = 1; i <= 2; i += 1)"}, {FOR_STATEMENT, "k = i"}}));
}

} // namespace
