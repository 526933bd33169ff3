/*
 * Turns an error met by running code into an ErrorRecord and queues it on consoleOutput. Most
 * raisers start from record(), which stamps the current line and file, then fill the fields their
 * code needs; raiseError instead takes a finished record. Line, file and variable table must
 * therefore be current before a raiser is called.
 */
#include "error_sink.h"

#include "error_messages.h"
#include "function.h"
#include "invoke_id_stack.h"
#include "mystring.h"
#include "output.h"

namespace {

// Maps each byte to one character; the explicit length keeps text that follows a zero byte.
QString from_string(const String &s)
{
    return QString::fromLatin1(s.str(), int(s.length()));
}

// For these codes setError, setErrorText and raiseError replace the text with the called
// function's name; functionNotFound skips this test, so the name it was given survives.
bool names_innermost_function(int code)
{
    return code == ERR_FUNCTION_NOT_FOUND || code == ERR_WRONG_PARAMETER_COUNT;
}

} // namespace

void ErrorSink::setDefaultErrorModes()
{
    // Codes left out here keep their stored mode, or errorMode's fallback of FAIL_ERROR_MODE.
    for (int code : {ERR_RESULT_IS_INF, ERR_RESULT_IS_NAN, ERR_DIVIDE_BY_ZERO,
                     ERR_NATIVE_FUNCTION_REPLACED, ERR_USER_FUNCTION_REPLACED,
                     ERR_UNRECOGNIZED_ESCAPE, ERR_USER_WARNING})
        setErrorMode(code, RECORD_ERROR_MODE);
}

ErrorRecord ErrorSink::record(int code) const
{
    ErrorRecord e(code, _line);
    e.fileName = boundFileName();
    return e;
}

void ErrorSink::setError(int code, int id)
{
    ErrorRecord e = record(code);
    // Without a bound table the text stays empty. Otherwise `id` must be an index of that table,
    // since nameAt asserts its range.
    if (code == ERR_UNDEFINED_VARIABLE && id != -1 && _variables)
        e.text = from_string(_variables->nameAt(id));
    else if (names_innermost_function(code))
        e.text = innermost_function_name();
    else if (code == ERR_COMMAND_ONLY_INTERACTIVE && id != -1)
        e.text = from_string(function_name(id));
    consoleOutput.addError(e);
}

void ErrorSink::setErrorText(int code, const QString &text)
{
    ErrorRecord e = record(code);
    e.text = names_innermost_function(code) ? innermost_function_name() : text;
    consoleOutput.addError(e);
}

void ErrorSink::setErrorString(int code, const String &text)
{
    setErrorText(code, from_string(text));
}

void ErrorSink::setFileError(const QString &path, const FileError &error)
{
    if (error.code == ERR_NOT_ENOUGH_MEMORY) {
        setError(error.code);
        return;
    }
    ErrorRecord e = record(error.code);
    e.text = path;
    e.cause = error.cause;
    consoleOutput.addError(e);
}

void ErrorSink::functionNotFound(const QString &name)
{
    ErrorRecord e = record(ERR_FUNCTION_NOT_FOUND);
    e.text = name;
    // The head names the function looked up, as if it were the one being called.
    consoleOutput.addErrorAbout(e, name);
}

void ErrorSink::badArgument(int expectedType, int givenType, int argumentIndex)
{
    ErrorRecord e = record(ERR_BAD_ARGUMENT);
    e.text = innermost_function_name();
    // For example, badArgument(2, 4, 0) queues type 2, column 4, row 0.
    e.type = expectedType;
    e.column = givenType;
    e.row = argumentIndex;
    consoleOutput.addError(e);
}

void ErrorSink::cantConvert(int targetType, int row, int column)
{
    ErrorRecord e = record(ERR_CANT_CONVERT);
    e.type = targetType;
    e.row = row;
    e.column = column;
    consoleOutput.addError(e);
}

void ErrorSink::differentRowSize(int row)
{
    ErrorRecord e = record(ERR_DIFFERENT_ROW_SIZE);
    e.row = row;
    consoleOutput.addError(e);
}

void ErrorSink::assertionFailed(const QString &message)
{
    setErrorText(ERR_ASSERTION_FAILED, message);
}

void ErrorSink::userWarning(const QString &message)
{
    setErrorText(ERR_USER_WARNING, message);
}

void ErrorSink::userError(const QString &message)
{
    setErrorText(ERR_USER_ERROR, message);
}

void ErrorSink::raiseError(const ErrorRecord &record)
{
    // Works on a copy, since the text may be replaced and the caller's record is const.
    ErrorRecord e = record;
    if (names_innermost_function(e.code))
        e.text = innermost_function_name();
    consoleOutput.addError(e);
}
