#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// The standard reflected CRC-32 (polynomial 0xEDB88320, as zip and PNG use) of size bytes,
// continuing from crc (0 to start).
quint32 crc32_of(const void *data, size_t size, quint32 crc = 0);

// CRC-32 and size of a whole file; an empty file has CRC 0. False when the file can't be read,
// so that every CRC value, 0xFFFFFFFF included, is a valid result.
bool file_crc32(const QString &path, quint32 *crc, qint64 *size);

// Most memory the LZMA decoder may take; the dictionary size comes from the archive, and an
// archive that asks for more is refused.
constexpr quint64 lzmaMemoryLimit = quint64(256) << 20;

// Unpacks an update archive (5 bytes of LZMA properties, then the raw LZMA stream, with or
// without an end marker) into target: whatever stands at that name is removed (a link itself,
// never what it points to) and the target is created exclusively, then flushed to disk when sync
// is set. expectedSize is the unpacked size from the file list. An archive that ends early is
// not an error: the target then holds what was decoded. Returns the number of bytes written, or
// -1 on failure (the target is removed; so is what stood there before).
qint64 unpack_lzma_file(const QString &archive, const QString &target, qint64 expectedSize,
                        quint64 memoryLimit = lzmaMemoryLimit, bool sync = true);
