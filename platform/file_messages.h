#pragma once

#include "file_reader.h"
#include "file_writer.h"

#include <QString>

// The words the window uses for a file that could not be written or read: always the file's
// name and the cause, in the system's words (file_errors.h).

// What to tell the user after `writer` failed to open or to commit. `cantOpen` is the place's own
// message for a file that can't be opened to write (with the name in it), which the cause
// follows; a write that failed half-way names the cause and says whether the old file was kept.
QString file_write_failure(const FileWriter &writer, const QString &cantOpen);
QString file_write_failure(const SaveFailure &failure, const QString &cantOpen);

// What a save that failed left in its file, in a sentence or two: the old contents, the new ones
// not synced, part new and part old behind the mark that keeps them from being read, or the start
// of the new ones; and where the whole new contents are kept (`wholeCopy`, when not empty), and
// how they take the place of `file` (the file the save wrote, when given).
QString save_outcome_text(FileLeft left, const QString &wholeCopy, const QString &file = QString());

// How the whole copy `copy` of a save's new contents takes the place of `file`: its name and that
// it is renamed to the file's name.
QString take_back_text(const QString &copy, const QString &file);

// Why a reader refuses the file at `path` that begins with a zero byte (file_reader.h): what is
// known of it (a save of this program that was cut off while it wrote the file in place leaves
// one, but another program's file may begin so), and, where a whole copy of a save's new contents
// stands beside it, its name and how to take it back.
QString marked_file_cause(const QString &path);

// What to tell the user after read_regular_file failed on `path`. `cantOpen` is the place's own
// message for a file that is there but can't be opened (empty: the common one), which the cause
// follows; `limit` is the size limit it was read with.
QString file_read_failure(ReadStatus status, const QString &path, int error, qint64 limit, const QString &cantOpen);

// A size in the units a person reads ("32 MiB", "2 GiB").
QString size_text(qint64 bytes);
