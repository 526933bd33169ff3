#include "pattern_program.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace {

using Op = PatternProgram::Op;
using Instruction = PatternProgram::Instruction;
using ContextValue = PatternProgram::ContextValue;

constexpr uint32_t none = PatternNode::none;
constexpr size_t unset = std::numeric_limits<size_t>::max();
constexpr uint32_t unbounded = std::numeric_limits<uint32_t>::max();
// The memory a search's stack may take, as the PCRE2 programs' backtracking frames may: past it
// the search is too hard.
constexpr size_t maxFrames = 64u * 1024 * 1024 / sizeof(BacktrackSearch::Frame);
// The memory the failed states may take; past it no more are remembered.
constexpr size_t maxFailedBytes = 128u * 1024 * 1024;
// A point whose context has more values than this remembers nothing: looking its states up
// would cost more than it saves. A point is made with up to `maxContextMade` values, of which
// those that nothing reads are left out (see dropDeadContext).
constexpr size_t maxContext = 24;
constexpr size_t maxContextMade = 64;
// The largest table, in words of 64 bits, of the values each instruction may read, and the
// most words its passes over the program may go through, beyond which the points' contexts are
// left whole (the passes are as many as loops nest in each other, and a few).
constexpr size_t maxLivenessWords = 4u * 1024 * 1024;
constexpr uint64_t maxLivenessWork = 64u * 1024 * 1024;
// The stop flag is read once in this many steps.
constexpr uint64_t stopInterval = 1024;
// A test's search remembers no failed states until it has taken this many steps for each
// instruction of the program and each position of the subject (a search that takes each
// instruction once at each position takes one or two).
constexpr uint64_t plainStepsPerInstruction = 4;
// Remembering is barren at a start position that finds fewer states failed before than one in
// this many of those it remembers.
constexpr uint64_t foundShare = 8;
// A point whose states are hashed is judged barren by that share once it has remembered this
// many states since it last started to remember, and more than this many for each position of
// the subject: a point has one state for each position but for its context, and those of a
// search from one start position often come back only from the next ones.
constexpr uint64_t barrenPointStates = 1024;
constexpr uint64_t barrenPointStatesPerPosition = 2;

// Whether a single-character instruction takes the character.
inline bool takes(const Instruction &in, const std::vector<CharSet> &sets, unsigned char c)
{
    switch (in.op) {
    case Op::Char: return c == in.character();
    case Op::Set: return sets[in.set()][c];
    case Op::Any: return true;
    default: return false;
    }
}

enum FrameKind : uint8_t {
    Choice,         // go on at `index` from position x
    BranchChoice,   // the alternatives at `index` from position x, from branch y on
    CharChoice,     // the single-character repetition at `index` from x, with one fewer than y
    Remember,       // the state at point `index` and position x failed once the search is back here
    Barrier,        // the lookahead started at `index` at position x; y: the enclosing barrier
    RestoreOpen,    // group `index` opened at x
    RestoreCapture, // group `index` matched [x, y)
    RestoreCount,   // repetition `index` had x passes
    RestorePass,    // repetition `index`'s pass started at x
};

// Whether a frame holds nothing but a value to put back.
inline bool restores_value(uint8_t kind)
{
    switch (kind) {
    case RestoreOpen:
    case RestoreCapture:
    case RestoreCount:
    case RestorePass: return true;
    default: return false;
    }
}

// What the passes of a repetition from `min` to `max` decide of the search from a state with
// `rest` characters of the subject after it: below the least, every pass counts; from there
// on, only how many more the most allows, and that only while it is fewer than the passes the
// rest of the subject leaves room for (each pass takes a character, but for the one under way
// and a last one that takes nothing and ends the repetition). So the states of a long counted
// repetition that are still far from its most are one state.
size_t pass_count_key(size_t count, uint32_t min, uint32_t max, size_t rest)
{
    if (count < min)
        return count;
    if (max == unbounded)
        return min;
    return size_t(min) + std::min<size_t>(max - count, rest + 2);
}

// Puts back the value a frame holds, if it holds one.
void undo(BacktrackSearch &search, const BacktrackSearch::Frame &f)
{
    switch (f.kind) {
    case RestoreOpen: search.opens[f.index] = f.x; break;
    case RestoreCapture:
        search.starts[f.index] = f.x;
        search.ends[f.index] = f.y;
        break;
    case RestoreCount: search.counts[f.index] = f.x; break;
    case RestorePass: search.passStarts[f.index] = f.x; break;
    default: break;
    }
}

uint64_t saturating_sum(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t hash_values(const uint32_t *key, size_t size)
{
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (size_t k = 0; k < size; ++k) {
        h ^= uint64_t(key[k]) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
    }
    return h ^ (h >> 33);
}

} // namespace

// ---- the failed states ----------------------------------------------------------------------

void FailedStates::reset(size_t points, size_t length, bool withContext)
{
    _width = length + 1;
    _usable = length <= longest;
    _large = false;
    _bits = !withContext && points <= maxFailedBytes * 8 / _width;
    _count = 0;
    _values.clear();
    if (_bits) {
        _slots.clear();
        _seen.assign((points * _width + 63) / 64, 0);
    } else {
        _seen.clear();
        _slots.assign(1024, 0);
    }
}

size_t FailedStates::find(const uint32_t *key, size_t size, uint64_t hash) const
{
    const size_t mask = _slots.size() - 1;
    for (size_t slot = size_t(hash) & mask;; slot = (slot + 1) & mask) {
        const uint32_t at = _slots[slot];
        if (at == 0)
            return slot;
        const uint32_t *values = &_values[at - 1];
        if ((values[0] & sizeMask) == size && std::equal(key, key + size, values + 1))
            return slot;
    }
}

bool FailedStates::contains(const uint32_t *key, size_t size, uint32_t rest) const
{
    if (!_usable)
        return false;
    if (_bits) {
        const size_t bit = size_t(key[0]) * _width + key[1];
        return (_seen[bit / 64] >> (bit % 64)) & 1;
    }
    const uint32_t at = _slots[find(key, size, hash_values(key, size))];
    return at != 0 && _values[at - 1] >> restShift >= rest;
}

void FailedStates::insert(const uint32_t *key, size_t size, uint32_t rest)
{
    if (!_usable)
        return;
    if (_bits) {
        const size_t bit = size_t(key[0]) * _width + key[1];
        _seen[bit / 64] |= uint64_t(1) << (bit % 64);
        return;
    }
    const size_t bytes = (_values.size() + size + 1 + _slots.size() * 2) * sizeof(uint32_t);
    if (bytes > maxFailedBytes)
        return;
    if ((_count + 1) * 2 > _slots.size())
        grow();
    const size_t slot = find(key, size, hash_values(key, size));
    if (_slots[slot] != 0) {
        uint32_t &known = _values[_slots[slot] - 1];
        if (known >> restShift < rest)
            known = uint32_t(size) | rest << restShift;
        return;
    }
    _slots[slot] = uint32_t(_values.size() + 1);
    _values.push_back(uint32_t(size) | rest << restShift);
    _values.insert(_values.end(), key, key + size);
    ++_count;
    _large = (_values.size() + _slots.size()) * sizeof(uint32_t) > largeBytes;
}

void FailedStates::grow()
{
    std::vector<uint32_t> old(_slots.size() * 2, 0);
    old.swap(_slots);
    for (const uint32_t at : old) {
        if (at == 0)
            continue;
        const uint32_t *values = &_values[at - 1];
        const size_t size = values[0] & sizeMask;
        _slots[find(values + 1, size, hash_values(values + 1, size))] = at;
    }
}

// ---- compiling ------------------------------------------------------------------------------

// Compiles a tree into a program with a stack of its own: each node is entered, its children
// compiled one by one, and left; a node's first characters, whether it matches the empty text
// and its shortest match are known when it is left, before its parent needs them.
class PatternProgram::Builder
{
public:
    Builder(PatternProgram &program, const PatternTree &tree);
    void compile();

    // Of each node, known once it is left: the characters its match can start with, whether it
    // can match the empty text, and the length of its shortest match.
    std::vector<CharSet> first;
    std::vector<uint8_t> nullable;
    std::vector<size_t> least;

private:
    struct Visit
    {
        uint32_t node;
        uint32_t cursor;  // the child to compile next
        uint32_t mark;    // an instruction to complete when the node is left
        uint32_t chain;   // the jumps out of an alternation's branches, to the end
        uint32_t branch;  // the branch being compiled
    };

    // Each compiles its part of the node of the top visit, entered anew or not, and gives the
    // child to compile next, or none when the node is left.
    uint32_t leaf(const Visit &v);
    uint32_t sequence(Visit &v);
    uint32_t alternation(Visit &v, bool enter);
    uint32_t group(const Visit &v, bool enter);
    uint32_t lookahead(Visit &v, bool enter);
    uint32_t repeat(Visit &v, bool enter);

    void markCovered();
    bool coveredBy(uint32_t a, uint32_t b) const;
    uint32_t point(uint32_t own);
    uint32_t put(const Instruction &in)
    {
        _p._code.push_back(in);
        return uint32_t(_p._code.size() - 1);
    }
    uint32_t here() const { return uint32_t(_p._code.size()); }
    Instruction single(const PatternNode &node) const;
    CharSet firstOf(const PatternNode &node) const;
    static size_t times(size_t a, size_t b) { return b != 0 && a > unset / b ? unset : a * b; }
    static size_t plus(size_t a, size_t b) { return a > unset - b ? unset : a + b; }

    PatternProgram &_p;
    const PatternTree &_tree;
    const std::vector<PatternNode> &_nodes;
    CharSet _anything;
    // The groups that back-references read: their matches are part of every state's context.
    std::vector<uint8_t> _referenced;
    std::vector<uint32_t> _readGroups;
    // The lookaheads whose start a \b or \B inside them reads: where they started is part of
    // the context of the states inside.
    std::vector<uint8_t> _startRead;
    // The repetitions left out of their sequence (see markCovered).
    std::vector<uint8_t> _covered;
    // Around the node being compiled: the repetitions (their RepeatPass), the groups that
    // back-references read, and the lookaheads whose start is read.
    std::vector<uint32_t> _loopsAround, _groupsAround, _looksAround;
};

PatternProgram::Builder::Builder(PatternProgram &program, const PatternTree &tree)
    : first(tree.nodes.size()), nullable(tree.nodes.size(), 0), least(tree.nodes.size(), 0), _p(program),
      _tree(tree), _nodes(tree.nodes), _referenced(size_t(tree.groups), 0), _startRead(size_t(tree.lookaheads), 0),
      _covered(tree.nodes.size(), 0)
{
    _anything.set();
    _anything[0] = false;
    for (const PatternNode &node : _nodes) {
        if (node.kind == PatternKind::Reference && node.reference <= tree.groups)
            _referenced[size_t(node.reference - 1)] = 1;
        if (node.kind == PatternKind::Boundary && node.boundary.lookahead > 0)
            _startRead[size_t(node.boundary.lookahead - 1)] = 1;
    }
    for (uint32_t g = 0; g < uint32_t(tree.groups); ++g) {
        if (_referenced[g])
            _readGroups.push_back(g);
    }
    markCovered();
}

// A new state point with the context of the place being compiled (`own`: a repetition's
// RepeatPass, whose pass start does not count), or noPoint.
uint32_t PatternProgram::Builder::point(uint32_t own)
{
    Points &points = _p._points;
    // Each repetition around adds a value at least, and so does each group read.
    if (_loopsAround.size() + _readGroups.size() + _groupsAround.size() + _looksAround.size() > maxContextMade + 1)
        return noPoint;
    const size_t begin = points.context.size();
    size_t innermost = SIZE_MAX;  // the Count of the innermost repetition with a most
    for (const uint32_t at : _loopsAround) {
        const Pass &pass = _p._code[at].pass();
        const bool bounded = pass.max != unbounded;
        if (bounded)
            innermost = points.context.size();
        if (bounded || pass.min > 0)
            points.context.push_back({ContextValue::Count, pass.loop, pass.min, pass.max, false});
        if (at != own)
            points.context.push_back({ContextValue::SamePass, pass.loop, 0, 0, false});
    }
    if (innermost != SIZE_MAX)
        points.context[innermost].rest = true;
    for (const uint32_t g : _readGroups)
        points.context.push_back({ContextValue::Capture, g, 0, 0, false});
    for (const uint32_t g : _groupsAround)
        points.context.push_back({ContextValue::Opening, g, 0, 0, false});
    for (const uint32_t look : _looksAround)
        points.context.push_back({ContextValue::LookStart, look, 0, 0, false});
    if (points.context.size() - begin > maxContextMade) {
        points.context.resize(begin);
        return noPoint;
    }
    _p._context = _p._context || points.context.size() > begin;
    points.contextStart.push_back(uint32_t(points.context.size()));
    return uint32_t(points.size() - 1);
}

// The single-character instruction of a node.
Instruction PatternProgram::Builder::single(const PatternNode &node) const
{
    Instruction in(Op::Fail);
    switch (node.kind) {
    case PatternKind::Char:
        in.op = Op::Char;
        in.payload.character = uint8_t(node.character);
        break;
    case PatternKind::Set:
        in.op = Op::Set;
        in.payload.set = node.set.index;
        break;
    case PatternKind::Any: in.op = Op::Any; break;
    default: break;
    }
    return in;
}

CharSet PatternProgram::Builder::firstOf(const PatternNode &node) const
{
    switch (node.kind) {
    case PatternKind::Char: return CharSet().set(size_t(node.character));
    case PatternKind::Set: return _p._sets[node.set.index];
    case PatternKind::Any: return _anything;
    default: return CharSet();
    }
}

// A repetition of one character that may take none, beside an unbounded one of a set that
// holds all its characters, takes nothing the other could not take: the sequence matches the
// same texts without it, and nothing between the two can tell where one ended. Left out, it
// leaves one repetition where two would share the characters between them in every way (.*.+,
// \s*.*).
bool PatternProgram::Builder::coveredBy(uint32_t a, uint32_t b) const
{
    const PatternNode &x = _nodes[a], &y = _nodes[b];
    if (x.kind != PatternKind::Repeat || y.kind != PatternKind::Repeat || x.repeat.min != 0
        || y.repeat.max != PatternNode::unbounded || !single_character(_nodes[x.first].kind)
        || !single_character(_nodes[y.first].kind))
        return false;
    const CharSet xs = firstOf(_nodes[x.first]);
    return (xs & ~firstOf(_nodes[y.first])).none();
}

void PatternProgram::Builder::markCovered()
{
    for (const PatternNode &sequence : _nodes) {
        if (sequence.kind != PatternKind::Sequence)
            continue;
        uint32_t kept = none;
        for (uint32_t k = sequence.first; k != none; k = _nodes[k].next) {
            if (kept != none && coveredBy(k, kept)) {
                _covered[k] = 1;
                continue;
            }
            if (kept != none && coveredBy(kept, k))
                _covered[kept] = 1;
            kept = k;
        }
    }
}

void PatternProgram::Builder::compile()
{
    std::vector<Visit> visits;
    visits.push_back({_tree.root, _nodes[_tree.root].first, none, none, 0});
    bool entered = false;  // whether the top visit's node was entered already
    while (!visits.empty()) {
        Visit &v = visits.back();
        const bool enter = !entered;
        entered = true;
        uint32_t child = none;
        switch (_nodes[v.node].kind) {
        case PatternKind::Char:
        case PatternKind::Set:
        case PatternKind::Any:
        case PatternKind::Fail:
        case PatternKind::Begin:
        case PatternKind::End:
        case PatternKind::Boundary:
        case PatternKind::Reference: child = leaf(v); break;
        case PatternKind::Sequence: child = sequence(v); break;
        case PatternKind::Alternation: child = alternation(v, enter); break;
        case PatternKind::Group: child = group(v, enter); break;
        case PatternKind::Lookahead: child = lookahead(v, enter); break;
        case PatternKind::Repeat: child = repeat(v, enter); break;
        }
        if (child != none) {
            visits.push_back({child, _nodes[child].first, none, none, 0});
            entered = false;
        } else {
            visits.pop_back();
        }
    }
    put(Instruction(Op::Match));
}

uint32_t PatternProgram::Builder::leaf(const Visit &v)
{
    const PatternNode &node = _nodes[v.node];
    switch (node.kind) {
    case PatternKind::Begin: put(Instruction(Op::Begin)); nullable[v.node] = 1; break;
    case PatternKind::End: put(Instruction(Op::End)); nullable[v.node] = 1; break;
    case PatternKind::Boundary: {
        Instruction in(Op::Boundary);
        in.payload.boundary = {uint32_t(node.boundary.lookahead), node.boundary.negated};
        put(in);
        nullable[v.node] = 1;
        break;
    }
    case PatternKind::Reference:
        // A reference to a group that the expression lacks matches the empty text.
        if (node.reference <= _tree.groups) {
            Instruction in(Op::Reference);
            in.payload.group = uint32_t(node.reference - 1);
            put(in);
            first[v.node] = _anything;
        }
        nullable[v.node] = 1;
        break;
    default:  // one character, or none that matches (Fail)
        put(single(node));
        first[v.node] = firstOf(node);
        least[v.node] = 1;
        break;
    }
    return none;
}

uint32_t PatternProgram::Builder::sequence(Visit &v)
{
    while (v.cursor != none && _covered[v.cursor])
        v.cursor = _nodes[v.cursor].next;
    if (v.cursor != none) {
        const uint32_t child = v.cursor;
        v.cursor = _nodes[child].next;
        return child;
    }
    nullable[v.node] = 1;
    for (uint32_t k = _nodes[v.node].first; k != none; k = _nodes[k].next) {
        if (_covered[k])
            continue;
        least[v.node] = plus(least[v.node], least[k]);
        if (nullable[v.node]) {
            first[v.node] |= first[k];
            nullable[v.node] = nullable[k];
        }
    }
    return none;
}

uint32_t PatternProgram::Builder::alternation(Visit &v, bool enter)
{
    const PatternNode &node = _nodes[v.node];
    std::vector<Instruction> &code = _p._code;
    const bool several = node.first != node.last;
    if (enter && several) {
        Instruction in(Op::Alternatives);
        in.payload.branching = {uint32_t(_p._branches.size()), point(none)};
        v.mark = put(in);
        _p._branches.emplace_back();
    }
    if (several && !enter) {
        // The branch just compiled: its first characters, and its way to the end.
        Branches &table = _p._branches[code[v.mark].branching().table];
        table.first.push_back(first[v.branch]);
        table.nullable.push_back(nullable[v.branch]);
        if (v.cursor != none) {
            Instruction jump(Op::Jump);
            jump.payload.target = v.chain;
            v.chain = put(jump);
        }
    }
    if (v.cursor != none) {
        const uint32_t child = v.cursor;
        v.branch = child;
        v.cursor = _nodes[child].next;
        if (several)
            _p._branches[code[v.mark].branching().table].targets.push_back(here());
        return child;
    }
    for (uint32_t jump = v.chain; jump != none;) {
        const uint32_t next = code[jump].target();
        code[jump].payload.target = here();
        jump = next;
    }
    least[v.node] = unset;
    for (uint32_t k = node.first; k != none; k = _nodes[k].next) {
        first[v.node] |= first[k];
        nullable[v.node] = nullable[v.node] || nullable[k];
        least[v.node] = std::min(least[v.node], least[k]);
    }
    return none;
}

uint32_t PatternProgram::Builder::group(const Visit &v, bool enter)
{
    const PatternNode &node = _nodes[v.node];
    // Only a back-reference reads what a group matched: a group that none reads is compiled as
    // one that captures nothing.
    Instruction in(enter ? Op::Open : Op::Close);
    in.payload.group = uint32_t(node.group - 1);
    const bool captures = node.group > 0 && _referenced[in.payload.group];
    if (enter) {
        if (captures) {
            put(in);
            _groupsAround.push_back(in.payload.group);
        }
        return node.first;
    }
    if (captures) {
        put(in);
        _groupsAround.pop_back();
    }
    first[v.node] = first[node.first];
    nullable[v.node] = nullable[node.first];
    least[v.node] = least[node.first];
    return none;
}

uint32_t PatternProgram::Builder::lookahead(Visit &v, bool enter)
{
    const PatternNode &node = _nodes[v.node];
    std::vector<Instruction> &code = _p._code;
    if (enter) {
        Instruction in(Op::LookStart);
        in.payload.look = {uint32_t(node.lookahead.number), 0, node.lookahead.negative};
        v.mark = put(in);
        if (_startRead[in.payload.look.lookahead])
            _looksAround.push_back(in.payload.look.lookahead);
        return node.first;
    }
    if (_startRead[code[v.mark].look().lookahead])
        _looksAround.pop_back();
    Instruction in(Op::LookEnd);
    in.payload.look = code[v.mark].look();
    in.payload.look.end = here();
    const uint32_t end = put(in);
    code[v.mark].payload.look.end = end;
    nullable[v.node] = 1;
    return none;
}

uint32_t PatternProgram::Builder::repeat(Visit &v, bool enter)
{
    const PatternNode &node = _nodes[v.node];
    std::vector<Instruction> &code = _p._code;
    const uint32_t min = uint32_t(node.repeat.min);
    const uint32_t max = node.repeat.max < 0 ? unbounded : uint32_t(node.repeat.max);
    const PatternNode &item = _nodes[node.first];
    if (max == 0) {
        // None of it: the item is never tried, and its groups never match.
        nullable[v.node] = 1;
        return none;
    }
    if (single_character(item.kind)) {
        Instruction in(Op::RepeatChar);
        in.payload.charLoop = {min, max, noPoint};
        const uint32_t at = put(in);
        // A state point where the repetition can take more or fewer.
        if (min != max) {
            const uint32_t made = point(none);
            code[at].payload.charLoop.point = made;
        }
        put(single(item));
        first[v.node] = firstOf(item);
        nullable[v.node] = min == 0;
        least[v.node] = min;
        return none;
    }
    if (enter) {
        const uint32_t loop = _p._loops++;
        Instruction start(Op::RepeatStart);
        start.payload.loop = loop;
        put(start);
        Instruction pass(Op::RepeatPass);
        pass.payload.pass = {loop, min, max, 0, noPoint, 0};
        v.mark = put(pass);
        _loopsAround.push_back(v.mark);
        const uint32_t made = point(v.mark);
        code[v.mark].payload.pass.point = made;
        return node.first;
    }
    _loopsAround.pop_back();
    Instruction end(Op::RepeatEnd);
    end.payload.passEnd = {code[v.mark].pass().loop, v.mark};
    put(end);
    code[v.mark].payload.pass.exit = here();
    code[v.mark].payload.pass.least = uint32_t(std::min<size_t>(least[node.first], UINT32_MAX));
    first[v.node] = first[node.first];
    nullable[v.node] = min == 0 || nullable[node.first];
    least[v.node] = times(least[node.first], min);
    return none;
}

void PatternProgram::build(const PatternTree &tree)
{
    _sets = tree.sets;
    _groups = uint32_t(tree.groups);
    _lookaheads = uint32_t(tree.lookaheads);
    Builder builder(*this, tree);
    builder.compile();
    _first = builder.first[tree.root];
    _nullable = builder.nullable[tree.root];
    _least = builder.least[tree.root];
    dropDeadContext();
}

// Which instructions read and set each value of the points' contexts, as bits of the values
// that some point has (see dropDeadContext).
namespace {

class ContextBits
{
public:
    using Which = ContextValue::Which;

    // The bit of a value, or none when no point has it.
    uint32_t bit(Which which, uint32_t index) const
    {
        const auto found = _bits.find(key(which, index));
        return found == _bits.end() ? none : found->second;
    }
    uint32_t add(Which which, uint32_t index)
    {
        return _bits.emplace(key(which, index), uint32_t(_bits.size())).first->second;
    }
    size_t size() const { return _bits.size(); }

    static constexpr uint32_t none = UINT32_MAX;

private:
    static uint64_t key(Which which, uint32_t index) { return uint64_t(which) << 32 | index; }
    std::unordered_map<uint64_t, uint32_t> _bits;
};

} // namespace

// Leaves out of each point's context the values that no way on from the point reads before it
// sets them again (a group's match where the group matches again before any back-reference to
// it, where a group opened when its match is not read, the passes of a repetition that starts
// again), so that states that differ only in them are one. From each instruction on: what it reads, and what the instructions it may go on to
// read and do not set first; a lookahead's body ends at its end (a state inside it fails when
// the body can't match), and the way past a lookahead does not set what the body sets. Left as
// it is when the program is too large for the analysis. A point whose context is still too
// large remembers nothing.
void PatternProgram::dropDeadContext()
{
    ContextBits bits;
    for (const ContextValue &value : _points.context)
        bits.add(value.which, value.index);
    if (bits.size() == 0)
        return;
    const size_t words = (bits.size() + 63) / 64;
    const uint64_t perPass = saturating_product(words, _code.size());
    bool analysed = perPass <= maxLivenessWords;
    std::vector<uint64_t> live(analysed ? _code.size() * words : 0, 0);
    const auto set = [&](std::vector<uint64_t> &row, uint32_t bit, bool on) {
        if (bit == ContextBits::none)
            return;
        if (on)
            row[bit / 64] |= uint64_t(1) << (bit % 64);
        else
            row[bit / 64] &= ~(uint64_t(1) << (bit % 64));
    };
    std::vector<uint64_t> row(words);
    const auto take = [&](size_t pc) {
        for (size_t w = 0; w < words; ++w)
            row[w] |= live[pc * words + w];
    };
    using Which = ContextValue::Which;
    uint64_t work = 0;
    for (bool changed = analysed; changed;) {
        work += perPass;
        if (work > maxLivenessWork) {
            analysed = false;
            break;
        }
        changed = false;
        for (size_t pc = _code.size(); pc-- > 0;) {
            const Instruction &in = _code[pc];
            std::fill(row.begin(), row.end(), 0);
            switch (in.op) {
            case Op::Fail:
            case Op::Match:
            case Op::LookEnd: break;
            case Op::Jump: take(in.target()); break;
            case Op::Alternatives:
                for (const uint32_t target : _branches[in.branching().table].targets)
                    take(target);
                break;
            case Op::RepeatChar: take(pc + 2); break;
            case Op::RepeatPass: {
                // Another pass sets where it starts; the way out does not.
                const Pass &pass = in.pass();
                take(pc + 1);
                set(row, bits.bit(Which::SamePass, pass.loop), false);
                take(pass.exit);
                set(row, bits.bit(Which::Count, pass.loop), true);
                break;
            }
            case Op::RepeatEnd:
                take(in.passEnd().pass);
                take(pc + 1);
                set(row, bits.bit(Which::Count, in.passEnd().loop), true);
                set(row, bits.bit(Which::SamePass, in.passEnd().loop), true);
                break;
            case Op::RepeatStart:
                take(pc + 1);
                set(row, bits.bit(Which::Count, in.loop()), false);
                break;
            case Op::LookStart:
                take(pc + 1);
                take(in.look().end + 1);
                set(row, bits.bit(Which::LookStart, in.look().lookahead), false);
                break;
            case Op::Open:
                take(pc + 1);
                set(row, bits.bit(Which::Opening, in.group()), false);
                break;
            case Op::Close: {
                // Where the group opened makes its match, which counts only where it is read.
                take(pc + 1);
                const uint32_t capture = bits.bit(Which::Capture, in.group());
                const bool read = capture != ContextBits::none && ((row[capture / 64] >> (capture % 64)) & 1);
                set(row, capture, false);
                set(row, bits.bit(Which::Opening, in.group()), read);
                break;
            }
            case Op::Reference:
                take(pc + 1);
                set(row, bits.bit(Which::Capture, in.group()), true);
                break;
            case Op::Boundary:
                take(pc + 1);
                if (in.boundary().lookahead > 0)
                    set(row, bits.bit(Which::LookStart, in.boundary().lookahead - 1), true);
                break;
            case Op::Char:
            case Op::Set:
            case Op::Any:
            case Op::Begin:
            case Op::End: take(pc + 1); break;
            }
            if (!std::equal(row.begin(), row.end(), live.begin() + std::ptrdiff_t(pc * words))) {
                std::copy(row.begin(), row.end(), live.begin() + std::ptrdiff_t(pc * words));
                changed = true;
            }
        }
    }
    // Each point's context, without what is dead where the point is.
    std::vector<uint32_t> pointAt(_points.size(), UINT32_MAX);
    for (size_t pc = 0; pc < _code.size(); ++pc) {
        const uint32_t *at = pointSlot(_code[pc]);
        if (at && *at != noPoint)
            pointAt[*at] = uint32_t(pc);
    }
    Points kept;
    for (size_t p = 0; p < _points.size(); ++p) {
        const size_t begin = kept.context.size();
        for (uint32_t k = _points.contextStart[p]; k < _points.contextStart[p + 1]; ++k) {
            const ContextValue &value = _points.context[k];
            const uint32_t bit = bits.bit(value.which, value.index);
            if (!analysed || ((live[size_t(pointAt[p]) * words + bit / 64] >> (bit % 64)) & 1))
                kept.context.push_back(value);
        }
        if (kept.context.size() - begin > maxContext) {
            kept.context.resize(begin);
            *pointSlot(_code[pointAt[p]]) = noPoint;
        }
        kept.contextStart.push_back(uint32_t(kept.context.size()));
    }
    _points = std::move(kept);
    _context = !_points.context.empty();
}

uint32_t *PatternProgram::pointSlot(Instruction &in)
{
    switch (in.op) {
    case Op::Alternatives: return &in.payload.branching.point;
    case Op::RepeatPass: return &in.payload.pass.point;
    case Op::RepeatChar: return &in.payload.charLoop.point;
    default: return nullptr;
    }
}

// ---- matching -------------------------------------------------------------------------------

void PatternProgram::stateKey(uint32_t at, size_t pos, size_t length, BacktrackSearch &search) const
{
    // Positions and counts fit the table's values (a longer subject is not remembered).
    const auto value = [](size_t v) { return v == unset ? FailedStates::none : uint32_t(v); };
    std::vector<uint32_t> &key = search.key;
    key.clear();
    key.push_back(at);
    key.push_back(value(pos));
    search.keyRest = 0;
    for (uint32_t k = _points.contextStart[at]; k < _points.contextStart[at + 1]; ++k) {
        const ContextValue &context = _points.context[k];
        switch (context.which) {
        case ContextValue::Count: {
            const size_t count = search.counts[context.index];
            const size_t passes = pass_count_key(count, context.min, context.max, length - pos);
            if (context.rest && count >= context.min) {
                // The passes still allowed are compared, not looked up.
                key.push_back(FailedStates::none);
                search.keyRest = value(passes - context.min);
            } else {
                key.push_back(value(passes));
            }
            break;
        }
        case ContextValue::SamePass: key.push_back(search.passStarts[context.index] == pos); break;
        case ContextValue::Capture:
            key.push_back(value(search.starts[context.index]));
            key.push_back(value(search.ends[context.index]));
            break;
        case ContextValue::Opening: key.push_back(value(search.opens[context.index])); break;
        case ContextValue::LookStart: key.push_back(value(search.lookStarts[context.index])); break;
        }
    }
}

MatchOutcome PatternProgram::match(const unsigned char *subject, size_t length, PatternSearch &steps,
                                   BacktrackSearch &search, bool rememberAtOnce) const
{
    search.opens.assign(_groups, unset);
    search.starts.assign(_groups, unset);
    search.ends.assign(_groups, unset);
    search.counts.assign(_loops, 0);
    search.passStarts.assign(_loops, unset);
    search.lookStarts.assign(_lookaheads, unset);
    // The plain search's steps before it starts remembering: a few times what a search that
    // takes each instruction once at each position would take.
    uint64_t budget = saturating_product(plainStepsPerInstruction * (_code.size() + 1), length + 1);
    uint64_t plainUntil = saturating_sum(steps.steps, budget);
    bool remembering = false, ready = false;
    int barren = 0;  // start positions in a row whose remembering found almost nothing
    uint64_t rememberedFrom = 0;  // the steps when remembering last started
    const auto remember = [&] {
        // A state that failed from one start position fails from every other: what differs
        // between them (where the groups opened and matched) is in the context where it counts.
        if (!ready) {
            search.failed.reset(_points.size(), length, _context);
            search.uses.assign(_points.size(), BacktrackSearch::PointUse{0, 0, steps.steps, 0});
        }
        ready = remembering = true;
        barren = 0;
        rememberedFrom = steps.steps;
    };
    if (rememberAtOnce)
        remember();
    for (size_t start = 0; start <= length && length - start >= _least; ++start) {
        if (!_nullable && (start == length || !_first[subject[start]]))
            continue;
        const uint64_t found = search.found, remembered = search.remembered;
        RunEnd end = run(subject, length, start, steps, search, remembering, plainUntil);
        if (end == RunEnd::Remember) {
            remember();
            end = run(subject, length, start, steps, search, true, plainUntil);
        }
        switch (end) {
        case RunEnd::Match: return MatchOutcome::Match;
        case RunEnd::Stopped: return MatchOutcome::Stopped;
        case RunEnd::TooHard: return MatchOutcome::TooHard;
        case RunEnd::NoMatch:
        case RunEnd::Remember: break;
        }
        if (!remembering)
            continue;
        // Remembering that finds few of the states it remembered (they do not come back) only
        // slows the search: it stops, to start again later with twice the plain steps. A plain
        // search that runs past those is run again remembering, so its steps are lost: it stops
        // only once it has taken as many steps since it started as the plain search may take,
        // so that the steps lost are never more than those taken remembering, however often a
        // search that comes back to its states at some start positions and not at others
        // starts and stops.
        const bool few = (search.found - found) * foundShare < search.remembered - remembered;
        barren = few ? barren + 1 : 0;
        const uint64_t longer = saturating_product(budget, 2);
        if (barren >= 2 && steps.steps - rememberedFrom >= longer) {
            remembering = false;
            budget = longer;
            plainUntil = saturating_sum(steps.steps, budget);
        }
    }
    return MatchOutcome::NoMatch;
}

// One search from one start position: the matcher's registers (the position, the instruction,
// the innermost lookahead), its stack of frames and its count of steps, with a function for each
// instruction that takes more than a line or two and one for going back to the last way not
// taken. On NoMatch or Remember every value it changed is back as it was.
class PatternProgram::Search
{
public:
    Search(const PatternProgram &program, const unsigned char *subject, size_t length, size_t start,
           PatternSearch &steps, BacktrackSearch &search, bool remembering, uint64_t plainUntil);
    RunEnd run();

private:
    using Frame = BacktrackSearch::Frame;
    using PointUse = BacktrackSearch::PointUse;

    bool spend(uint64_t units)
    {
        _used += units;
        return _used <= _checkpoint || passCheckpoint();
    }
    bool passCheckpoint();
    void nextCheckpoint();
    RunEnd finish(RunEnd end);
    bool push(uint8_t kind, uint32_t index, size_t x, size_t y)
    {
        if (_frames.size() >= maxFrames) {
            _ended = RunEnd::TooHard;
            return false;
        }
        _frames.push_back(Frame{kind, index, x, y});
        return true;
    }
    bool pointOn(uint32_t at);
    void found(uint32_t at);
    bool remember(uint32_t at, size_t pos);
    bool enterState(uint32_t at);
    bool branch(uint32_t at, uint32_t from);
    bool step(const Instruction &in);
    bool boundary(const Instruction &in);
    bool reference(const Instruction &in);
    bool lookEnd(const Instruction &in);
    bool repeatPass(const Instruction &in);
    bool repeatEnd(const Instruction &in);
    bool repeatChar(const Instruction &in);
    bool skipFailedEnds(const CharLoop &loop, size_t &taken);
    bool backtrack();
    bool charChoice(const Frame &f);

    const PatternProgram &_p;
    const unsigned char *const _s;
    const size_t _length;
    PatternSearch &_steps;
    BacktrackSearch &_search;
    std::vector<Frame> &_frames;
    const bool _remembering;
    const CharSet &_word;
    size_t _barrier = unset;  // the innermost lookahead's frame
    size_t _pos;
    uint32_t _pc = 0;
    RunEnd _ended = RunEnd::NoMatch;
    // The steps taken, kept here during the search and handed back at its end; past
    // `_checkpoint` the search checks the allowance, the plain search's steps and the stop flag.
    uint64_t _used;
    const uint64_t _limit;
    uint64_t _checkpoint = 0;
    // A point that remembered this many states and found too few again stops (see PointUse).
    const uint64_t _barrenStates;
};

PatternProgram::Search::Search(const PatternProgram &program, const unsigned char *subject, size_t length,
                               size_t start, PatternSearch &steps, BacktrackSearch &search, bool remembering,
                               uint64_t plainUntil)
    : _p(program), _s(subject), _length(length), _steps(steps), _search(search), _frames(search.frames),
      _remembering(remembering), _word(character_classes().word), _pos(start), _used(steps.steps),
      _limit(remembering ? steps.maxSteps : std::min(steps.maxSteps, plainUntil)),
      _barrenStates(std::max(barrenPointStates, saturating_product(barrenPointStatesPerPosition, length + 1)))
{
    _frames.clear();
    nextCheckpoint();
}

void PatternProgram::Search::nextCheckpoint()
{
    _checkpoint = _limit;
    if (_steps.stop)
        _checkpoint = std::min(_checkpoint, (_used / stopInterval + 1) * stopInterval - 1);
}

// Past a checkpoint: false, with `_ended` set, when the allowance or the plain search's steps
// are spent or the stop flag is up.
bool PatternProgram::Search::passCheckpoint()
{
    if (_used > _steps.maxSteps) {
        _ended = RunEnd::TooHard;
        return false;
    }
    if (_used > _limit) {
        _ended = RunEnd::Remember;
        return false;
    }
    if (_steps.stop && _steps.stop->load(std::memory_order_relaxed)) {
        _ended = RunEnd::Stopped;
        return false;
    }
    nextCheckpoint();
    return true;
}

// The end of the search: the steps go back, and every value it changed is put back unless it
// matched.
PatternProgram::RunEnd PatternProgram::Search::finish(RunEnd end)
{
    _steps.steps = _used;
    if (end == RunEnd::Remember) {
        while (!_frames.empty()) {
            undo(_search, _frames.back());
            _frames.pop_back();
        }
    }
    return end;
}

// Whether the states of the point `at` are looked up and remembered now: while the search
// remembers, unless the point found too few of its states again (see PatternProgram), until its
// time off is over.
bool PatternProgram::Search::pointOn(uint32_t at)
{
    if (at == noPoint || !_remembering)
        return false;
    PointUse &use = _search.uses[at];
    if (use.offUntil == 0)
        return true;
    if (_used < use.offUntil)
        return false;
    use = PointUse{0, 0, use.onSince, 0};
    return true;
}

void PatternProgram::Search::found(uint32_t at)
{
    ++_search.found;
    ++_search.uses[at].found;
}

// Remembers that the state at the point `at` and the position `pos` failed: false when its steps
// end the search.
bool PatternProgram::Search::remember(uint32_t at, size_t pos)
{
    _p.stateKey(at, pos, _length, _search);
    if (!spend(_search.failed.steps(_search.key.size())))
        return false;
    _search.failed.insert(_search.key.data(), _search.key.size(), _search.keyRest);
    ++_search.remembered;
    PointUse &use = _search.uses[at];
    ++use.remembered;
    if (!_search.failed.bits() && use.remembered >= _barrenStates && use.found * foundShare < use.remembered)
        use.offUntil = saturating_sum(_used, saturating_product(_used - use.onSince, 2)) + 1;
    return true;
}

// At a state point, when remembering: false when the state failed before; otherwise a frame that
// remembers it once the search is back past it.
bool PatternProgram::Search::enterState(uint32_t at)
{
    if (!pointOn(at))
        return true;
    _p.stateKey(at, _pos, _length, _search);
    if (!spend(_search.failed.steps(_search.key.size())))
        return false;
    if (_search.failed.contains(_search.key.data(), _search.key.size(), _search.keyRest)) {
        found(at);
        return false;
    }
    return push(Remember, at, _pos, 0);
}

// The first branch of the alternatives at `at` from `from` on that can match at the position,
// and a frame for the next one; each branch looked at is a step.
bool PatternProgram::Search::branch(uint32_t at, uint32_t from)
{
    const Branches &table = _p._branches[_p._code[at].branching().table];
    const auto fits = [&](uint32_t k) {
        return table.nullable[k] || (_pos < _length && table.first[k][_s[_pos]]);
    };
    const uint32_t count = uint32_t(table.targets.size());
    uint32_t k = from;
    while (k < count && !fits(k))
        ++k;
    uint32_t next = k == count ? count : k + 1;
    while (next < count && !fits(next))
        ++next;
    if (!spend(next - from) || k == count)
        return false;
    if (next < count && !push(BranchChoice, at, _pos, next))
        return false;
    _pc = table.targets[k];
    return true;
}

PatternProgram::RunEnd PatternProgram::Search::run()
{
    for (;;) {
        if (!spend(1))
            return finish(_ended);
        if (step(_p._code[_pc]))
            continue;
        if (_ended != RunEnd::NoMatch || !backtrack())
            return finish(_ended);
    }
}

// Runs one instruction: false when it fails (with `_ended` set when the search ends, as at a
// match).
inline bool PatternProgram::Search::step(const Instruction &in)
{
    switch (in.op) {
    case Op::Char:
    case Op::Set:
    case Op::Any: {
        const bool ok = _pos < _length && takes(in, _p._sets, _s[_pos]);
        ++_pos;
        ++_pc;
        return ok;
    }
    case Op::Fail: return false;
    case Op::Begin: ++_pc; return _pos == 0;
    case Op::End: ++_pc; return _pos == _length;
    case Op::Boundary: return boundary(in);
    case Op::Reference: return reference(in);
    case Op::Open: {
        const bool ok = push(RestoreOpen, in.group(), _search.opens[in.group()], 0);
        _search.opens[in.group()] = _pos;
        ++_pc;
        return ok;
    }
    case Op::Close: {
        const bool ok = push(RestoreCapture, in.group(), _search.starts[in.group()], _search.ends[in.group()]);
        _search.starts[in.group()] = _search.opens[in.group()];
        _search.ends[in.group()] = _pos;
        ++_pc;
        return ok;
    }
    case Op::Alternatives: return enterState(in.branching().point) && branch(_pc, 0);
    case Op::Jump: _pc = in.target(); return true;
    case Op::LookStart: {
        _search.lookStarts[in.look().lookahead] = _pos;
        const bool ok = push(Barrier, _pc, _pos, _barrier);
        _barrier = _frames.size() - 1;
        ++_pc;
        return ok;
    }
    case Op::LookEnd: return lookEnd(in);
    case Op::RepeatStart: {
        const bool ok = push(RestoreCount, in.loop(), _search.counts[in.loop()], 0);
        _search.counts[in.loop()] = 0;
        ++_pc;
        return ok;
    }
    case Op::RepeatPass: return repeatPass(in);
    case Op::RepeatEnd: return repeatEnd(in);
    case Op::RepeatChar: return repeatChar(in);
    case Op::Match: _ended = RunEnd::Match; return false;
    }
    return false;
}

bool PatternProgram::Search::boundary(const Instruction &in)
{
    // Inside a lookahead the character before its start does not count.
    const BoundaryTest &test = in.boundary();
    const bool before = _pos > 0 && (test.lookahead == 0 || _pos > _search.lookStarts[test.lookahead - 1])
                        && _word[_s[_pos - 1]];
    const bool after = _pos < _length && _word[_s[_pos]];
    ++_pc;
    return (before != after) != test.negated;
}

// The text the group matched last, or nothing before that; the characters compared count, up
// to the first that differs.
bool PatternProgram::Search::reference(const Instruction &in)
{
    ++_pc;
    const size_t from = _search.starts[in.group()];
    if (from == unset)
        return true;
    const size_t n = _search.ends[in.group()] - from;
    if (_length - _pos < n)
        return false;
    const unsigned char *const text = _s + from;
    const size_t same = size_t(std::mismatch(text, text + n, _s + _pos).first - text);
    _pos += n;
    return spend(same == n ? n : same + 1) && same == n;
}

bool PatternProgram::Search::lookEnd(const Instruction &in)
{
    const Frame mark = _frames[_barrier];
    // Each frame of the body is gone through once.
    if (!spend(_frames.size() - _barrier))
        return false;
    if (in.look().negative) {
        // A negative lookahead that matched fails, and all it set is undone.
        while (_frames.size() > _barrier + 1) {
            undo(_search, _frames.back());
            _frames.pop_back();
        }
        _frames.pop_back();
        _barrier = mark.y;
        return false;
    }
    // A positive one keeps its first match: the ways it left untried go, the values to put back
    // stay.
    size_t kept = _barrier;
    for (size_t k = _barrier + 1; k < _frames.size(); ++k) {
        if (restores_value(_frames[k].kind))
            _frames[kept++] = _frames[k];
    }
    _frames.resize(kept);
    _barrier = mark.y;
    _pos = mark.x;
    _pc = in.look().end + 1;
    return true;
}

bool PatternProgram::Search::repeatPass(const Instruction &in)
{
    const Pass &pass = in.pass();
    const size_t count = _search.counts[pass.loop];
    if (pass.max != unbounded && count >= pass.max) {
        _pc = pass.exit;
        return true;
    }
    // The passes still needed must find room in the rest of the subject.
    if (count < pass.min && uint64_t(pass.min - count) * pass.least > _length - _pos)
        return false;
    const bool ok = enterState(pass.point) && (count < pass.min || push(Choice, pass.exit, _pos, 0))
                    && push(RestorePass, pass.loop, _search.passStarts[pass.loop], 0);
    if (ok)
        _search.passStarts[pass.loop] = _pos;
    ++_pc;
    return ok;
}

bool PatternProgram::Search::repeatEnd(const Instruction &in)
{
    const PassEnd &end = in.passEnd();
    const bool ok = push(RestoreCount, end.loop, _search.counts[end.loop], 0);
    const size_t count = ++_search.counts[end.loop];
    // A pass past the least that took nothing ends the repetition.
    if (count > _p._code[end.pass].pass().min && _pos == _search.passStarts[end.loop])
        ++_pc;
    else
        _pc = end.pass;
    return ok;
}

bool PatternProgram::Search::repeatChar(const Instruction &in)
{
    const CharLoop &loop = in.charLoop();
    const Instruction &item = _p._code[_pc + 1];
    const size_t most = loop.max == unbounded ? _length - _pos : std::min<size_t>(loop.max, _length - _pos);
    size_t taken = 0;
    while (taken < most && takes(item, _p._sets, _s[_pos + taken]))
        ++taken;
    bool ok = spend(taken) && taken >= loop.min && enterState(loop.point);
    if (ok && loop.max == unbounded && pointOn(loop.point))
        ok = skipFailedEnds(loop, taken);
    ok = ok && (taken == loop.min || push(CharChoice, _pc, _pos, taken));
    _pos += taken;
    _pc += 2;
    return ok;
}

// Without a most, the repetition from a later place of this run may end wherever this one may
// from there on: where it failed with the same values, so do those ends, and only the ends
// before it are tried (a probe is a step); `taken` becomes the most still tried. The
// backtracking remembers each place of the run once the ends from it on failed, so passes that
// start at every place of a run try each end once for each count, not once for each start.
bool PatternProgram::Search::skipFailedEnds(const CharLoop &loop, size_t &taken)
{
    for (size_t later = 1; later <= taken - loop.min; ++later) {
        _p.stateKey(loop.point, _pos + later, _length, _search);
        if (!spend(1 + _search.failed.steps(_search.key.size())))
            return false;
        if (_search.failed.contains(_search.key.data(), _search.key.size(), _search.keyRest)) {
            found(loop.point);
            taken = loop.min + later - 1;
            break;
        }
    }
    return true;
}

// Back to the last way not taken, putting back what was changed since and remembering the states
// that failed: false when there is none (`_ended` NoMatch) or the search ends.
bool PatternProgram::Search::backtrack()
{
    for (;;) {
        if (_frames.empty() || !spend(1))
            return false;
        const Frame f = _frames.back();
        _frames.pop_back();
        if (restores_value(f.kind)) {
            undo(_search, f);
            continue;
        }
        switch (f.kind) {
        case Remember:
            // A point that stopped remembering since leaves it out.
            if (pointOn(f.index) && !remember(f.index, f.x))
                return false;
            continue;
        case Barrier: {
            _barrier = f.y;
            // A negative lookahead that found no match succeeds.
            const Look &look = _p._code[f.index].look();
            if (!look.negative)
                continue;
            _pos = f.x;
            _pc = look.end + 1;
            return true;
        }
        case Choice:
            _pos = f.x;
            _pc = f.index;
            return true;
        case BranchChoice:
            _pos = f.x;
            if (branch(f.index, uint32_t(f.y)))
                return true;
            if (_ended != RunEnd::NoMatch)
                return false;
            continue;
        default: return charChoice(f);
        }
    }
}

// A single-character repetition's next way: one character fewer. Every end from f.y on failed:
// so did the repetition from the position as far past f.x when it has no most (see
// skipFailedEnds).
bool PatternProgram::Search::charChoice(const Frame &f)
{
    const CharLoop &loop = _p._code[f.index].charLoop();
    if (loop.max == unbounded && pointOn(loop.point) && !remember(loop.point, f.x + f.y - loop.min))
        return false;
    const size_t taken = f.y - 1;
    if (taken > loop.min && !push(CharChoice, f.index, f.x, taken))
        return false;
    _pos = f.x + taken;
    _pc = f.index + 2;
    return true;
}

PatternProgram::RunEnd PatternProgram::run(const unsigned char *subject, size_t length, size_t start,
                                           PatternSearch &steps, BacktrackSearch &search, bool remembering,
                                           uint64_t plainUntil) const
{
    return Search(*this, subject, length, start, steps, search, remembering, plainUntil).run();
}
