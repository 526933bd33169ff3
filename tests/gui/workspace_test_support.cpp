/*
 * Runs the workspace tests in a real window without a person at the dialogs. SetUp installs a
 * runner that feeds queued steps to each dialog the workspace opens, and TearDown fails the test
 * if a dialog had no answer or an answer was left over. The other helpers type commands and read
 * the rows back.
 */
#include "workspace_test_support.h"

#include "console.h"
#include "main_window.h"

namespace qrl_test {

void WorkspaceTest::SetUp()
{
    WindowTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    set_workspace_dialog_runner([this](QDialog *dialog) {
        dialogsShown.append(dialog->objectName());
        // -1 is neither Accepted nor Rejected, so it marks a dialog that no step has finished yet.
        dialog->setResult(-1);
        // A step that leaves the dialog open (a refused name) is followed by the next one.
        while (dialog->result() == -1) {
            if (dialogAnswers.empty()) {
                unexpectedDialogs.append(dialog->objectName());
                dialog->reject();
                break;
            }
            // The step leaves the queue before it runs, so a dialog opened during it would take
            // the following one.
            const auto step = std::move(dialogAnswers.front());
            dialogAnswers.pop_front();
            step(dialog);
        }
        return dialog->result();
    });
    openWindow();
}

void WorkspaceTest::TearDown()
{
    // The window goes first, so dialogs shown while it closes are still counted below.
    WindowTest::TearDown();
    EXPECT_TRUE(unexpectedDialogs.isEmpty()) << unexpectedDialogs.join(' ').toStdString();
    EXPECT_TRUE(dialogAnswers.empty()) << dialogAnswers.size() << " dialog answers left";
}

VariableModel *WorkspaceTest::model() const
{
    return window->variableModel();
}

VariableWidget *WorkspaceTest::dock() const
{
    return window->findChild<VariableWidget *>();
}

void WorkspaceTest::run(const QString &command)
{
    enter(command);
    waitForIdlePrompt();
}

int WorkspaceTest::rowOf(const QString &name) const
{
    for (int row = 0; row < model()->rowCount(); ++row) {
        if (model()->index(row, 0).data().toString() == name)
            return row;
    }
    return -1;
}

QString WorkspaceTest::valueText(const QString &name) const
{
    const int row = rowOf(name);
    return row < 0 ? QStringLiteral("<no row>") : model()->index(row, 1).data().toString();
}

QStringList WorkspaceTest::names() const
{
    QStringList shown;
    for (int row = 0; row < model()->rowCount(); ++row)
        shown.append(model()->index(row, 0).data().toString());
    return shown;
}

} // namespace qrl_test
