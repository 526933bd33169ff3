#include "search_path_file.h"

#include "file_names.h"

#include "call_context.h"
#include "error_codes.h"
#include "machine.h"
#include "program_dir.h"
#include "run_requests.h"

#include "regular_file.h"

#include <QFile>
#include <QSaveFile>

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

PathFileStatus read_path_file_lines(QList<QByteArray> &entries)
{
    if (!create_program_dir())
        return PathFileStatus::NoProgramDirectory;
    QFile file;
    switch (open_regular_file(file, path_file_path())) {
    case ReadOpen::Opened: break;
    case ReadOpen::Missing: return PathFileStatus::Ok;
    case ReadOpen::NotAFile: return PathFileStatus::NotAFile;
    case ReadOpen::Failed: return PathFileStatus::CantOpen;
    }
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return PathFileStatus::CantOpen;
    entries.append(path_file_entries(contents));
    return PathFileStatus::Ok;
}

PathFileStatus write_path_file_lines(const QList<QByteArray> &entries)
{
    if (!create_program_dir())
        return PathFileStatus::NoProgramDirectory;
    QSaveFile file(path_file_path());
    if (!open_save_file(file))
        return PathFileStatus::CantOpen;
    for (const QByteArray &entry : entries) {
        const QByteArray line = entry + '\n';
        if (file.write(line) != line.size()) {
            file.cancelWriting();
            return PathFileStatus::WriteFailed;
        }
    }
    // The buffered rest is written here: a full disk shows as a write error, anything else
    // (the file cannot replace the old one) as a file that cannot be written.
    if (!file.commit())
        return file.error() == QFileDevice::WriteError ? PathFileStatus::WriteFailed : PathFileStatus::CantOpen;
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

} // namespace

bool read_path_file(CallContext *context, QList<QByteArray> &entries)
{
    switch (read_path_file_lines(entries)) {
    case PathFileStatus::Ok:
        return true;
    case PathFileStatus::CantOpen:
        context->machine->setError(ERR_CANT_OPEN_FILE_TO_READ);
        return false;
    case PathFileStatus::NotAFile: {
        const QByteArray path = QFile::encodeName(path_file_path());
        context->machine->setErrorString(ERR_NOT_A_FILE, String(path.constData(), unsigned(path.size())));
        return false;
    }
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
        context->machine->setError(ERR_CANT_OPEN_FILE_TO_WRITE);
        return false;
    case PathFileStatus::WriteFailed:
        context->machine->setError(ERR_NO_SPACE_ON_DEVICE);
        return false;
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
