/*
 * Converts between the engine's byte strings and QString. The way back is not exact for stray
 * bytes: 0xFF is shown as U+00FF, which engine_text encodes as the two bytes C3 BF.
 */
#include "engine_text.h"

#include "mystring.h"
#include "utf8.h"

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
        // QString holds UTF-16, so a code point above U+FFFF takes two units: U+1F600 becomes D83D
        // DE00.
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
