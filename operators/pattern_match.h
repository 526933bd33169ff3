#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class String;
struct BacktrackSearch;

// The regular expressions of the match operator and of grep. The expression language is that of
// Qt's QRegExp (RegExp syntax, case-sensitive); a subject is a string's bytes up to its first
// NUL, one Latin-1 character a byte, and matches when the expression is found anywhere in it, a
// caret matching only at its start. An expression that the language does not allow matches
// nothing. Each expression is read once into a tree, from which two matchers take their
// programs: equivalent PCRE2 programs (one, or, when it is too large for one, several that each
// hold a share of its alternatives), and the own matcher's (pattern_program.h), which remembers
// the states that failed. The PCRE2 programs answer first; the own matcher takes over when PCRE2
// refuses them (too large even taken apart, or nested too deeply), or when they run past their
// share of the allowance or into PCRE2's limits. Both count their work against one allowance of
// steps per test and see a stop flag: a pattern that would take minutes ends with an outcome
// instead, after a few seconds (see defaultMaxSteps).
enum class MatchOutcome {
    NoMatch,
    Match,
    Stopped,   // the stop flag was seen
    TooHard,   // the search's steps, or the matcher's limit on backtracking or its memory, ran out
    NoMemory,  // memory for the compiled programs or the match was not available
};

// What the PCRE2 programs' callouts and the own matcher share during one test: the stop flag,
// the steps taken and the allowance.
struct PatternSearch
{
    const std::atomic<bool> *stop;
    uint64_t steps;
    uint64_t maxSteps;
    // Where the PCRE2 programs of the expression being tested give way to the own matcher.
    uint64_t handOver = UINT64_MAX;
};

class PatternList
{
public:
    // The steps one test may take, of all the patterns together: the own matcher's instructions,
    // frames, branches looked at, characters compared and failed states, and the PCRE2 programs'
    // callouts, each worth the most work that may follow it before the next (see Translator). A
    // search that spends them has run for a few seconds.
    static constexpr uint64_t defaultMaxSteps = 1000000000;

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
    // How many of the patterns run on the own matcher alone (PCRE2 refused their programs).
    size_t ownPrograms() const;
    // Whether the own matcher takes over a test from PCRE2 programs that run long (on unless a
    // test compares the two matchers: without it such a test is too hard).
    void setHandOver(bool on) { _handOver = on; }
    // The steps the last test took: all of them, and those of the PCRE2 programs.
    struct Steps
    {
        uint64_t all = 0;
        uint64_t programs = 0;
    };
    const Steps &lastSteps() const { return _last; }

    struct Expression;  // one expression's programs

private:
    bool prepare();
    // What the PCRE2 programs answered, and whether the own matcher is to take the test over.
    struct Route
    {
        MatchOutcome outcome;
        bool handOver = false;
    };
    Route testPrograms(const Expression &expression, const unsigned char *text, size_t length);

    std::vector<Expression *> _expressions;
    bool _handOver = true;
    PatternSearch _search;
    Steps _last;
    void *_general = nullptr;   // pcre2_general_context_8: the memory functions
    void *_context = nullptr;   // pcre2_match_context_8
    void *_data = nullptr;      // pcre2_match_data_8
    std::unique_ptr<BacktrackSearch> _own;  // of the own matcher
};

// The error code of an outcome other than NoMatch and Match.
int match_outcome_error(MatchOutcome outcome);
