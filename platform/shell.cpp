#include "shell.h"

#include <QDir>
#include <QProcess>

bool open_url(const QString &url)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url}, QDir::currentPath());
}
