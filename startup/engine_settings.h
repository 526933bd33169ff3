#pragma once

#include "session_services.h"

#include <QStringList>

class Output;

// The settings that the engine keeps between sessions, read and written here alone (core/ and
// engine/ know no settings file): the display precision "prec", the tee page layout "tee_rc"
// and "tee_cc", and the maker's web site "web_address". The start-up that every host shares
// comes here for them (the session services of engine_services.cpp).

// Settings live in a regular file only. Called before anything reads the settings: when the
// user's settings file (or the organization's, which is read with it) is, links followed,
// anything else, such as a link to /dev/null that keeps settings from being kept, a pipe or a
// device, this session neither reads nor writes it and keeps its settings in a private folder
// that goes with the program. Returns the files so refused.
QStringList refuse_irregular_settings_files();
// Removes that private folder, when there is one: at the end of the session, after the last write
// of the settings. Memory that runs out leaves it behind.
void drop_private_settings() noexcept;

// Takes the precision of `output` from the settings: a "prec" of 5 to 15 is used, any other
// value is replaced by 7 (and written back); without the key nothing changes. From then on every
// change of the precision is written at once.
void load_precision_setting(Output &output);
// Writes the precision of `output` and stops writing its changes; called once at program end.
// Memory that runs out loses that write, with a line on the error stream, never the program.
void save_precision_setting(Output &output) noexcept;

// The tee page layout: "tee_rc" (62) and "tee_cc" (76); a value that is no whole number from
// 10 to 255 (the range set_tee_rc and set_tee_cc keep to) gives the default.
int tee_rows_setting();
int tee_columns_setting();
void save_tee_rows_setting(int rows);
void save_tee_columns_setting(int columns);

// The maker's web site: the settings key "web_address", or defaultWebAddress without it.
QString web_address_setting();
