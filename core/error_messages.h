#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// The message text of every error code, and the codes whose printed message is followed by
// the record's text argument. Both tables are filled by the constructor (the program makes one
// registry at start, before anything is compiled, and keeps it until the end); filling twice
// gives the same tables. Messages keep their %1..%4 placeholders for the error formatter.
class ErrorMessages
{
public:
    ErrorMessages();

    // The message of `code`, or "UNKNOWN ERROR CODE".
    static QString message(int code);

    static QHash<int, QString> messages;
    static QSet<int> textCodes;
};

// The program's registry; set by main.
extern ErrorMessages *errorMessages;

// Error codes that other parts of the program name in their code.
enum ErrorCode {
    ERR_COMMAND_ONLY_INTERACTIVE = 0x205,
    ERR_BAD_ARGUMENT = 0x20d,
    ERR_UNDEFINED_VARIABLE = 0x300,
    ERR_TYPE_MISMATCH = 0x302,
    ERR_OPERATION_NOT_SUPPORTED = 0x303,
    ERR_DIVIDE_BY_ZERO = 0x305,
    ERR_NOT_ENOUGH_MEMORY = 0x306,
    ERR_RESULT_IS_INF = 0x308,
    ERR_RESULT_IS_NAN = 0x309,
    ERR_FUNCTION_NOT_FOUND = 0x30d,
    ERR_WRONG_PARAMETER_COUNT = 0x30e,
    ERR_CANT_CONVERT = 0x30f,
    ERR_SYNTAX_ERROR = 0x312,
    ERR_USER_ERROR = 0x500,
    ERR_ASSERTION_FAILED = 0x501,
    ERR_USER_WARNING = 0x503,
    ERR_NATIVE_FUNCTION_REPLACED = 0xa03,
    ERR_USER_FUNCTION_REPLACED = 0xa04,
    ERR_LOCAL_FUNCTION_RENEWED = 0xa05,
    ERR_DIFFERENT_ROW_SIZE = 0xb03,
    ERR_PROCESS_TERMINATED = 0xd00,
    ERR_COMMAND_NOT_SUPPORTED = 0xd01,
    ERR_UNRECOGNIZED_ESCAPE = 0xe0b,
    ERR_COMMAND_TOO_LONG = 0xe0c,
    ERR_KEYWORD_IN_ASSIGNMENT = 0xe10,
};
