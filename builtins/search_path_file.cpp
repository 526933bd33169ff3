#include "search_path_file.h"

#include "file_names.h"

#include "call_context.h"
#include "error_codes.h"
#include "machine.h"
#include "program_dir.h"
#include "run_requests.h"

#include <QFile>
#include <QSaveFile>
#include <QTextCodec>
#include <QTextStream>

QString path_file_path()
{
    return program_dir_path() + pathFileName;
}

bool read_path_file(CallContext *context, QStringList &entries)
{
    if (!create_program_dir())
        return false;
    QFile file(path_file_path());
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        context->machine->setError(ERR_CANT_OPEN_FILE_TO_READ);
        return false;
    }
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line)) {
        if (!line.isEmpty())
            entries.append(line.trimmed());
    }
    return true;
}

bool save_path_file(CallContext *context, const QStringList &entries)
{
    if (!create_program_dir())
        return false;
    QSaveFile file(path_file_path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        context->machine->setError(ERR_CANT_OPEN_FILE_TO_WRITE);
        return false;
    }
    // The encoding a text stream would use, so that the readers' streams decode it alike.
    QTextCodec *codec = QTextCodec::codecForLocale();
    for (const QString &entry : entries) {
        const QByteArray line = codec->fromUnicode(entry.trimmed()) + '\n';
        if (file.write(line) != line.size()) {
            file.cancelWriting();
            context->machine->setError(ERR_NO_SPACE_ON_DEVICE);
            return false;
        }
    }
    // The buffered rest is written here: a full disk shows as a write error, anything else
    // (the file cannot replace the old one) as a file that cannot be written.
    if (!file.commit()) {
        context->machine->setError(file.error() == QFileDevice::WriteError ? ERR_NO_SPACE_ON_DEVICE
                                                                           : ERR_CANT_OPEN_FILE_TO_WRITE);
        return false;
    }
    updateFunctionListRequested = true;
    return true;
}

bool remove_path_file(CallContext *context)
{
    if (!create_program_dir())
        return false;
    QFile file(path_file_path());
    if (file.exists() && !file.remove()) {
        context->machine->setError(ERR_CANT_REMOVE_FILE);
        return false;
    }
    updateFunctionListRequested = true;
    return true;
}
