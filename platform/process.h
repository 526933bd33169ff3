#pragma once

#include <QString>
#include <QStringList>

// Starts program with arguments in workingDirectory and does not wait for it; the new process
// outlives the caller. False when it could not be started.
bool start_detached(const QString &program, const QStringList &arguments,
                    const QString &workingDirectory);
