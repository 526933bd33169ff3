#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class String;
class PatternProgram;
struct BacktrackSearch;

// The regular expressions of the match operator and of grep. The expression language is that of
// Qt's QRegExp (RegExp syntax, case-sensitive); a subject is a string's bytes up to its first
// NUL, one Latin-1 character a byte, and matches when the expression is found anywhere in it, a
// caret matching only at its start. An expression that the language does not allow matches
// nothing. Each expression is turned into equivalent PCRE2 programs once (one, or, when it is
// too large for one, several that each hold a share of its alternatives), so that matching runs
// under a limit on its steps and sees a stop flag: a pattern that would take the matcher minutes
// ends with an outcome instead. An expression whose programs PCRE2 refuses (too large even taken
// apart, or nested too deeply) runs on an own matcher (pattern_program.h) under the same limit
// and flag.
enum class MatchOutcome {
    NoMatch,
    Match,
    Stopped,   // the stop flag was seen
    TooHard,   // the search's steps, or the matcher's limit on backtracking or its memory, ran out
    NoMemory,  // memory for the compiled programs or the match was not available
};

// What the PCRE2 programs' callouts and the own matcher share during one test: the stop flag and
// the steps taken.
struct PatternSearch
{
    const std::atomic<bool> *stop;
    uint64_t steps;
    uint64_t maxSteps;
};

class PatternList
{
public:
    // The steps one test may take: passes through repeated items and start positions, of all
    // the patterns together: some seconds of the longest searches.
    static constexpr uint64_t defaultMaxSteps = 100000000;

    // `stop` is read now and then while matching; null for none.
    explicit PatternList(const std::atomic<bool> *stop, uint64_t maxSteps = defaultMaxSteps);
    ~PatternList();
    PatternList(const PatternList &) = delete;
    PatternList &operator=(const PatternList &) = delete;

    // Compiles and appends one pattern: Match when it is ready, NoMemory (the list unchanged)
    // otherwise. An invalid expression is no failure: it never matches.
    MatchOutcome add(const String &pattern);
    // Whether `subject` matches any of the patterns, tried in order; the first match ends the
    // search. Stopped, TooHard or NoMemory end it too.
    MatchOutcome test(const String &subject);
    // How many of the patterns run on the own matcher (PCRE2 refused their programs).
    size_t ownPrograms() const;

    struct Compiled;  // one compiled program, PCRE2's or the own matcher's

private:
    bool prepare();

    std::vector<Compiled *> _patterns;
    PatternSearch _search;
    void *_general = nullptr;   // pcre2_general_context_8: the memory functions
    void *_context = nullptr;   // pcre2_match_context_8
    void *_data = nullptr;      // pcre2_match_data_8
    std::vector<int> _workspace; // of the automaton matcher
    std::unique_ptr<BacktrackSearch> _own;  // of the own matcher, once a pattern needs it
};

// The error code of an outcome other than NoMatch and Match.
int match_outcome_error(MatchOutcome outcome);
