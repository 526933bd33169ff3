#pragma once

#include <QString>

// The one place where a system error met on a file becomes what the program says about it: its
// error code (core/error_codes.h), which the built-ins record, and the cause in the system's own
// words, which every message names beside the file ("No space left on device", "Permission
// denied", "Read-only file system", "Input/output error").

// What the program was doing with the file when the system refused.
enum class FileStep {
    OpenToRead,  // looking at a file or opening it to read it
    Read,        // reading it
    OpenToWrite, // opening it, or making the new file beside it, to write
    Write,       // writing, syncing, closing, or putting the new file in place
};

struct FileError
{
    int code = 0;  // the program's error code; 0 for no error
    QString cause; // the system's words for the error
};

// What the program says of `systemError` (an errno value) met at `step`.
FileError file_error(int systemError, FileStep step);

// What the program says of a name that leads to something else than a regular file (a folder, a
// pipe, a device): "Not a file", without a cause (the system's words would name another one).
FileError not_a_file_error();

// The system's words for an error number, in the user's language.
QString system_error_text(int systemError);

// True for the errors of a volume that has no room left for the file: a full disk, a full quota,
// the file size limit.
bool is_no_space_error(int systemError);
