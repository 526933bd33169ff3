/*
 * Routes the workspace's modal dialogs and message boxes through the program's shared dialog
 * layer, so that a replaced runner or box set takes effect here too. It also holds the check for
 * variable names and the button row that its dialogs share. Nothing here keeps state of its own.
 */
#include "workspace_dialogs.h"

#include "constants.h"
#include "dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>

WorkspaceDialogRunner set_workspace_dialog_runner(WorkspaceDialogRunner replacement)
{
    return set_dialog_runner(std::move(replacement));
}

int run_workspace_dialog(QDialog *dialog)
{
    return run_dialog(dialog);
}

void workspace_critical(const QString &text)
{
    dialogs().critical(QApplication::activeWindow(), applicationName, text);
}

// The dialog layer has no information box of its own: a box with the single OK button.
void workspace_information(const QString &text)
{
    dialogs().question(QApplication::activeWindow(), applicationName, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton workspace_question(const QString &text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton)
{
    return dialogs().question(QApplication::activeWindow(), applicationName, text, buttons, defaultButton);
}

bool is_variable_name(const QString &name)
{
    // \A and \z bind the whole text; a "$" would also match before a final line break. Nothing is
    // trimmed here, so "x " fails and the caller trims first.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_]*\\z"));
    return pattern.match(name).hasMatch();
}

void add_ok_cancel_row(QDialog *dialog, QBoxLayout *layout, const QString &rowName, QPushButton **ok,
                       QPushButton **cancel)
{
    auto *row = new QHBoxLayout;
    row->setObjectName(rowName);
    // The stretch comes first and takes up the spare width, which pushes both buttons to the
    // right.
    row->addStretch();
    *ok = new QPushButton(QDialog::tr("OK"), dialog);
    (*ok)->setObjectName(QStringLiteral("okButton"));
    *cancel = new QPushButton(QDialog::tr("Cancel"), dialog);
    (*cancel)->setObjectName(QStringLiteral("cancelButton"));
    row->addWidget(*ok);
    row->addWidget(*cancel);
    layout->addLayout(row);
}
