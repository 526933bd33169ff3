#pragma once

#include <QString>

// The few places below the GUI that must tell the user something (a critical message box in
// the program) call through this interface. The main window installs the real one; tests
// install a recording fake. Without one installed, messages go to the error stream.
class Notifier
{
public:
    virtual ~Notifier() = default;
    // A critical message titled with the application name. Called on the GUI thread only.
    virtual void critical(const QString &text) = 0;
};

// Installs `notifier` (may be null) and returns the previous one.
Notifier *set_notifier(Notifier *notifier);

// Shows `text` through the installed notifier when called on the GUI thread; from any other
// thread (or with no notifier) it is written to the error stream, since no dialog may open there.
void notify_critical(const QString &text);
