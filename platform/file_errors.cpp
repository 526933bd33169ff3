/*
 * Turns errno values into the program's own error codes. file_error takes 0 as no error, records
 * the system's wording, lets ENOMEM win whatever the step, and only then lets the step choose the
 * code. The same number can therefore give different codes: EFBIG becomes ERR_FILE_TOO_LARGE when
 * opening to read, but ERR_NO_SPACE_ON_DEVICE when opening to write or writing.
 */
#include "file_errors.h"

#include "error_codes.h"

#include <cerrno>
#include <cstring>

bool is_no_space_error(int systemError)
{
    return systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG;
}

QString system_error_text(int systemError)
{
    char buffer[256];
    // The GNU form: the text, in the buffer or in the library's own table.
    const char *text = ::strerror_r(systemError, buffer, sizeof buffer);
    // Copies the text, which matters because it may lie in the local buffer.
    return QString::fromLocal8Bit(text);
}

FileError not_a_file_error()
{
    FileError error;
    error.code = ERR_NOT_A_FILE;
    return error;
}

FileError file_error(int systemError, FileStep step)
{
    FileError error;
    if (systemError == 0)
        return error;
    error.cause = system_error_text(systemError);
    if (systemError == ENOMEM) {
        error.code = ERR_NOT_ENOUGH_MEMORY;
        return error;
    }
    switch (step) {
    case FileStep::OpenToRead:
        // ENOTDIR means that a part of the path is no folder, so nothing can exist under that
        // name.
        if (systemError == ENOENT || systemError == ENOTDIR)
            error.code = ERR_FILE_DOESNT_EXIST;
        else if (systemError == EFBIG || systemError == EOVERFLOW)
            error.code = ERR_FILE_TOO_LARGE;
        else if (systemError == EISDIR || systemError == ENXIO)
            error.code = ERR_NOT_A_FILE;
        else
            error.code = ERR_CANT_OPEN_FILE_TO_READ;
        break;
    case FileStep::Read:
        error.code = ERR_CANT_OPEN_FILE_TO_READ;
        break;
    case FileStep::OpenToWrite:
        if (is_no_space_error(systemError))
            error.code = ERR_NO_SPACE_ON_DEVICE;
        else if (systemError == EISDIR || systemError == ENXIO)
            error.code = ERR_NOT_A_FILE;
        else
            error.code = ERR_CANT_OPEN_FILE_TO_WRITE;
        break;
    case FileStep::Write:
        error.code = is_no_space_error(systemError) ? ERR_NO_SPACE_ON_DEVICE : ERR_CANT_WRITE_FILE;
        break;
    }
    return error;
}
