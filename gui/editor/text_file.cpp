#include "text_file.h"

#include "utf8.h"

#include <QTextBlock>
#include <QTextDocument>

namespace {

const char byteOrderMark[] = "\xEF\xBB\xBF";
const ushort escapeBase = 0xDC00;

// Characters that a text document takes for the end of a block.
bool breaksBlock(char32_t codePoint)
{
    return codePoint == 0x2029 || codePoint == 0xFDD0 || codePoint == 0xFDD1;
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
        char32_t codePoint = 0;
        const int length = utf8_sequence(data + at, size - at, &codePoint);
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
    // Runs of whole characters go to UTF-8 as they are; line breaks, markers and halves of a
    // character end a run.
    const int size = text.size();
    int run = 0;
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c != QLatin1Char('\n') && !c.isSurrogate())
            continue;
        out += text.midRef(run, i - run).toUtf8();
        run = i + 1;
        if (c == QLatin1Char('\n'))
            out += form.crlf ? "\r\n" : "\n";
        else if (c.isLowSurrogate() && c.unicode() - escapeBase < 0x100)
            out += char(c.unicode() - escapeBase);
        else
            // Half a character, which no file held: the replacement character.
            out += QString(QChar::ReplacementCharacter).toUtf8();
    }
    out += text.midRef(run).toUtf8();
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
