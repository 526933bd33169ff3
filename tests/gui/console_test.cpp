#include "gui_test_support.h"

#include "console.h"
#include "main_tab_widget.h"
#include "main_window.h"

#include "virtual_machine.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTextBlock>

using namespace qrl_test;

namespace {

class ConsoleTest : public WindowTest
{
};

// What console_runner prints for the same lines at the console's page size.
QString runner_output(const QStringList &input, int width, int height)
{
    QProcess runner;
    runner.start(CONSOLE_RUNNER, {"--width", QString::number(width), "--height", QString::number(height), "-"});
    EXPECT_TRUE(runner.waitForStarted());
    runner.write((input.join('\n') + '\n').toUtf8());
    runner.closeWriteChannel();
    EXPECT_TRUE(runner.waitForFinished(30000));
    EXPECT_EQ(runner.exitCode(), 0) << runner.readAllStandardError().toStdString();
    return QString::fromUtf8(runner.readAllStandardOutput());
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
    const QString expected = runner_output(input, console()->visibleColumnCount(), console()->visibleRowCount());
    EXPECT_EQ(pages, expected);
    EXPECT_TRUE(pages.contains("\"h\u00e9llo \u20ac\""));
}

} // namespace
