#pragma once

#include "error_codes.h"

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
