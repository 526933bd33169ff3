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

// Counts the line feeds of `units` (bytes or UTF-16 code units) and those that follow a carriage
// return, and decides the most frequent break.
template <typename Unit>
bool mostLinesCrLf(const Unit *data, int size)
{
    int lineFeeds = 0;
    int afterReturn = 0;
    for (int i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            ++lineFeeds;
            if (i > 0 && data[i - 1] == '\r')
                ++afterReturn;
        }
    }
    if (lineFeeds == 0 || afterReturn * 2 == lineFeeds)
        return TextFileForm::defaultCrLf();
    return afterReturn * 2 > lineFeeds;
}

// A line break of the file at `at` (a line feed, or a carriage return before one): appends the
// page's '\n', notes a line whose break is not the most frequent, and returns the units taken.
template <typename Unit>
int takeLineBreak(const Unit *data, int at, int size, int *line, QString *text, TextFileForm *form)
{
    const bool crlf = data[at] == '\r';
    if (crlf && !(at + 1 < size && data[at + 1] == '\n'))
        return 0;
    *text += QLatin1Char('\n');
    if (crlf != form->crlf)
        form->otherBreaks.append(*line);
    ++*line;
    return crlf ? 2 : 1;
}

QString decodeUtf16(const QByteArray &bytes, TextFileForm *form)
{
    const bool bigEndian = form->encoding == TextFileForm::Utf16BE;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const int units = (bytes.size() - 2) / 2;
    QVector<ushort> code(units);
    for (int i = 0; i < units; ++i) {
        const uchar first = data[2 + 2 * i];
        const uchar second = data[3 + 2 * i];
        code[i] = bigEndian ? ushort(first << 8 | second) : ushort(second << 8 | first);
    }
    form->crlf = mostLinesCrLf(code.constData(), units);
    QString text;
    text.reserve(units);
    int line = 0;
    for (int at = 0; at < units;) {
        const ushort unit = code.at(at);
        if (unit == '\n' || unit == '\r') {
            const int taken = takeLineBreak(code.constData(), at, units, &line, &text, form);
            if (taken > 0) {
                at += taken;
                continue;
            }
            // A carriage return that ends no line.
            text += QChar(ushort(escapeBase + unit));
            ++at;
            continue;
        }
        text += QChar(unit);
        ++at;
    }
    return text;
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
    form->otherBreaks.clear();
    // UTF-16 by its mark, when the rest is whole code units.
    if (bytes.size() % 2 == 0 && bytes.size() >= 2) {
        const uchar first = uchar(bytes.at(0));
        const uchar second = uchar(bytes.at(1));
        if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF)) {
            form->encoding = first == 0xFF ? TextFileForm::Utf16LE : TextFileForm::Utf16BE;
            form->byteOrderMark = true;
            return decodeUtf16(bytes, form);
        }
    }
    form->encoding = TextFileForm::Utf8;

    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const int size = bytes.size();
    int at = 0;
    form->byteOrderMark = bytes.startsWith(byteOrderMark);
    if (form->byteOrderMark)
        at = 3;
    form->crlf = mostLinesCrLf(data + at, size - at);

    QString text;
    text.reserve(size - at);
    int line = 0;
    while (at < size) {
        const uchar byte = data[at];
        if (byte == '\n' || byte == '\r') {
            const int taken = takeLineBreak(data, at, size, &line, &text, form);
            if (taken > 0) {
                at += taken;
                continue;
            }
            text += QChar(ushort(escapeBase + byte));
            ++at;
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

namespace {

// The UTF-16 code units of `text` as bytes in the form's order; a marked byte goes back to the
// code unit it was (a carriage return).
void appendUtf16(QByteArray *out, const QChar *text, int size, bool bigEndian)
{
    for (int i = 0; i < size; ++i) {
        ushort unit = text[i].unicode();
        if (text[i].isLowSurrogate() && !(i > 0 && text[i - 1].isHighSurrogate()) && unit - escapeBase < 0x100)
            unit = ushort(unit - escapeBase);
        if (bigEndian) {
            out->append(char(unit >> 8));
            out->append(char(unit & 0xFF));
        } else {
            out->append(char(unit & 0xFF));
            out->append(char(unit >> 8));
        }
    }
}

QByteArray encodeUtf16(const QString &text, const TextFileForm &form)
{
    const bool bigEndian = form.encoding == TextFileForm::Utf16BE;
    QByteArray out;
    out.reserve(2 * text.size() + text.size() / 8 + 2);
    const QChar mark(ushort(0xFEFF));
    appendUtf16(&out, &mark, 1, bigEndian);
    const QChar crlf[] = {QLatin1Char('\r'), QLatin1Char('\n')};
    int run = 0;
    int line = 0;
    int other = 0;
    const int size = text.size();
    for (int i = 0; i <= size; ++i) {
        if (i < size && text.at(i) != QLatin1Char('\n'))
            continue;
        appendUtf16(&out, text.constData() + run, i - run, bigEndian);
        run = i + 1;
        if (i == size)
            break;
        bool isOther = other < form.otherBreaks.size() && form.otherBreaks.at(other) == line;
        if (isOther)
            ++other;
        const bool lineCrLf = form.crlf != isOther;
        appendUtf16(&out, lineCrLf ? crlf : crlf + 1, lineCrLf ? 2 : 1, bigEndian);
        ++line;
    }
    return out;
}

} // namespace

QByteArray encode_text_file(const QString &text, const TextFileForm &form)
{
    if (form.encoding != TextFileForm::Utf8)
        return encodeUtf16(text, form);
    QByteArray out;
    out.reserve(text.size() + text.size() / 4 + 3);
    if (form.byteOrderMark)
        out += byteOrderMark;
    // Runs of whole characters go to UTF-8 as they are; line breaks, markers and halves of a
    // character end a run.
    const int size = text.size();
    int run = 0;
    int line = 0;
    int other = 0;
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
        if (c == QLatin1Char('\n')) {
            const bool isOther = other < form.otherBreaks.size() && form.otherBreaks.at(other) == line;
            if (isOther)
                ++other;
            out += form.crlf != isOther ? "\r\n" : "\n";
            ++line;
        } else if (c.isLowSurrogate() && c.unicode() - escapeBase < 0x100) {
            out += char(c.unicode() - escapeBase);
        } else {
            // Half a character, which no file held: the replacement character.
            out += QString(QChar::ReplacementCharacter).toUtf8();
        }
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

void mark_line_breaks(QTextDocument *document, const TextFileForm &form)
{
    for (int line : form.otherBreaks) {
        QTextBlock block = document->findBlockByNumber(line);
        if (block.isValid())
            block.setUserState(otherLineBreakState);
    }
}

TextFileForm document_form(const QTextDocument *document, const TextFileForm &form)
{
    TextFileForm now = form;
    now.otherBreaks.clear();
    int line = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++line) {
        if (block.userState() == otherLineBreakState)
            now.otherBreaks.append(line);
    }
    return now;
}
