#include "process.h"

#include <QProcess>

bool start_detached(const QString &program, const QStringList &arguments,
                    const QString &workingDirectory)
{
    return QProcess::startDetached(program, arguments, workingDirectory);
}
