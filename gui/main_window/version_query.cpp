/*
 * Builds the path and query of a version request from the stored installation identifier, the
 * action number, the program version, the country and the system name.
 */
#include "version_query.h"
#include "settings_file.h"

#include "constants.h"
#include "system_info.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

QString uuid_plain_text(const QUuid &uuid)
{
    return uuid.toString().remove(QRegularExpression(QStringLiteral("[{}-]+")));
}

QString version_query(int action)
{
    SettingsFile settings(organizationName, applicationName);
    // The identifier is stored before it is read below, so later queries repeat it.
    if (!settings.contains("guid"))
        settings.setValue("guid", uuid_plain_text(QUuid::createUuid()));
    const QString country = locale_country_code().trimmed();
    const QString os = os_product_name().trimmed();
    // One arg() call fills the markers together, so a "%1" inside a value stays text.
    const QString query = QStringLiteral("/version_checker.php?guid=%1&action=%2&version=%3&tz=%4&os=%5")
                              .arg(settings.value("guid").toString(), QString::number(action), applicationVersion,
                                   country, os);
    return QString::fromLatin1(QUrl(query).toEncoded());
}
