#include "text_file.h"

#include <QTextBlock>
#include <QTextDocument>

namespace {

const char byteOrderMark[] = "\xEF\xBB\xBF";
const ushort escapeBase = 0xDC00;

bool continuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `at` and its code point; 0 for none.
int sequence(const uchar *bytes, int size, int at, uint *codePoint)
{
    const uchar lead = bytes[at];
    int length = 0;
    uint low = 0x80;
    uint high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Overlong forms and the UTF-16 surrogates are no characters.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > size || bytes[at + 1] < low || bytes[at + 1] > high)
        return 0;
    uint value = lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        if (!continuation(bytes[at + i]))
            return 0;
        value = (value << 6) | (bytes[at + i] & 0x3F);
    }
    *codePoint = value;
    return length;
}

// Characters that a text document takes for the end of a block.
bool breaksBlock(uint codePoint)
{
    return codePoint == 0x2029 || codePoint == 0xFDD0 || codePoint == 0xFDD1;
}

void appendUtf8(QByteArray &out, uint codePoint)
{
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

} // namespace

bool TextFileForm::defaultCrLf()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

QString decode_text_file(const QByteArray &bytes, TextFileForm *form)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const int size = bytes.size();
    int at = 0;
    form->byteOrderMark = bytes.startsWith(byteOrderMark);
    if (form->byteOrderMark)
        at = 3;

    int lineFeeds = 0;
    int afterReturn = 0;
    for (int i = at; i < size; ++i) {
        if (data[i] == '\n') {
            ++lineFeeds;
            if (i > at && data[i - 1] == '\r')
                ++afterReturn;
        }
    }
    form->crlf = lineFeeds == 0 ? TextFileForm::defaultCrLf() : afterReturn == lineFeeds;

    QString text;
    text.reserve(size - at);
    while (at < size) {
        const uchar byte = data[at];
        if (byte == '\r') {
            if (form->crlf && at + 1 < size && data[at + 1] == '\n') {
                text += QLatin1Char('\n');
                at += 2;
            } else {
                text += QChar(ushort(escapeBase + byte));
                ++at;
            }
            continue;
        }
        if (byte < 0x80) {
            text += QLatin1Char(char(byte));
            ++at;
            continue;
        }
        uint codePoint = 0;
        const int length = sequence(data, size, at, &codePoint);
        if (length == 0 || breaksBlock(codePoint)) {
            // Byte by byte: what follows a bad lead byte may start a good sequence.
            const int count = length == 0 ? 1 : length;
            for (int i = 0; i < count; ++i)
                text += QChar(ushort(escapeBase + data[at + i]));
            at += count;
            continue;
        }
        if (codePoint >= 0x10000) {
            text += QChar(QChar::highSurrogate(codePoint));
            text += QChar(QChar::lowSurrogate(codePoint));
        } else {
            text += QChar(ushort(codePoint));
        }
        at += length;
    }
    return text;
}

QByteArray encode_text_file(const QString &text, const TextFileForm &form)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 4 + 3);
    if (form.byteOrderMark)
        out += byteOrderMark;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            out += form.crlf ? "\r\n" : "\n";
        } else if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else if (c.isLowSurrogate() && c.unicode() - escapeBase < 0x100) {
            out += char(c.unicode() - escapeBase);
        } else if (c.isSurrogate()) {
            // Half a character, which no file held: the replacement character.
            appendUtf8(out, QChar::ReplacementCharacter);
        } else {
            appendUtf8(out, c.unicode());
        }
    }
    return out;
}

QString document_text(const QTextDocument *document)
{
    QString text;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin())
            text += QLatin1Char('\n');
        text += block.text();
    }
    return text;
}
