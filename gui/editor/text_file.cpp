#include "text_file.h"

#include "text_store.h"
#include "utf8.h"

#include <QBuffer>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char byteOrderMark[] = "\xEF\xBB\xBF";
const ushort escapeBase = 0xDC00;
// The bytes read, and written, at a time.
constexpr int transferBytes = 1 << 20;

// Characters that the toolkit's text classes take for the end of a block.
bool breaksBlock(char32_t codePoint)
{
    return codePoint == 0x2029 || codePoint == 0xFDD0 || codePoint == 0xFDD1;
}

// ---- Reading: what the file is ------------------------------------------------------------------

// What a first pass over the bytes tells: the first three (a byte-order mark), whether UTF-16
// without a mark is likely (its code units counted by where their zero byte stands), and the
// line breaks as UTF-8 has them (a line feed after no carriage return, or after exactly one).
class Survey
{
public:
    void feed(const uchar *data, int size)
    {
        for (int i = 0; i < size && _firstCount < 3; ++i)
            _first[_firstCount++] = data[i];
        _nul = _nul || std::memchr(data, 0, size_t(size)) != nullptr;
        countUnits(data, size);
        countBreaks(data, size);
        _size += size;
    }

    // The first bytes are a byte-order mark of UTF-16 (little endian when `little`).
    bool utf16Mark(bool *little) const
    {
        if (_firstCount < 2 || !((_first[0] == 0xFF && _first[1] == 0xFE) || (_first[0] == 0xFE && _first[1] == 0xFF)))
            return false;
        *little = _first[0] == 0xFF;
        return true;
    }
    bool utf8Mark() const { return _firstCount == 3 && std::memcmp(_first, byteOrderMark, 3) == 0; }

    // The byte order of UTF-16 text without a byte-order mark, told by its NUL bytes: ASCII in
    // UTF-16 is one zero byte per character, on the high byte. A file counts as UTF-16 when at
    // least half of its code units in one order have a zero high byte and a non-zero low byte (a
    // script is mostly ASCII), and at most a tenth as many in the other order (a binary file has
    // zeros everywhere). Utf8 for any other file, and for every file without a NUL byte: a stray
    // NUL in UTF-8 text is kept as a byte.
    TextFileForm::Encoding utf16Order() const
    {
        const qint64 units = _size / 2;
        if (_size < 2 || !_nul)
            return TextFileForm::Utf8;
        const qint64 more = std::max(_lowFirst, _highFirst);
        const qint64 fewer = std::min(_lowFirst, _highFirst);
        if (more == 0 || more * 2 < units || fewer * 10 > more)
            return TextFileForm::Utf8;
        return _lowFirst >= _highFirst ? TextFileForm::Utf16LE : TextFileForm::Utf16BE;
    }

    // Most line breaks of the bytes are CR LF (a tie, and no line break, go to the system's own).
    bool mostlyCrLf() const { return _lf == _crlf ? TextFileForm::defaultCrLf() : _crlf > _lf; }

private:
    void countUnits(const uchar *data, int size)
    {
        int i = 0;
        if (_odd >= 0 && size > 0) {
            countUnit(uchar(_odd), data[0]);
            _odd = -1;
            i = 1;
        }
        for (; i + 1 < size; i += 2)
            countUnit(data[i], data[i + 1]);
        if (i < size)
            _odd = data[i];
    }
    void countUnit(uchar first, uchar second)
    {
        if (second == 0 && first != 0)
            ++_lowFirst;
        else if (first == 0 && second != 0)
            ++_highFirst;
    }
    void countBreaks(const uchar *data, int size)
    {
        for (const uchar *at = data, *end = data + size; at < end;) {
            const auto *feed = static_cast<const uchar *>(std::memchr(at, '\n', size_t(end - at)));
            const uchar *stop = feed ? feed : end;
            // The carriage returns right before the line feed (or the end), continuing a run.
            qint64 returns = 0;
            while (stop - returns > at && stop[-returns - 1] == '\r')
                ++returns;
            _returns = stop - returns == at ? _returns + returns : returns;
            if (!feed)
                return;
            _lf += _returns == 0;
            _crlf += _returns == 1;
            _returns = 0;
            at = feed + 1;
        }
    }

    uchar _first[3] = {0, 0, 0};
    int _firstCount = 0;
    bool _nul = false;
    qint64 _size = 0;
    int _odd = -1;
    qint64 _lowFirst = 0;
    qint64 _highFirst = 0;
    qint64 _returns = 0;
    qint64 _lf = 0;
    qint64 _crlf = 0;
};

// Code units of UTF-16 in one byte order, from bytes fed in blocks of any size.
class Units
{
public:
    explicit Units(bool bigEndian) : _bigEndian(bigEndian) {}
    template <typename Unit>
    void feed(const uchar *data, int size, Unit unit)
    {
        int i = 0;
        if (_odd >= 0 && size > 0) {
            unit(join(uchar(_odd), data[0]));
            _odd = -1;
            i = 1;
        }
        for (; i + 1 < size; i += 2)
            unit(join(data[i], data[i + 1]));
        if (i < size)
            _odd = data[i];
    }
    bool oddByte() const { return _odd >= 0; }

private:
    ushort join(uchar first, uchar second) const
    {
        return _bigEndian ? ushort(first << 8 | second) : ushort(second << 8 | first);
    }
    bool _bigEndian;
    int _odd = -1;
};

// ---- Reading: the text --------------------------------------------------------------------------

// Hands the decoded code units to the store in runs; a line break other than the usual one gets
// its mark.
class Sink
{
public:
    Sink(TextStore *store, int usualReturns) : _store(store), _usual(usualReturns) {}
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;

    void unit(ushort unit)
    {
        if (_used == capacity)
            flush();
        _buffer[_used++] = QChar(unit);
    }
    void codePoint(char32_t codePoint)
    {
        if (codePoint >= 0x10000) {
            unit(QChar::highSurrogate(codePoint));
            unit(QChar::lowSurrogate(codePoint));
        } else {
            unit(ushort(codePoint));
        }
    }
    void lineBreak(qint64 returns)
    {
        unit('\n');
        if (returns != _usual) {
            flush();
            _store->markLastLineBreak(int(std::min<qint64>(returns, INT_MAX)));
        }
    }
    // Carriage returns that end no line, shown as markers.
    void strayReturns(qint64 returns)
    {
        for (qint64 i = 0; i < returns; ++i)
            unit(ushort(escapeBase + '\r'));
    }
    void flush()
    {
        _store->append(_buffer, _used);
        _used = 0;
    }
    // Takes the bytes from `at` on that stand for themselves (ASCII, no line feed or carriage
    // return); gives where they end.
    int ascii(const uchar *data, int at, int size)
    {
        for (;;) {
            if (_used == capacity)
                flush();
            const int end = std::min(size, at + (capacity - _used));
            QChar *out = _buffer + _used - at;
            const int from = at;
            while (at < end) {
                const uchar byte = data[at];
                if (byte >= 0x80 || byte == '\n' || byte == '\r')
                    break;
                out[at] = QChar(byte);
                ++at;
            }
            _used += at - from;
            if (at < end || at == size)
                return at;
        }
    }

private:
    static constexpr int capacity = 8192;
    TextStore *_store;
    int _usual;
    int _used = 0;
    QChar _buffer[capacity];
};

// The length of the UTF-8 sequence a lead byte begins (0: no lead byte); utf8_sequence decides
// whether it is valid.
int sequenceLength(uchar lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// UTF-8 fed in blocks of any size, decoded as one whole: a sequence or a run of carriage returns
// that a block's end cuts goes on in the next block. A byte of no valid sequence becomes its
// marker: a bad lead byte alone (what follows it may start a good sequence), each byte of a cut
// sequence, every byte of a character that breaks a block.
class Utf8Decoder
{
public:
    explicit Utf8Decoder(Sink &sink) : _sink(sink) {}

    void feed(const uchar *data, int size)
    {
        int at = 0;
        // A sequence that the block before began. It is never longer than the carry: it is
        // complete, and taken out, once it has the bytes its lead byte asks for, four at most.
        while (_carried > 0 && _carried < int(sizeof _carry) && at < size) {
            if ((data[at] & 0xC0) != 0x80) {
                escapeCarried();
                break;
            }
            _carry[_carried++] = data[at++];
            if (_carried == _needed)
                completeCarried();
        }
        while (at < size) {
            if (_returns > 0) {
                const uchar byte = data[at];
                if (byte == '\r') {
                    ++_returns;
                    ++at;
                    continue;
                }
                if (byte == '\n') {
                    _sink.lineBreak(_returns);
                    _returns = 0;
                    ++at;
                    continue;
                }
                _sink.strayReturns(std::exchange(_returns, 0));
            }
            at = _sink.ascii(data, at, size);
            if (at == size)
                break;
            const uchar byte = data[at];
            if (byte == '\r') {
                _returns = 1;
                ++at;
                continue;
            }
            if (byte == '\n') {
                _sink.lineBreak(0);
                ++at;
                continue;
            }
            const int length = sequenceLength(byte);
            if (length > 0 && at + length > size && continuesToEnd(data, at + 1, size)) {
                // Cut by the block's end: the rest comes with the next block.
                _needed = length;
                for (; at < size; ++at)
                    _carry[_carried++] = data[at];
                break;
            }
            char32_t codePoint = 0;
            const int taken = utf8_sequence(data + at, size - at, &codePoint);
            if (taken == 0 || breaksBlock(codePoint)) {
                const int count = taken == 0 ? 1 : taken;
                for (int i = 0; i < count; ++i)
                    _sink.unit(ushort(escapeBase + data[at + i]));
                at += count;
                continue;
            }
            _sink.codePoint(codePoint);
            at += taken;
        }
    }

    void finish()
    {
        if (_carried > 0)
            escapeCarried();
        _sink.strayReturns(std::exchange(_returns, 0));
        _sink.flush();
    }

private:
    static bool continuesToEnd(const uchar *data, int from, int size)
    {
        for (int i = from; i < size; ++i) {
            if ((data[i] & 0xC0) != 0x80)
                return false;
        }
        return true;
    }
    // Whole, the sequence is a character or the markers of its bytes; cut short, the markers
    // (as a bad lead byte and stray continuation bytes would be, one by one).
    void completeCarried()
    {
        char32_t codePoint = 0;
        if (utf8_sequence(_carry, _carried, &codePoint) == _carried && !breaksBlock(codePoint)) {
            _sink.codePoint(codePoint);
            _carried = 0;
        } else {
            escapeCarried();
        }
    }
    void escapeCarried()
    {
        for (int i = 0; i < _carried; ++i)
            _sink.unit(ushort(escapeBase + _carry[i]));
        _carried = 0;
    }

    Sink &_sink;
    qint64 _returns = 0;
    uchar _carry[4] = {0, 0, 0, 0};
    int _carried = 0;
    int _needed = 0;
};

// UTF-16 fed in blocks of any size. What the page could not give back (half a code unit at the
// end, a surrogate without its partner, a character that breaks a block) is shown as U+FFFD and
// makes the form not writable.
class Utf16Decoder
{
public:
    Utf16Decoder(Sink &sink, bool bigEndian) : _sink(sink), _units(bigEndian) {}

    void feed(const uchar *data, int size)
    {
        _units.feed(data, size, [this](ushort unit) { take(unit); });
    }

    // Why the text can't give the bytes back, or nothing.
    QString finish()
    {
        if (_high) {
            _high = 0;
            _broken = true;
            _sink.unit(QChar::ReplacementCharacter);
        }
        _sink.strayReturns(std::exchange(_returns, 0));
        QString notWritable;
        if (_units.oddByte()) {
            _sink.unit(QChar::ReplacementCharacter);
            notWritable = QStringLiteral("UTF-16 of an odd number of bytes");
        } else if (_broken) {
            notWritable = QStringLiteral("UTF-16 with a broken character");
        }
        _sink.flush();
        return notWritable;
    }

private:
    void take(ushort unit)
    {
        if (_high) {
            const ushort high = std::exchange(_high, ushort(0));
            if (QChar::isLowSurrogate(unit)) {
                _sink.unit(high);
                _sink.unit(unit);
                return;
            }
            _broken = true;
            _sink.unit(QChar::ReplacementCharacter);
        }
        if (_returns > 0) {
            if (unit == '\r') {
                ++_returns;
                return;
            }
            if (unit == '\n') {
                _sink.lineBreak(std::exchange(_returns, 0));
                return;
            }
            _sink.strayReturns(std::exchange(_returns, 0));
        }
        if (unit == '\r') {
            _returns = 1;
        } else if (unit == '\n') {
            _sink.lineBreak(0);
        } else if (QChar::isHighSurrogate(unit)) {
            _high = unit;
        } else if (QChar::isSurrogate(unit) || breaksBlock(unit)) {
            _broken = true;
            _sink.unit(QChar::ReplacementCharacter);
        } else {
            _sink.unit(unit);
        }
    }

    Sink &_sink;
    Units _units;
    ushort _high = 0;
    qint64 _returns = 0;
    bool _broken = false;
};

// One pass over the bytes: `feed(data, size)` for each block in order; Ok, or why the bytes
// could not be had.
using Pass = std::function<ReadStatus(const std::function<void(const uchar *, int)> &feed)>;

// The bytes of a pass from `start` on.
std::function<void(const uchar *, int)> skipping(qint64 start, std::function<void(const uchar *, int)> feed)
{
    return [start, feed, seen = qint64(0)](const uchar *data, int size) mutable {
        const int skip = int(std::clamp<qint64>(start - seen, 0, size));
        seen += size;
        if (skip < size)
            feed(data + skip, size - skip);
    };
}

// Decodes what `pass` gives (two or three passes: what the file is, for UTF-16 its line breaks,
// and the text).
ReadStatus decode(const Pass &pass, TextStore *text, TextFileForm *form)
{
    *form = TextFileForm();
    text->clear();
    Survey survey;
    ReadStatus status = pass([&survey](const uchar *data, int size) { survey.feed(data, size); });
    if (status != ReadStatus::Ok)
        return status;
    bool little = false;
    qint64 start = 0;
    if (survey.utf16Mark(&little)) {
        form->encoding = little ? TextFileForm::Utf16LE : TextFileForm::Utf16BE;
        form->byteOrderMark = true;
        start = 2;
    } else if (survey.utf8Mark()) {
        form->byteOrderMark = true;
        start = 3;
    } else {
        form->encoding = survey.utf16Order();
    }
    const bool bigEndian = form->encoding == TextFileForm::Utf16BE;
    if (form->encoding == TextFileForm::Utf8) {
        form->crlf = survey.mostlyCrLf();
        Sink sink(text, form->usualReturns());
        Utf8Decoder decoder(sink);
        status = pass(skipping(start, [&decoder](const uchar *data, int size) { decoder.feed(data, size); }));
        if (status == ReadStatus::Ok)
            decoder.finish();
        return status;
    }
    // The line breaks of the code units, counted as the survey counts those of the bytes.
    qint64 lf = 0;
    qint64 crlf = 0;
    qint64 returns = 0;
    Units units(bigEndian);
    status = pass(skipping(start, [&](const uchar *data, int size) {
        units.feed(data, size, [&](ushort unit) {
            if (unit == '\r') {
                ++returns;
                return;
            }
            if (unit == '\n') {
                lf += returns == 0;
                crlf += returns == 1;
            }
            returns = 0;
        });
    }));
    if (status != ReadStatus::Ok)
        return status;
    form->crlf = lf == crlf ? TextFileForm::defaultCrLf() : crlf > lf;
    Sink sink(text, form->usualReturns());
    Utf16Decoder decoder(sink, bigEndian);
    status = pass(skipping(start, [&decoder](const uchar *data, int size) { decoder.feed(data, size); }));
    if (status == ReadStatus::Ok)
        form->notWritable = decoder.finish();
    return status;
}

// ---- Writing ------------------------------------------------------------------------------------

// The carriage returns of the line breaks among a chunk's marks.
qint64 markedReturns(const TextStore::ChunkMark *marks, int markCount)
{
    qint64 returns = 0;
    for (int i = 0; i < markCount; ++i)
        returns += marks[i].returns;
    return returns;
}

char *putUtf8(char *out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        *out++ = char(codePoint);
    } else if (codePoint < 0x800) {
        *out++ = char(0xC0 | (codePoint >> 6));
        *out++ = char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out++ = char(0xE0 | (codePoint >> 12));
        *out++ = char(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = char(0x80 | (codePoint & 0x3F));
    } else {
        *out++ = char(0xF0 | (codePoint >> 18));
        *out++ = char(0x80 | ((codePoint >> 12) & 0x3F));
        *out++ = char(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = char(0x80 | (codePoint & 0x3F));
    }
    return out;
}

// One chunk in UTF-8: whole characters as they are; a line break with its own carriage returns
// (its mark's, else the usual ones); a marker back to its byte; half of a character, which no
// file held, as the replacement character. `high` carries a high surrogate over to the next
// chunk; `marks` end in one past every offset. `out` has room for what comes (chunkRoom).
char *utf8Chunk(const QChar *data, int count, const TextStore::ChunkMark *marks, int usual, ushort &high, char *out)
{
    for (int i = 0; i < count; ++i) {
        const ushort unit = data[i].unicode();
        if (unit < 0x80 && unit != '\n' && !high) {
            *out++ = char(unit);
            continue;
        }
        if (high) {
            const ushort pending = std::exchange(high, ushort(0));
            if (QChar::isLowSurrogate(unit)) {
                out = putUtf8(out, QChar::surrogateToUcs4(pending, unit));
                continue;
            }
            out = putUtf8(out, QChar::ReplacementCharacter);
        }
        if (unit == '\n') {
            const int returns = marks->offset == i ? (marks++)->returns : usual;
            std::memset(out, '\r', size_t(returns));
            out += returns;
            *out++ = '\n';
        } else if (unit < 0x80) {
            *out++ = char(unit);
        } else if (QChar::isHighSurrogate(unit)) {
            high = unit;
        } else if (QChar::isLowSurrogate(unit) && unit - escapeBase < 0x100) {
            *out++ = char(unit - escapeBase);
        } else if (QChar::isLowSurrogate(unit)) {
            out = putUtf8(out, QChar::ReplacementCharacter);
        } else {
            out = putUtf8(out, unit);
        }
    }
    return out;
}

// The bytes utf8Chunk makes of a chunk.
qint64 utf8ChunkSize(const QChar *data, int count, const TextStore::ChunkMark *marks, int usual, bool &high)
{
    qint64 size = 0;
    for (int i = 0; i < count; ++i) {
        const ushort unit = data[i].unicode();
        if (unit < 0x80 && unit != '\n' && !high) {
            ++size;
            continue;
        }
        if (high) {
            high = false;
            if (QChar::isLowSurrogate(unit)) {
                size += 4;
                continue;
            }
            size += 3;
        }
        if (unit == '\n')
            size += (marks->offset == i ? (marks++)->returns : usual) + 1;
        else if (unit < 0x80)
            size += 1;
        else if (unit < 0x800)
            size += 2;
        else if (QChar::isHighSurrogate(unit))
            high = true;
        else if (QChar::isLowSurrogate(unit) && unit - escapeBase < 0x100)
            size += 1;
        else
            size += 3;
    }
    return size;
}

char *putUnit(char *out, ushort unit, bool bigEndian)
{
    if (bigEndian) {
        *out++ = char(unit >> 8);
        *out++ = char(unit & 0xFF);
    } else {
        *out++ = char(unit & 0xFF);
        *out++ = char(unit >> 8);
    }
    return out;
}

// One chunk as code units in the form's byte order; a marker (a carriage return that ended no
// line) goes back to the code unit it was.
char *utf16Chunk(const QChar *data, int count, const TextStore::ChunkMark *marks, int usual, bool bigEndian,
                 bool &afterHigh, char *out)
{
    for (int i = 0; i < count; ++i) {
        ushort unit = data[i].unicode();
        if (unit == '\n') {
            const int returns = marks->offset == i ? (marks++)->returns : usual;
            for (int r = 0; r < returns; ++r)
                out = putUnit(out, '\r', bigEndian);
        } else if (QChar::isLowSurrogate(unit) && !afterHigh && unit - escapeBase < 0x100) {
            unit = ushort(unit - escapeBase);
        }
        afterHigh = QChar::isHighSurrogate(data[i].unicode());
        out = putUnit(out, unit, bigEndian);
    }
    return out;
}

// The most a chunk's encoding takes: three bytes a code unit (two with the carriage return of a
// usual CR LF), the carriage returns of its marks, a character carried over from the chunk
// before.
qint64 chunkRoom(int count, const TextStore::ChunkMark *marks, int markCount, int usual)
{
    return 3 * qint64(count) + qint64(count) * usual * 2 + 2 * markedReturns(marks, markCount) + 8;
}

// A mark past every offset ends each chunk's list, so that the encoders need not count.
QVector<TextStore::ChunkMark> endedMarks(const TextStore::ChunkMark *marks, int markCount)
{
    QVector<TextStore::ChunkMark> ended(markCount + 1);
    std::copy(marks, marks + markCount, ended.begin());
    ended[markCount] = TextStore::ChunkMark{INT_MAX, 0};
    return ended;
}

// Gathers the encoded bytes and hands them to a device in pieces of about transferBytes.
class Writer
{
public:
    explicit Writer(QIODevice *device) : _device(device) { _buffer.resize(transferBytes); }
    // Room for `most` bytes.
    char *room(qint64 most)
    {
        if (_used + most > _buffer.size()) {
            flush();
            if (most > _buffer.size())
                _buffer.resize(int(std::min<qint64>(most, INT_MAX - 64)));
        }
        return _buffer.data() + _used;
    }
    void wrote(char *end) { _used = end - _buffer.data(); }
    bool flush()
    {
        if (_used > 0 && _failed == false)
            _failed = _device->write(_buffer.constData(), _used) != _used;
        _used = 0;
        return !_failed;
    }

private:
    QIODevice *_device;
    QByteArray _buffer;
    qint64 _used = 0;
    bool _failed = false;
};

} // namespace

bool TextFileForm::defaultCrLf()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

ReadStatus read_text_file(const QString &path, TextStore *text, TextFileForm *form, qint64 limit, int *error,
                          ReadProgress *progress)
{
    if (error)
        *error = 0;
    ReadStatus status = ReadStatus::Ok;
    // A zero byte first is read: UTF-16 in big-endian order without its mark begins with one.
    const int fd = open_regular_file_descriptor(path, status, limit, error, LeadingZero::Read);
    if (fd < 0)
        return status;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    QByteArray buffer;
    int passes = 0;
    if (progress) {
        struct stat info{};
        // Two passes for UTF-8 (what it is, its text), a third for UTF-16, counted once known.
        progress->total = ::fstat(fd, &info) == 0 ? 2 * qint64(info.st_size) : 0;
        progress->done = 0;
    }
    try {
        buffer.resize(transferBytes);
        // Each pass reads the file from its start, and none more than the limit.
        const Pass pass = [&](const std::function<void(const uchar *, int)> &feed) {
            qint64 read = 0;
            if (progress && ++passes == 3)
                progress->total = progress->total / 2 * 3;
            for (;;) {
                if (progress && progress->cancelled) {
                    if (error)
                        *error = ECANCELED;
                    return ReadStatus::ReadError;
                }
                const ssize_t got = ::pread(fd, buffer.data(), size_t(buffer.size()), read);
                if (got < 0) {
                    if (errno == EINTR)
                        continue;
                    if (error)
                        *error = errno;
                    return ReadStatus::ReadError;
                }
                if (got == 0)
                    return ReadStatus::Ok;
                read += got;
                if (read > limit) {
                    if (error)
                        *error = EFBIG;
                    return ReadStatus::TooLarge;
                }
                feed(reinterpret_cast<const uchar *>(buffer.constData()), int(got));
                if (progress) {
                    progress->done += got;
                    if (progress->afterBlock)
                        progress->afterBlock(progress->done);
                }
            }
        };
        status = decode(pass, text, form);
    } catch (const std::bad_alloc &) {
        status = ReadStatus::NoMemory;
        if (error)
            *error = ENOMEM;
    }
    if (status != ReadStatus::Ok)
        text->clear();
    return status;
}

void decode_text_file(const QByteArray &bytes, TextStore *text, TextFileForm *form, int blockSize)
{
    const Pass pass = [&bytes, blockSize](const std::function<void(const uchar *, int)> &feed) {
        const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
        for (int at = 0; at < bytes.size(); at += blockSize)
            feed(data + at, std::min(blockSize, bytes.size() - at));
        return ReadStatus::Ok;
    };
    decode(pass, text, form);
}

bool write_text_file(const TextStore &text, const TextFileForm &form, QIODevice *device)
{
    Writer writer(device);
    const int usual = form.usualReturns();
    const bool utf8 = form.encoding == TextFileForm::Utf8;
    const bool bigEndian = form.encoding == TextFileForm::Utf16BE;
    if (form.byteOrderMark) {
        char *out = writer.room(3);
        if (utf8) {
            std::memcpy(out, byteOrderMark, 3);
            out += 3;
        } else {
            out = putUnit(out, 0xFEFF, bigEndian);
        }
        writer.wrote(out);
    }
    ushort high = 0;
    bool afterHigh = false;
    text.forEachChunk([&](const QChar *data, int count, const TextStore::ChunkMark *marks, int markCount) {
        const QVector<TextStore::ChunkMark> ended = endedMarks(marks, markCount);
        char *out = writer.room(chunkRoom(count, marks, markCount, usual));
        out = utf8 ? utf8Chunk(data, count, ended.constData(), usual, high, out)
                   : utf16Chunk(data, count, ended.constData(), usual, bigEndian, afterHigh, out);
        writer.wrote(out);
    });
    if (high)
        writer.wrote(putUtf8(writer.room(3), QChar::ReplacementCharacter));
    return writer.flush();
}

QByteArray encode_text_file(const TextStore &text, const TextFileForm &form)
{
    QByteArray bytes;
    bytes.reserve(int(std::min<qint64>(encoded_size(text, form), INT_MAX - 64)));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    write_text_file(text, form, &buffer);
    return bytes;
}

qint64 encoded_size(const TextStore &text, const TextFileForm &form)
{
    const int usual = form.usualReturns();
    const bool utf8 = form.encoding == TextFileForm::Utf8;
    qint64 size = form.byteOrderMark ? (utf8 ? 3 : 2) : 0;
    bool high = false;
    text.forEachChunk([&](const QChar *data, int count, const TextStore::ChunkMark *marks, int markCount) {
        if (utf8) {
            const QVector<TextStore::ChunkMark> ended = endedMarks(marks, markCount);
            size += utf8ChunkSize(data, count, ended.constData(), usual, high);
            return;
        }
        qint64 breaks = 0;
        for (int i = 0; i < count; ++i)
            breaks += data[i] == QLatin1Char('\n');
        size += 2 * (qint64(count) + markedReturns(marks, markCount) + (breaks - markCount) * usual);
    });
    return size + (high ? 3 : 0);
}
