#include "engine_settings.h"

#include "constants.h"
#include "output.h"

#include "regular_file.h"
#include "settings_file.h"
#include "temporary_folder.h"

#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The folder that takes the settings of a session whose settings file was refused.
std::unique_ptr<QTemporaryDir> privateSettings;

const char precisionKey[] = "prec";

void store_precision(unsigned precision)
{
    SettingsFile settings(organizationName, applicationName);
    settings.setValue(precisionKey, precision);
}

int tee_setting(const char *key, int fallback)
{
    SettingsFile settings(organizationName, applicationName);
    bool ok = false;
    const int value = settings.value(key, fallback).toInt(&ok);
    return ok && value >= 10 && value <= 255 ? value : fallback;
}

void store_tee_setting(const char *key, int value)
{
    SettingsFile settings(organizationName, applicationName);
    settings.setValue(key, value);
}

} // namespace

QStringList refuse_irregular_settings_files()
{
    QStringList refused;
    for (const QString &path : {SettingsFile::userFileName(organizationName, applicationName),
                                SettingsFile::organizationFileName(organizationName)}) {
        if (file_kind(path) == FileKind::Other)
            refused << path;
    }
    if (!refused.isEmpty() && !privateSettings) {
        privateSettings = std::make_unique<QTemporaryDir>();
        // Without a private folder the settings go where no folder can be made, not even by
        // root, and nothing is read.
        SettingsFile::setFolder(privateSettings->isValid() ? privateSettings->path() : QStringLiteral("/dev/null"));
    }
    return refused;
}

void load_precision_setting(Output &output)
{
    output.setPrecisionListener(store_precision);
    SettingsFile settings(organizationName, applicationName);
    if (!settings.contains(precisionKey))
        return;
    bool ok = false;
    const unsigned precision = settings.value(precisionKey).toUInt(&ok);
    output.setPrecision(ok && precision >= 5 && precision <= 15 ? precision : 7);
}

void drop_private_settings() noexcept
{
    remove_temporary_folder(privateSettings);
}

void save_precision_setting(Output &output) noexcept
{
    output.setPrecisionListener(nullptr);
    try {
        store_precision(unsigned(output.precision()));
    } catch (const std::bad_alloc &) {
        // The settings could not even be read or changed in memory: the file is as it was, with
        // the precision of the last change that was written.
        char buffer[128];
        std::fprintf(stderr, "The settings could not be saved (%s); the file is as it was.\n",
                     ::strerror_r(ENOMEM, buffer, sizeof buffer));
    }
}

QString web_address_setting()
{
    return SettingsFile(organizationName, applicationName)
        .value("web_address", QString::fromLatin1(defaultWebAddress))
        .toString();
}

int tee_rows_setting()
{
    return tee_setting("tee_rc", 62);
}

int tee_columns_setting()
{
    return tee_setting("tee_cc", 76);
}

void save_tee_rows_setting(int rows)
{
    store_tee_setting("tee_rc", rows);
}

void save_tee_columns_setting(int columns)
{
    store_tee_setting("tee_cc", columns);
}
