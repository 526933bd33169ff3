#include "pattern_match.h"

#include "error_codes.h"
#include "mystring.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QChar>

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// The matcher's limits: steps of backtracking in one search, and the memory of its backtracking
// frames. A search past them fails as too hard instead of running for minutes.
constexpr uint32_t matchLimit = 10000000;
constexpr uint32_t heapLimitKiB = 64 * 1024;
// Nesting of groups that the compiler takes.
constexpr uint32_t nestLimit = 1000;
// The automaton matcher's workspace, in ints: it starts small and grows when a pattern has
// more states at once.
constexpr size_t firstWorkspace = 1024;
constexpr size_t maxWorkspace = 1024 * 1024;

using CharSet = std::bitset<256>;

// The character classes of the expression language, over the Latin-1 characters that subjects
// hold (a NUL ends a subject, so it is never in one).
struct Classes
{
    CharSet digit, space, word;
    Classes()
    {
        for (int c = 1; c < 256; ++c) {
            const QChar ch = QChar(ushort(c));
            digit[size_t(c)] = ch.isDigit();
            space[size_t(c)] = ch.isSpace();
            word[size_t(c)] = ch.isLetterOrNumber() || ch.isMark() || c == '_';
        }
    }
};

const Classes &classes()
{
    static const Classes instance;
    return instance;
}

bool word_character(const pcre2_callout_block *block, PCRE2_SIZE position)
{
    return classes().word[block->subject[position]];
}

// The stop flag is read at every callout: at each start position and at each pass through a
// group, which is where a long search spends its time. A callout with a text ("b" or "B" and
// a group number) is a word boundary, or its absence, inside a lookahead: the character before
// the lookahead's start, which that group marks, does not count.
int callout(pcre2_callout_block *block, void *data)
{
    const auto *stop = static_cast<const std::atomic<bool> *>(data);
    if (stop && stop->load(std::memory_order_relaxed))
        return PCRE2_ERROR_CALLOUT;
    if (block->callout_string_length == 0)
        return 0;
    const char *text = reinterpret_cast<const char *>(block->callout_string);
    const unsigned marker = unsigned(std::strtoul(text + 1, nullptr, 10));
    const PCRE2_SIZE position = block->current_position;
    const PCRE2_SIZE start = marker < block->capture_top ? block->offset_vector[2 * marker] : PCRE2_UNSET;
    const bool before = position > 0 && start != PCRE2_UNSET && position > start
                        && word_character(block, position - 1);
    const bool after = position < block->subject_length && word_character(block, position);
    const bool boundary = before != after;
    // A positive answer fails the match at this point.
    return boundary == (text[0] == 'b') ? 0 : 1;
}

void append_char(std::string &out, int c)
{
    static const char hex[] = "0123456789abcdef";
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        out += char(c);
        return;
    }
    out += "\\x{";
    out += hex[(c >> 4) & 15];
    out += hex[c & 15];
    out += '}';
}

// A set as a PCRE2 class; the empty set as a failing assertion.
void append_set(std::string &out, const CharSet &set)
{
    if (set.none()) {
        out += "(?!)";
        return;
    }
    out += '[';
    int c = 1;
    while (c < 256) {
        if (!set[size_t(c)]) {
            ++c;
            continue;
        }
        int last = c;
        while (last + 1 < 256 && set[size_t(last + 1)])
            ++last;
        append_char(out, c);
        if (last > c) {
            out += '-';
            append_char(out, last);
        }
        c = last + 1;
    }
    out += ']';
}

// Turns an expression into a PCRE2 pattern that matches exactly the same Latin-1 subjects
// (except where a back-reference stands inside the group it names, or inside a lookahead: there
// PCRE2's rules hold). False when the expression language does not allow it.
class Translator
{
public:
    Translator(const unsigned char *text, size_t length) : p(text), n(length) {}

    // Whether the translation needs the backtracking matcher: it refers back to groups, or asks
    // the callout about a word boundary inside a lookahead.
    bool needsBacktracking() const { return backtracking; }

    // Two passes: the first learns the groups, so that the second knows where a reference to a
    // later group points.
    bool translate(std::string &out)
    {
        if (!pass(out))
            return false;
        totalGroups = groups;
        out.clear();
        return pass(out);
    }

private:
    bool pass(std::string &out)
    {
        i = 0;
        groups = 0;
        programGroups = 0;
        lookaheads.clear();
        backtracking = false;
        o = &out;
        // A callout at the pattern's start: the stop flag is seen at every start position.
        out += "(?C)";
        if (!expression())
            return false;
        return i == n;
    }

    static constexpr int end = -1;
    static constexpr int infinite = -1;
    static constexpr int maxReference = 15;

    int peek() const { return i < n ? p[i] : end; }

    bool expression()
    {
        if (!term())
            return false;
        while (peek() == '|') {
            ++i;
            *o += '|';
            if (!term())
                return false;
        }
        return true;
    }

    bool term()
    {
        for (;;) {
            const int c = peek();
            if (c == end || c == ')' || c == '|')
                return true;
            if (!factor())
                return false;
        }
    }

    bool factor()
    {
        const size_t start = o->size();
        if (!atom())
            return false;
        int min, max;
        switch (peek()) {
        case '*': ++i; min = 0; max = infinite; break;
        case '+': ++i; min = 1; max = infinite; break;
        case '?': ++i; min = 0; max = 1; break;
        case '{':
            if (!interval(min, max))
                return false;
            break;
        default: return true;
        }
        // The repeated item goes into a group of its own, with a callout at the start of its
        // body, where every pass of the repetition comes by.
        const std::string item = o->substr(start);
        o->resize(start);
        *o += "(?:(?C)";
        *o += item;
        *o += ')';
        if (min == 0 && max == infinite) {
            *o += '*';
        } else if (min == 1 && max == infinite) {
            *o += '+';
        } else {
            *o += '{';
            *o += std::to_string(min);
            if (max != min) {
                *o += ',';
                if (max != infinite)
                    *o += std::to_string(max);
            }
            *o += '}';
        }
        return true;
    }

    // {n}, {n,}, {,m}, {n,m}, {,} and {} (a missing bound is 0, or unbounded after the comma).
    bool interval(int &min, int &max)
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

    bool count(int missing, int &value)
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

    bool atom()
    {
        const int c = peek();
        switch (c) {
        case '^': ++i; *o += "\\A"; return true;
        case '$': ++i; *o += "\\z"; return true;
        case '.': ++i; *o += "[\\x{01}-\\x{ff}]"; return true;
        case '*': case '+': case '?': case '{':
        case ']': case '}': return false;
        case '[': return set();
        case '\\': return escape();
        case '(': {
            ++i;
            bool lookahead = false;
            if (peek() == '?') {
                ++i;
                const int kind = peek();
                if (kind != ':' && kind != '=' && kind != '!')
                    return false;
                ++i;
                *o += "(?";
                *o += char(kind);
                if (kind != ':') {
                    // An empty group marks where the lookahead starts: a word boundary inside
                    // it does not look behind that place.
                    *o += "()";
                    lookaheads.push_back(++programGroups);
                    lookahead = true;
                }
            } else {
                ++groups;
                ++programGroups;
                if (groupNumbers.size() < size_t(groups))
                    groupNumbers.push_back(programGroups);
                *o += '(';
            }
            if (!expression() || peek() != ')')
                return false;
            ++i;
            *o += ')';
            if (lookahead)
                lookaheads.pop_back();
            return true;
        }
        default:
            ++i;
            append_char(*o, c);
            return true;
        }
    }

    // What a backslash sequence stands for: a character, a set, or (outside sets) an assertion
    // or a back-reference.
    enum class Escape { Char, Set, WordBoundary, NotWordBoundary, BackReference, Invalid };

    Escape escapeSequence(int &ch, CharSet &set)
    {
        ++i; // backslash
        const int c = peek();
        if (c == end)
            return Escape::Invalid;
        ++i;
        switch (c) {
        case 'a': ch = 7; return Escape::Char;
        case 'f': ch = 12; return Escape::Char;
        case 'n': ch = 10; return Escape::Char;
        case 'r': ch = 13; return Escape::Char;
        case 't': ch = 9; return Escape::Char;
        case 'v': ch = 11; return Escape::Char;
        case 'b': return Escape::WordBoundary;
        case 'B': return Escape::NotWordBoundary;
        case 'd': set = classes().digit; return Escape::Set;
        case 'D': set = ~classes().digit; return Escape::Set;
        case 's': set = classes().space; return Escape::Set;
        case 'S': set = ~classes().space; return Escape::Set;
        case 'w': set = classes().word; return Escape::Set;
        case 'W': set = ~classes().word; return Escape::Set;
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

    void appendChar(int ch)
    {
        // A character beyond Latin-1 (from \x) or a NUL is in no subject.
        if (ch <= 0 || ch > 255)
            *o += "(?!)";
        else
            append_char(*o, ch);
    }

    bool escape()
    {
        int ch = 0;
        CharSet set;
        switch (escapeSequence(ch, set)) {
        case Escape::Char: appendChar(ch); return true;
        case Escape::Set: append_set(*o, set); return true;
        case Escape::WordBoundary:
        case Escape::NotWordBoundary: {
            if (!lookaheads.empty()) {
                // The callout decides, knowing where the innermost lookahead started.
                *o += "(?C\"";
                *o += char(p[i - 1]);
                *o += std::to_string(lookaheads.back());
                *o += "\")";
                backtracking = true;
                return true;
            }
            std::string word;
            append_set(word, classes().word);
            const std::string before = "(?<=" + word + ")", after = "(?=" + word + ")";
            const std::string notBefore = "(?<!" + word + ")", notAfter = "(?!" + word + ")";
            if (p[i - 1] == 'b')
                *o += "(?:" + before + notAfter + "|" + notBefore + after + ")";
            else
                *o += "(?:" + before + after + "|" + notBefore + notAfter + ")";
            return true;
        }
        case Escape::BackReference:
            // A reference to a group that the expression lacks matches the empty text, as does
            // one to a group not yet matched.
            if (ch > totalGroups) {
                *o += "(?:)";
            } else {
                *o += "\\g{" + std::to_string(groupNumbers[size_t(ch - 1)]) + "}";
                backtracking = true;
            }
            return true;
        case Escape::Invalid: return false;
        }
        return false;
    }

    bool set()
    {
        ++i; // '['
        bool negative = false;
        if (peek() == '^') {
            negative = true;
            ++i;
        }
        CharSet members;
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
        append_set(*o, members);
        return true;
    }

    const unsigned char *p;
    size_t n;
    size_t i = 0;
    std::string *o = nullptr;
    int groups = 0;             // capturing groups of the expression opened so far
    int programGroups = 0;      // and of the translation, with the lookaheads' markers
    int totalGroups = 0;        // of the expression, once the first pass has seen them all
    std::vector<int> groupNumbers;  // the translation's number of each group of the expression
    std::vector<int> lookaheads;    // the markers of the lookaheads open here
    bool backtracking = false;
};

} // namespace

struct PatternList::Compiled
{
    pcre2_code *code = nullptr;  // null: an invalid expression, which never matches
    // Back-references need the backtracking matcher; everything else goes to the automaton
    // matcher, whose work grows with the subject's length and never exponentially.
    bool backtracking = false;
    ~Compiled() { pcre2_code_free(code); }
};

PatternList::PatternList(const std::atomic<bool> *stop) : _stop(stop)
{
}

PatternList::~PatternList()
{
    for (Compiled *compiled : _patterns)
        delete compiled;
    pcre2_match_data_free(static_cast<pcre2_match_data *>(_data));
    pcre2_match_context_free(static_cast<pcre2_match_context *>(_context));
}

MatchOutcome PatternList::add(const String &pattern)
{
    try {
        if (!_context) {
            pcre2_match_context *context = pcre2_match_context_create(nullptr);
            if (!context)
                return MatchOutcome::NoMemory;
            _context = context;
            pcre2_set_match_limit(context, matchLimit);
            pcre2_set_heap_limit(context, heapLimitKiB);
            pcre2_set_callout(context, callout, const_cast<std::atomic<bool> *>(_stop));
            pcre2_match_data *data = pcre2_match_data_create(1, nullptr);
            if (!data)
                return MatchOutcome::NoMemory;
            _data = data;
            _workspace.resize(firstWorkspace);
        }
        std::unique_ptr<Compiled> compiled(new Compiled);
        const char *text = pattern.str();
        std::string translated;
        Translator translator(reinterpret_cast<const unsigned char *>(text), std::strlen(text));
        if (translator.translate(translated)) {
            compiled->backtracking = translator.needsBacktracking();
            pcre2_compile_context *compile = pcre2_compile_context_create(nullptr);
            if (!compile)
                return MatchOutcome::NoMemory;
            pcre2_set_parens_nest_limit(compile, nestLimit);
            int error = 0;
            PCRE2_SIZE offset = 0;
            compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                                           PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C
                                               | PCRE2_MATCH_UNSET_BACKREF,
                                           &error, &offset, compile);
            pcre2_compile_context_free(compile);
            if (!compiled->code)
                return error == PCRE2_ERROR_HEAP_FAILED ? MatchOutcome::NoMemory : MatchOutcome::TooHard;
        }
        _patterns.push_back(compiled.get());
        compiled.release();
        return MatchOutcome::Match;
    } catch (const std::bad_alloc &) {
        return MatchOutcome::NoMemory;
    }
}

MatchOutcome PatternList::test(const String &subject)
{
    const PCRE2_SPTR text = reinterpret_cast<PCRE2_SPTR>(subject.str());
    const size_t length = std::strlen(subject.str());
    auto *data = static_cast<pcre2_match_data *>(_data);
    auto *context = static_cast<pcre2_match_context *>(_context);
    for (const Compiled *compiled : _patterns) {
        if (!compiled->code)
            continue;
        int rc = PCRE2_ERROR_DFA_UITEM;
        if (!compiled->backtracking) {
            for (;;) {
                rc = pcre2_dfa_match(compiled->code, text, length, 0, PCRE2_DFA_SHORTEST, data, context,
                                     _workspace.data(), _workspace.size());
                if (rc != PCRE2_ERROR_DFA_WSSIZE)
                    break;
                // More states at once than the workspace holds: a larger one, up to a bound.
                if (_workspace.size() >= maxWorkspace)
                    return MatchOutcome::TooHard;
                try {
                    _workspace.resize(_workspace.size() * 8);
                } catch (const std::bad_alloc &) {
                    return MatchOutcome::NoMemory;
                }
            }
        }
        if (rc == PCRE2_ERROR_DFA_UITEM || rc == PCRE2_ERROR_DFA_UCOND)
            rc = pcre2_match(compiled->code, text, length, 0, 0, data, context);
        if (rc >= 0)
            return MatchOutcome::Match;
        switch (rc) {
        case PCRE2_ERROR_NOMATCH: break;
        case PCRE2_ERROR_CALLOUT: return MatchOutcome::Stopped;
        case PCRE2_ERROR_NOMEMORY: return MatchOutcome::NoMemory;
        default: return MatchOutcome::TooHard;
        }
    }
    return MatchOutcome::NoMatch;
}

int match_outcome_error(MatchOutcome outcome)
{
    switch (outcome) {
    case MatchOutcome::Stopped: return ERR_PROCESS_TERMINATED;
    case MatchOutcome::NoMemory: return ERR_NOT_ENOUGH_MEMORY;
    default: return ERR_VALUE_TOO_BIG;
    }
}
