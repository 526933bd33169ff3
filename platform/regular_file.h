#pragma once

#include <QIODevice>
#include <QString>

class QFile;

// The program's own files (settings, history, the search-path file, workspaces, CSV text) are
// only ever read from and written to regular files. A named pipe would block the reader until
// some other program writes to it, a device such as /dev/zero never ends, and a save through a
// link to a device would replace the device node by an ordinary file.

// What is at a path, links followed.
enum class FileKind {
    Missing,   // nothing, or a link to nothing
    Regular,   // a regular file
    Other,     // a folder, a pipe, a device, a socket
    Unknown,   // can't be looked at (a folder on the way that can't be searched)
};
FileKind file_kind(const QString &path);

// Opens `path` in `file` for reading when it is a regular file. Anything else is refused without
// opening it, and the file that is opened is checked again, so that a pipe put in its place
// meanwhile is refused too instead of blocking the reader.
enum class ReadOpen {
    Opened,
    Missing,    // nothing at the path, or a link to nothing
    NotAFile,   // a folder, a pipe, a device, a socket
    Failed,     // there but can't be opened (no permission)
};
ReadOpen open_regular_file(QFile &file, const QString &path,
                           QIODevice::OpenMode mode = QIODevice::ReadOnly);
