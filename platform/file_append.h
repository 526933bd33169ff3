#pragma once

#include <QString>

#include <functional>

class QIODevice;

// Why an append failed.
enum class AppendFailure {
    None,
    CantOpen,   // the file could not be opened for appending (or is no regular file)
    CantWrite,  // a write failed or was cut short (a full disk, a file-size limit), or the file
                // could not be closed (a volume that reports a write error only then)
};

// Appends to a log file (the tee file, the history file) without ever losing what it held:
// `write` writes the new records into the device it is given, which passes every byte straight
// to the file and checks that each write went through whole (a file that is no regular file,
// such as a pipe, is not opened at all); when anything of the records cannot be written, the
// file is cut back to its old length. False when the file cannot be opened for appending, the
// records could not be written whole, or the file could not be closed; `failure`, when given,
// tells which, and `systemError` the system's error number. `write` returns false for a write
// it found short itself.
bool append_whole(const QString &path, const std::function<bool(QIODevice &)> &write,
                  AppendFailure *failure = nullptr, int *systemError = nullptr);

// A seam for tests: when not 0, the close of every appended file fails with `error` (after the
// file was really closed), as on a volume that reports a write error only then.
void set_append_close_failure(int error);
