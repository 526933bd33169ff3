#include "program_dir.h"

#include "constants.h"
#include "notifier.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString programDirectory;
}

const QString &program_dir_path()
{
    if (programDirectory.isEmpty())
        programDirectory = QDir::homePath() + "/" + applicationName + "/";
    return programDirectory;
}

bool create_program_dir()
{
    const QString &path = program_dir_path();
    QDir dir(path);
    if (dir.exists())
        return true;
    if (dir.mkdir(path))
        return true;
    notify_critical(QCoreApplication::translate("Quadrel", "Can't create program directory"));
    return false;
}
