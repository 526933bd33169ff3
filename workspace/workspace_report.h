#pragma once

#include <QString>

// How the workspace and text readers and writers report a failure when no built-in called them
// (no call context): the GUI installs a reporter that shows a message box; without one the
// message goes to standard error. Set once at start-up, before any run.
enum class ReportKind { Information, Critical };

using WorkspaceReporter = void (*)(ReportKind kind, const QString &message);

void set_workspace_reporter(WorkspaceReporter reporter);
void report_workspace_problem(ReportKind kind, const QString &message);
