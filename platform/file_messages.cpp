#include "file_messages.h"

#include <QCoreApplication>

#include <cstring>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FileMessages", text);
}

QString system_cause(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

} // namespace

QString size_text(qint64 bytes)
{
    static const char *const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    qint64 whole = bytes;
    while (unit < 4 && whole >= 1024 && whole % 1024 == 0) {
        whole /= 1024;
        ++unit;
    }
    if (whole >= 1024 * 10) {
        // Not a round number of the next unit: one decimal of the largest unit that fits.
        double value = double(bytes);
        unit = 0;
        while (unit < 4 && value >= 1024) {
            value /= 1024;
            ++unit;
        }
        return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
    }
    return QStringLiteral("%1 %2").arg(whole).arg(QLatin1String(units[unit]));
}

QString file_write_failure(const FileWriter &writer, const QString &cantOpen)
{
    switch (writer.status()) {
    case FileWriter::Ok:
        return QString();
    case FileWriter::NotAFile:
        return tr("Not a file: \"%1\"").arg(writer.fileName());
    case FileWriter::CantOpen:
        return cantOpen;
    case FileWriter::NoSpace:
    case FileWriter::WriteError:
        break;
    }
    return tr("Can't write file \"%1\": %2. The file was left as it was.")
        .arg(writer.fileName(), system_cause(writer.systemError()));
}

QString file_read_failure(ReadStatus status, const QString &path, int error, qint64 limit, const QString &cantOpen)
{
    switch (status) {
    case ReadStatus::Ok:
        return QString();
    case ReadStatus::Missing:
        return tr("File \"%1\" doesn't exists").arg(path);
    case ReadStatus::NotAFile:
        return tr("Not a file: \"%1\"").arg(path);
    case ReadStatus::CantOpen:
        return cantOpen;
    case ReadStatus::TooLarge:
        return tr("File \"%1\" is too large: the most that can be read here is %2.").arg(path, size_text(limit));
    case ReadStatus::NoMemory:
        return tr("Not enough memory to read file \"%1\".").arg(path);
    case ReadStatus::ReadError:
        break;
    }
    return tr("Can't read file \"%1\": %2").arg(path, system_cause(error));
}
