#pragma once

#include <QString>

// Names under which the program keeps its settings (shared with the launcher), its version
// and the start-up script's file name inside the program data directory.
extern const QString organizationName;
extern const QString applicationName;
extern const QString applicationVersion;
extern const QString rcExtension;
