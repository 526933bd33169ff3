#pragma once

#include "assertion.h"
#include "pattern_match.h"
#include "pattern_syntax.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// a * b, or the largest value where that is larger.
inline uint64_t saturating_product(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// The failed states of one test that the own matcher remembers (see PatternProgram). A state is
// a point where the search branches, a position, and what else decides how the search goes on
// from there (its context): a table of bits when no point has a context, else a hash table of
// the states' values in one block. A state may stand for all those that differ from it only in
// holding fewer passes still allowed of one repetition with a most (`rest`): when it failed,
// each of them fails, as the search from it can take none but the ways the state could take.
class FailedStates
{
public:
    // A value of a state: a position or a count, or `none` for a group not matched yet or a
    // lookahead not started.
    static constexpr uint32_t none = UINT32_MAX;
    // Subjects up to this length can be remembered (each value fits).
    static constexpr size_t longest = UINT32_MAX / 2;

    // Empties the table for a test of a subject of `length` characters with `points` points, of
    // which `withContext` have a context.
    void reset(size_t points, size_t length, bool withContext);
    // Whether the state `key` (its point, its position and its context) failed before, with at
    // least `rest` passes still allowed.
    bool contains(const uint32_t *key, size_t size, uint32_t rest) const;
    // Remembers that the state failed; nothing once the table holds as much as it may.
    void insert(const uint32_t *key, size_t size, uint32_t rest);
    // The steps that looking up or remembering a state of `size` values costs beyond the step of
    // its instruction: none in the table of bits; in the hash table one for each value of the
    // context, hashed and compared, and some for the probe, more once the table is far larger
    // than the processor's caches (where a probe waits for the memory).
    uint64_t steps(size_t size) const
    {
        return _bits ? 0 : (_large ? largeProbeSteps : hashProbeSteps) + (size - 2);
    }
    // Whether the states are kept as a table of bits (a state costs nothing beyond its step).
    bool bits() const { return _bits; }

private:
    static constexpr uint64_t hashProbeSteps = 16;
    static constexpr uint64_t largeProbeSteps = 64;
    static constexpr size_t largeBytes = 16u * 1024 * 1024;
    // A state's first word: the number of its values, and above them the passes still allowed.
    static constexpr uint32_t sizeMask = 255;
    static constexpr unsigned restShift = 8;

    size_t find(const uint32_t *key, size_t size, uint64_t hash) const;
    void grow();

    bool _bits = true;
    bool _usable = true;             // false for a subject too long for the values
    bool _large = false;             // the hash table is past largeBytes
    size_t _width = 0;               // positions of one point in the table of bits
    std::vector<uint64_t> _seen;     // the table of bits
    // The states, one after the other: the number of values and the passes still allowed (a
    // most is at most 1,024), the values.
    std::vector<uint32_t> _values;
    std::vector<uint32_t> _slots;    // where each state starts in _values, + 1; 0 for an empty slot
    size_t _count = 0;
};

// The state of the own matcher's search, kept from test to test for its memory.
struct BacktrackSearch
{
    // A way not yet taken, a value to put back when the search goes back past it, or a state
    // whose failure is remembered when the search goes back past it.
    struct Frame
    {
        uint8_t kind;
        uint32_t index;
        size_t x, y;
    };
    std::vector<Frame> frames;
    std::vector<size_t> opens, starts, ends;  // of each group: where it opened, its last match
    std::vector<size_t> counts, passStarts;   // of each repetition: passes, the pass's start
    std::vector<size_t> lookStarts;           // of each lookahead: where it started
    FailedStates failed;
    // Of each state point, while the search remembers: its states found failed and remembered
    // since it last started to remember, the steps when the test started to remember, and the
    // steps until which the point remembers nothing (0: it remembers).
    struct PointUse
    {
        uint64_t found, remembered, onSince, offUntil;
    };
    std::vector<PointUse> uses;
    std::vector<uint32_t> key;                // a state's values, while it is looked up,
    uint32_t keyRest = 0;                     // and the passes its repetition still allows
    uint64_t found = 0, remembered = 0;       // states found failed, and remembered, so far
};

// The own matcher of the regular expressions. It reads the same tree as the translation into
// PCRE2 programs and runs it by the same rules (an exhaustive search for a match anywhere in the
// subject, back-references and lookaheads as the translation has them), as a program of its
// own: a counted repetition is a loop with a counter, the ways not yet taken wait on a stack on
// the heap, and nothing recurses on the thread's stack, however large the expression or deep its
// nesting. The list runs an expression on it when PCRE2 refuses its programs (too large, or
// nested too deeply), or when they take too long for a subject.
//
// It remembers the states from which the search failed: at each point where the search
// branches (an alternation, a pass of a repetition), the position and what else decides how
// the search goes on from there (the passes of the repetitions around it, the matches of the
// groups that back-references read, where the groups around it opened and the lookaheads
// around it started), so that a search that comes back to a failed state fails there at once.
// Of those it keeps only what some way on from the point reads before setting it again, and of
// a counted repetition's passes only as much as its most can still stop the search; a failed
// state stands for those that allow fewer passes still; a failed unbounded repetition of one
// character stands for its ends, those of the repetition from any earlier place of the same run
// past it. Inside a lookahead a state has failed when the lookahead's body can't match from it.
// A pattern without back-references then takes time that grows with the subject's length times
// its own (inside a lookahead, for each place where it starts), where plain backtracking
// explodes. Remembering costs several times the plain search's work, and most searches never
// come back to a state: a test starts without it,
// and remembers once its steps pass a few times the program's size times the subject's length
// (the start position being searched is searched again); it stops again after two start
// positions that found almost none of their states failed before, once it has taken as many
// steps as the plain search may take, and starts again after twice as many steps as the last
// time. So does each point whose states are hashed, by itself: one that has remembered at least
// a thousand states, and twice as many as the subject has positions, and found fewer than one in
// eight of them again (the states of a back-reference's group that may start and end anywhere,
// each place with each earlier one, met once each) stops remembering for twice the steps the
// test has taken since it started to remember, and then starts again, keeping what it knew.
//
// Every unit of its work counts as one step against the allowance of the test (an instruction,
// a frame pushed and one undone, a branch looked at, a character a back-reference compares, a
// state looked up or remembered, more for a state with a context), and it reads the stop flag.
class PatternProgram
{
public:
    // Compiles a tree that the language allows. Throws std::bad_alloc when memory runs out.
    void build(const PatternTree &tree);

    // Match, NoMatch, Stopped or TooHard (the steps, or the memory the search may take for its
    // stack, ran out). `rememberAtOnce`: the failed states are remembered from the first step
    // (the search is known to be hard: the PCRE2 programs ran long on it). Throws
    // std::bad_alloc when memory runs out.
    MatchOutcome match(const unsigned char *subject, size_t length, PatternSearch &steps, BacktrackSearch &search,
                       bool rememberAtOnce = false) const;

    // The operations, each with the member of Instruction's payload that it reads; the
    // enumerators and the check of every read of a payload (the accessors) are made from this
    // list.
#define QRL_PATTERN_OPS(X)                                                                         \
    X(Char, character)          /* takes the character                                          */\
    X(Set, set)                 /* takes a character of the set                                 */\
    X(Any, none)                /* takes any character                                          */\
    X(Fail, none)               /* fails                                                        */\
    X(Begin, none)              /* ^                                                            */\
    X(End, none)                /* $                                                            */\
    X(Boundary, boundary)       /* \b or \B                                                     */\
    X(Reference, group)         /* the text the group matched last, or nothing before that      */\
    X(Open, group)              /* the group starts here                                        */\
    X(Close, group)             /* the group's match ends here                                  */\
    X(Alternatives, branching)  /* one of the branches of a table                               */\
    X(Jump, target)             /* goes on at the target                                        */\
    X(LookStart, look)          /* a lookahead starts                                           */\
    X(LookEnd, look)            /* the lookahead's body matched                                 */\
    X(RepeatStart, loop)        /* a repetition starts with no passes                           */\
    X(RepeatPass, pass)         /* another pass of the repetition, or the way out of it         */\
    X(RepeatEnd, passEnd)       /* a pass ends: back to the RepeatPass, or out                  */\
    X(RepeatChar, charLoop)     /* repeats the single-character instruction after it            */\
    X(Match, none)              /* the expression matched                                       */

    enum class Op : uint8_t {
#define QRL_PATTERN_OP(op, payload) op,
        QRL_PATTERN_OPS(QRL_PATTERN_OP)
#undef QRL_PATTERN_OP
    };

    static constexpr uint32_t noPoint = UINT32_MAX;

    // A \b (negated: \B) inside the lookahead `lookahead` - 1, or outside all when 0.
    struct BoundaryTest
    {
        uint32_t lookahead;
        bool negated;
    };
    // The branches of the table `table`; `point` is the state point there, or noPoint.
    struct Branching
    {
        uint32_t table;
        uint32_t point;
    };
    // The lookahead `lookahead`, whose LookEnd is at `end` (for both of its instructions).
    struct Look
    {
        uint32_t lookahead;
        uint32_t end;
        bool negative;
    };
    // RepeatPass of the repetition `loop` from `min` to `max` passes (max unbounded: none),
    // leaving at `exit`; `least`: the shortest text a pass takes.
    struct Pass
    {
        uint32_t loop;
        uint32_t min, max;
        uint32_t exit;
        uint32_t point;
        uint32_t least;
    };
    // RepeatEnd of the repetition `loop`, whose RepeatPass is at `pass`.
    struct PassEnd
    {
        uint32_t loop;
        uint32_t pass;
    };
    // RepeatChar: from `min` to `max` of the single-character instruction after it.
    struct CharLoop
    {
        uint32_t min, max;
        uint32_t point;
    };

    struct Instruction
    {
        Op op;
        union Payload {
            char none;
            uint8_t character;
            uint32_t set;      // into the program's sets
            BoundaryTest boundary;
            uint32_t group;    // from 0
            Branching branching;
            uint32_t target;
            Look look;
            uint32_t loop;
            Pass pass;
            PassEnd passEnd;
            CharLoop charLoop;
            Payload() : none(0) {}
        } payload;

        explicit Instruction(Op o) : op(o) {}

        // The member of the payload that each operation reads.
        enum class Member : uint8_t { none, character, set, boundary, group, branching, target, look, loop, pass,
                                      passEnd, charLoop };
        static constexpr Member members[] = {
#define QRL_PATTERN_MEMBER(op, payload) Member::payload,
            QRL_PATTERN_OPS(QRL_PATTERN_MEMBER)
#undef QRL_PATTERN_MEMBER
        };

#ifdef NDEBUG
#define QRL_PATTERN_READ(member) return payload.member
#else
#define QRL_PATTERN_READ(member)                                                                   \
    QRL_ASSERT(members[size_t(op)] == Member::member);                                             \
    return payload.member
#endif
        uint8_t character() const { QRL_PATTERN_READ(character); }
        uint32_t set() const { QRL_PATTERN_READ(set); }
        const BoundaryTest &boundary() const { QRL_PATTERN_READ(boundary); }
        uint32_t group() const { QRL_PATTERN_READ(group); }
        const Branching &branching() const { QRL_PATTERN_READ(branching); }
        uint32_t target() const { QRL_PATTERN_READ(target); }
        const Look &look() const { QRL_PATTERN_READ(look); }
        uint32_t loop() const { QRL_PATTERN_READ(loop); }
        const Pass &pass() const { QRL_PATTERN_READ(pass); }
        const PassEnd &passEnd() const { QRL_PATTERN_READ(passEnd); }
        const CharLoop &charLoop() const { QRL_PATTERN_READ(charLoop); }
#undef QRL_PATTERN_READ
    };

    // The branches of an alternation, with the characters each can start with.
    struct Branches
    {
        std::vector<uint32_t> targets;
        std::vector<CharSet> first;
        std::vector<uint8_t> nullable;
    };

    // What decides how the search goes on from a state point besides the position: values of
    // the search, each read as `which` says.
    struct ContextValue
    {
        enum Which : uint8_t {
            Count,         // the passes of repetition `index`, as far as they decide (passCount)
            SamePass,      // whether the pass of repetition `index` started at the position
            Capture,       // the last match of group `index`
            Opening,       // where group `index` opened
            LookStart,     // where lookahead `index` started
        } which;
        uint32_t index;
        uint32_t min, max; // Count: the repetition's bounds (max UINT32_MAX: unbounded)
        // Count: the innermost repetition with a most around the point, whose passes still
        // allowed are the state's `rest` (see FailedStates).
        bool rest;
    };
    // The context of each state point: its values are `context[contextStart[p]]` up to
    // `context[contextStart[p + 1]]`.
    struct Points
    {
        std::vector<uint32_t> contextStart{0};
        std::vector<ContextValue> context;
        size_t size() const { return contextStart.size() - 1; }
    };

private:
    class Builder;  // compiles a tree (build)
    class Search;   // runs the program from one start position (run)

    // How a search from one start position ended: with an outcome of the test, or with its steps
    // past `plainUntil` while it remembered nothing (it is to be run again remembering).
    enum class RunEnd : uint8_t { NoMatch, Match, Stopped, TooHard, Remember };
    RunEnd run(const unsigned char *subject, size_t length, size_t start, PatternSearch &steps,
               BacktrackSearch &search, bool remembering, uint64_t plainUntil) const;
    void dropDeadContext();
    // Where an instruction keeps its state point, or null for one that has none.
    static uint32_t *pointSlot(Instruction &in);
    // The state at point `point` and position `pos` of a subject of `length` characters, into
    // search.key.
    void stateKey(uint32_t point, size_t pos, size_t length, BacktrackSearch &search) const;

    std::vector<Instruction> _code;
    std::vector<CharSet> _sets;
    std::vector<Branches> _branches;
    Points _points;
    bool _context = false;  // whether a point has a context
    uint32_t _groups = 0, _loops = 0, _lookaheads = 0;
    CharSet _first;         // the characters a match can start with
    bool _nullable = true;  // unless it can match the empty text
    size_t _least = 0;      // the length of its shortest match
};
