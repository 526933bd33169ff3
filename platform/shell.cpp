/*
 * Starts xdg-open as a detached process with the URL as its single argument.
 */
#include "shell.h"

#include "process.h"

#include <QDir>

bool open_url(const QString &url)
{
    return start_detached(QStringLiteral("xdg-open"), {url}, QDir::currentPath());
}
