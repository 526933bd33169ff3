#include "pattern_program.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using Op = PatternProgram::Op;
using Instruction = PatternProgram::Instruction;

constexpr uint32_t none = std::numeric_limits<uint32_t>::max();
constexpr size_t unset = std::numeric_limits<size_t>::max();
constexpr uint32_t unbounded = std::numeric_limits<uint32_t>::max();
// The memory a search's stack may take, as the PCRE2 programs' backtracking frames may: past it
// the search is too hard.
constexpr size_t maxFrames = 64u * 1024 * 1024 / sizeof(BacktrackSearch::Frame);

// The expression as a tree: an alternation of sequences at the top and inside every group; the
// children of a node are a list through `next`.
enum class Kind : uint8_t { Char, Set, Any, Fail, Begin, End, Boundary, Reference, Sequence, Alternation,
                            Group, Lookahead, Repeat };

struct Node
{
    Kind kind;
    int a = 0;  // Char: the character; Set: the set; Boundary: 1 for \B; Reference: the group;
                // Group: its number, 0 when it captures nothing; Lookahead: its number
    int b = 0;  // Boundary: the innermost lookahead + 1, or 0; Repeat: the least passes
    int c = 0;  // Lookahead: 1 when negative; Repeat: the most passes, or -1
    uint32_t first = none, last = none, next = none;
};

// Reads an expression into a tree without recursion: the groups open at a place are a stack of
// their own, so that any depth of nesting is read.
class Parser : PatternReader
{
public:
    Parser(const unsigned char *text, size_t length, std::vector<CharSet> &sets)
        : PatternReader(text, length), sets(sets)
    {
    }

    std::vector<Node> nodes;
    int groups = 0, lookaheads = 0;

    // The root (an alternation), or none when the language does not allow the expression.
    uint32_t parse()
    {
        const uint32_t root = add(Kind::Alternation);
        std::vector<Open> open;
        open.push_back({none, root, append(root, add(Kind::Sequence)), 0});
        for (;;) {
            const int c = peek();
            if (c == end)
                return open.size() == 1 ? root : none;
            uint32_t item = none;
            switch (c) {
            case '|':
                ++i;
                open.back().sequence = append(open.back().alternation, add(Kind::Sequence));
                continue;
            case ')':
                if (open.size() == 1)
                    return none;
                ++i;
                item = open.back().owner;
                open.pop_back();
                break;
            case '(': {
                ++i;
                int kind = '(';
                if (peek() == '?') {
                    ++i;
                    kind = peek();
                    if (kind != ':' && kind != '=' && kind != '!')
                        return none;
                    ++i;
                }
                const bool lookahead = kind == '=' || kind == '!';
                Node owner{lookahead ? Kind::Lookahead : Kind::Group};
                if (lookahead) {
                    owner.a = lookaheads++;
                    owner.c = kind == '!';
                } else if (kind == '(') {
                    owner.a = ++groups;
                }
                const int look = lookahead ? owner.a + 1 : open.back().look;
                const uint32_t o = append(open.back().sequence, add(owner));
                const uint32_t alternation = append(o, add(Kind::Alternation));
                open.push_back({o, alternation, append(alternation, add(Kind::Sequence)), look});
                continue;
            }
            case '^': ++i; item = add(Kind::Begin); break;
            case '$': ++i; item = add(Kind::End); break;
            case '.': ++i; item = add(Kind::Any); break;
            case '*': case '+': case '?': case '{':
            case ']': case '}': return none;
            case '[': {
                CharSet members;
                if (!readSet(members))
                    return none;
                item = setNode(members);
                break;
            }
            case '\\':
                item = escape(open.back().look);
                if (item == none)
                    return none;
                break;
            default:
                ++i;
                item = charNode(c);
                break;
            }
            if (c != ')')
                append(open.back().sequence, item);
            // A repetition of the item just read (a closed group is the last of its sequence).
            int min, max;
            const Repetition repeated = repetition(min, max);
            if (repeated == Repetition::Invalid)
                return none;
            if (repeated == Repetition::None)
                continue;
            // The item moves to a new node; its own becomes the repetition, so that the
            // sequence's list stays as it is.
            const uint32_t moved = uint32_t(nodes.size());
            Node copy = nodes[item];
            copy.next = none;
            nodes.push_back(copy);
            Node &repeat = nodes[item];
            repeat.kind = Kind::Repeat;
            repeat.b = min;
            repeat.c = max;
            repeat.first = repeat.last = moved;
        }
    }

private:
    // A group open at the place being read: the node that owns it (none at the top), its
    // alternation and the sequence being read, and the innermost lookahead + 1, or 0.
    struct Open
    {
        uint32_t owner, alternation, sequence;
        int look;
    };

    uint32_t add(Node node)
    {
        nodes.push_back(node);
        return uint32_t(nodes.size() - 1);
    }
    uint32_t add(Kind kind) { return add(Node{kind}); }

    uint32_t append(uint32_t parent, uint32_t child)
    {
        Node &p = nodes[parent];
        if (p.last == none)
            p.first = child;
        else
            nodes[p.last].next = child;
        p.last = child;
        return child;
    }

    uint32_t charNode(int ch)
    {
        // A character beyond Latin-1 (from \x) or a NUL is in no subject.
        if (ch <= 0 || ch > 255)
            return add(Kind::Fail);
        Node node{Kind::Char};
        node.a = ch;
        return add(node);
    }

    uint32_t setNode(const CharSet &members)
    {
        sets.push_back(members);
        Node node{Kind::Set};
        node.a = int(sets.size() - 1);
        return add(node);
    }

    uint32_t escape(int look)
    {
        int ch = 0;
        CharSet set;
        switch (escapeSequence(ch, set)) {
        case Escape::Char: return charNode(ch);
        case Escape::Set: return setNode(set);
        case Escape::WordBoundary:
        case Escape::NotWordBoundary: {
            Node node{Kind::Boundary};
            node.a = p[i - 1] == 'B';
            node.b = look;
            return add(node);
        }
        case Escape::BackReference: {
            Node node{Kind::Reference};
            node.a = ch;
            return add(node);
        }
        case Escape::Invalid: break;
        }
        return none;
    }

    std::vector<CharSet> &sets;
};

bool single_character(Kind kind)
{
    return kind == Kind::Char || kind == Kind::Set || kind == Kind::Any || kind == Kind::Fail;
}

// Whether a single-character instruction takes the character.
inline bool takes(const Instruction &in, const std::vector<CharSet> &sets, unsigned char c)
{
    switch (in.op) {
    case Op::Char: return c == in.a;
    case Op::Set: return sets[in.a][c];
    case Op::Any: return true;
    default: return false;
    }
}

enum FrameKind : uint8_t {
    Choice,         // go on at `index` from position x
    BranchChoice,   // the alternatives at `index` from position x, from branch y on
    CharChoice,     // the single-character repetition at `index` from x, with one fewer than y
    Barrier,        // the lookahead started at `index` at position x; y: the enclosing barrier
    RestoreOpen,    // group `index` opened at x
    RestoreCapture, // group `index` matched [x, y)
    RestoreCount,   // repetition `index` had x passes
    RestorePass,    // repetition `index`'s pass started at x
};

} // namespace

// Compiles the tree with a stack of its own: each node is entered, its children compiled one by
// one, and left; a node's first characters are known when it is left, before its parent needs
// them.
bool PatternProgram::build(const unsigned char *text, size_t length)
{
    Parser parser(text, length, _sets);
    const uint32_t root = parser.parse();
    if (root == none)
        return false;
    const std::vector<Node> &nodes = parser.nodes;
    _groups = uint32_t(parser.groups);
    _lookaheads = uint32_t(parser.lookaheads);
    std::vector<CharSet> first(nodes.size());
    std::vector<uint8_t> nullable(nodes.size(), 0);
    std::vector<size_t> least(nodes.size(), 0);  // the shortest text each node matches
    const auto times = [](size_t a, size_t b) { return b != 0 && a > unset / b ? unset : a * b; };
    const auto plus = [](size_t a, size_t b) { return a > unset - b ? unset : a + b; };
    CharSet anything;
    anything.set();
    anything[0] = false;

    struct Visit
    {
        uint32_t node;
        uint32_t cursor;  // the child to compile next
        uint32_t mark;    // an instruction to complete when the node is left
        uint32_t chain;   // the jumps out of an alternation's branches, to the end
        uint32_t branch;  // the branch being compiled
    };
    std::vector<Visit> visits;
    visits.push_back({root, nodes[root].first, none, none, 0});
    const auto emit_op = [&](Op op, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
        _code.push_back(Instruction{op, a, b, c, 0});
        return uint32_t(_code.size() - 1);
    };
    const auto here = [&] { return uint32_t(_code.size()); };
    bool entered = false;  // whether the top visit's node was entered already
    while (!visits.empty()) {
        Visit &v = visits.back();
        const Node &node = nodes[v.node];
        const bool enter = !entered;
        entered = true;
        uint32_t child = none;
        switch (node.kind) {
        case Kind::Char:
            emit_op(Op::Char, uint32_t(node.a));
            first[v.node][size_t(node.a)] = true;
            least[v.node] = 1;
            break;
        case Kind::Set:
            emit_op(Op::Set, uint32_t(node.a));
            first[v.node] = _sets[size_t(node.a)];
            least[v.node] = 1;
            break;
        case Kind::Any:
            emit_op(Op::Any);
            first[v.node] = anything;
            least[v.node] = 1;
            break;
        case Kind::Fail:
            emit_op(Op::Fail);
            least[v.node] = 1;
            break;
        case Kind::Begin: emit_op(Op::Begin); nullable[v.node] = 1; break;
        case Kind::End: emit_op(Op::End); nullable[v.node] = 1; break;
        case Kind::Boundary:
            emit_op(Op::Boundary, uint32_t(node.a), uint32_t(node.b));
            nullable[v.node] = 1;
            break;
        case Kind::Reference:
            // A reference to a group that the expression lacks matches the empty text.
            if (node.a <= parser.groups) {
                emit_op(Op::Reference, uint32_t(node.a - 1));
                first[v.node] = anything;
            }
            nullable[v.node] = 1;
            break;
        case Kind::Sequence:
            if (v.cursor != none) {
                child = v.cursor;
                v.cursor = nodes[child].next;
                break;
            }
            nullable[v.node] = 1;
            for (uint32_t k = node.first; k != none; k = nodes[k].next) {
                least[v.node] = plus(least[v.node], least[k]);
                if (nullable[v.node]) {
                    first[v.node] |= first[k];
                    nullable[v.node] = nullable[k];
                }
            }
            break;
        case Kind::Alternation: {
            const bool several = node.first != node.last;
            if (enter && several) {
                v.mark = emit_op(Op::Alternatives, uint32_t(_branches.size()));
                _branches.emplace_back();
            }
            if (several && !enter) {
                // The branch just compiled: its first characters, and its way to the end.
                Branches &table = _branches[_code[v.mark].a];
                table.first.push_back(first[v.branch]);
                table.nullable.push_back(nullable[v.branch]);
                if (v.cursor != none)
                    v.chain = emit_op(Op::Jump, v.chain);
            }
            if (v.cursor != none) {
                child = v.cursor;
                v.branch = child;
                v.cursor = nodes[child].next;
                if (several)
                    _branches[_code[v.mark].a].targets.push_back(here());
                break;
            }
            for (uint32_t jump = v.chain; jump != none;) {
                const uint32_t next = _code[jump].a;
                _code[jump].a = here();
                jump = next;
            }
            least[v.node] = unset;
            for (uint32_t k = node.first; k != none; k = nodes[k].next) {
                first[v.node] |= first[k];
                nullable[v.node] = nullable[v.node] || nullable[k];
                least[v.node] = std::min(least[v.node], least[k]);
            }
            break;
        }
        case Kind::Group:
            if (enter) {
                if (node.a > 0)
                    emit_op(Op::Open, uint32_t(node.a - 1));
                child = node.first;
                break;
            }
            if (node.a > 0)
                emit_op(Op::Close, uint32_t(node.a - 1));
            first[v.node] = first[node.first];
            nullable[v.node] = nullable[node.first];
            least[v.node] = least[node.first];
            break;
        case Kind::Lookahead:
            if (enter) {
                v.mark = emit_op(Op::LookStart, uint32_t(node.a), 0, uint32_t(node.c));
                child = node.first;
                break;
            }
            emit_op(Op::LookEnd, 0, 0, uint32_t(node.c));
            _code[v.mark].b = here();
            nullable[v.node] = 1;
            break;
        case Kind::Repeat: {
            const uint32_t min = uint32_t(node.b), max = node.c < 0 ? unbounded : uint32_t(node.c);
            const Node &item = nodes[node.first];
            if (max == 0) {
                // None of it: the item is never tried, and its groups never match.
                nullable[v.node] = 1;
                break;
            }
            if (single_character(item.kind)) {
                emit_op(Op::RepeatChar, 0, min, max);
                emit_op(item.kind == Kind::Char ? Op::Char : item.kind == Kind::Set ? Op::Set
                     : item.kind == Kind::Any ? Op::Any : Op::Fail,
                     uint32_t(item.a));
                if (item.kind == Kind::Char)
                    first[v.node][size_t(item.a)] = true;
                else if (item.kind == Kind::Set)
                    first[v.node] = _sets[size_t(item.a)];
                else if (item.kind == Kind::Any)
                    first[v.node] = anything;
                nullable[v.node] = min == 0;
                least[v.node] = min;
                break;
            }
            if (enter) {
                const uint32_t loop = _loops++;
                emit_op(Op::RepeatStart, loop);
                v.mark = emit_op(Op::RepeatPass, loop, min, max);
                child = node.first;
                break;
            }
            emit_op(Op::RepeatEnd, _code[v.mark].a, v.mark);
            _code[v.mark].d = here();
            first[v.node] = first[node.first];
            nullable[v.node] = min == 0 || nullable[node.first];
            least[v.node] = times(least[node.first], min);
            break;
        }
        }
        if (child != none) {
            visits.push_back({child, nodes[child].first, none, none, 0});
            entered = false;
        } else {
            visits.pop_back();
        }
    }
    emit_op(Op::Match);
    _first = first[root];
    _nullable = nullable[root];
    _least = least[root];
    return true;
}

MatchOutcome PatternProgram::match(const unsigned char *subject, size_t length, PatternSearch &steps,
                                   BacktrackSearch &search) const
{
    search.opens.assign(_groups, unset);
    search.starts.assign(_groups, unset);
    search.ends.assign(_groups, unset);
    search.counts.assign(_loops, 0);
    search.passStarts.assign(_loops, unset);
    search.lookStarts.assign(_lookaheads, unset);
    for (size_t start = 0; start <= length && length - start >= _least; ++start) {
        if (!_nullable && (start == length || !_first[subject[start]]))
            continue;
        const MatchOutcome outcome = run(subject, length, start, steps, search);
        if (outcome != MatchOutcome::NoMatch)
            return outcome;
    }
    return MatchOutcome::NoMatch;
}

// One search from one start position: Match, NoMatch, Stopped or TooHard. On NoMatch every
// value it changed is back as it was.
MatchOutcome PatternProgram::run(const unsigned char *s, size_t length, size_t start, PatternSearch &steps,
                                 BacktrackSearch &search) const
{
    std::vector<BacktrackSearch::Frame> &frames = search.frames;
    frames.clear();
    const CharSet &word = character_classes().word;
    size_t barrier = unset;  // the innermost lookahead's frame
    size_t pos = start;
    uint32_t pc = 0;
    MatchOutcome ended = MatchOutcome::NoMatch;
    // A step: at each start position, each pass of a repetition and each way taken again.
    const auto step = [&] {
        if (steps.stop && steps.stop->load(std::memory_order_relaxed)) {
            ended = MatchOutcome::Stopped;
            return false;
        }
        if (++steps.steps > steps.maxSteps) {
            ended = MatchOutcome::TooHard;
            return false;
        }
        return true;
    };
    const auto push = [&](uint8_t kind, uint32_t index, size_t x, size_t y) {
        if (frames.size() >= maxFrames) {
            ended = MatchOutcome::TooHard;
            return false;
        }
        frames.push_back(BacktrackSearch::Frame{kind, index, x, y});
        return true;
    };
    // The first branch of the alternatives at `at` from `from` on that can match at `pos`, and a
    // frame for the next one.
    const auto branch = [&](uint32_t at, uint32_t from) {
        const Branches &table = _branches[_code[at].a];
        const auto fits = [&](uint32_t k) {
            return table.nullable[k] || (pos < length && table.first[k][s[pos]]);
        };
        const uint32_t count = uint32_t(table.targets.size());
        uint32_t k = from;
        while (k < count && !fits(k))
            ++k;
        if (k == count)
            return false;
        uint32_t next = k + 1;
        while (next < count && !fits(next))
            ++next;
        if (next < count && !push(BranchChoice, at, pos, next))
            return false;
        pc = table.targets[k];
        return true;
    };
    const auto undo = [&](const BacktrackSearch::Frame &f) {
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
    };

    if (!step())
        return ended;
    for (;;) {
        const Instruction &in = _code[pc];
        bool ok = true;
        switch (in.op) {
        case Op::Char:
        case Op::Set:
        case Op::Any:
            ok = pos < length && takes(in, _sets, s[pos]);
            ++pos;
            ++pc;
            break;
        case Op::Fail: ok = false; break;
        case Op::Begin: ok = pos == 0; ++pc; break;
        case Op::End: ok = pos == length; ++pc; break;
        case Op::Boundary: {
            // Inside a lookahead the character before its start does not count.
            const bool before = pos > 0 && (in.b == 0 || pos > search.lookStarts[in.b - 1]) && word[s[pos - 1]];
            const bool after = pos < length && word[s[pos]];
            ok = (before != after) == (in.a == 0);
            ++pc;
            break;
        }
        case Op::Reference: {
            // A group not matched yet matches the empty text.
            const size_t from = search.starts[in.a];
            if (from != unset) {
                const size_t n = search.ends[in.a] - from;
                ok = length - pos >= n && std::memcmp(s + from, s + pos, n) == 0;
                pos += n;
            }
            ++pc;
            break;
        }
        case Op::Open:
            ok = push(RestoreOpen, in.a, search.opens[in.a], 0);
            search.opens[in.a] = pos;
            ++pc;
            break;
        case Op::Close:
            ok = push(RestoreCapture, in.a, search.starts[in.a], search.ends[in.a]);
            search.starts[in.a] = search.opens[in.a];
            search.ends[in.a] = pos;
            ++pc;
            break;
        case Op::Alternatives: ok = branch(pc, 0); break;
        case Op::Jump: pc = in.a; break;
        case Op::LookStart:
            search.lookStarts[in.a] = pos;
            ok = push(Barrier, pc, pos, barrier);
            barrier = frames.size() - 1;
            ++pc;
            break;
        case Op::LookEnd: {
            const BacktrackSearch::Frame mark = frames[barrier];
            if (in.c) {
                // A negative lookahead that matched fails, and all it set is undone.
                while (frames.size() > barrier + 1) {
                    undo(frames.back());
                    frames.pop_back();
                }
                frames.pop_back();
                barrier = mark.y;
                ok = false;
                break;
            }
            // A positive one keeps its first match: the ways it left untried go, the values
            // to put back stay.
            size_t kept = barrier;
            for (size_t k = barrier + 1; k < frames.size(); ++k) {
                if (frames[k].kind >= RestoreOpen)
                    frames[kept++] = frames[k];
            }
            frames.resize(kept);
            barrier = mark.y;
            pos = mark.x;
            pc = _code[mark.index].b;
            break;
        }
        case Op::RepeatStart:
            ok = push(RestoreCount, in.a, search.counts[in.a], 0);
            search.counts[in.a] = 0;
            ++pc;
            break;
        case Op::RepeatPass: {
            const size_t count = search.counts[in.a];
            if (in.c != unbounded && count >= in.c) {
                pc = in.d;
                break;
            }
            ok = step() && (count < in.b || push(Choice, in.d, pos, 0))
                 && push(RestorePass, in.a, search.passStarts[in.a], 0);
            search.passStarts[in.a] = pos;
            ++pc;
            break;
        }
        case Op::RepeatEnd: {
            ok = push(RestoreCount, in.a, search.counts[in.a], 0);
            const size_t count = ++search.counts[in.a];
            // A pass past the least that took nothing ends the repetition.
            if (count > _code[in.b].b && pos == search.passStarts[in.a])
                ++pc;
            else
                pc = in.b;
            break;
        }
        case Op::RepeatChar: {
            const Instruction &item = _code[pc + 1];
            const size_t most = in.c == unbounded ? length - pos : std::min<size_t>(in.c, length - pos);
            size_t taken = 0;
            while (taken < most && takes(item, _sets, s[pos + taken]))
                ++taken;
            ok = taken >= in.b && step() && (taken == in.b || push(CharChoice, pc, pos, taken));
            pos += taken;
            pc += 2;
            break;
        }
        case Op::Match: return MatchOutcome::Match;
        }
        if (ok)
            continue;
        if (ended != MatchOutcome::NoMatch)
            return ended;
        // Back to the last way not taken, putting back what was changed since.
        for (;;) {
            if (frames.empty())
                return MatchOutcome::NoMatch;
            const BacktrackSearch::Frame f = frames.back();
            frames.pop_back();
            if (f.kind >= RestoreOpen) {
                undo(f);
                continue;
            }
            if (f.kind == Barrier) {
                barrier = f.y;
                // A negative lookahead that found no match succeeds.
                if (_code[f.index].c) {
                    pos = f.x;
                    pc = _code[f.index].b;
                    break;
                }
                continue;
            }
            if (!step())
                return ended;
            pos = f.x;
            if (f.kind == Choice) {
                pc = f.index;
                break;
            }
            if (f.kind == BranchChoice) {
                if (branch(f.index, uint32_t(f.y)))
                    break;
                if (ended != MatchOutcome::NoMatch)
                    return ended;
                continue;
            }
            // CharChoice: one character fewer.
            const size_t taken = f.y - 1;
            if (taken > _code[f.index].b && !push(CharChoice, f.index, f.x, taken))
                return ended;
            pos = f.x + taken;
            pc = f.index + 2;
            break;
        }
    }
}
