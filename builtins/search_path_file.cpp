/*
 * Reads, rewrites and deletes the list of search folders kept in the program folder, in two
 * layers. The lower functions work without a run and answer with a PathFileStatus plus an optional
 * record of the cause. The ones taking a CallContext call them, turn the status into an error on
 * the machine and, after a successful change, request an update of the function list. Reading,
 * writing and removing first make sure the program folder exists.
 */
#include "search_path_file.h"

#include "file_names.h"

#include "call_context.h"
#include "error_codes.h"
#include "machine.h"
#include "program_dir.h"
#include "run_requests.h"

#include "file_messages.h"
#include "file_reader.h"
#include "file_writer.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>

QString path_file_path()
{
    return program_dir_path() + pathFileName;
}

QList<QByteArray> path_file_entries(const QByteArray &contents, bool *damaged)
{
    if (damaged)
        *damaged = false;
    QList<QByteArray> entries;
    const char *const data = contents.constData();
    // `start` is the first byte of a line and `end` its LF, or the size when the last line has
    // none. For "a\r\n\nb" the lines end at 2, 3 and 5: "a" is kept, the empty one skipped, "b"
    // kept, and `start` becomes 6, which ends the loop.
    int start = 0;
    while (start < contents.size()) {
        int end = contents.indexOf('\n', start);
        if (end < 0)
            end = contents.size();
        int length = end - start;
        // The length test comes first because on an empty line the byte before `end` belongs to
        // the previous line, or lies before the data.
        if (length > 0 && contents.at(end - 1) == '\r')
            --length;
        if (length > 0) {
            if (std::memchr(data + start, '\0', size_t(length))) {
                if (damaged)
                    *damaged = true;
            } else {
                entries.append(contents.mid(start, length).trimmed());
            }
        }
        start = end + 1;
    }
    return entries;
}

PathFileStatus read_path_file_lines(QList<QByteArray> &entries, PathFileRead *read)
{
    PathFileRead found;
    // Every return below goes through this, so the caller's record is overwritten on success too
    // and keeps nothing from an earlier read.
    const auto done = [&](PathFileStatus status) {
        if (read)
            *read = found;
        return status;
    };
    if (!create_program_dir())
        return done(PathFileStatus::NoProgramDirectory);
    QByteArray contents;
    int error = 0;
    const ReadStatus status = read_regular_file(path_file_path(), contents, pathFileLimit, &error);
    switch (status) {
    case ReadStatus::Ok: break;
    case ReadStatus::Missing: return done(PathFileStatus::Ok);
    case ReadStatus::NotAFile:
        found.error = read_error(status, error);
        return done(PathFileStatus::NotAFile);
    case ReadStatus::TooLarge:
    case ReadStatus::CantOpen:
    case ReadStatus::NoMemory:
    case ReadStatus::ReadError:
    case ReadStatus::Marked:
        found.error = read_error(status, error, path_file_path());
        return done(PathFileStatus::CantOpen);
    }
    try {
        // The lines are split into a list of their own before being appended, so running out of
        // memory while splitting leaves the caller's entries as they were.
        entries.append(path_file_entries(contents, &found.damaged));
    } catch (const std::bad_alloc &) {
        found.error = read_error(ReadStatus::NoMemory, ENOMEM);
        return done(PathFileStatus::CantOpen);
    }
    return done(PathFileStatus::Ok);
}

bool path_file_too_large()
{
    // A failed stat, as for a missing file, gives false. A symbolic link is followed, so the size
    // is that of its target, and a file of exactly the limit is not too large.
    struct stat info;
    return ::stat(QFile::encodeName(path_file_path()).constData(), &info) == 0 && S_ISREG(info.st_mode)
           && info.st_size > pathFileLimit;
}

PathFileStatus write_path_file_lines(const QList<QByteArray> &entries, SaveFailure *failure)
{
    if (!create_program_dir())
        return PathFileStatus::NoProgramDirectory;
    // A file too large to be read is damage nobody has seen: it is never replaced unseen.
    if (path_file_too_large()) {
        if (failure) {
            *failure = SaveFailure();
            failure->status = FileWriter::CantOpen;
            failure->error = read_error(ReadStatus::TooLarge, EFBIG);
            failure->fileName = path_file_path();
        }
        return PathFileStatus::CantOpen;
    }
    // Nor is a file written that would be too large to be read again: the old one stays.
    qint64 total = 0;
    // One byte more for the LF of each line: entries of 4 and 6 bytes make 12. The 64-bit sum is
    // taken before the writer is opened, so a refusal here leaves the old file untouched.
    for (const QByteArray &entry : entries)
        total += entry.size() + 1;
    if (total > pathFileLimit) {
        if (failure) {
            *failure = SaveFailure();
            failure->status = FileWriter::CantOpen;
            failure->error = FileError{ERR_FILE_TOO_LARGE, QStringLiteral("the folders would take %1 bytes, and the "
                                                                          "file holds at most %2")
                                                               .arg(total)
                                                               .arg(size_text(pathFileLimit))};
            failure->fileName = path_file_path();
        }
        return PathFileStatus::CantOpen;
    }
    FileWriter file(path_file_path());
    // Called only after open() or commit() has failed, since it reads the writer's status and
    // failure at that moment.
    const auto failed = [&] {
        if (failure)
            *failure = file.failure();
        // The old file stays unless every byte went through: a failed write shows as such,
        // anything that kept the file from being opened as a file that cannot be written.
        return file.status() == FileWriter::NoSpace || file.status() == FileWriter::WriteError
                   ? PathFileStatus::WriteFailed
                   : PathFileStatus::CantOpen;
    };
    if (!file.open())
        return failed();
    for (const QByteArray &entry : entries) {
        const QByteArray line = entry + '\n';
        // A short write only ends the loop; the outcome is decided by commit() below.
        if (file.write(line) != line.size())
            break;
    }
    if (!file.commit())
        return failed();
    return PathFileStatus::Ok;
}

namespace {

// The program folder could not be made: the failure is recorded with the folder's name, like
// every other of the built-in's failures (the user was told only on the error stream).
bool no_program_directory(CallContext *context)
{
    const QByteArray path = QFile::encodeName(program_dir_path());
    context->machine->setErrorString(ERR_CANT_CREATE_DIRECTORY, String(path.constData(), unsigned(path.size())));
    return false;
}

// A failure about the file itself, recorded with the file's name and the cause.
bool fail_about_path_file(CallContext *context, const FileError &error)
{
    context->machine->setFileError(path_file_path(), error);
    return false;
}

} // namespace

bool read_path_file(CallContext *context, QList<QByteArray> &entries)
{
    PathFileRead read;
    switch (read_path_file_lines(entries, &read)) {
    case PathFileStatus::Ok:
        // Said once for the file, and the entries that are whole are used.
        if (read.damaged)
            context->machine->setErrorText(ERR_DAMAGED_PATH_FILE, path_file_path());
        return true;
    case PathFileStatus::CantOpen:
    case PathFileStatus::NotAFile:
        return fail_about_path_file(context, read.error);
    case PathFileStatus::NoProgramDirectory:
        return no_program_directory(context);
    // Reading never gives this status; it is listed to complete the switch, and would return false
    // with no error recorded.
    case PathFileStatus::WriteFailed:
        break;
    }
    return false;
}

bool save_path_file(CallContext *context, const QList<QByteArray> &entries)
{
    // Trimmed before writing, so the size check counts the bytes that are really written. An entry
    // of blanks becomes an empty line, which the next read skips.
    QList<QByteArray> trimmed;
    trimmed.reserve(entries.size());
    for (const QByteArray &entry : entries)
        trimmed.append(entry.trimmed());
    SaveFailure failure;
    switch (write_path_file_lines(trimmed, &failure)) {
    case PathFileStatus::Ok:
        // Set only once the new file is in place; a failed save asks for no update.
        context->machine->requests().updateFunctionList = true;
        return true;
    case PathFileStatus::CantOpen:
    case PathFileStatus::WriteFailed:
        return fail_about_path_file(context, failure.error);
    case PathFileStatus::NoProgramDirectory:
        return no_program_directory(context);
    case PathFileStatus::NotAFile:
        break;
    }
    return false;
}

bool remove_path_file(CallContext *context)
{
    if (!create_program_dir())
        return no_program_directory(context);
    QFile file(path_file_path());
    // Testing for existence first makes a missing file a success, and the update below is then
    // requested as well.
    if (file.exists() && !file.remove()) {
        context->machine->setError(ERR_CANT_REMOVE_FILE);
        return false;
    }
    context->machine->requests().updateFunctionList = true;
    return true;
}
