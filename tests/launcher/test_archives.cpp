/*
 * Makes the archives that the fake server hands out, and writes and reads the tests' files.
 * make_lzma_archive() looks in a cache that lives as long as the process and has
 * encode_lzma_archive() fill it on a miss; an encoder failure throws before anything is cached.
 */
#include "test_archives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <lzma.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

QByteArray encode_lzma_archive(const QByteArray &data, bool endMarker, quint32 dictionarySize)
{
    lzma_options_lzma options;
    // The preset call returns true on failure. It also sets a dictionary size, so the caller's
    // must be assigned after it.
    if (lzma_lzma_preset(&options, 6))
        throw std::runtime_error("lzma preset");
    options.dict_size = dictionarySize;
    options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    uint8_t properties[5];
    // With preset 6 and a dictionary of 65536 the bytes are 5D 00 00 01 00: lc, lp and pb packed
    // into one, then the size in little-endian order.
    if (lzma_properties_encode(&filters[0], properties) != LZMA_OK)
        throw std::runtime_error("lzma properties");
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        throw std::runtime_error("lzma encoder");
    // The single lzma_code call gets no second buffer, so all output must fit: 70000 bytes of data
    // get 144096, and empty data still gets 4096.
    std::vector<uint8_t> out(size_t(data.size()) * 2 + 4096);
    stream.next_in = reinterpret_cast<const uint8_t *>(data.constData());
    stream.avail_in = size_t(data.size());
    stream.next_out = out.data();
    stream.avail_out = out.size();
    const lzma_ret ret = lzma_code(&stream, LZMA_FINISH);
    const size_t produced = out.size() - stream.avail_out;
    lzma_end(&stream);
    // Checked only after lzma_end, so that a throw doesn't leak the encoder.
    if (ret != LZMA_STREAM_END)
        throw std::runtime_error("lzma encode");
    QByteArray archive(reinterpret_cast<const char *>(properties), 5);
    archive.append(reinterpret_cast<const char *>(out.data()), int(produced));
    return archive;
}

} // namespace

// The encoder sets up tens of megabytes of tables for every archive, and the update tests ask
// for the same few archives again at every request of the fake server: each is made once per
// test program (the encoder's output depends only on the arguments).
QByteArray make_lzma_archive(const QByteArray &data, bool endMarker, quint32 dictionarySize)
{
    static std::mutex mutex;
    static std::map<std::tuple<QByteArray, bool, quint32>, QByteArray> made;
    const auto key = std::make_tuple(data, endMarker, dictionarySize);
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = made.find(key);
        if (found != made.end())
            return found->second;
    }
    // Encoding runs outside the lock, so two threads may make the same archive at once; emplace
    // then keeps the first, which is equal.
    const QByteArray archive = encode_lzma_archive(data, endMarker, dictionarySize);
    std::lock_guard<std::mutex> lock(mutex);
    made.emplace(key, archive);
    return archive;
}

bool write_file(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    // The marker tells a file that can't be opened from an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}
