#pragma once

#include "pattern_match.h"
#include "pattern_syntax.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The state of the own matcher's search, kept from test to test for its memory.
struct BacktrackSearch
{
    // A way not yet taken, or a value to put back when the search goes back past it.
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
};

// The own matcher of the regular expressions, for those whose PCRE2 translation the library
// refuses: too large for one compiled program (a counted repetition there is as many copies of
// its item) or nested too deeply. It reads the same language with the same rules (an exhaustive
// search for a match anywhere in the subject, back-references and lookaheads as the translation
// has them) and runs a program of its own: a counted repetition is a loop with a counter, the
// ways not yet taken wait on a stack on the heap, and nothing recurses on the thread's stack,
// however large the expression or deep its nesting. Its steps count against the same allowance
// of one test as the PCRE2 programs' callouts (a step at each start position, each pass of a
// repetition and each way taken again), and it reads the same stop flag.
class PatternProgram
{
public:
    // Reads and compiles an expression: false when the language does not allow it. Throws
    // std::bad_alloc when memory runs out.
    bool build(const unsigned char *text, size_t length);

    // Match, NoMatch, Stopped or TooHard (the steps, or the memory the search may take for its
    // stack, ran out). Throws std::bad_alloc when memory runs out.
    MatchOutcome match(const unsigned char *subject, size_t length, PatternSearch &steps,
                       BacktrackSearch &search) const;

    enum class Op : uint8_t {
        Char,         // a: the character
        Set,          // a: the set
        Any,
        Fail,
        Begin,        // ^
        End,          // $
        Boundary,     // \b, or \B when a is 1; b: the innermost lookahead + 1, or 0
        Reference,    // a: the group
        Open,         // a: the group
        Close,        // a: the group
        Alternatives, // a: the table of branches
        Jump,         // a: the target
        LookStart,    // a: the lookahead; b: where it ends; c: 1 when negative
        LookEnd,      // c: 1 when negative
        RepeatStart,  // a: the repetition
        RepeatPass,   // a: the repetition; b, c: its bounds; d: where it ends
        RepeatEnd,    // a: the repetition; b: its RepeatPass
        RepeatChar,   // b, c: the bounds of the single-character item that follows
        Match,
    };

    struct Instruction
    {
        Op op;
        uint32_t a = 0, b = 0, c = 0, d = 0;
    };

    // The branches of an alternation, with the characters each can start with.
    struct Branches
    {
        std::vector<uint32_t> targets;
        std::vector<CharSet> first;
        std::vector<uint8_t> nullable;
    };

private:
    MatchOutcome run(const unsigned char *subject, size_t length, size_t start, PatternSearch &steps,
                     BacktrackSearch &search) const;

    std::vector<Instruction> _code;
    std::vector<CharSet> _sets;
    std::vector<Branches> _branches;
    uint32_t _groups = 0, _loops = 0, _lookaheads = 0;
    CharSet _first;         // the characters a match can start with
    bool _nullable = true;  // unless it can match the empty text
    size_t _least = 0;      // the length of its shortest match
};
