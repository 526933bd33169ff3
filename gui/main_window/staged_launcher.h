#pragma once

#include <QString>

// The launcher never replaces its own running program: an update that brings a new launcher
// leaves it beside the old one as "launcher.1". When the main window goes, the staged copy is
// moved over "launcher" in `directory` (the program's own folder), keeping the installed
// launcher's permissions; only when both are regular files. True when it was installed.
bool install_staged_launcher(const QString &directory);
