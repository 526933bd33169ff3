#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// A file name on this system is a string of bytes, and Qt's own file classes see it through the
// locale's encoding: a name whose bytes are not valid there (a folder "d\xe9" under a UTF-8
// locale) comes back from them as some other name, or as none. These calls take names as their
// bytes, so that every folder the file system holds can be found, listed and read.

// A name's bytes as text that gives the same bytes back through native_path_bytes. A name that
// the locale's encoding decodes and encodes unchanged is the text that QFile::decodeName gives,
// so it compares equal to the same name reached through Qt. Otherwise every valid UTF-8
// sequence becomes its character and every other byte b the lone surrogate U+DC00 + b.
QString native_path_text(const QByteArray &name);
// The bytes of a name made by native_path_text, or of any other text in the locale's encoding.
QByteArray native_path_bytes(const QString &text);

enum class NativeEntry
{
    Missing,   // nothing there, or a name the file system cannot hold (a NUL byte in it)
    Directory, // a directory, or a link to one
    File,      // a regular file, or a link to one
    Other,     // anything else (a device, a pipe, a socket)
};
// What the name leads to, following links.
NativeEntry native_entry(const QByteArray &path);
// True when this user may read the entry.
bool native_readable(const QByteArray &path);
// The absolute path without links, "." or "..": empty when the entry does not exist.
QByteArray native_canonical_path(const QByteArray &path);
// The modification time (to the millisecond, as Qt's file classes tell it); invalid when the
// entry does not exist.
QDateTime native_modified(const QByteArray &path);

// The names of the entries of a directory, not "." or "..", hidden ones included, in listing
// order; each of the kind asked for, following links. Empty when it cannot be read.
QList<QByteArray> native_directory_entries(const QByteArray &path, NativeEntry kind);

// "directory/name" of two names as bytes ("/" + name under the root).
QByteArray native_child_path(const QByteArray &directory, const QByteArray &name);
