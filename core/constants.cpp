/*
 * Defines the strings declared in constants.h, whose data QStringLiteral builds at compile time.
 */
#include "constants.h"

const QString organizationName = QStringLiteral("Veltrane");
const QString applicationName = QStringLiteral("Quadrel");
const QString applicationVersion = QStringLiteral("1.0.5");
const QString rcExtension = QStringLiteral(".rc");
