#include "system_info.h"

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
    return name.mid(underscore + 1, 2);
}
