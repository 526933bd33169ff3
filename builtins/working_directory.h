#pragma once

#include "mystring.h"
#include "variable.h"

#include <QDir>
#include <QString>

// The script language's current directory: `cd` changes it, and every file name that a
// built-in receives is resolved against it. It starts as the process's current directory.
extern QDir workingDirectory;

// A string value holding the absolute path of the working directory.
Variable currentDirectoryPath();

// File names cross between the engine's byte strings and Qt's paths in the file-system
// encoding, so that a name typed in a script reaches the same file that the file system lists.
QString path_from_bytes(const String &name);
String bytes_from_path(const QString &path);

// The absolute path of a file name given to a built-in: relative names are taken against the
// working directory. "." and ".." stay for the file system to resolve, so "missing/.." does not
// name an existing folder. Under confinement a name outside the root gives confined_refusal.
QString resolve_file_name(const QString &name);
QString resolve_file_name(const String &name);

// Confinement of the file commands, for a host that runs untrusted command text (the
// command-text fuzz target): once a root is set, a command refuses to change anything outside
// it, and `cd` refuses to leave it, each with its own "can't" error. An empty root (the start
// state) confines nothing.
void confine_file_names(const QString &root);
// True when the command may change the entry at `path` (an absolute path): always without a
// root, otherwise when the cleaned path is the root or lies below it.
bool file_name_allowed(const QString &path);
// Under confinement, where a name outside the root resolves to: a file in a folder of the root
// that is never made, so that reading or writing it fails.
QString confined_refusal(const QString &path);
