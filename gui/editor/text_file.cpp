#include "text_file.h"

#include "utf8.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstring>

namespace {

const char byteOrderMark[] = "\xEF\xBB\xBF";
const ushort escapeBase = 0xDC00;

// Characters that a text document takes for the end of a block.
bool breaksBlock(char32_t codePoint)
{
    return codePoint == 0x2029 || codePoint == 0xFDD0 || codePoint == 0xFDD1;
}

// The line breaks of a file as it is read, one per line: the carriage returns before each line
// feed. Once the whole file is read, the most frequent of LF and CR LF becomes the form's, and
// the lines with another break are listed.
class LineBreaks
{
public:
    void add(int returns) { _returns.append(returns); }
    void finish(TextFileForm *form) const
    {
        const int lf = int(std::count(_returns.begin(), _returns.end(), 0));
        const int crlf = int(std::count(_returns.begin(), _returns.end(), 1));
        form->crlf = lf == crlf ? TextFileForm::defaultCrLf() : crlf > lf;
        form->otherBreaks.clear();
        const int usual = form->usualReturns();
        for (int line = 0; line < _returns.size(); ++line) {
            if (_returns.at(line) != usual)
                form->otherBreaks.append({line, _returns.at(line)});
        }
    }

private:
    QVector<int> _returns;
};

// At a carriage return or a line feed of `data` (bytes or UTF-16 code units): the units of the
// line break that starts there (every carriage return of the run and the line feed), or 0 when
// the run of carriage returns ends in no line feed, with `*returns` the run's length either way.
template <typename Unit>
int lineBreakAt(const Unit *data, int at, int size, int *returns)
{
    int end = at;
    while (end < size && data[end] == '\r')
        ++end;
    *returns = end - at;
    return end < size && data[end] == '\n' ? end - at + 1 : 0;
}

// A break or the carriage returns that end no line, at `at`: appended to `text`; the units taken.
template <typename Unit>
int takeLineBreak(const Unit *data, int at, int size, QString *text, LineBreaks *breaks)
{
    int returns = 0;
    const int taken = lineBreakAt(data, at, size, &returns);
    if (taken > 0) {
        *text += QLatin1Char('\n');
        breaks->add(returns);
        return taken;
    }
    for (int i = 0; i < returns; ++i)
        *text += QChar(ushort(escapeBase + '\r'));
    return returns;
}

// The byte order of UTF-16 text without a byte-order mark, told by its NUL bytes: ASCII in UTF-16
// is one zero byte per character, on the high byte. A file counts as UTF-16 when at least half
// of its code units in one order have a zero high byte and a non-zero low byte (a script is
// mostly ASCII), and at most a tenth as many in the other order (a binary file has zeros
// everywhere). Utf8 for any other file, and for every file without a NUL byte: a stray NUL in
// UTF-8 text is kept as a byte.
TextFileForm::Encoding utf16Order(const uchar *data, int size)
{
    if (size < 2 || !std::memchr(data, 0, size_t(size)))
        return TextFileForm::Utf8;
    const int units = size / 2;
    int lowFirst = 0;
    int highFirst = 0;
    for (int i = 0; i < units; ++i) {
        const uchar first = data[2 * i];
        const uchar second = data[2 * i + 1];
        if (second == 0 && first != 0)
            ++lowFirst;
        else if (first == 0 && second != 0)
            ++highFirst;
    }
    const int more = std::max(lowFirst, highFirst);
    const int fewer = std::min(lowFirst, highFirst);
    if (more == 0 || qint64(more) * 2 < units || qint64(fewer) * 10 > more)
        return TextFileForm::Utf8;
    return lowFirst >= highFirst ? TextFileForm::Utf16LE : TextFileForm::Utf16BE;
}

// The text of `bytes` from `start` on as UTF-16 in the form's byte order. What the page could not
// give back (half a code unit at the end, a surrogate without its partner, a character that ends a
// block) is shown as U+FFFD and makes the form not writable.
QString decodeUtf16(const QByteArray &bytes, int start, TextFileForm *form)
{
    const bool bigEndian = form->encoding == TextFileForm::Utf16BE;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData()) + start;
    const int units = (bytes.size() - start) / 2;
    QVector<ushort> code(units);
    for (int i = 0; i < units; ++i) {
        const uchar first = data[2 * i];
        const uchar second = data[2 * i + 1];
        code[i] = bigEndian ? ushort(first << 8 | second) : ushort(second << 8 | first);
    }
    QString text;
    text.reserve(units);
    LineBreaks breaks;
    bool broken = false;
    for (int at = 0; at < units;) {
        const ushort unit = code.at(at);
        if (unit == '\n' || unit == '\r') {
            at += takeLineBreak(code.constData(), at, units, &text, &breaks);
            continue;
        }
        if (QChar::isHighSurrogate(unit) && at + 1 < units && QChar::isLowSurrogate(code.at(at + 1))) {
            text += QChar(unit);
            text += QChar(code.at(at + 1));
            at += 2;
            continue;
        }
        if (QChar::isSurrogate(unit) || breaksBlock(unit)) {
            broken = true;
            text += QChar(QChar::ReplacementCharacter);
        } else {
            text += QChar(unit);
        }
        ++at;
    }
    breaks.finish(form);
    if ((bytes.size() - start) % 2 != 0) {
        text += QChar(QChar::ReplacementCharacter);
        form->notWritable = QStringLiteral("UTF-16 of an odd number of bytes");
    } else if (broken) {
        form->notWritable = QStringLiteral("UTF-16 with a broken character");
    }
    return text;
}

QString decodeUtf8(const QByteArray &bytes, int start, TextFileForm *form)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const int size = bytes.size();
    QString text;
    text.reserve(size - start);
    LineBreaks breaks;
    int at = start;
    while (at < size) {
        const uchar byte = data[at];
        if (byte == '\n' || byte == '\r') {
            at += takeLineBreak(data, at, size, &text, &breaks);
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
    breaks.finish(form);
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
    *form = TextFileForm();
    if (bytes.size() >= 2) {
        const uchar first = uchar(bytes.at(0));
        const uchar second = uchar(bytes.at(1));
        if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF)) {
            form->encoding = first == 0xFF ? TextFileForm::Utf16LE : TextFileForm::Utf16BE;
            form->byteOrderMark = true;
            return decodeUtf16(bytes, 2, form);
        }
    }
    if (bytes.startsWith(byteOrderMark)) {
        form->byteOrderMark = true;
        return decodeUtf8(bytes, 3, form);
    }
    form->encoding = utf16Order(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
    if (form->encoding != TextFileForm::Utf8)
        return decodeUtf16(bytes, 0, form);
    return decodeUtf8(bytes, 0, form);
}

namespace {

// Walks the line breaks of a text being written: the bytes or code units of the break after each
// line, the line's own where the form lists it, else the most frequent one.
class BreakWriter
{
public:
    explicit BreakWriter(const TextFileForm &form) : _form(form) {}
    // The carriage returns before the line feed that ends the next line.
    int nextReturns()
    {
        int returns = _form.usualReturns();
        if (_other < _form.otherBreaks.size() && _form.otherBreaks.at(_other).line == _line)
            returns = _form.otherBreaks.at(_other++).returns;
        ++_line;
        return returns;
    }

private:
    const TextFileForm &_form;
    int _line = 0;
    int _other = 0;
};

void appendUnit(QByteArray *out, ushort unit, bool bigEndian)
{
    if (bigEndian) {
        out->append(char(unit >> 8));
        out->append(char(unit & 0xFF));
    } else {
        out->append(char(unit & 0xFF));
        out->append(char(unit >> 8));
    }
}

// The UTF-16 code units of `text` as bytes in the form's order; a marked carriage return goes
// back to the code unit it was.
void appendUtf16(QByteArray *out, const QChar *text, int size, bool bigEndian)
{
    for (int i = 0; i < size; ++i) {
        ushort unit = text[i].unicode();
        if (text[i].isLowSurrogate() && !(i > 0 && text[i - 1].isHighSurrogate()) && unit - escapeBase < 0x100)
            unit = ushort(unit - escapeBase);
        appendUnit(out, unit, bigEndian);
    }
}

QByteArray encodeUtf16(const QString &text, const TextFileForm &form)
{
    const bool bigEndian = form.encoding == TextFileForm::Utf16BE;
    QByteArray out;
    out.reserve(2 * text.size() + text.size() / 8 + 2);
    if (form.byteOrderMark)
        appendUnit(&out, 0xFEFF, bigEndian);
    BreakWriter breaks(form);
    int run = 0;
    const int size = text.size();
    for (int i = 0; i <= size; ++i) {
        if (i < size && text.at(i) != QLatin1Char('\n'))
            continue;
        appendUtf16(&out, text.constData() + run, i - run, bigEndian);
        run = i + 1;
        if (i == size)
            break;
        for (int returns = breaks.nextReturns(); returns > 0; --returns)
            appendUnit(&out, '\r', bigEndian);
        appendUnit(&out, '\n', bigEndian);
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
    BreakWriter breaks(form);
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
        if (c == QLatin1Char('\n')) {
            out.append(breaks.nextReturns(), '\r');
            out += '\n';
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

int longest_line(const QString &text)
{
    int longest = 0;
    int from = 0;
    for (;;) {
        const int end = text.indexOf(QLatin1Char('\n'), from);
        longest = std::max(longest, (end < 0 ? text.size() : end) - from);
        if (end < 0)
            return longest;
        from = end + 1;
    }
}

int longest_line(const QTextDocument *document)
{
    int longest = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length() - 1);
    return longest;
}

void mark_line_breaks(QTextDocument *document, const TextFileForm &form)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        block.setUserState(-1);
    for (const TextFileForm::LineBreak &other : form.otherBreaks) {
        QTextBlock block = document->findBlockByNumber(other.line);
        if (block.isValid())
            block.setUserState(other.returns);
    }
}

TextFileForm document_form(const QTextDocument *document, const TextFileForm &form)
{
    TextFileForm now = form;
    now.otherBreaks.clear();
    const int usual = form.usualReturns();
    int line = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next(), ++line) {
        const int returns = block.userState();
        if (returns >= 0 && returns != usual)
            now.otherBreaks.append({line, returns});
    }
    return now;
}
