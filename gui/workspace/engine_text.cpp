#include "engine_text.h"

#include "mystring.h"

namespace {

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes there) and its code point;
// 0 when the bytes there form none (a stray continuation byte, a cut or overlong sequence, a
// surrogate or a value past U+10FFFF).
int utf8_sequence(const unsigned char *p, int left, char32_t *codePoint)
{
    const unsigned char lead = p[0];
    int length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if ((lead & 0xe0) == 0xc0) {
        length = 2;
        value = lead & 0x1f;
        smallest = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        value = lead & 0x0f;
        smallest = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (length > left)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3f);
    }
    if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    *codePoint = value;
    return length;
}

} // namespace

QString display_text(const char *bytes, int size)
{
    QString text;
    text.reserve(size);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    int i = 0;
    while (i < size) {
        char32_t codePoint = 0;
        const int length = utf8_sequence(p + i, size - i, &codePoint);
        if (length == 0) {
            text += QChar(ushort(p[i]));
            ++i;
            continue;
        }
        if (codePoint >= 0x10000) {
            text += QChar(QChar::highSurrogate(uint(codePoint)));
            text += QChar(QChar::lowSurrogate(uint(codePoint)));
        } else {
            text += QChar(ushort(codePoint));
        }
        i += length;
    }
    return text;
}

QString display_text(const String &text)
{
    return display_text(text.str(), int(text.length()));
}

String engine_text(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return String(bytes.constData(), unsigned(bytes.size()));
}
