/*
 * Records a file's state with a single stat call and compares two such records field by field.
 */
#include "file_stamp.h"

#include <QFile>

#include <sys/stat.h>

FileStamp FileStamp::of(const QString &path)
{
    FileStamp stamp;
    struct stat info;
    // An empty path or a failed call leaves the default stamp, so two missing files compare equal.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.size = qint64(info.st_size);
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
    return stamp;
}

QDateTime FileStamp::modified() const
{
    // Cut to milliseconds: stamps that differ can show the same time.
    return QDateTime::fromMSecsSinceEpoch(modifiedNs / 1000000);
}

bool FileStamp::operator==(const FileStamp &other) const
{
    return exists == other.exists && modifiedNs == other.modifiedNs && size == other.size && device == other.device
        && inode == other.inode;
}
