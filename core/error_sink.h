#pragma once

#include "error_record.h"
#include "file_errors.h"
#include "index_hash.h"
#include "variable.h"

#include <QHash>
#include <QString>

class String;

// Error modes: what happens when a code with a mode is met.
enum ErrorMode {
    IGNORE_ERROR_MODE = 1, // no record, go on
    RECORD_ERROR_MODE = 2, // record and go on
    FAIL_ERROR_MODE = 3,   // record and fail
};

// The error sink of running code: the current line, the file name of the bound script, the
// variable table of the bound script and the error-mode table, with the raisers that turn an
// error into an ErrorRecord queued on consoleOutput. The execution machine is one (it derives
// from this class and keeps `_line`, `_fileName` and `_variables` current as it binds scripts
// and runs lines); tests and tools may use a plain ErrorSink.
//
// A raiser only records: it never consults the error modes and never fails by itself. Callers
// of the codes that have a mode ask errorMode first.
class ErrorSink
{
public:
    ErrorSink() = default;
    virtual ~ErrorSink() = default;
    ErrorSink(const ErrorSink &) = delete;
    ErrorSink &operator=(const ErrorSink &) = delete;

    int line() const { return _line; }
    void setLine(int line) { _line = line; }
    // The file of the code that runs; a sink that binds code as it runs names its unit's file.
    const QString &fileName() const { return boundFileName(); }
    void setFileName(const QString &fileName) { _fileName = fileName; }
    IndexHash<Variable> *variables() const { return _variables; }

    // The stored mode of `code`, or FAIL_ERROR_MODE when it has none.
    int errorMode(int code) const { return _errorModes.value(code, FAIL_ERROR_MODE); }
    // Stores `mode` for `code`, replacing an earlier one.
    void setErrorMode(int code, int mode) { _errorModes.insert(code, mode); }
    // The modes the program starts with: "Result is Inf", "Result is NaN", "Divide by zero",
    // the two notices of a replaced function, "Unrecognized escape sequence" and "User
    // warning" record and go on.
    void setDefaultErrorModes();

    // `code` with, as text: for ERR_UNDEFINED_VARIABLE and an id, the name of variable `id` of the
    // bound table; for ERR_FUNCTION_NOT_FOUND and ERR_WRONG_PARAMETER_COUNT, the innermost called
    // function; for ERR_COMMAND_ONLY_INTERACTIVE and an id, the name of function `id`. id -1 means
    // none.
    void setError(int code, int id = -1);
    // `code` about `text` (for ERR_FUNCTION_NOT_FOUND and ERR_WRONG_PARAMETER_COUNT the innermost
    // called function instead).
    void setErrorText(int code, const QString &text);
    void setErrorString(int code, const String &text);
    // The error of a file that could not be read or written (file_errors.h): its code about
    // `path`, followed by the cause. Running out of memory is recorded as such, without either.
    void setFileError(const QString &path, const FileError &error);
    // ERR_FUNCTION_NOT_FOUND "Function not found" naming `name` (a name looked up, not the function
    // being called), in the text and in the error's head.
    void functionNotFound(const QString &name);
    // ERR_BAD_ARGUMENT for argument `argumentIndex` (0-based) of the innermost called function.
    void badArgument(int expectedType, int givenType, int argumentIndex);
    // ERR_CANT_CONVERT: element (row, column) cannot become `targetType` (6 to 9 name radixes).
    void cantConvert(int targetType, int row, int column);
    // ERR_DIFFERENT_ROW_SIZE at `row`.
    void differentRowSize(int row);
    void assertionFailed(const QString &message); // ERR_ASSERTION_FAILED
    void userWarning(const QString &message);     // ERR_USER_WARNING
    void userError(const QString &message);       // ERR_USER_ERROR
    // Queues a record that the caller made, line and file name included; for ERR_FUNCTION_NOT_FOUND
    // and ERR_WRONG_PARAMETER_COUNT the text becomes the innermost called function.
    void raiseError(const ErrorRecord &record);

protected:
    // A record of `code` at the current line and file.
    ErrorRecord record(int code) const;
    // The file name that records take: the one set last, unless the sink knows better.
    virtual const QString &boundFileName() const { return _fileName; }

    int _line = 0;
    IndexHash<Variable> *_variables = nullptr; // variable table of the bound script (not owned)
    QHash<int, int> _errorModes;
    QString _fileName;
};
