#pragma once

#include <QString>

// Bytes available to this user on the volume that holds path, or -1 when that can't be told.
qint64 free_disk_space(const QString &path);

// The mount point of the volume that holds path ("/" when it can't be told).
QString volume_mount_point(const QString &path);
