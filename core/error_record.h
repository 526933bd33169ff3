#pragma once

#include <QString>

// One error or warning of the script language, as it travels through the output queue. The
// meaning of the three numbers depends on the code: argument index, row or count of arguments
// given (`row`); given type, column or count of parameters expected (`column`); expected or
// target type (`type`). Numbers that a raiser does not set stay -1.
struct ErrorRecord
{
    ErrorRecord(int code, int line) : code(code), line(line) {}

    int code;
    int line;
    QString text;         // the name or message the error is about
    QString text2;        // second text (earlier file of a replaced user function)
    QString cause;        // why a file could not be read or written, in the system's words
    QString fileName;     // script file of the error; empty for console commands
    QString functionName; // innermost called function, filled when queued
    int row = -1;
    int column = -1;
    int type = -1;
    QString token;        // token of a syntax error; "\n" for an incomplete statement

    // Whether `other` reads the same in every field (its report would be the same text).
    bool sameAs(const ErrorRecord &other) const
    {
        return code == other.code && line == other.line && row == other.row && column == other.column
               && type == other.type && text == other.text && text2 == other.text2 && cause == other.cause
               && fileName == other.fileName && functionName == other.functionName && token == other.token;
    }
};
