#pragma once

#include "file_writer.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct CallContext;

// The search-path file "path" in the program data directory: one directory a line, in search
// order. An entry is the bytes of its line, which is what the file system takes as a folder's
// name: nothing decodes it, so a name that is not valid UTF-8 is written back exactly as it was
// read. A line holding a NUL byte names no folder: it is damage (a file cut short by a crash
// reads as a run of NUL bytes), left out and said once. The built-ins read and rewrite it during
// a run; the path watcher reads it (with its own checks) when it rescans, which a change made
// here asks for among the run's requests (RunRequests). Errors are recorded on the context's
// machine.

// The file's path.
QString path_file_path();

// The outcome of reading or writing the file without a run to report to (the preferences).
enum class PathFileStatus
{
    Ok,
    NoProgramDirectory, // the data directory could not be made (the user has been told)
    CantOpen,           // the file could not be opened or read (to read), or written (to write)
    NotAFile,           // (to read) a folder, a pipe or a device: never opened, never waited on
    WriteFailed,        // a write came up short or the new file could not replace the old one
};

// What a read found besides the entries.
struct PathFileRead
{
    FileError error; // why the file could not be read (its code and cause)
    bool damaged = false; // lines holding NUL bytes were left out
};

// The entries of the file's bytes: its lines (ended by LF or CR LF) that are not empty, trimmed
// of ASCII blanks and unchecked (a line of blanks gives an empty entry). A line holding a NUL
// byte is left out, with `damaged`, when given, set; finding them costs one pass over the bytes
// however many there are.
QList<QByteArray> path_file_entries(const QByteArray &contents, bool *damaged = nullptr);

// The most the file may hold: a larger one is damage, never read (and never replaced).
constexpr qint64 pathFileLimit = 64 * 1024 * 1024;

// Appends the file's entries to `entries`; a missing file adds nothing. `read`, when given, says
// why the file could not be read (CantOpen: no permission, an error of the device, a file larger
// than pathFileLimit, not enough memory, a save in place that was cut off: it begins with the
// writer's mark, file_writer.h) and whether lines were left out as damage.
PathFileStatus read_path_file_lines(QList<QByteArray> &entries, PathFileRead *read = nullptr);
// True when the file is larger than pathFileLimit.
bool path_file_too_large();

// Replaces the file by `entries` as given, one a line, through the checked writer. The old file
// stays until the new one is written whole; a name that leads to something else than a regular
// file, and a file too large to be read, are never replaced, and no file is written that would be
// too large to be read (CantOpen). `failure`, when given,
// receives what the writer has to say.
PathFileStatus write_path_file_lines(const QList<QByteArray> &entries, SaveFailure *failure = nullptr);

// Appends the file's entries to `entries`; a missing file adds nothing. False when the data
// directory cannot be made, the file is no regular file (ERR_NOT_A_FILE with its path) or it
// cannot be read (ERR_CANT_OPEN_FILE_TO_READ with the cause, ERR_FILE_TOO_LARGE past
// pathFileLimit, ERR_NOT_ENOUGH_MEMORY), each with the file's name. Damaged lines are left out
// and said once (ERR_DAMAGED_PATH_FILE), and the reading goes on.
bool read_path_file(CallContext *context, QList<QByteArray> &entries);

// Replaces the file by `entries`, each trimmed of ASCII blanks, one a line; an empty list leaves
// an empty file. The old file stays until the new one is written whole; a failure is recorded
// with the file's name and the cause (ERR_FILE_TOO_LARGE when the old file is past
// pathFileLimit, or the new one would be, else what the writer found: "Can't open file to
// write", "Can't allocate space on device", "Can't write file").
bool save_path_file(CallContext *context, const QList<QByteArray> &entries);

// Deletes the file (a missing file is fine); ERR_CANT_REMOVE_FILE when it cannot be removed.
bool remove_path_file(CallContext *context);
