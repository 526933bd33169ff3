/*
 * Turns the INI text of a settings file into entries in memory and gives the whole text anew from
 * them. Reading goes from the constructor through read_line, which cuts out one logical line at a
 * time, to unescape_key and unescape_value, and then to put. An entry holds unescaped text with
 * its "@..." form still in it; value() makes the typed variant when asked, and setValue stores the
 * text that text_of gives, so an untouched value is never converted. bytes() groups the entries by
 * section and escapes them again. The entry list gives the order and the hash gives each key's
 * position in it, so a change that moves entries must rebuild the hash.
 */
#include "settings_text.h"

#include <QDataStream>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTextCodec>

#include <cstring>

namespace {

// The index of a digit is its value: the writer picks digits by index, and the reader finds the
// value by searching. Order and upper case both matter.
const char hexDigits[] = "0123456789ABCDEF";

// ---- reading ----------------------------------------------------------------------------------

enum : unsigned char { Space = 0x1, Special = 0x2 };

// Space: tab, line feed, carriage return and blank; Special: what ends a run of plain text in a
// line (line ends, quote, ";", "=", backslash).
unsigned char traits(char c)
{
    switch (c) {
    case '\t':
    case ' ': return Space;
    case '\n':
    // Line ends carry both flags: they are skipped as blanks before a line, and they stop the scan
    // inside one.
    case '\r': return Space | Special;
    case '"':
    case ';':
    case '=':
    case '\\': return Special;
    default: return 0;
    }
}

// The next logical line from `position` on: quoted line ends and escaped ones continue it, and
// lines that start with ";" are passed over. False at the end of the text.
bool read_line(const QByteArray &data, int &position, int &lineStart, int &lineLength, int &equals)
{
    // The scan only marks where the line lies and where its first "=" stands, outside escapes;
    // nothing is unescaped yet. Later "=" belong to the value, so "a=b=c" is the key "a" with the
    // value "b=c".
    const int size = data.size();
    bool inQuotes = false;
    equals = -1;
    lineStart = position;
    while (lineStart < size && (traits(data.at(lineStart)) & Space))
        ++lineStart;
    int i = lineStart;
    while (i < size) {
        char c = data.at(i);
        while (!(traits(c) & Special)) {
            // The last line needs no line end: running out of text closes it too.
            if (++i == size)
                goto end;
            c = data.at(i);
        }
        ++i;
        if (c == '=') {
            if (equals == -1)
                equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                // Steps back so that the line end stays outside the line's length; the next call
                // skips it as a leading blank.
                --i;
                goto end;
            }
        } else if (c == '\\') {
            // The character after a backslash is passed over unseen, so an escaped quote does not
            // switch the quote state and an escaped line end does not end the line.
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    // "\n", "\r", "\r\n" and "\n\r" all end a line.
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == lineStart + 1) {
                // A comment at the start of a line runs to the line end whatever it holds; quotes
                // and backslashes mean nothing in it. The same call then goes on with the text
                // after it.
                while (i < size && (c = data.at(i)) != '\n' && c != '\r')
                    ++i;
                while (i < size && (traits(data.at(i)) & Space))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                // Leaves the ";" for the next call, which finds it at its line start and skips the
                // rest as a comment. In "a=1;note" this call gives "a=1" and the next one passes
                // over ";note".
                --i;
                goto end;
            }
        }
    }
end:
    position = i;
    lineLength = i - lineStart;
    // Blanks and comments are skipped before a line is measured, so a length of zero means that
    // the text is used up.
    return lineLength > 0;
}

// A key's text: "\" stands for "/", "%XX" and "%UXXXX" for the character of that code; every
// other byte for the Latin-1 character of its value.
void unescape_key(const QByteArray &key, int from, int to, QString &result)
{
    int i = from;
    while (i < to) {
        const uchar c = uchar(key.at(i));
        if (c == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        // A "%" with nothing after it stands for itself, so "100%" stays "100%".
        if (c != '%' || i == to - 1) {
            result += QChar(c);
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (key.at(i + 1) == 'U') {
            ++first;
            digits = 4;
        }
        // Too few characters are left for the code: the "%" is kept as text and the scan goes on
        // right behind it. "%4" at the end gives "%4", while "%41" gives "A".
        if (first + digits > to) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        bool ok;
        const ushort code = key.mid(first, digits).toUShort(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
}

// Drops blanks and tabs from the end of `text`, but leaves the first `limit` characters alone.
// Those came from escapes or earlier parts and belong to the value.
void chop_trailing_blanks(QString &text, int limit)
{
    int n = text.size() - 1;
    while (n >= limit && (text.at(n) == QLatin1Char(' ') || text.at(n) == QLatin1Char('\t')))
        text.truncate(n--);
}

// A value's text from `from` to `to`: escapes, quotes, and a list where an unquoted "," stands.
// True when it is a list (in `list`), else the text is in `text`. Bytes outside escapes are
// Latin-1, or UTF-8 when the file begins with its byte-order mark (`utf8`).
bool unescape_value(const QByteArray &data, int from, int to, QString &text, QStringList &list, QTextCodec *utf8)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'},  {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    // A small state machine with labels as its states. `inQuotes` tells whether the scan is
    // between quotes now; `quoted` tells whether the current item had any quotes, in which case
    // its trailing blanks are kept.
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    int value = 0;
    int i = from;
    int chopLimit = 0;
    char c;

skip_blanks:
    while (i < to && ((c = data.at(i)) == ' ' || c == '\t'))
        ++i;
normal:
    // Text up to here is out of reach of the blank chopping. For "a\t" followed by a blank, the
    // limit is 2 after the escape, so the final blank goes and the escaped tab stays.
    chopLimit = text.size();
    while (i < to) {
        switch (data.at(i)) {
        case '\\':
            ++i;
            if (i >= to)
                goto end;
            c = data.at(i++);
            for (const auto &escape : escapes) {
                if (c == escape[0]) {
                    text += QLatin1Char(escape[1]);
                    goto normal;
                }
            }
            // "\x" needs a hex digit behind it to start a number; without one, the two characters
            // vanish and the text goes on.
            if (c == 'x') {
                value = 0;
                if (i >= to)
                    goto end;
                c = data.at(i);
                if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
                    goto hex;
            } else if (c >= '0' && c <= '7') {
                // The first octal digit is already taken here and the loop below adds the others:
                // "\101" goes 1, 8, 65 and gives "A".
                value = c - '0';
                goto octal;
            } else if (c == '\n' || c == '\r') {
                if (i < to) {
                    const char next = data.at(i);
                    if ((next == '\n' || next == '\r') && next != c)
                        ++i;
                }
            }
            // Any other escaped character is dropped.
            chopLimit = text.size();
            break;
        case '"':
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            // Blanks after a closing quote are no part of the value; those after an opening quote
            // are.
            if (!inQuotes)
                goto skip_blanks;
            break;
        case ',':
            if (!inQuotes) {
                // An unquoted item ends at its last character that is no blank: "a , b" gives "a"
                // and "b".
                if (!quoted)
                    chop_trailing_blanks(text, chopLimit);
                // The first bare comma makes the value a list. The item after the last comma is
                // added at `end`.
                if (!isList) {
                    isList = true;
                    list.clear();
                }
                list.append(text);
                text.clear();
                quoted = false;
                ++i;
                goto skip_blanks;
            }
            Q_FALLTHROUGH();
        default: {
            // Starts one past `i`, so that a comma inside quotes, which falls through to here, is
            // taken as text rather than stopping the run at once.
            int j = i + 1;
            while (j < to) {
                c = data.at(j);
                if (c == '\\' || c == '"' || c == ',')
                    break;
                ++j;
            }
            // The run is decoded in one piece. It ends only at ASCII characters, which never occur
            // inside a multi-byte UTF-8 sequence, so no character is split between two calls.
            if (utf8)
                text += utf8->toUnicode(data.constData() + i, j - i);
            else
                text += QString::fromLatin1(data.constData() + i, j - i);
            i = j;
        }
        }
    }
    if (!quoted)
        chop_trailing_blanks(text, chopLimit);
    goto end;

hex:
    if (i >= to) {
        text += QChar(ushort(value));
        goto end;
    }
    c = data.at(i);
    // Upper case first, because the digit is looked up in hexDigits. "\x41" goes 0, 4, 65 and
    // gives "A".
    if (c >= 'a')
        c = char(c - ('a' - 'A'));
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) {
        value = (value << 4) + int(std::strchr(hexDigits, c) - hexDigits);
        ++i;
        goto hex;
    }
    // The number takes as many hex digits as follow, with no fixed width. escape_value has to
    // allow for this when a digit comes after an escape.
    text += QChar(ushort(value));
    goto normal;

octal:
    if (i >= to) {
        text += QChar(ushort(value));
        goto end;
    }
    c = data.at(i);
    if (c >= '0' && c <= '7') {
        value = (value << 3) + (c - '0');
        ++i;
        goto octal;
    }
    text += QChar(ushort(value));
    goto normal;

end:
    // Reached with an empty text after a trailing comma, so "a," is a list of two: "a" and an
    // empty text.
    if (isList)
        list.append(text);
    return isList;
}

// The numbers of "@Rect(1 2 3 4)" and its kin; empty unless there are `count`.
QVector<int> arguments_of(const QString &text, int start, int count)
{
    // Leaves out the closing parenthesis: "@Rect(1 2 3 4)" with start 6 gives "1 2 3 4". A word
    // that is no number counts as 0; a wrong count of words gives an empty result, and variant_of
    // then returns the text as it stands.
    const QStringList words = text.mid(start, text.size() - start - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QVector<int> numbers;
    if (words.size() != count)
        return numbers;
    for (const QString &word : words)
        numbers.append(word.toInt());
    return numbers;
}

QVariant variant_of(const QString &text)
{
    // The inverse of text_of. Text without a leading "@" is a plain string, so a number or a truth
    // value comes back as its text, and the caller converts it.
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.endsWith(QLatin1Char(')'))) {
        // Bytes are held as the characters of the same Latin-1 value, so toLatin1 gives back each
        // byte unchanged. 11 is the length of the prefix, and 12 adds the closing parenthesis.
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return text.midRef(11, text.size() - 12).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return text.mid(8, text.size() - 9);
        const bool dateTime = text.startsWith(QLatin1String("@DateTime("));
        if (dateTime || text.startsWith(QLatin1String("@Variant("))) {
            // The closing parenthesis stays at the end of the bytes; the stream reads just what
            // the value takes and does not reach it.
            QByteArray bytes = text.midRef(dateTime ? 10 : 9).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            // The stream versions must match those in text_of for the same prefix, or the stored
            // bytes are read in another layout.
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant value;
            stream >> value;
            return value;
        }
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QVector<int> n = arguments_of(text, 6, 4);
            if (n.size() == 4)
                return QRect(n[0], n[1], n[2], n[3]);
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QVector<int> n = arguments_of(text, 6, 2);
            if (n.size() == 2)
                return QSize(n[0], n[1]);
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QVector<int> n = arguments_of(text, 7, 2);
            if (n.size() == 2)
                return QPoint(n[0], n[1]);
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    // A doubled "@" marks a string that itself begins with "@": "@@home" gives "@home".
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

// A list's texts as values: strings, unless one of them is a typed value.
QVariant list_variant(const QStringList &items)
{
    QStringList strings = items;
    for (QString &item : strings) {
        if (!item.startsWith(QLatin1Char('@')))
            continue;
        if (item.size() >= 2 && item.at(1) == QLatin1Char('@')) {
            item.remove(0, 1);
            continue;
        }
        QVariantList values;
        values.reserve(items.size());
        // Starts over from `items`, because `strings` may already have lost the first "@" of
        // earlier entries. One typed item makes the whole list a QVariantList: "@Size(1 2)", "b"
        // gives a size and a string.
        for (const QString &each : items)
            values.append(variant_of(each));
        return values;
    }
    return strings;
}

// ---- writing ----------------------------------------------------------------------------------

QString text_of(const QVariant &value)
{
    // Gives the unescaped text form that an entry holds; quoting and escaping come later, in
    // escape_value.
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        QString text = value.toString();
        // A text with a zero character gets the "@String(...)" wrapping instead of the doubled
        // "@"; variant_of takes off the wrapping alone, so a leading "@" inside needs no doubling.
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default: {
        const bool dateTime = value.userType() == QMetaType::QDateTime;
        QByteArray bytes;
        {
            // The variant itself is streamed, type and all, so that reading needs no knowledge of
            // the type beforehand.
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QLatin1String(bytes.constData(), bytes.size())
               + QLatin1Char(')');
    }
    }
}

// The inverse of unescape_key. Since "=", ";", "[", "%" and blanks become codes, a key cannot be
// mistaken for other syntax: "a b" is written "a%20b" and U+0416 is written "%U0416".
void escape_key(const QString &key, QByteArray &result)
{
    for (const QChar c : key) {
        uint code = c.unicode();
        if (code == '/') {
            result += '\\';
        } else if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')
                   || code == '_' || code == '-' || code == '.') {
            result += char(code);
        } else if (code <= 0xff) {
            result += '%';
            result += hexDigits[code / 16];
            result += hexDigits[code % 16];
        } else {
            result += "%U";
            char digits[4];
            // Fills the four digits from the lowest one backwards, which keeps leading zeros.
            for (int i = 3; i >= 0; --i) {
                digits[i] = hexDigits[code % 16];
                code >>= 4;
            }
            result.append(digits, 4);
        }
    }
}

// A text as a value: C escapes for the control characters, quote and backslash, "\x" escapes
// for everything past ASCII (so that the file is ASCII whatever the reader's codec), and quotes
// where the text holds ";", "," or "=" or begins or ends with a blank.
void escape_value(const QString &text, QByteArray &result)
{
    bool needsQuotes = false;
    // Set after an escape of open length. The reader would take a following hex digit into that
    // number, so the digit is escaped as well.
    bool escapeNextIfDigit = false;
    // The text is appended to what `result` already holds, so the quotes have to go round this
    // part only.
    const int start = result.size();
    for (const QChar character : text) {
        const uint c = character.unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        // The flag stays set on this path, because the digit just written is itself a "\x" escape
        // and the next digit would run into it.
        if (escapeNextIfDigit && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            result += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
        case '\0':
            result += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a': result += "\\a"; break;
        case '\b': result += "\\b"; break;
        case '\f': result += "\\f"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\t': result += "\\t"; break;
        case '\v': result += "\\v"; break;
        case '"':
        case '\\':
            result += '\\';
            result += char(c);
            break;
        default:
            // U+00E9 followed by "a" becomes "\xe9\x61"; a plain "a" would make the reader see
            // U+0E9A. Characters beyond 16 bits go out as their two UTF-16 halves, each with its
            // own escape.
            if (c <= 0x1f || c >= 0x7f) {
                result += "\\x" + QByteArray::number(c, 16);
                escapeNextIfDigit = true;
            } else {
                result += char(c);
            }
        }
    }
    // Only blanks need the test at the ends, as a tab has become "\t" by now. Without quotes the
    // reader would strip them.
    if (needsQuotes || (start < result.size() && (result.at(start) == ' ' || result.at(result.size() - 1) == ' '))) {
        result.insert(start, '"');
        result += '"';
    }
}

void escape_list(const QStringList &items, QByteArray &result)
{
    if (items.isEmpty()) {
        // An empty list and a list of one empty text differ: the empty one is "no value".
        result += "@Invalid()";
        return;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i != 0)
            result += ", ";
        // Each item gets its own quotes, so "a,b" and "c" are written as "a,b" in quotes, then a
        // comma and a plain c. The blank after the comma is skipped in reading.
        escape_value(items.at(i), result);
    }
}

// The section of a key (the part before its first "/", empty for the top level) and the rest.
QString section_of(const QString &key, QString *rest)
{
    // Only the first "/" divides: "ui/window/size" gives the section "ui" and the rest
    // "window/size", which escape_key writes as "window\size".
    const int slash = key.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        *rest = key;
        return QString();
    }
    *rest = key.mid(slash + 1);
    return key.left(slash);
}

} // namespace

SettingsText::SettingsText(const QByteArray &data)
{
    int position = 0;
    QTextCodec *utf8 = nullptr;
    // The byte-order mark is stepped over, or it would become part of the first line. The codec is
    // used for values only; keys are read byte by byte in either case.
    if (data.startsWith("\xef\xbb\xbf")) {
        utf8 = QTextCodec::codecForMib(106);
        position = 3;
    }
    QString section;
    int lineStart, lineLength, equals;
    while (read_line(data, position, lineStart, lineLength, equals)) {
        const char first = data.at(lineStart);
        if (first == '[') {
            ++_settingLines;
            // The search runs over the whole text, so a "]" found beyond this line does not count;
            // the rest of the line is then the name. What follows the "]" on the line is ignored.
            const int close = data.indexOf(']', lineStart);
            QByteArray name = close < 0 || close >= lineStart + lineLength
                                  ? data.mid(lineStart + 1, lineLength - 1)
                                  : data.mid(lineStart + 1, close - lineStart - 1);
            name = name.trimmed();
            section.clear();
            if (name.compare("general", Qt::CaseInsensitive) != 0) {
                if (name.compare("%general", Qt::CaseInsensitive) == 0)
                    section = QLatin1String(name.constData() + 1);
                else
                    unescape_key(name, 0, name.size(), section);
                // The section is kept with its "/", so a key is simply appended: "size" under
                // "[ui]" becomes "ui/size". For General it stays empty and its keys have no
                // prefix.
                section += QLatin1Char('/');
            }
            continue;
        }
        // A line that is no setting (a "# comment", a bare word) is read past.
        if (equals < 0) {
            ++_linesReadPast;
            continue;
        }
        ++_settingLines;
        int keyEnd = equals;
        while (keyEnd > lineStart && (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t'))
            --keyEnd;
        Entry entry;
        entry.key = section;
        unescape_key(data, lineStart, keyEnd, entry.key);
        entry.isList = unescape_value(data, equals + 1, lineStart + lineLength, entry.text, entry.items, utf8);
        // The last item's text is still in `text` after a list was read; a list entry keeps its
        // content in `items` alone.
        if (entry.isList)
            entry.text.clear();
        put(std::move(entry));
    }
}

// A key read or set again keeps its place and takes the new value.
void SettingsText::put(Entry entry)
{
    const auto found = _index.constFind(entry.key);
    if (found != _index.constEnd()) {
        _entries[found.value()] = std::move(entry);
        return;
    }
    // The size before the append is the new entry's position, and the key must be copied into the
    // hash before the entry is moved away.
    _index.insert(entry.key, _entries.size());
    _entries.append(std::move(entry));
}

// Needed whenever positions in the list shift; put alone keeps the hash right without it.
void SettingsText::reindex()
{
    _index.clear();
    for (int i = 0; i < _entries.size(); ++i)
        _index.insert(_entries.at(i).key, i);
}

QVariant SettingsText::value(const QString &key) const
{
    const auto found = _index.constFind(key);
    if (found == _index.constEnd())
        return QVariant();
    const Entry &entry = _entries.at(found.value());
    return entry.isList ? list_variant(entry.items) : variant_of(entry.text);
}

QStringList SettingsText::keys() const
{
    QStringList keys;
    keys.reserve(_entries.size());
    for (const Entry &entry : _entries)
        keys.append(entry.key);
    return keys;
}

// The stored form is text, so value() right after this gives what a reading of the file would for
// simple types: 5 set as an int comes back as the string "5".
void SettingsText::setValue(const QString &key, const QVariant &value)
{
    Entry entry;
    entry.key = key;
    // A list of one value is written as that value (and reads back as it), as Qt writes it.
    if (value.userType() == QMetaType::QStringList
        || (value.userType() == QMetaType::QVariantList && value.toList().size() != 1)) {
        entry.isList = true;
        for (const QVariant &item : value.toList())
            entry.items.append(text_of(item));
    } else {
        // A QVariantList of one value also comes here and takes the stream form of text_of,
        // "@Variant(...)".
        entry.text = text_of(value);
    }
    put(std::move(entry));
}

void SettingsText::remove(const QString &key)
{
    // The "/" keeps neighbours apart: removing "ui" takes "ui" and "ui/size" but leaves "uix".
    const QString group = key + QLatin1Char('/');
    QVector<Entry> kept;
    kept.reserve(_entries.size());
    for (Entry &entry : _entries) {
        if (!key.isEmpty() && entry.key != key && !entry.key.startsWith(group))
            kept.append(std::move(entry));
    }
    // The old list now holds moved-from entries and is dropped; the kept ones have new positions,
    // hence the reindex.
    _entries.swap(kept);
    reindex();
}

QByteArray SettingsText::bytes() const
{
    // The sections in the order their first keys come, each with its keys in order.
    QStringList sections;
    // Holds positions in the entry list for each section, so a section whose keys lie scattered is
    // written once, under one header.
    QHash<QString, QVector<int>> members;
    for (int i = 0; i < _entries.size(); ++i) {
        QString rest;
        const QString section = section_of(_entries.at(i).key, &rest);
        auto found = members.find(section);
        if (found == members.end()) {
            sections.append(section);
            found = members.insert(section, {});
        }
        found->append(i);
    }
    QByteArray text;
    for (int s = 0; s < sections.size(); ++s) {
        const QString &section = sections.at(s);
        if (s != 0)
            text += '\n';
        QByteArray header;
        escape_key(section, header);
        // Top-level keys get an explicit header, so they need not come first. A real section
        // called "general", in any case of letters, gets a "%" so that the constructor does not
        // take it for the top level.
        if (header.isEmpty())
            header = "General";
        else if (header.compare("general", Qt::CaseInsensitive) == 0)
            header.prepend('%');
        text += '[' + header + "]\n";
        for (int i : members.value(section)) {
            const Entry &entry = _entries.at(i);
            QString rest;
            section_of(entry.key, &rest);
            escape_key(rest, text);
            text += '=';
            if (entry.isList)
                escape_list(entry.items, text);
            else
                escape_value(entry.text, text);
            text += '\n';
        }
    }
    return text;
}
