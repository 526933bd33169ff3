#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

// The pieces of the regular expressions' language that stand alone: the character classes over
// the Latin-1 characters subjects hold, and the reading of a backslash sequence, a set in
// brackets and a repetition's bounds, and the reader that turns a whole expression into a tree.
using CharSet = std::bitset<256>;

// \d, \s and \w (a NUL ends a subject, so it is never in one).
struct CharacterClasses
{
    CharSet digit, space, word;
    CharacterClasses();
};

const CharacterClasses &character_classes();

class PatternReader
{
public:
    PatternReader(const unsigned char *text, size_t length) : p(text), n(length) {}

protected:
    static constexpr int end = -1;
    static constexpr int infinite = -1;
    // Back-references go up to \14.
    static constexpr int maxReference = 15;

    int peek() const { return i < n ? p[i] : end; }

    // What a backslash sequence stands for: a character, a set, or (outside sets) an assertion
    // or a back-reference. Reads from the backslash.
    enum class Escape { Char, Set, WordBoundary, NotWordBoundary, BackReference, Invalid };
    Escape escapeSequence(int &ch, CharSet &set);
    // A set in brackets, from the '[': its members, negated already. False when invalid.
    bool readSet(CharSet &members);
    // {n}, {n,}, {,m}, {n,m}, {,} and {} (a missing bound is 0, or unbounded after the comma),
    // from the '{'. Each bound goes up to 1024.
    bool interval(int &min, int &max);
    // The repetition that may follow an item: `*`, `+`, `?` or an interval, read with its bounds.
    enum class Repetition { None, Read, Invalid };
    Repetition repetition(int &min, int &max);

    const unsigned char *p;
    size_t n;
    size_t i = 0;

private:
    bool count(int missing, int &value);
};

// An expression read into a tree: an alternation of sequences at the top and inside every group
// and lookahead; the children of a node are a list through `next`, from `first` to `last`. Both
// matchers take their program from this one tree: the translation into PCRE2 programs and the
// own matcher.
enum class PatternKind : uint8_t { Char, Set, Any, Fail, Begin, End, Boundary, Reference, Sequence, Alternation,
                                   Group, Lookahead, Repeat };

struct PatternNode
{
    static constexpr uint32_t none = UINT32_MAX;
    static constexpr int unbounded = -1;

    PatternKind kind;
    // What each kind holds (only its own member is read):
    union {
        int character;            // Char: 1 to 255
        struct {
            uint32_t index;       // into the tree's sets
            char letter;          // d, D, s, S, w or W for a class escape, else 0
        } set;                    // Set
        struct {
            bool negated;         // \B
            int lookahead;        // the innermost lookahead around it + 1, or 0
        } boundary;               // Boundary
        int reference;            // Reference: the group it refers to, from 1 (any number)
        int group;                // Group: its number from 1, 0 when it captures nothing
        struct {
            int number;           // from 0, in the order they open
            bool negative;
        } lookahead;              // Lookahead
        struct {
            int min, max;         // max `unbounded` for none
        } repeat;                 // Repeat: its one child is the item
        int unused;
    };
    uint32_t first = none, last = none, next = none;

    explicit PatternNode(PatternKind k) : kind(k), unused(0) {}
};

struct PatternTree
{
    std::vector<PatternNode> nodes;
    std::vector<CharSet> sets;
    uint32_t root = PatternNode::none;  // none: the language does not allow the expression
    int groups = 0;                      // capturing groups
    int lookaheads = 0;

    bool valid() const { return root != PatternNode::none; }
    const PatternNode &operator[](uint32_t k) const { return nodes[k]; }
};

// Reads an expression without recursion, so that any depth of nesting is read. Throws
// std::bad_alloc when memory runs out.
PatternTree read_pattern(const unsigned char *text, size_t length);

// Whether a node is one character of the subject (a character, a set, any, or none at all).
inline bool single_character(PatternKind kind)
{
    return kind == PatternKind::Char || kind == PatternKind::Set || kind == PatternKind::Any
           || kind == PatternKind::Fail;
}
