#pragma once

#include <QString>

// The one hook through which the layers below the window tell the user something: the file
// readers and writers called without a call context (the workspace dock's own loads and saves,
// the after-run loads of a host), a program folder that can't be made, a tee file that can't be
// opened. The main window installs the real one (message boxes); tests and fuzz targets install
// a recording or silent one. Without one installed, messages go to the error stream.
enum class ReportKind { Information, Critical };

class Notifier
{
public:
    virtual ~Notifier() = default;
    // A message box of `kind` titled with the application name. Called on the GUI thread only.
    virtual void report(ReportKind kind, const QString &text) = 0;
};

// Installs `notifier` (null: the error stream) and returns the previous one.
Notifier *set_notifier(Notifier *notifier);

// Shows `text` through the installed notifier when called on the GUI thread; from any other
// thread (or with no notifier) it is written to the error stream as one line, since no dialog
// may open there.
void notify(ReportKind kind, const QString &text);
inline void notify_critical(const QString &text)
{
    notify(ReportKind::Critical, text);
}
