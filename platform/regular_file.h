#pragma once

#include <QString>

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
