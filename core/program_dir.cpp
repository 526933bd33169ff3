/*
 * Keeps the per-user data directory's path in one string, filled on first use, which the functions
 * that create and probe the directory share.
 */
#include "program_dir.h"

#include "constants.h"
#include "notifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <unistd.h>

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
    // False for a plain file of this name; mkdir then fails too and the user is told.
    if (dir.exists())
        return true;
    if (dir.mkdir(path))
        return true;
    notify_critical(QCoreApplication::translate("Quadrel", "Can't create program directory"));
    return false;
}

bool program_dir_searchable()
{
    // On a directory X_OK asks for search permission, checked for the real user id.
    return ::access(QFile::encodeName(program_dir_path()).constData(), X_OK) == 0;
}
