#include "working_directory.h"

#include "file_names.h"

#include <QFile>
#include <QFileInfo>

QDir workingDirectory;

Variable currentDirectoryPath()
{
    return Variable(bytes_from_path(workingDirectory.absolutePath()));
}

QString path_from_bytes(const String &name)
{
    return QFile::decodeName(QByteArray(name.str(), int(name.length())));
}

String bytes_from_path(const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    return String(bytes.constData(), unsigned(bytes.size()));
}

QString resolve_file_name(const QString &name)
{
    return workingDirectory.absoluteFilePath(name);
}

QString resolve_file_name(const String &name)
{
    return resolve_file_name(path_from_bytes(name));
}

namespace {

void add_suffix(QString &name, const QString &suffix)
{
    if (QFileInfo(workingDirectory, name).suffix() != suffix)
        name += QLatin1Char('.') + suffix;
}

} // namespace

void add_workspace_suffix(QString &name)
{
    add_suffix(name, workspaceSuffix);
}

void add_script_suffix(QString &name)
{
    add_suffix(name, scriptSuffix);
}
