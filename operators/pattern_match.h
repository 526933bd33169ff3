#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

class String;

// The regular expressions of the match operator and of grep. The expression language is that of
// Qt's QRegExp (RegExp syntax, case-sensitive); a subject is a string's bytes up to its first
// NUL, one Latin-1 character a byte, and matches when the expression is found anywhere in it, a
// caret matching only at its start. An expression that the language does not allow matches
// nothing. Each expression is turned into an equivalent PCRE2 program once, so that matching
// runs under PCRE2's limits on backtracking and sees a stop flag: a pattern that would take the
// matcher minutes ends with an outcome instead.
enum class MatchOutcome {
    NoMatch,
    Match,
    Stopped,   // the stop flag was seen
    TooHard,   // the matcher's limit on backtracking, nesting or its own memory was reached
    NoMemory,  // memory for the compiled programs or the match was not available
};

class PatternList
{
public:
    // `stop` is read now and then while matching; null for none.
    explicit PatternList(const std::atomic<bool> *stop);
    ~PatternList();
    PatternList(const PatternList &) = delete;
    PatternList &operator=(const PatternList &) = delete;

    // Compiles and appends one pattern; NoMemory, TooHard (beyond what the matcher compiles) or
    // Match when it is ready. An invalid expression is no failure: it never matches.
    MatchOutcome add(const String &pattern);
    // Whether `subject` matches any of the patterns, tried in order; the first match ends the
    // search. Stopped, TooHard or NoMemory end it too.
    MatchOutcome test(const String &subject);

private:
    struct Compiled;
    std::vector<Compiled *> _patterns;
    const std::atomic<bool> *_stop;
    void *_context = nullptr;   // pcre2_match_context_8
    void *_data = nullptr;      // pcre2_match_data_8
    std::vector<int> _workspace; // of the automaton matcher
};

// The error code of an outcome other than NoMatch and Match.
int match_outcome_error(MatchOutcome outcome);
