#pragma once

// Qt's file classes take names through the locale's text codec, and leave out of every listing
// a name that the codec can't decode: under a UTF-8 locale a file "d\xe9.txt" is never listed
// by QDir or QFileSystemModel, and can't be opened through them. This installs, as the locale's
// codec, UTF-8 that keeps every byte: valid UTF-8 converts exactly as Qt's own UTF-8 codec
// converts it, and a byte b that is no part of a valid sequence becomes the lone surrogate
// U+DC00 + b, which converts back to b (the form native_path_text gives such names). Does
// nothing unless the locale's codec is UTF-8. Every host calls it at its start (the engine's
// start-up and the settings file do); a second call does nothing.
void keep_every_file_name();

class QString;

// A name as it is shown: each kept byte b (U+DC00 + b) is shown as the character of the same
// value, as the workspace dock shows such bytes of the engine's strings.
QString shown_file_name(const QString &name);
