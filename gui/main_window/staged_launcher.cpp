#include "staged_launcher.h"

#include <QFile>

#include <cstdio>
#include <sys/stat.h>

namespace {

bool regular_file(const QByteArray &path, struct stat *info)
{
    return ::lstat(path.constData(), info) == 0 && S_ISREG(info->st_mode);
}

} // namespace

bool install_staged_launcher(const QString &directory)
{
    const QByteArray staged = QFile::encodeName(directory + QStringLiteral("/launcher.1"));
    const QByteArray installed = QFile::encodeName(directory + QStringLiteral("/launcher"));
    struct stat stagedInfo;
    struct stat installedInfo;
    if (!regular_file(staged, &stagedInfo) || !regular_file(installed, &installedInfo))
        return false;
    // The mode is set on the staged copy first, so the program that appears under the
    // launcher's name is runnable from its first moment; rename replaces it in one step.
    if (::chmod(staged.constData(), installedInfo.st_mode & 07777) != 0)
        return false;
    return std::rename(staged.constData(), installed.constData()) == 0;
}
