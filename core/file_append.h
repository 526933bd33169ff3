#pragma once

#include <QString>

#include <functional>

class QIODevice;

// Appends to a log file (the tee file, the history file) without ever losing what it held:
// `write` writes the new records into the opened device, and when anything of them cannot be
// written (a full disk) the file is cut back to its old length. False when the file cannot be
// opened for appending or the records could not be written whole. `write` returns false for a
// write it found short itself.
bool append_whole(const QString &path, const std::function<bool(QIODevice &)> &write);
