/*
 * Answers each query afresh from Qt or the kernel and keeps no state between calls. A locale
 * without a country gives an empty string, an unreadable memory figure -1.
 */
#include "system_info.h"

#include <QFile>
#include <QLocale>
#include <QSysInfo>

QString os_product_name()
{
    return QSysInfo::prettyProductName();
}

QString locale_country_code()
{
    // The locale name is "language_COUNTRY"; the C locale has no country part.
    const QString name = QLocale::system().name();
    const int underscore = name.indexOf(QLatin1Char('_'));
    if (underscore < 0)
        return QString();
    // In "de_DE" the underscore is at 2, so the two characters from 3 on give "DE".
    return name.mid(underscore + 1, 2);
}

qint64 available_memory()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // A line "MemAvailable:    1234 kB".
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (!line.startsWith("MemAvailable:"))
            continue;
        // The key takes 13 characters; simplified() strips the padding, leaving "1234" and "kB",
        // so the result is 1234 * 1024 = 1263616.
        const QList<QByteArray> fields = line.mid(13).simplified().split(' ');
        bool ok = false;
        const qint64 kilobytes = fields.value(0).toLongLong(&ok);
        return ok && kilobytes >= 0 ? kilobytes * 1024 : -1;
    }
    return -1;
}
