#include "file_append.h"

#include <QFile>

bool append_whole(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const qint64 before = file.size();
    if (write(file) && file.flush() && file.error() == QFileDevice::NoError)
        return true;
    // Closing drops what the file still buffers; then the length goes back.
    file.close();
    QFile::resize(path, before);
    return false;
}
