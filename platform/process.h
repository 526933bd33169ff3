#pragma once

#include <QString>
#include <QStringList>

// Starts program with arguments in workingDirectory and does not wait for it; the new process
// outlives the caller. False when it could not be started.
bool start_detached(const QString &program, const QStringList &arguments,
                    const QString &workingDirectory);

// Called by every host first of all, before its application object: the event loops of the
// process (the main thread's and every thread's) are Qt's own rather than GLib's, whose allocator
// ends the process where memory runs out (an event loop's start or end, a thread's exit).
// The programs started here (start_detached, open_url) get the environment as it was: the
// setting made here is not theirs, so another program built with Qt keeps its own dispatcher.
void choose_qt_event_dispatcher();
