#pragma once

#include <bitset>
#include <cstddef>

// The pieces of the regular expressions' language that stand alone: the character classes over
// the Latin-1 characters subjects hold, and the reading of a backslash sequence, a set in
// brackets and a repetition's bounds. Both matchers read expressions through it: the translation
// into PCRE2 programs and the own matcher for expressions beyond those programs.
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
