#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QBoxLayout;
class QDialog;
class QPushButton;

// The workspace's own modal dialogs (the merge conflict and load-from-text dialogs) run through
// the program's one replaceable dialog runner (run_dialog, platform/dialogs.h); these are its
// names from the workspace's side.
using WorkspaceDialogRunner = std::function<int(QDialog *dialog)>;
WorkspaceDialogRunner set_workspace_dialog_runner(WorkspaceDialogRunner runner);
int run_workspace_dialog(QDialog *dialog);

// The message boxes of the workspace: the application's active window as parent, the
// application's name as title (standard dialogs through platform/dialogs.h).
void workspace_critical(const QString &text);
void workspace_information(const QString &text);
QMessageBox::StandardButton workspace_question(const QString &text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Names typed for new variables: trimmed, then "[A-Za-z_][A-Za-z0-9_]*" as a whole.
bool is_variable_name(const QString &name);

// The last row of the workspace's dialogs: OK and Cancel at the right, in a row layout named
// `rowName` added to `layout`.
void add_ok_cancel_row(QDialog *dialog, QBoxLayout *layout, const QString &rowName, QPushButton **ok,
                       QPushButton **cancel);
