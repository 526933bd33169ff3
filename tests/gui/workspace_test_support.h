#pragma once

#include "gui_test_support.h"

#include "variable_model.h"
#include "variable_widget.h"
#include "workspace_dialogs.h"

#include <QDialog>
#include <QTemporaryDir>

#include <deque>
#include <functional>

namespace qrl_test {

// The real window with its workspace dock; the workspace's own dialogs (merge conflicts,
// load from text) answer from `dialogAnswers`, each a step that drives the open dialog like a
// user would (a dialog that stays open after its step takes the next one).
class WorkspaceTest : public WindowTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    VariableModel *model() const;
    VariableWidget *dock() const;
    // Runs `command` in the console and waits for the prompt after it.
    void run(const QString &command);
    // The row that shows `name`, or -1.
    int rowOf(const QString &name) const;
    QString valueText(const QString &name) const;
    // The names shown, top to bottom.
    QStringList names() const;
    // Writes the workspace to `file` as the dock does.
    void saveAs(const QString &file) { ASSERT_TRUE(save_workspace(file, model()->symbolTable(), nullptr)); }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::deque<std::function<void(QDialog *)>> dialogAnswers;
    QStringList dialogsShown;
    QStringList unexpectedDialogs;
};

} // namespace qrl_test
