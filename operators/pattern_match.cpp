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

// The matcher's limits: steps of backtracking from one start position, and the memory of its
// backtracking frames. A search past them fails as too hard instead of running for minutes.
constexpr uint32_t matchLimit = 10000000;
constexpr uint32_t heapLimitKiB = 64 * 1024;
// Nesting of groups that the compiler takes (a group of the expression may take two in its
// translation).
constexpr uint32_t nestLimit = 4000;
// A callout's answer when a search has used up its steps.
constexpr int outOfSteps = -1000;
// The steps of the allowance that one callout counts: the work of the PCRE2 programs between two
// callouts, in the own matcher's units (an instruction, a frame), so that the allowance lasts
// about as long on both.
constexpr uint64_t pcre2StepCost = 16;
// The PCRE2 programs of an expression may take this share of the allowance of a test; past it,
// or past PCRE2's own limits, the own matcher takes the test over: it remembers the states that
// failed, where the programs search them again and again.
constexpr uint64_t pcre2Share = 64;
// The automaton matcher's workspace, in ints: it starts small and grows when a pattern has
// more states at once.
constexpr size_t firstWorkspace = 1024;
constexpr size_t maxWorkspace = 1024 * 1024;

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


// The stop flag is read, and steps counted, at every callout: at each start position and at
// each pass through a repeated item, which is where a long search spends its time. A callout
// with a text ("b" or "B" and a group number) is a word boundary, or its absence, inside a
// lookahead: the character before the lookahead's start, which that group marks, does not
// count.
int callout(pcre2_callout_block *block, void *data)
{
    auto *search = static_cast<PatternSearch *>(data);
    if (search->stop && search->stop->load(std::memory_order_relaxed))
        return PCRE2_ERROR_CALLOUT;
    search->steps += pcre2StepCost;
    if (search->steps > search->handOver)
        return outOfSteps;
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

// One alternative of an expression's top level, translated: a pattern of its own whose groups
// are numbered from 1.
struct Alternative
{
    std::string text;
    // Whether it needs the backtracking matcher: it refers back to groups, or asks the callout
    // about a word boundary inside a lookahead.
    bool backtracking = false;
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
// several.
class Translator
{
public:
    // `tables`: the character tables the programs will be compiled with, or null.
    Translator(const PatternTree &tree, const uint8_t *tables) : t(tree), nativeClasses(tables != nullptr) {}

    // Two passes: the first learns the groups, so that the second knows where a reference to a
    // later group points. False when the expression is nested too deeply for PCRE2.
    bool translate(std::vector<Alternative> &out)
    {
        return pass(out) && pass(out);
    }

private:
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
            backtracking = false;
            o = &out.back().text;
            if (!term(sequence))
                return false;
            out.back().backtracking = backtracking;
        }
        return true;
    }

    // A group of the expression opens up to three in its translation (a repeated lookahead).
    static constexpr int maxDepth = int(nestLimit / 3) - 2;

    // `bars`: where the bars between the alternatives are put.
    bool expression(uint32_t alternation, std::vector<size_t> &bars)
    {
        for (uint32_t sequence = t[alternation].first; sequence != PatternNode::none; sequence = t[sequence].next) {
            if (sequence != t[alternation].first) {
                bars.push_back(o->size());
                *o += '|';
            }
            if (!term(sequence))
                return false;
        }
        return true;
    }

    bool term(uint32_t sequence)
    {
        for (uint32_t item = t[sequence].first; item != PatternNode::none; item = t[item].next) {
            if (!factor(item))
                return false;
        }
        return true;
    }

    bool factor(uint32_t item)
    {
        const PatternNode &node = t[item];
        if (node.kind != PatternKind::Repeat)
            return atom(node);
        const size_t start = o->size();
        // The repeated item goes into a group of its own, with a callout at the start of its
        // body, where every pass of the repetition comes by. An alternation inside it can no
        // longer be taken apart.
        *o += "(?:(?C)";
        if (!atom(t[node.first]))
            return false;
        *o += ')';
        if (!current().bars.empty() && current().begin >= start) {
            current().bars.clear();
            current().begin = current().end = 0;
        }
        const int min = node.repeat.min, max = node.repeat.max;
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

    bool atom(const PatternNode &node)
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
        case PatternKind::Reference: reference(node.reference); return true;
        case PatternKind::Group:
        case PatternKind::Lookahead: return group(node);
        case PatternKind::Sequence:
        case PatternKind::Alternation:
        case PatternKind::Repeat: break;
        }
        return false;
    }

    bool group(const PatternNode &node)
    {
        // Each level of nesting takes a few frames of the stack, here and in the compiler.
        if (depth == maxDepth)
            return false;
        ++depth;
        const bool lookahead = node.kind == PatternKind::Lookahead;
        const bool negate = lookahead && node.lookahead.negative;
        if (lookahead) {
            // An empty group marks where the lookahead starts, ahead of all its alternatives: a
            // word boundary inside it does not look behind that place.
            *o += negate ? "(?!()(?:" : "(?=()(?:";
            lookaheads.push_back(++programGroups);
        } else if (node.group > 0) {
            ++groups;
            ++programGroups;
            if (groupNumbers.size() < size_t(groups))
                groupNumbers.push_back({alternative, programGroups});
            *o += '(';
        } else {
            *o += "(?:";
        }
        if (negate)
            ++negative;
        const size_t begin = o->size();
        std::vector<size_t> bars;
        if (!expression(node.first, bars))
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
            backtracking = true;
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

    void reference(int group)
    {
        // A reference to a group that the expression lacks matches the empty text, as does one
        // to a group not yet matched, and one to a group of another alternative of the top
        // level, which is never matched when this one is.
        if (group > t.groups || size_t(group) > groupNumbers.size()
            || groupNumbers[size_t(group - 1)].alternative != alternative) {
            *o += "(?:)";
        } else {
            *o += "\\g{" + std::to_string(groupNumbers[size_t(group - 1)].number) + "}";
            backtracking = true;
        }
    }

    // Where a group of the expression is in the translation.
    struct GroupNumber
    {
        int alternative;  // of the top level
        int number;       // in that alternative's pattern
    };

    Alternative &current() { return (*alternatives)[size_t(alternative)]; }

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
    bool backtracking = false;
};

} // namespace

namespace {

// One PCRE2 program of an expression.
struct Compiled
{
    pcre2_code *code = nullptr;  // null: beyond what PCRE2 compiles
    // Back-references need the backtracking matcher; everything else goes to the automaton
    // matcher, whose work grows with the subject's length and never exponentially.
    bool backtracking = false;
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

// Compiles one program; `tooLarge` tells whether it was too large for one. A program that fails
// for its nesting, or for its size when `keepTooLarge` holds, is kept without code.
MatchOutcome compile_program(const std::string &body, bool backtracking, pcre2_compile_context *context,
                             bool keepTooLarge, Programs &programs, bool &tooLarge)
{
    // A callout at the start: the stop flag is seen at every start position. Every alternative
    // of the top level numbers its groups from 1.
    std::string text;
    text.reserve(body.size() + 8);
    text += "(?C)(?|";
    text += body;
    text += ')';
    std::unique_ptr<Compiled> program(new Compiled);
    program->backtracking = backtracking;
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
    const MatchOutcome outcome = compile_program(body, false, context, last - first == 1, programs, tooLarge);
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
    bool backtracking = false;
    for (size_t k = from; k < to; ++k) {
        if (k > from)
            body += '|';
        body += alternatives[k].text;
        backtracking = backtracking || alternatives[k].backtracking;
    }
    const Alternative &single = alternatives[from];
    const bool splittable = to - from == 1 && !single.bars.empty() && !single.backtracking;
    bool tooLarge = false;
    const MatchOutcome outcome =
        compile_program(body, backtracking, context, to - from == 1 && !splittable, programs, tooLarge);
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

// The memory functions, the match context, the match data and the automaton's workspace: all
// four or none.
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
    // The automaton writes its workspace before it reads it: no need to clear it.
    _workspace.reset(new int[firstWorkspace]);
    _workspaceSize = firstWorkspace;
    pcre2_set_match_limit(context.get(), matchLimit);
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
        int rc = PCRE2_ERROR_DFA_UITEM;
        if (!compiled->backtracking) {
            for (;;) {
                rc = pcre2_dfa_match(compiled->code, text, length, 0, PCRE2_DFA_SHORTEST, data, context,
                                     _workspace.get(), _workspaceSize);
                if (rc != PCRE2_ERROR_DFA_WSSIZE)
                    break;
                // More states at once than the workspace holds: a larger one, up to a bound. Past
                // it (or in a lookahead, whose workspace is the automaton's own and small), the
                // backtracking matcher takes over.
                if (_workspaceSize >= maxWorkspace) {
                    rc = PCRE2_ERROR_DFA_UITEM;
                    break;
                }
                _workspace.reset(new int[_workspaceSize * 8]);
                _workspaceSize *= 8;
            }
        }
        if (rc == PCRE2_ERROR_DFA_UITEM || rc == PCRE2_ERROR_DFA_UCOND)
            rc = pcre2_match(compiled->code, text, length, 0, 0, data, context);
        if (rc >= 0)
            return Route{MatchOutcome::Match};
        switch (rc) {
        case PCRE2_ERROR_NOMATCH: break;
        case PCRE2_ERROR_CALLOUT: return Route{MatchOutcome::Stopped};
        case PCRE2_ERROR_NOMEMORY: return Route{MatchOutcome::NoMemory};
        case outOfSteps:
            if (_search.steps > _search.maxSteps)
                return Route{MatchOutcome::TooHard};
            return Route{MatchOutcome::TooHard, true};
        default:
            // PCRE2's limits on backtracking and its memory.
            return Route{MatchOutcome::TooHard, _handOver};
        }
    }
    return Route{MatchOutcome::NoMatch};
}

MatchOutcome PatternList::test(const String &subject)
{
    const auto *text = reinterpret_cast<const unsigned char *>(subject.str());
    const size_t length = std::strlen(subject.str());
    _search.steps = 0;
    try {
        for (Expression *expression : _expressions) {
            MatchOutcome outcome;
            const Route route =
                expression->programs.empty() ? Route{MatchOutcome::TooHard, true} : testPrograms(*expression, text, length);
            // Taken over from PCRE2 programs that ran long, the search is hard: the own matcher
            // remembers the failed states from its first step.
            if (route.handOver) {
                // The own matcher's search state is made when a test first needs it: most lists
                // never do.
                if (!_own)
                    _own.reset(new BacktrackSearch);
                outcome = expression->ownProgram().match(text, length, _search, *_own, !expression->programs.empty());
            } else {
                outcome = route.outcome;
            }
            if (outcome != MatchOutcome::NoMatch)
                return outcome;
        }
    } catch (const std::bad_alloc &) {
        return MatchOutcome::NoMemory;
    }
    return MatchOutcome::NoMatch;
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
