#include "search_path_file.h"

#include "file_names.h"

#include "call_context.h"
#include "error_codes.h"
#include "machine.h"
#include "program_dir.h"
#include "run_requests.h"

#include "file_reader.h"
#include "file_writer.h"

#include <QFile>

#include <sys/stat.h>

QString path_file_path()
{
    return program_dir_path() + pathFileName;
}

QList<QByteArray> path_file_entries(const QByteArray &contents)
{
    QList<QByteArray> entries;
    int start = 0;
    while (start < contents.size()) {
        int end = contents.indexOf('\n', start);
        if (end < 0)
            end = contents.size();
        int length = end - start;
        if (length > 0 && contents.at(end - 1) == '\r')
            --length;
        if (length > 0)
            entries.append(contents.mid(start, length).trimmed());
        start = end + 1;
    }
    return entries;
}

PathFileStatus read_path_file_lines(QList<QByteArray> &entries, bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    if (!create_program_dir())
        return PathFileStatus::NoProgramDirectory;
    QByteArray contents;
    switch (read_regular_file(path_file_path(), contents, pathFileLimit)) {
    case ReadStatus::Ok: break;
    case ReadStatus::Missing: return PathFileStatus::Ok;
    case ReadStatus::NotAFile: return PathFileStatus::NotAFile;
    case ReadStatus::TooLarge:
        if (tooLarge)
            *tooLarge = true;
        return PathFileStatus::CantOpen;
    case ReadStatus::CantOpen:
    case ReadStatus::NoMemory:
    case ReadStatus::ReadError: return PathFileStatus::CantOpen;
    }
    entries.append(path_file_entries(contents));
    return PathFileStatus::Ok;
}

bool path_file_too_large()
{
    struct stat info;
    return ::stat(QFile::encodeName(path_file_path()).constData(), &info) == 0 && S_ISREG(info.st_mode)
           && info.st_size > pathFileLimit;
}

PathFileStatus write_path_file_lines(const QList<QByteArray> &entries)
{
    if (!create_program_dir())
        return PathFileStatus::NoProgramDirectory;
    // A file too large to be read is damage nobody has seen: it is never replaced unseen.
    if (path_file_too_large())
        return PathFileStatus::CantOpen;
    FileWriter file(path_file_path());
    if (!file.open())
        return PathFileStatus::CantOpen;
    for (const QByteArray &entry : entries) {
        const QByteArray line = entry + '\n';
        if (file.write(line) != line.size())
            break;
    }
    // The old file stays unless every byte went through: a full disk shows as a failed write,
    // anything else (the file cannot replace the old one) as a file that cannot be written.
    if (!file.commit())
        return file.status() == FileWriter::NoSpace || file.status() == FileWriter::WriteError
                   ? PathFileStatus::WriteFailed
                   : PathFileStatus::CantOpen;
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

// A failure about the file itself, recorded with the file's name.
bool fail_about_path_file(CallContext *context, int code)
{
    const QByteArray path = QFile::encodeName(path_file_path());
    context->machine->setErrorString(code, String(path.constData(), unsigned(path.size())));
    return false;
}

} // namespace

bool read_path_file(CallContext *context, QList<QByteArray> &entries)
{
    bool tooLarge = false;
    switch (read_path_file_lines(entries, &tooLarge)) {
    case PathFileStatus::Ok:
        return true;
    case PathFileStatus::CantOpen:
        return fail_about_path_file(context, tooLarge ? ERR_FILE_TOO_LARGE : ERR_CANT_OPEN_FILE_TO_READ);
    case PathFileStatus::NotAFile:
        return fail_about_path_file(context, ERR_NOT_A_FILE);
    case PathFileStatus::NoProgramDirectory:
        return no_program_directory(context);
    case PathFileStatus::WriteFailed:
        break;
    }
    return false;
}

bool save_path_file(CallContext *context, const QList<QByteArray> &entries)
{
    QList<QByteArray> trimmed;
    trimmed.reserve(entries.size());
    for (const QByteArray &entry : entries)
        trimmed.append(entry.trimmed());
    switch (write_path_file_lines(trimmed)) {
    case PathFileStatus::Ok:
        context->machine->requests().updateFunctionList = true;
        return true;
    case PathFileStatus::CantOpen:
        return fail_about_path_file(context, path_file_too_large() ? ERR_FILE_TOO_LARGE : ERR_CANT_OPEN_FILE_TO_WRITE);
    case PathFileStatus::WriteFailed:
        return fail_about_path_file(context, ERR_NO_SPACE_ON_DEVICE);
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
    if (file.exists() && !file.remove()) {
        context->machine->setError(ERR_CANT_REMOVE_FILE);
        return false;
    }
    context->machine->requests().updateFunctionList = true;
    return true;
}
