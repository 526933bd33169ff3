#pragma once

// The user's settings of the program, for a test that sets them before the program reads them
// or checks what the program wrote: through SettingsFile, the program's own reader and writer,
// which reads the file anew each time it is made. Qt's settings class would keep what it read in
// a cache of the process and trust it while the file's size and time stamp look unchanged, so
// after the program has rewritten the file to the same size within one tick of the file
// system's clock ("prec=3" made "prec=7"), it reads the old values, and writes them back.

#include "constants.h"
#include "settings_file.h"

#include <QFile>

namespace qrl_test {

// The settings file of the program (`organizationName`, `applicationName`), read now; changes
// are written when it goes.
inline SettingsFile user_settings()
{
    return SettingsFile(organizationName, applicationName);
}

// No setting of the user's at all, as on a first start: the file is removed.
inline void clear_user_settings()
{
    QFile::remove(SettingsFile::userFileName(organizationName, applicationName));
}

} // namespace qrl_test
