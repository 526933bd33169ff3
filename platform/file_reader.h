#pragma once

#include "file_errors.h"

#include <QByteArray>
#include <QString>

class QFile;

// The one way the program reads a file whole. Only a regular file is read (links followed): a
// named pipe would block the reader until another program writes to it and a device such as
// /dev/zero never ends, so both are refused before anything is read. The open never blocks, and
// the file is checked again once open, so that a pipe put in its place meanwhile is refused too.
// A file larger than the caller's limit is refused as too large, never read in part or as empty.
// A file that begins with a zero byte is refused too (Marked), unless the caller reads one: no file
// of the program's formats begins with it, and a save in place that was cut off leaves a file so
// (file_writer.h), which must never be read as part new and part old. This is the one place where
// the program's readers look for it.
enum class ReadStatus {
    Ok,
    Missing,    // nothing at the path, or a link to nothing
    NotAFile,   // a folder, a pipe, a device, a socket
    CantOpen,   // there but can't be opened (no permission, a folder on the way can't be searched)
    TooLarge,   // larger than the limit
    NoMemory,   // the room for its bytes could not be had
    ReadError,  // a read failed half-way
    Marked,     // it begins with a zero byte (the mark of a save in place that was cut off, or a file
                // of another program that begins so): not read
};

// Whether a reader takes a file that begins with a zero byte: the readers of the program's formats
// refuse it (the default), a reader of any bytes (a copy) or of text that may be UTF-16 in
// big-endian order without its mark reads it.
enum class LeadingZero { Refused, Read };

// The most a byte array can hold, and so the most any file can be read whole.
constexpr qint64 largest_file_read = 0x7fffffffLL - 64;

// Reads the regular file at `path` into `contents` (left empty on any failure); `error`, when
// given, receives the system's error number of an open or read that failed.
ReadStatus read_regular_file(const QString &path, QByteArray &contents, qint64 limit = largest_file_read,
                             int *error = nullptr, LeadingZero leadingZero = LeadingZero::Refused);

// Reads the standard input to its end under the same limit (a pipe or a terminal, as the caller
// of the program chose: it ends when they end it).
ReadStatus read_standard_input(QByteArray &contents, qint64 limit = largest_file_read, int *error = nullptr);

// Opens the regular file at `path` for a reader that streams it, under the same checks as
// read_regular_file (links followed, never blocking, nothing larger than `limit`): the open
// descriptor (blocking again, close-on-exec, at the file's start), or -1 with `status` and
// `error` set.
int open_regular_file_descriptor(const QString &path, ReadStatus &status, qint64 limit = largest_file_read,
                                 int *error = nullptr, LeadingZero leadingZero = LeadingZero::Refused);

// The same, for a reader that streams the file through a QFile: `file` open for reading (its
// descriptor closed with it), or false with `status` and `error` set.
bool open_regular_file(const QString &path, QFile &file, ReadStatus &status, qint64 limit = largest_file_read,
                       int *error = nullptr, LeadingZero leadingZero = LeadingZero::Refused);

// What the program says of a read of `path` that ended with `status` (and the system's error
// number `error`): its error code ("File doesn't exists", "Not a file", "Can't open file to read",
// "File too large", "Not enough memory") and the system's cause where the system gave one; for a
// file that begins with a zero byte, "Can't open file to read" and what that byte tells, with the
// whole copy of a save that was cut off beside it where there is one (marked_file_cause in
// file_messages.h).
FileError read_error(ReadStatus status, int error, const QString &path = QString());
