/*
 * Looks up the volume behind a path through QStorageInfo, with -1 or "/" as the answer when that
 * fails.
 */
#include "disk.h"

#include <QStorageInfo>

qint64 free_disk_space(const QString &path)
{
    const QStorageInfo info(path);
    if (!info.isValid() || !info.isReady())
        return -1;
    return info.bytesAvailable();
}

QString volume_mount_point(const QString &path)
{
    const QStorageInfo info(path);
    if (!info.isValid() || info.rootPath().isEmpty())
        return QStringLiteral("/");
    return info.rootPath();
}
