#include "regular_file.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

FileKind file_kind(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileKind::Missing : FileKind::Unknown;
    return S_ISREG(info.st_mode) ? FileKind::Regular : FileKind::Other;
}
