#pragma once

#include "file_reader.h"
#include "variable.h"
#include "variable_type.h"

#include <QByteArray>
#include <QString>

class QIODevice;
struct CallContext;

// One value as text (CSV): a scalar is one line, a matrix one line per row with its values
// separated by ";". Every line ends in a line feed. Doubles have 16 significant digits in the C
// locale ("nan", "inf" and "-inf" included), booleans are "1" and "0", strings are their bytes
// as they are, without quoting (so a ";", tab or line break inside one does not read back as
// written). The reader also takes "\r\n", and splits fields at every ";" and tab, keeping empty
// fields; the file carries no type, the caller names the element type to make. A UTF-8
// byte-order mark at the start of the text is dropped, so a first string that starts with one
// is written with another one in front of it; so is one that starts with a zero byte, since a
// file that begins with one is a save in place that was cut off (file_writer.h), which the
// reader of files refuses.
//
// Failures are recorded on the machine of `context` (the built-ins) or, without one, reported
// through the notifier of core/notifier.h (the window's message boxes).

// The text of `value` as the writer writes it.
QByteArray variable_text(const Variable &value);

// Writes `value` as text to `fileName` (a path the caller resolved). The old file is replaced only
// when the whole text was written: "Can't open file to write" (ERR_CANT_OPEN_FILE_TO_WRITE) when
// the file cannot be created or the name leads to something else than a regular file (a folder,
// a device, a pipe, a link to nothing), "Can't allocate space on device" (ERR_NO_SPACE_ON_DEVICE) when a
// write fails or is cut short, each with the file's name. An undefined value writes an empty file.
// A text larger than `limit` (the most the reader reads) is never written: "File too large"
// (ERR_FILE_TOO_LARGE), the old file kept.
bool writeVariableAsText(const QString &fileName, const Variable &value, CallContext *context,
                         qint64 limit = largest_file_read);

// Reads a table of `type` (DOUBLE_TYPE, STRING_TYPE or BOOLEAN_TYPE) from the open `device`, which
// the caller made sure is not empty: a scalar when the text is one line of one field, else a matrix
// of one row per line. Undefined after an error: "Can't convert value" (ERR_CANT_CONVERT) with the
// row and column (-1 for a scalar), "Different row size" (ERR_DIFFERENT_ROW_SIZE) with the row, or
// "Not enough memory".
// A device larger than any byte array gives "File too large" (ERR_FILE_TOO_LARGE).
Variable parseTextTable(QIODevice *device, VariableType type, CallContext *context);
// The same on the regular file `fileName`, read through the program's one reader: "File doesn't
// exists", "Not a file", "File too large" (each with `shownName`, the name as the script gave it,
// or else `fileName`), "Can't open file to read" (a save cut off in place among them, with why),
// "Empty file", or an error of the text.
Variable read_text_table_file(const QString &fileName, VariableType type, CallContext *context,
                              const String *shownName = nullptr);
// The same on text in memory.
Variable parse_text_table(const QByteArray &text, VariableType type, CallContext *context);
