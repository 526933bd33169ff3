// The update archive decoder on bytes as the archive, with the unpacked size taken from the input
// and the decoder's memory capped.
//
// Input: one mode byte, four bytes of unpacked size (little endian, signed), then the payload.
// Mode 1 or 3 in the low four bits: the payload is file data, packed here (bit 1: with end marker)
// and unpacked again, which must give the data back. Any other mode: the payload is the archive
// itself. (Packing costs ten times what unpacking does, so it gets the smaller share.)
#include "fuzz_support.h"
#include "archive.h"
#include "test_archives.h"

#include <QFile>
#include <QFileInfo>

using qrl_fuzz::check;

namespace {

// Well below the program's own cap, so that the fuzzer doesn't spend its time allocating large
// dictionaries; the refusal path is the same.
constexpr quint64 fuzzMemoryLimit = quint64(8) << 20;
constexpr qint64 maxUnpacked = qint64(1) << 20;

void write_archive(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate)
              && file.write(bytes) == bytes.size(),
          "scratch archive written");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qrl_fuzz::InputReader input(data, size);
    const uint8_t mode = input.byte();
    quint32 raw = 0;
    for (int i = 0; i < 4; ++i)
        raw |= quint32(input.byte()) << (8 * i);
    qint64 expected = qint32(raw);
    if (expected > maxUnpacked)
        expected &= maxUnpacked - 1;
    const QByteArray payload = input.rest();

    const QString archive = qrl_fuzz::scratch_dir() + QStringLiteral("/archive.gz");
    const QString target = qrl_fuzz::scratch_dir() + QStringLiteral("/archive.1");
    QFile::remove(target);

    if ((mode & 0x0D) == 1) {
        // Round trip: data packed with the size it has must come back byte for byte.
        const QByteArray original = payload.left(int(maxUnpacked));
        write_archive(archive, make_lzma_archive(original, mode & 2, 1 << 12));
        const qint64 written = unpack_lzma_file(archive, target, original.size(), fuzzMemoryLimit);
        check(written == original.size(), "a packed file unpacks to its size");
        QFile file(target);
        check(file.open(QIODevice::ReadOnly) && file.readAll() == original,
              "a packed file unpacks to its data");
        return 0;
    }

    write_archive(archive, payload);
    const qint64 written = unpack_lzma_file(archive, target, expected, fuzzMemoryLimit);
    const QFileInfo info(target);
    if (written < 0) {
        check(!info.exists(), "a failed unpack leaves no file");
    } else {
        check(info.exists() && info.size() == written, "the file holds what was written");
        check(written <= expected, "never more than the unpacked size");
    }
    if (expected < 0 || payload.size() < 5)
        check(written == -1, "no size or no properties, no file");
    if (payload.size() >= 5) {
        const quint32 dictionary = quint8(payload[1]) | quint32(quint8(payload[2])) << 8
                                   | quint32(quint8(payload[3])) << 16
                                   | quint32(quint8(payload[4])) << 24;
        if (dictionary > fuzzMemoryLimit)
            check(written == -1, "a dictionary over the cap is refused");
    }
    return 0;
}
