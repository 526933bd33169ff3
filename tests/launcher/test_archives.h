#pragma once

#include <QByteArray>
#include <QString>

// An update archive of data as the server ships it: 5 bytes of LZMA properties, then the raw
// LZMA stream, with or without the end marker.
QByteArray make_lzma_archive(const QByteArray &data, bool endMarker, quint32 dictionarySize = 1 << 16);

bool write_file(const QString &path, const QByteArray &data);
QByteArray read_file(const QString &path);
