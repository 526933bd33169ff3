/*
 * Computes CRC-32 values of memory and files and unpacks raw LZMA archives, both in blocks, so
 * that the file's size doesn't decide the memory used. Unpacking checks the archive's properties
 * and the decoder's memory need first, and only then replaces the target. After that one loop
 * feeds input, writes what was decoded and decides from the decoder's result whether to go on.
 */
#include "archive.h"

#include "file_ops.h"

#include <QFile>

#include <lzma.h>

#include <cstdlib>
#include <vector>

namespace {
constexpr qint64 blockSize = 1 << 16;
constexpr int propertiesSize = 5;
}

quint32 crc32_of(const void *data, size_t size, quint32 crc)
{
    return lzma_crc32(static_cast<const uint8_t *>(data), size, crc);
}

bool file_crc32(const QString &path, quint32 *crc, qint64 *size)
{
    QFile file;
    if (!fileops::open_to_read(path, file))
        return false;
    std::vector<char> buffer(blockSize);
    quint32 value = 0;
    qint64 total = 0;
    for (;;) {
        const qint64 got = file.read(buffer.data(), blockSize);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        // Each block continues from the previous CRC, so the result equals that of one pass over
        // the whole file. The outputs are set only after the last block, so a failed read leaves
        // them untouched.
        value = crc32_of(buffer.data(), size_t(got), value);
        total += got;
    }
    *crc = value;
    *size = total;
    return true;
}

qint64 unpack_lzma_file(const QString &archive, const QString &target, qint64 expectedSize,
                        quint64 memoryLimit, bool sync)
{
    QFile in;
    // A negative size must not get further: as an unsigned value, -1 would be liblzma's mark for
    // an unknown size.
    if (expectedSize < 0 || !fileops::open_to_read(archive, in))
        return -1;
    const QByteArray properties = in.read(propertiesSize);
    if (properties.size() != propertiesSize)
        return -1;

    // LZMA1EXT takes the unpacked size, so the stream may or may not carry an end marker.
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    filters[0].options = nullptr;
    // liblzma reads the filter chain up to this end mark.
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = nullptr;
    // On success this allocates the options, which belong to this function until the free below.
    if (lzma_properties_decode(&filters[0], nullptr,
                               reinterpret_cast<const uint8_t *>(properties.constData()),
                               propertiesSize)
        != LZMA_OK)
        return -1;
    auto *options = static_cast<lzma_options_lzma *>(filters[0].options);
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // The size is passed in two halves: 5 GiB (0x140000000) becomes low 0x40000000 and high 1.
    options->ext_size_low = quint32(quint64(expectedSize) & 0xFFFFFFFFu);
    options->ext_size_high = quint32(quint64(expectedSize) >> 32);

    // Ends the decoder however the unpacking ends.
    struct Decoder {
        lzma_stream stream = LZMA_STREAM_INIT;
        ~Decoder() { lzma_end(&stream); }
    } decoder;
    lzma_stream &stream = decoder.stream;
    // The memory need is asked first, so a dictionary that is too large is refused before the
    // decoder allocates it.
    const bool usable = lzma_raw_decoder_memusage(filters) <= memoryLimit
                        && lzma_raw_decoder(&stream, filters) == LZMA_OK;
    // The decoder has taken over what it needs by now, and freeing before the test covers both
    // outcomes.
    std::free(options);
    if (!usable)
        return -1;

    // Whatever stands at the target's name goes first, a link included, and the target is
    // created anew, so that nothing is ever written through a link.
    fileops::NewFile out;
    if (!fileops::remove(target) || !out.create(target))
        return -1;
    std::vector<uint8_t> input(blockSize);
    std::vector<uint8_t> output(blockSize);
    qint64 written = 0;
    bool inputDone = false;
    for (;;) {
        // New input is read only once the old block is used up. A read of 0 bytes marks the end,
        // and from then on LZMA_FINISH tells the decoder that nothing follows.
        if (stream.avail_in == 0 && !inputDone) {
            const qint64 got = in.read(reinterpret_cast<char *>(input.data()), blockSize);
            if (got < 0)
                return -1;
            inputDone = got == 0;
            stream.next_in = input.data();
            stream.avail_in = size_t(got);
        }
        stream.next_out = output.data();
        stream.avail_out = output.size();
        const lzma_ret ret = lzma_code(&stream, inputDone ? LZMA_FINISH : LZMA_RUN);
        const size_t produced = output.size() - stream.avail_out;
        if (produced > 0) {
            if (!out.write(reinterpret_cast<const char *>(output.data()), qint64(produced)))
                return -1;
            written += qint64(produced);
        }
        if (ret == LZMA_STREAM_END)
            break;
        // Input that ends before the stream does leaves what was decoded so far.
        if (ret == LZMA_BUF_ERROR && inputDone)
            break;
        if (ret != LZMA_OK)
            return -1;
    }
    // On disk before anything is renamed over it.
    if (!out.finish(sync))
        return -1;
    // This may be less than expectedSize when the archive ended early, so only a comparison shows
    // a short result.
    return written;
}
