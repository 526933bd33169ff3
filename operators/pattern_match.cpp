#include "pattern_match.h"

#include "error_codes.h"
#include "mystring.h"
#include "pattern_program.h"
#include "pattern_syntax.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// The memory of the matcher's backtracking frames: a search past it is too hard.
constexpr uint32_t heapLimitKiB = 16 * 1024;
// Nesting of groups that the compiler takes (a group of the expression may take two in its
// translation).
constexpr uint32_t nestLimit = 4000;
// A callout's answer when a search has used up its steps.
constexpr int outOfSteps = -1000;
// The PCRE2 programs of an expression may take this share of the allowance of a test; past it,
// or past PCRE2's own limits, the own matcher takes the test over: it remembers the states that
// failed, where the programs search them again and again.
constexpr uint64_t pcre2Share = 64;

// What a callout counts against the allowance, in the own matcher's units (an instruction, a
// frame, a character compared), so that the allowance lasts about as long on both matchers: the
// callout itself, and the most work that the PCRE2 program can do after it before it comes to
// the next callout or gives up (see Translator), which its number tells. Numbers up to 127 stand
// for the cost of a callout and that many items; from there each stands for a tenth more than
// the one before, up to about 23 million.
class CalloutSteps
{
public:
    CalloutSteps()
    {
        for (int k = 0; k < 256; ++k)
            _steps[k] = k < 128 ? calloutCost + uint64_t(k) : uint64_t(double(_steps[k - 1]) * 1.1) + 1;
    }
    uint64_t steps(uint32_t number) const { return _steps[number & 255]; }
    // The least number that counts at least `items` items of work after the callout.
    uint32_t number(uint64_t items) const
    {
        const uint64_t wanted = items > UINT64_MAX - calloutCost ? UINT64_MAX : calloutCost + items;
        return uint32_t(std::lower_bound(_steps, _steps + 255, wanted) - _steps);
    }

    // A callout that is no more than a callout (a word boundary inside a lookahead).
    static constexpr uint64_t calloutCost = 16;

private:
    uint64_t _steps[256];
};

const CalloutSteps &callout_steps()
{
    static const CalloutSteps instance;
    return instance;
}

bool word_character(const pcre2_callout_block *block, PCRE2_SIZE position)
{
    return character_classes().word[block->subject[position]];
}

// PCRE2's character tables with the language's classes in place of its own, so that \d, \s, \w
// and \b (outside lookaheads) translate to single instructions of the compiled program rather
// than sets and lookarounds: a pattern of two thousand \w or a thousand \b then stays within the
// compiled program's size. The tables are PCRE2's for the current locale with the space, digit
// and word bits of every character replaced. Their layout (case tables, class bitmaps, type
// bits) is PCRE2's own; when the ASCII part of a fresh set does not read as that layout
// expects, there are no tables and the translation spells the classes out.
class CharacterTables
{
public:
    CharacterTables()
    {
        const uint8_t *made = pcre2_maketables(nullptr);
        if (!made)
            return;
        if (layoutAsExpected(made)) {
            std::memcpy(_tables, made, length);
            for (int c = 0; c < 256; ++c) {
                setClass(spaceBits, spaceType, c, character_classes().space[size_t(c)]);
                setClass(digitBits, digitType, c, character_classes().digit[size_t(c)]);
                setClass(wordBits, wordType, c, character_classes().word[size_t(c)]);
            }
            _ready = true;
        }
        pcre2_maketables_free(nullptr, made);
    }

    const uint8_t *tables() const { return _ready ? _tables : nullptr; }

private:
    static constexpr size_t length = 1088;
    static constexpr size_t flipCase = 256, classBits = 512, types = 832;
    static constexpr size_t spaceBits = 0, digitBits = 64, wordBits = 160;
    static constexpr uint8_t spaceType = 0x01, digitType = 0x08, wordType = 0x10;

    static bool bit(const uint8_t *t, size_t bitmap, int c)
    {
        return (t[classBits + bitmap + size_t(c) / 8] >> (c % 8)) & 1;
    }

    static bool layoutAsExpected(const uint8_t *t)
    {
        if (t[size_t('A')] != 'a' || t[flipCase + size_t('a')] != 'A')
            return false;
        for (int c = 0; c < 128; ++c) {
            const bool digit = c >= '0' && c <= '9';
            const bool word = digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            const bool space = c == ' ' || (c >= 9 && c <= 13);
            if (bool(t[types + size_t(c)] & digitType) != digit || bool(t[types + size_t(c)] & wordType) != word
                || bool(t[types + size_t(c)] & spaceType) != space)
                return false;
            if (bit(t, digitBits, c) != digit || bit(t, wordBits, c) != word || bit(t, spaceBits, c) != space)
                return false;
        }
        return true;
    }

    void setClass(size_t bitmap, uint8_t type, int c, bool member)
    {
        uint8_t &byte = _tables[classBits + bitmap + size_t(c) / 8];
        const uint8_t mask = uint8_t(1u << (c % 8));
        byte = member ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
        uint8_t &flags = _tables[types + size_t(c)];
        flags = member ? uint8_t(flags | type) : uint8_t(flags & ~type);
    }

    uint8_t _tables[length] = {};
    bool _ready = false;
};

const uint8_t *character_tables()
{
    static const CharacterTables instance;
    return instance.tables();
}


// Reads the decimal number at `text`, and moves past it.
uint64_t read_number(const char *&text)
{
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + uint64_t(*text - '0');
    return value;
}

// The stop flag is read, and steps counted, at every callout: at each start position, at each
// pass through a repeated item, before each alternation and each back-reference, which are the
// places where a long search comes by again and again (see Translator). A callout with a
// text "r<group>,<steps>" comes before a back-reference to that group of the program: it counts
// its steps and the characters it compares. One with "b" or "B" and a group number is a word
// boundary, or its absence, inside a lookahead: the character before the lookahead's start,
// which that group marks, does not count.
int callout(pcre2_callout_block *block, void *data)
{
    auto *search = static_cast<PatternSearch *>(data);
    if (search->stop && search->stop->load(std::memory_order_relaxed))
        return PCRE2_ERROR_CALLOUT;
    if (block->callout_string_length == 0) {
        search->steps += callout_steps().steps(block->callout_number);
        return search->steps > search->handOver ? outOfSteps : 0;
    }
    const char *text = reinterpret_cast<const char *>(block->callout_string);
    const char kind = *text++;
    const unsigned marker = unsigned(read_number(text));
    if (kind == 'r') {
        ++text;  // the comma
        uint64_t steps = read_number(text);
        if (marker < block->capture_top && block->offset_vector[2 * marker] != PCRE2_UNSET)
            steps += block->offset_vector[2 * marker + 1] - block->offset_vector[2 * marker];
        search->steps += steps;
        return search->steps > search->handOver ? outOfSteps : 0;
    }
    search->steps += CalloutSteps::calloutCost;
    if (search->steps > search->handOver)
        return outOfSteps;
    const PCRE2_SIZE position = block->current_position;
    const PCRE2_SIZE start = marker < block->capture_top ? block->offset_vector[2 * marker] : PCRE2_UNSET;
    const bool before = position > 0 && start != PCRE2_UNSET && position > start
                        && word_character(block, position - 1);
    const bool after = position < block->subject_length && word_character(block, position);
    const bool boundary = before != after;
    // A positive answer fails the match at this point.
    return boundary == (kind == 'b') ? 0 : 1;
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

// One alternative of an expression's top level, translated: a pattern of its own whose groups
// are numbered from 1.
struct Alternative
{
    std::string text;
    // Whether it refers to the program's group numbers: a back-reference, or a word boundary
    // inside a lookahead that asks the callout.
    bool numbered = false;
    // The most work it does from its start before its first callout (see Translator).
    uint64_t lead = 0;
    uint64_t captures = 0;  // the groups of its pattern
    // The largest alternation that can be taken apart: a group's alternatives, in text at
    // [begin, end) separated by the bars at `bars`, where the group is neither repeated nor
    // inside a repeated item or a negative lookahead. The text matches where one of the texts
    // made with a single alternative of the group matches. Empty without one.
    size_t begin = 0, end = 0;
    std::vector<size_t> bars;
};

// Turns an expression's tree into PCRE2 patterns, one for each alternative of its top level,
// that together match exactly the same Latin-1 subjects (except where a back-reference stands
// inside the group it names, or inside a lookahead: there PCRE2's rules hold). A subject
// matches the expression when it matches any of them, so they can go into one program or into
// several. Only the groups that back-references read capture (PCRE2 copies every capture at each
// place it may come back to), and the markers of the lookaheads' starts.
//
// The programs count their work through callouts. PCRE2's backtracking matcher comes back to
// a place of the program only through a repetition (another pass, or the way out after a
// pass), an alternation (the next alternative) or a new start position; between those it goes
// straight on through single items (a character, a set, an anchor, the start or end of a group
// or lookahead, and for a counted repetition, which it makes from nested copies of the item, the
// ends of the copies). So there is a callout at the start, at the start of every pass of a
// repetition, before every alternation of two or more alternatives and before every
// back-reference, and each counts the most work that can follow it before the next callout: the
// items up to the next callout (its lead, and what follows the construct: its tail); for an
// alternation, the lead of each alternative and the tail after each; for a pass, its lead and
// twice the way out (which may follow every pass, and the passes never made): the ends of the
// copies and the tail; for a back-reference, its tail and the characters of the group, known only
// when it is reached. All of it times what copying the captures costs. A search that is hard
// for PCRE2 passes the callouts as often as it comes back to the same places.
class Translator
{
public:
    // `tables`: the character tables the programs will be compiled with, or null.
    Translator(const PatternTree &tree, const uint8_t *tables)
        : t(tree), nativeClasses(tables != nullptr), walks(tree.nodes.size(), unknown),
          referenced(size_t(tree.groups), 0)
    {
        for (const PatternNode &node : t.nodes) {
            if (node.kind == PatternKind::Reference && node.reference <= t.groups)
                referenced[size_t(node.reference - 1)] = 1;
        }
    }

    // Two passes: the first learns the groups, so that the second knows where a reference to a
    // later group points, and how many captures a program has. False when the expression is
    // nested too deeply for PCRE2.
    bool translate(std::vector<Alternative> &out)
    {
        if (!pass(out))
            return false;
        // Copying the captures costs a step for every 16 of them.
        for (const Alternative &alternative : out)
            captureCost = std::max(captureCost, 1 + alternative.captures / 16);
        return pass(out);
    }

private:
    // The straight work from a place of the program on: how many items, and whether a callout
    // ends them (else the sequence ended first).
    struct Walk
    {
        uint64_t items;
        bool stopped;
    };

    bool pass(std::vector<Alternative> &out)
    {
        groups = 0;
        depth = 0;
        negative = 0;
        out.clear();
        alternatives = &out;
        for (uint32_t sequence = t[t.root].first; sequence != PatternNode::none; sequence = t[sequence].next) {
            out.emplace_back();
            alternative = int(out.size()) - 1;
            programGroups = 0;
            lookaheads.clear();
            numbered = false;
            o = &out.back().text;
            // The end of an alternative of the top level is the end of the program.
            if (!term(sequence, 0))
                return false;
            out.back().numbered = numbered;
            out.back().lead = walk(t[sequence].first, 0).items * captureCost;
            out.back().captures = uint64_t(programGroups);
        }
        return true;
    }

    // A group of the expression opens up to three in its translation (a repeated lookahead).
    static constexpr int maxDepth = int(nestLimit / 3) - 2;

    // Whether a node has a callout of its own in front of it, which the search passes whenever
    // it comes to the node: a repetition (at each pass), a group or lookahead of several
    // alternatives, a back-reference.
    bool callsOut(const PatternNode &node) const
    {
        switch (node.kind) {
        case PatternKind::Repeat: return node.repeat.max != 0;
        case PatternKind::Group:
        case PatternKind::Lookahead: return t[node.first].first != t[node.first].last;
        case PatternKind::Reference: return true;
        default: return false;
        }
    }

    // The items of a group's or lookahead's start, and as many again at its end.
    static uint64_t edge(const PatternNode &node) { return node.kind == PatternKind::Lookahead ? 3 : 1; }

    // The straight work of one node, up to a callout inside it or in front of it. A group's
    // is kept, so that each is walked once.
    Walk single(uint32_t item, int level)
    {
        const PatternNode &node = t[item];
        if (callsOut(node))
            return {0, true};
        switch (node.kind) {
        case PatternKind::Group:
        case PatternKind::Lookahead:
            // Deeper than the translation goes: it fails there anyway.
            if (level > maxDepth)
                return {0, true};
            if (walks[item] == unknown) {
                const Walk inner = then(Walk{edge(node), false}, walk(t[t[node.first].first].first, level + 1));
                walks[item] = inner.stopped ? inner.items * 2 + 1 : (inner.items + edge(node)) * 2;
            }
            return {walks[item] / 2, walks[item] % 2 == 1};
        case PatternKind::Repeat: return {0, false};  // none of it
        // Without the tables, a lookbehind on each side, either way round.
        case PatternKind::Boundary: return {nativeClasses ? 1u : 4u, false};
        default: return {1, false};
        }
    }

    // Two pieces of straight work one after the other.
    static Walk then(const Walk &first, const Walk &second)
    {
        return first.stopped ? first : Walk{first.items + second.items, second.stopped};
    }

    // The straight work from `item` on through the rest of its sequence, into groups and
    // lookaheads of one alternative, up to the first node with a callout.
    Walk walk(uint32_t item, int level)
    {
        Walk sum{0, false};
        for (; item != PatternNode::none && !sum.stopped; item = t[item].next)
            sum = then(sum, single(item, level));
        return sum;
    }

    // The work from a place of its sequence on until a callout, where `after` is that from the
    // end of the sequence.
    static uint64_t through(const Walk &rest, uint64_t after)
    {
        return rest.stopped ? rest.items : rest.items + after;
    }

    // `bars`: where the bars between the alternatives are put; `after`: the straight work after
    // the end of each.
    bool expression(uint32_t alternation, std::vector<size_t> &bars, uint64_t after)
    {
        for (uint32_t sequence = t[alternation].first; sequence != PatternNode::none; sequence = t[sequence].next) {
            if (sequence != t[alternation].first) {
                bars.push_back(o->size());
                *o += '|';
            }
            if (!term(sequence, after))
                return false;
        }
        return true;
    }

    bool term(uint32_t sequence, uint64_t after)
    {
        // The straight work from each item on to the end of the sequence, from the last, on a
        // stack that the sequences inside take their own part of after this one's.
        const size_t base = rests.size();
        size_t count = 0;
        for (uint32_t item = t[sequence].first; item != PatternNode::none; item = t[item].next)
            ++count;
        rests.resize(base + count + 1, Walk{0, false});
        const size_t itemBase = items.size();
        for (uint32_t item = t[sequence].first; item != PatternNode::none; item = t[item].next)
            items.push_back(item);
        for (size_t k = count; k-- > 0;)
            rests[base + k] = then(single(items[itemBase + k], depth), rests[base + k + 1]);
        bool ok = true;
        for (size_t k = 0; k < count && ok; ++k)
            ok = factor(items[itemBase + k], through(rests[base + k + 1], after));
        rests.resize(base);
        items.resize(itemBase);
        return ok;
    }

    // A callout that counts `items` of work after it.
    void callout(uint64_t items)
    {
        *o += "(?C";
        *o += std::to_string(callout_steps().number(saturating_product(items, captureCost)));
        *o += ')';
    }

    bool factor(uint32_t item, uint64_t tail)
    {
        const PatternNode &node = t[item];
        if (node.kind != PatternKind::Repeat)
            return atom(node, tail);
        const size_t start = o->size();
        const int min = node.repeat.min, max = node.repeat.max;
        // The repeated item goes into a group of its own, with a callout at the start of its
        // body, where every pass of the repetition comes by. An alternation inside it can no
        // longer be taken apart. After a pass: the end of the group, and the next pass or the
        // way out through the ends of the copies still open.
        const uint32_t inner = node.first;
        const uint64_t copies = max == PatternNode::unbounded ? 1 : uint64_t(max - min) + 1;
        const uint64_t afterPass = 1 + copies + tail;
        *o += "(?:";
        callout(1 + single(inner, depth).items + 2 * afterPass);
        if (!atom(t[inner], afterPass))
            return false;
        *o += ')';
        if (!current().bars.empty() && current().begin >= start) {
            current().bars.clear();
            current().begin = current().end = 0;
        }
        if (min == 0 && max == PatternNode::unbounded) {
            *o += '*';
        } else if (min == 1 && max == PatternNode::unbounded) {
            *o += '+';
        } else {
            *o += '{';
            *o += std::to_string(min);
            if (max != min) {
                *o += ',';
                if (max != PatternNode::unbounded)
                    *o += std::to_string(max);
            }
            *o += '}';
        }
        return true;
    }

    bool atom(const PatternNode &node, uint64_t tail)
    {
        switch (node.kind) {
        case PatternKind::Begin: *o += "\\A"; return true;
        case PatternKind::End: *o += "\\z"; return true;
        case PatternKind::Any: *o += '.'; return true;  // compiled to match every character
        case PatternKind::Char: append_char(*o, node.character); return true;
        // A character beyond Latin-1 (from \x) or a NUL is in no subject.
        case PatternKind::Fail: *o += "(?!)"; return true;
        case PatternKind::Set:
            if (nativeClasses && node.set.letter) {
                // \d, \D, \s, \S, \w or \W, read with the program's tables
                *o += '\\';
                *o += node.set.letter;
            } else {
                append_set(*o, t.sets[node.set.index]);
            }
            return true;
        case PatternKind::Boundary: boundary(node.boundary.negated); return true;
        case PatternKind::Reference: reference(node.reference, tail); return true;
        case PatternKind::Group:
        case PatternKind::Lookahead: return group(node, tail);
        case PatternKind::Sequence:
        case PatternKind::Alternation:
        case PatternKind::Repeat: break;
        }
        return false;
    }

    bool group(const PatternNode &node, uint64_t tail)
    {
        // Each level of nesting takes a few frames of the stack, here and in the compiler.
        if (depth == maxDepth)
            return false;
        ++depth;
        const uint64_t after = edge(node) + tail;
        if (callsOut(node)) {
            // Each alternative's lead, and the work after each.
            uint64_t items = 0;
            for (uint32_t sequence = t[node.first].first; sequence != PatternNode::none; sequence = t[sequence].next)
                items += edge(node) + through(walk(t[sequence].first, depth), after);
            callout(items);
        }
        const bool lookahead = node.kind == PatternKind::Lookahead;
        const bool negate = lookahead && node.lookahead.negative;
        if (lookahead) {
            // An empty group marks where the lookahead starts, ahead of all its alternatives: a
            // word boundary inside it does not look behind that place. (Every lookahead has it:
            // PCRE2 10.42 takes the first character of a lookahead without one for the first
            // character a match takes, and misses (?=x)(|a)x in "-xa".)
            *o += negate ? "(?!()(?:" : "(?=()(?:";
            lookaheads.push_back(++programGroups);
        } else if (node.group > 0) {
            ++groups;
            const bool captures = referenced[size_t(node.group - 1)];
            if (captures)
                ++programGroups;
            if (groupNumbers.size() < size_t(groups))
                groupNumbers.push_back({alternative, captures ? programGroups : 0});
            *o += captures ? "(" : "(?:";
        } else {
            *o += "(?:";
        }
        if (negate)
            ++negative;
        const size_t begin = o->size();
        std::vector<size_t> bars;
        if (!expression(node.first, bars, after))
            return false;
        if (negate)
            --negative;
        else if (negative == 0 && !bars.empty() && o->size() - begin > current().end - current().begin) {
            current().begin = begin;
            current().end = o->size();
            current().bars = std::move(bars);
        }
        --depth;
        *o += ')';
        if (lookahead) {
            *o += ')';
            lookaheads.pop_back();
        }
        return true;
    }

    void boundary(bool negated)
    {
        const char letter = negated ? 'B' : 'b';
        if (!lookaheads.empty()) {
            // The callout decides, knowing where the innermost lookahead started.
            *o += "(?C\"";
            *o += letter;
            *o += std::to_string(lookaheads.back());
            *o += "\")";
            numbered = true;
            return;
        }
        if (nativeClasses) {
            *o += '\\';
            *o += letter;
            return;
        }
        std::string word;
        append_set(word, character_classes().word);
        const std::string before = "(?<=" + word + ")", after = "(?=" + word + ")";
        const std::string notBefore = "(?<!" + word + ")", notAfter = "(?!" + word + ")";
        if (!negated)
            *o += "(?:" + before + notAfter + "|" + notBefore + after + ")";
        else
            *o += "(?:" + before + after + "|" + notBefore + notAfter + ")";
    }

    void reference(int group, uint64_t tail)
    {
        // A reference to a group that the expression lacks matches the empty text, as does one
        // to a group not yet matched, and one to a group of another alternative of the top
        // level, which is never matched when this one is.
        if (group > t.groups || size_t(group) > groupNumbers.size()
            || groupNumbers[size_t(group - 1)].alternative != alternative) {
            callout(1 + tail);
            *o += "(?:)";
            return;
        }
        // The callout counts the characters the reference compares, besides the tail.
        const std::string number = std::to_string(groupNumbers[size_t(group - 1)].number);
        const uint64_t steps = CalloutSteps::calloutCost + saturating_product(tail, captureCost);
        *o += "(?C\"r" + number + "," + std::to_string(steps) + "\")";
        *o += "\\g{" + number + "}";
        numbered = true;
    }

    // Where a group of the expression is in the translation.
    struct GroupNumber
    {
        int alternative;  // of the top level
        int number;       // in that alternative's pattern; 0 when it captures nothing
    };

    Alternative &current() { return (*alternatives)[size_t(alternative)]; }

    static constexpr uint64_t unknown = UINT64_MAX;

    const PatternTree &t;
    std::vector<Alternative> *alternatives = nullptr;
    const bool nativeClasses;
    int depth = 0;              // of the groups open here
    int negative = 0;           // of the negative lookaheads open here
    std::string *o = nullptr;
    int alternative = 0;        // the top level's alternative being translated
    int groups = 0;             // capturing groups of the expression opened so far
    int programGroups = 0;      // and of the alternative's pattern, with the lookaheads' markers
    std::vector<GroupNumber> groupNumbers;  // of each group of the expression
    std::vector<int> lookaheads;    // the markers of the lookaheads open here
    bool numbered = false;
    // Of each group and lookahead walked so far: its items times 2, + 1 when a callout ends
    // them; `unknown` before.
    std::vector<uint64_t> walks;
    // The items of the sequences being translated, and the straight work from each on.
    std::vector<uint32_t> items;
    std::vector<Walk> rests;
    std::vector<uint8_t> referenced;  // of each group: whether a back-reference reads it
    uint64_t captureCost = 1;         // what every item costs, with the copies of the captures
};

} // namespace

namespace {

// One PCRE2 program of an expression.
struct Compiled
{
    pcre2_code *code = nullptr;  // null: beyond what PCRE2 compiles
    ~Compiled() { pcre2_code_free(code); }
};

} // namespace

// One expression of the list: its PCRE2 programs (none when PCRE2 refused them) and the own
// matcher's program, which answers when there are none or when they take too long.
struct PatternList::Expression
{
    std::vector<std::unique_ptr<Compiled>> programs;
    PatternTree tree;                     // until the own matcher's program is built
    std::unique_ptr<PatternProgram> own;  // built when a test first needs it

    const PatternProgram &ownProgram()
    {
        if (!own) {
            std::unique_ptr<PatternProgram> built(new PatternProgram);
            built->build(tree);
            own = std::move(built);
            tree = PatternTree();
        }
        return *own;
    }
};

namespace {

using Programs = std::vector<std::unique_ptr<Compiled>>;

// Compiles one program, whose alternatives take `lead` items before their first callouts;
// `tooLarge` tells whether it was too large for one. A program that fails for its nesting, or for
// its size when `keepTooLarge` holds, is kept without code.
MatchOutcome compile_program(const std::string &body, uint64_t lead, pcre2_compile_context *context,
                             bool keepTooLarge, Programs &programs, bool &tooLarge)
{
    // A callout at the start: the stop flag is seen, and the alternatives' leads counted, at
    // every start position. Every alternative of the top level numbers its groups from 1.
    std::string text;
    text.reserve(body.size() + 16);
    text += "(?C";
    text += std::to_string(callout_steps().number(lead));
    text += ")(?|";
    text += body;
    text += ')';
    std::unique_ptr<Compiled> program(new Compiled);
    int error = 0;
    PCRE2_SIZE offset = 0;
    program->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                  PCRE2_DOTALL | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C
                                      | PCRE2_MATCH_UNSET_BACKREF,
                                  &error, &offset, context);
    tooLarge = !program->code && error == PCRE2_ERROR_PATTERN_TOO_LARGE;
    if (!program->code && error == PCRE2_ERROR_HEAP_FAILED)
        return MatchOutcome::NoMemory;
    if (!tooLarge || keepTooLarge)
        programs.push_back(std::move(program));
    return MatchOutcome::Match;
}

// Compiles an alternative too large for one program as several, each with a share
// [first, last) of the alternatives of its largest alternation that can be taken apart.
MatchOutcome split_alternation(const Alternative &alternative, size_t first, size_t last,
                               pcre2_compile_context *context, Programs &programs)
{
    const std::string &text = alternative.text;
    const size_t from = first == 0 ? alternative.begin : alternative.bars[first - 1] + 1;
    const size_t to = last == alternative.bars.size() + 1 ? alternative.end : alternative.bars[last - 1];
    std::string body;
    body.reserve(alternative.begin + (to - from) + (text.size() - alternative.end));
    body.append(text, 0, alternative.begin);
    body.append(text, from, to - from);
    body.append(text, alternative.end, std::string::npos);
    bool tooLarge = false;
    const MatchOutcome outcome =
        compile_program(body, alternative.lead, context, last - first == 1, programs, tooLarge);
    if (outcome != MatchOutcome::Match || !tooLarge || last - first == 1)
        return outcome;
    const size_t middle = first + (last - first) / 2;
    const MatchOutcome share = split_alternation(alternative, first, middle, context, programs);
    if (share != MatchOutcome::Match)
        return share;
    return split_alternation(alternative, middle, last, context, programs);
}

// Compiles the alternatives [from, to) of an expression's top level into one program, or, when
// they are too large for one, into several: the subject matches the expression when it matches
// any of them. An alternative too large alone is taken apart at its largest alternation where
// it has one and needs no group numbers (no back-references, no word boundaries in
// lookaheads); otherwise, or when it is nested too deeply, it gets a program without code, and
// the whole expression goes to the own matcher.
MatchOutcome compile_alternatives(const std::vector<Alternative> &alternatives, size_t from, size_t to,
                                  pcre2_compile_context *context, Programs &programs)
{
    std::string body;
    uint64_t lead = 0;
    for (size_t k = from; k < to; ++k) {
        if (k > from)
            body += '|';
        body += alternatives[k].text;
        lead += alternatives[k].lead;
    }
    const Alternative &single = alternatives[from];
    const bool splittable = to - from == 1 && !single.bars.empty() && !single.numbered;
    bool tooLarge = false;
    const MatchOutcome outcome =
        compile_program(body, lead, context, to - from == 1 && !splittable, programs, tooLarge);
    if (outcome != MatchOutcome::Match || !tooLarge)
        return outcome;
    if (to - from == 1)
        return splittable ? split_alternation(single, 0, single.bars.size() + 1, context, programs) : outcome;
    const size_t middle = from + (to - from) / 2;
    const MatchOutcome first = compile_alternatives(alternatives, from, middle, context, programs);
    if (first != MatchOutcome::Match)
        return first;
    return compile_alternatives(alternatives, middle, to, context, programs);
}

// PCRE2's memory comes from the program's allocator, as every other block does.
void *allocate_for_pcre2(PCRE2_SIZE size, void *)
{
    return ::operator new(size, std::nothrow);
}

void release_for_pcre2(void *block, void *)
{
    ::operator delete(block);
}

struct GeneralContextDeleter
{
    void operator()(pcre2_general_context *context) const { pcre2_general_context_free(context); }
};
struct CompileContextDeleter
{
    void operator()(pcre2_compile_context *context) const { pcre2_compile_context_free(context); }
};
struct MatchContextDeleter
{
    void operator()(pcre2_match_context *context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter
{
    void operator()(pcre2_match_data *data) const { pcre2_match_data_free(data); }
};

} // namespace

PatternList::PatternList(const std::atomic<bool> *stop, uint64_t maxSteps) : _search{stop, 0, maxSteps}
{
}

PatternList::~PatternList()
{
    for (Expression *expression : _expressions)
        delete expression;
    pcre2_match_data_free(static_cast<pcre2_match_data *>(_data));
    pcre2_match_context_free(static_cast<pcre2_match_context *>(_context));
    pcre2_general_context_free(static_cast<pcre2_general_context *>(_general));
}

// The memory functions, the match context and the match data: all three or none.
bool PatternList::prepare()
{
    if (_context)
        return true;
    std::unique_ptr<pcre2_general_context, GeneralContextDeleter> general(
        pcre2_general_context_create(allocate_for_pcre2, release_for_pcre2, nullptr));
    if (!general)
        return false;
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context(pcre2_match_context_create(general.get()));
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(1, general.get()));
    if (!context || !data)
        return false;
    pcre2_set_heap_limit(context.get(), heapLimitKiB);
    pcre2_set_callout(context.get(), callout, &_search);
    _general = general.release();
    _context = context.release();
    _data = data.release();
    return true;
}

MatchOutcome PatternList::add(const String &pattern)
{
    try {
        if (!prepare())
            return MatchOutcome::NoMemory;
        const char *text = pattern.str();
        // One reading of the expression, from which both matchers take their programs. An
        // invalid expression adds nothing: it never matches.
        std::unique_ptr<Expression> expression(new Expression);
        expression->tree = read_pattern(reinterpret_cast<const unsigned char *>(text), std::strlen(text));
        const PatternTree &tree = expression->tree;
        if (!tree.valid())
            return MatchOutcome::Match;
        const uint8_t *tables = character_tables();
        std::vector<Alternative> alternatives;
        Translator translator(tree, tables);
        Programs &programs = expression->programs;
        if (translator.translate(alternatives)) {
            std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compile(
                pcre2_compile_context_create(static_cast<pcre2_general_context *>(_general)));
            if (!compile)
                return MatchOutcome::NoMemory;
            pcre2_set_parens_nest_limit(compile.get(), nestLimit);
            if (tables)
                pcre2_set_character_tables(compile.get(), tables);
            const MatchOutcome outcome =
                compile_alternatives(alternatives, 0, alternatives.size(), compile.get(), programs);
            if (outcome != MatchOutcome::Match)
                return outcome;
            // Beyond what PCRE2 compiles, even taken apart: the whole expression goes to the
            // own matcher instead.
            if (std::any_of(programs.begin(), programs.end(), [](const std::unique_ptr<Compiled> &p) { return !p->code; }))
                programs.clear();
        }
        _expressions.reserve(_expressions.size() + 1);
        _expressions.push_back(expression.release());
        return MatchOutcome::Match;
    } catch (const std::bad_alloc &) {
        return MatchOutcome::NoMemory;
    }
}

// The PCRE2 programs of an expression: NoMatch, Match, Stopped, NoMemory, or TooHard when the
// allowance is spent; HandOver when they ran past their share of it or into PCRE2's own limits.
// In the test's loop, which every subject of a table passes through: no call of its own.
[[gnu::always_inline]] inline PatternList::Route PatternList::testPrograms(const Expression &expression,
                                                                          const unsigned char *text, size_t length)
{
    auto *data = static_cast<pcre2_match_data *>(_data);
    auto *context = static_cast<pcre2_match_context *>(_context);
    _search.handOver = _handOver ? std::min(_search.maxSteps, _search.steps + _search.maxSteps / pcre2Share)
                                 : _search.maxSteps;
    for (const std::unique_ptr<Compiled> &compiled : expression.programs) {
        // PCRE2 counts the places it may come back to from one start position, and how deep
        // they nest; each is some work of its own, so neither may pass the steps left of the
        // share. (Its count starts again at each start position: the callouts count the whole.)
        const uint64_t left = _search.handOver - std::min(_search.steps, _search.handOver);
        const auto limit = uint32_t(std::min<uint64_t>(std::max<uint64_t>(left, 1), UINT32_MAX));
        pcre2_set_match_limit(context, limit);
        pcre2_set_depth_limit(context, limit);
        const int rc = pcre2_match(compiled->code, text, length, 0, 0, data, context);
        if (rc >= 0)
            return Route{MatchOutcome::Match};
        switch (rc) {
        case PCRE2_ERROR_NOMATCH: break;
        case PCRE2_ERROR_CALLOUT: return Route{MatchOutcome::Stopped};
        // PCRE2's first frames alone take 20 KiB: near the heap's edge the own matcher, which
        // needs far less for an ordinary search, takes the test over.
        case PCRE2_ERROR_NOMEMORY: return Route{MatchOutcome::NoMemory, _handOver};
        case outOfSteps:
            if (_search.steps > _search.maxSteps)
                return Route{MatchOutcome::TooHard};
            return Route{MatchOutcome::TooHard, true};
        default:
            // PCRE2's limits on that count and on the memory of its frames: as much work as
            // was left of the share.
            _search.steps = std::max(_search.steps, _search.handOver);
            return Route{MatchOutcome::TooHard, _search.handOver < _search.maxSteps};
        }
    }
    return Route{MatchOutcome::NoMatch};
}

MatchOutcome PatternList::test(const String &subject)
{
    const auto *text = reinterpret_cast<const unsigned char *>(subject.str());
    const size_t length = std::strlen(subject.str());
    _search.steps = 0;
    _last = Steps();
    const auto ended = [&](MatchOutcome outcome) {
        _last.all = _search.steps;
        return outcome;
    };
    try {
        for (Expression *expression : _expressions) {
            MatchOutcome outcome;
            Route route{MatchOutcome::TooHard, true};
            if (!expression->programs.empty()) {
                const uint64_t before = _search.steps;
                route = testPrograms(*expression, text, length);
                _last.programs += _search.steps - before;
            }
            // Taken over from PCRE2 programs that ran long, the search is hard: the own matcher
            // remembers the failed states from its first step.
            if (route.handOver) {
                // The own matcher's search state is made when a test first needs it: most lists
                // never do.
                if (!_own)
                    _own.reset(new BacktrackSearch);
                const bool hard = route.outcome == MatchOutcome::TooHard && !expression->programs.empty();
                outcome = expression->ownProgram().match(text, length, _search, *_own, hard);
            } else {
                outcome = route.outcome;
            }
            if (outcome != MatchOutcome::NoMatch)
                return ended(outcome);
        }
    } catch (const std::bad_alloc &) {
        return ended(MatchOutcome::NoMemory);
    }
    return ended(MatchOutcome::NoMatch);
}

size_t PatternList::ownPrograms() const
{
    return size_t(std::count_if(_expressions.begin(), _expressions.end(),
                                [](const Expression *expression) { return expression->programs.empty(); }));
}

int match_outcome_error(MatchOutcome outcome)
{
    switch (outcome) {
    case MatchOutcome::Stopped: return ERR_PROCESS_TERMINATED;
    case MatchOutcome::NoMemory: return ERR_NOT_ENOUGH_MEMORY;
    default: return ERR_VALUE_TOO_BIG;
    }
}
