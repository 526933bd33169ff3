#pragma once

#include <QDateTime>
#include <QString>

// What a page knows of its file as it was when the page last read or wrote it: whether it was
// there, and its modification time (to the nanosecond), size, device and inode. Any difference
// is a change made by another program: a file written again, but also one replaced by an older
// copy (a copy that keeps times, an archive unpacked, a backup restored), whose time goes back.
struct FileStamp
{
    bool exists = false;
    qint64 modifiedNs = 0;
    qint64 size = 0;
    quint64 device = 0;
    quint64 inode = 0;

    // The file at `path` now, links followed; a path where no file can be looked at is missing.
    static FileStamp of(const QString &path);

    // The modification time as the window shows it (the page's "last_modified").
    QDateTime modified() const;

    bool operator==(const FileStamp &other) const;
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};
