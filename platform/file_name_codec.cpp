#include "file_name_codec.h"

#include "utf8.h"

#include <QString>
#include <QTextCodec>

namespace {

bool is_kept_byte(const QChar *text, int i)
{
    const ushort c = text[i].unicode();
    return c >= 0xdc80 && c <= 0xdcff && !(i > 0 && text[i - 1].isHighSurrogate());
}

// Whether the bytes at `p` (`left` of them) are a valid beginning of a sequence that the end of
// the input cut short.
bool is_cut_sequence(const unsigned char *p, int left)
{
    const unsigned char lead = p[0];
    const int length = (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 0;
    if (length == 0 || left >= length)
        return false;
    for (int i = 1; i < left; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return false;
    }
    return true;
}

class ByteKeepingUtf8 : public QTextCodec
{
public:
    explicit ByteKeepingUtf8(QTextCodec *utf8) : _utf8(utf8) {}

    QByteArray name() const override { return QByteArrayLiteral("UTF-8, keeping every byte"); }
    int mibEnum() const override { return -1; }

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override
    {
        // A sequence cut at the end of the last piece of a stream is in the UTF-8 codec's state.
        if (state && state->remainingChars)
            return _utf8->toUnicode(in, length, state);
        const auto *p = reinterpret_cast<const unsigned char *>(in);
        QString text;
        int start = 0, i = 0;
        while (i < length) {
            char32_t codePoint;
            const int sequence = utf8_sequence(p + i, length - i, &codePoint);
            if (sequence > 0) {
                i += sequence;
                continue;
            }
            // A stream's piece may end inside a sequence: the UTF-8 codec keeps it for the next.
            // Qt's directory listing hands over each whole name with a state of its own that
            // ignores a header, and leaves out a name that ends in a kept remainder: there the
            // cut sequence is kept bytes, or a folder "caf\xe9" would never be listed.
            if (state && !(state->flags & QTextCodec::IgnoreHeader) && is_cut_sequence(p + i, length - i))
                break;
            text += _utf8->toUnicode(in + start, i - start, state);
            text += QChar(ushort(0xdc00 + p[i]));
            start = ++i;
        }
        if (start == 0)
            return _utf8->toUnicode(in, length, state);
        text += _utf8->toUnicode(in + start, length - start, state);
        return text;
    }

    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override
    {
        QByteArray bytes;
        int start = 0;
        for (int i = 0; i < length; ++i) {
            if (!is_kept_byte(in, i))
                continue;
            bytes += _utf8->fromUnicode(in + start, i - start, state);
            bytes += char(in[i].unicode() - 0xdc00);
            start = i + 1;
        }
        if (start == 0)
            return _utf8->fromUnicode(in, length, state);
        bytes += _utf8->fromUnicode(in + start, length - start, state);
        return bytes;
    }

private:
    QTextCodec *_utf8;
};

} // namespace

void keep_every_file_name()
{
    QTextCodec *locale = QTextCodec::codecForLocale();
    // Installed already (whichever host or part of it asked first), or no UTF-8 locale.
    if (!locale || dynamic_cast<ByteKeepingUtf8 *>(locale) || locale->mibEnum() != 106)
        return;
    // Codecs are owned by Qt once made, and live to the end of the program.
    QTextCodec::setCodecForLocale(new ByteKeepingUtf8(locale));
}

QString shown_file_name(const QString &name)
{
    QString shown = name;
    for (int i = 0; i < shown.size(); ++i) {
        if (is_kept_byte(shown.constData(), i))
            shown[i] = QChar(ushort(shown.at(i).unicode() - 0xdc00));
    }
    return shown;
}
