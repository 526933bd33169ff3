/*
 * Passes failure messages through one shared, unsynchronised function pointer that callers can
 * replace.
 */
#include "workspace_report.h"

#include <QFile>

#include <cstdio>

namespace {

void report_to_stderr(ReportKind, const QString &message)
{
    const QByteArray line = message.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

WorkspaceReporter reporter = report_to_stderr;

} // namespace

void set_workspace_reporter(WorkspaceReporter r)
{
    // Null puts the standard error writer back, so `reporter` always points to a function and is
    // called below without a check.
    reporter = r ? r : report_to_stderr;
}

void report_workspace_problem(ReportKind kind, const QString &message)
{
    reporter(kind, message);
}
