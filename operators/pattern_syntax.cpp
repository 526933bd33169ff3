#include "pattern_syntax.h"

#include <QChar>

#include <algorithm>

CharacterClasses::CharacterClasses()
{
    for (int c = 1; c < 256; ++c) {
        const QChar ch = QChar(ushort(c));
        digit[size_t(c)] = ch.isDigit();
        space[size_t(c)] = ch.isSpace();
        word[size_t(c)] = ch.isLetterOrNumber() || ch.isMark() || c == '_';
    }
}

const CharacterClasses &character_classes()
{
    static const CharacterClasses instance;
    return instance;
}

PatternReader::Escape PatternReader::escapeSequence(int &ch, CharSet &set)
{
    ++i; // backslash
    const int c = peek();
    if (c == end)
        return Escape::Invalid;
    ++i;
    const CharacterClasses &classes = character_classes();
    switch (c) {
    case 'a': ch = 7; return Escape::Char;
    case 'f': ch = 12; return Escape::Char;
    case 'n': ch = 10; return Escape::Char;
    case 'r': ch = 13; return Escape::Char;
    case 't': ch = 9; return Escape::Char;
    case 'v': ch = 11; return Escape::Char;
    case 'b': return Escape::WordBoundary;
    case 'B': return Escape::NotWordBoundary;
    case 'd': set = classes.digit; return Escape::Set;
    case 'D': set = ~classes.digit; return Escape::Set;
    case 's': set = classes.space; return Escape::Set;
    case 'S': set = ~classes.space; return Escape::Set;
    case 'w': set = classes.word; return Escape::Set;
    case 'W': set = ~classes.word; return Escape::Set;
    case '0': {
        int value = 0;
        for (int k = 0; k < 3 && peek() >= '0' && peek() <= '7'; ++k, ++i)
            value = (value << 3) | (peek() - '0');
        if (value > 0377)
            return Escape::Invalid;
        ch = value;
        return Escape::Char;
    }
    case 'x': {
        int value = 0;
        for (int k = 0; k < 4; ++k, ++i) {
            const int d = peek();
            if (d >= '0' && d <= '9')
                value = (value << 4) | (d - '0');
            else if (d >= 'a' && d <= 'f')
                value = (value << 4) | (d - 'a' + 10);
            else if (d >= 'A' && d <= 'F')
                value = (value << 4) | (d - 'A' + 10);
            else
                break;
        }
        ch = value;
        return Escape::Char;
    }
    default:
        if (c >= '1' && c <= '9') {
            // Every digit that follows is part of the number, which stays below 15.
            ch = c - '0';
            while (peek() >= '0' && peek() <= '9') {
                ch = 10 * ch + (peek() - '0');
                ++i;
                if (ch >= maxReference)
                    return Escape::Invalid;
            }
            return Escape::BackReference;
        }
        ch = c;
        return Escape::Char;
    }
}

bool PatternReader::readSet(CharSet &members)
{
    ++i; // '['
    bool negative = false;
    if (peek() == '^') {
        negative = true;
        ++i;
    }
    members.reset();
    int previous = -1;  // the last single character, which a '-' may extend to a range
    do {
        const int c = peek();
        if (c == end)
            return false;
        int ch;
        if (c == '\\') {
            CharSet escaped;
            switch (escapeSequence(ch, escaped)) {
            case Escape::Char: break;
            case Escape::Set:
                members |= escaped;
                previous = -1;
                continue;
            default: return false;
            }
        } else if (c == '-' && previous >= 0 && i + 1 < n && p[i + 1] != ']') {
            ++i;
            int last;
            if (peek() == '\\') {
                CharSet escaped;
                switch (escapeSequence(last, escaped)) {
                case Escape::Char: break;
                case Escape::Set:
                    // No range to a set: the '-' is one more member.
                    members |= escaped;
                    members[size_t('-')] = true;
                    previous = -1;
                    continue;
                default: return false;
                }
            } else {
                last = peek();
                ++i;
            }
            // A range given backwards is the same range.
            const int from = std::min(previous, last), to = std::max(previous, last);
            for (int k = std::max(from, 1); k <= to && k < 256; ++k)
                members[size_t(k)] = true;
            previous = -1;
            continue;
        } else {
            ch = c;
            ++i;
        }
        if (ch > 0 && ch < 256)
            members[size_t(ch)] = true;
        previous = ch;
    } while (peek() != ']' && peek() != end);
    if (peek() != ']')
        return false;
    ++i;
    members[0] = false;
    if (negative) {
        members.flip();
        members[0] = false;
    }
    return true;
}

PatternReader::Repetition PatternReader::repetition(int &min, int &max)
{
    switch (peek()) {
    case '*': ++i; min = 0; max = infinite; return Repetition::Read;
    case '+': ++i; min = 1; max = infinite; return Repetition::Read;
    case '?': ++i; min = 0; max = 1; return Repetition::Read;
    case '{': return interval(min, max) ? Repetition::Read : Repetition::Invalid;
    default: return Repetition::None;
    }
}

bool PatternReader::interval(int &min, int &max)
{
    ++i; // '{'
    if (!count(0, min))
        return false;
    max = min;
    if (peek() == ',') {
        ++i;
        if (!count(infinite, max))
            return false;
    }
    if (peek() != '}')
        return false;
    ++i;
    return max == infinite || max >= min;
}

bool PatternReader::count(int missing, int &value)
{
    if (peek() < '0' || peek() > '9') {
        value = missing;
        return true;
    }
    value = 0;
    while (peek() >= '0' && peek() <= '9') {
        value = 10 * value + (peek() - '0');
        if (value > 1024)
            return false;
        ++i;
    }
    return true;
}
