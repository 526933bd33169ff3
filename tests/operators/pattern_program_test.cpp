// The own matcher, which runs the expressions PCRE2 refuses: it answers as the PCRE2 programs do
// on every construct of the language (generated expressions and a table of the particular rules,
// back-references and lookaheads included), a nesting of any depth answers without the stack,
// and its search ends on the stop flag, on the steps of one test and on its stack's memory.
#include "pattern_match.h"
#include "pattern_program.h"

#include "error_codes.h"
#include "mystring.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Own
{
    PatternProgram program;
    bool valid;
    explicit Own(const std::string &pattern)
    {
        const PatternTree tree =
            read_pattern(reinterpret_cast<const unsigned char *>(pattern.c_str()), std::strlen(pattern.c_str()));
        valid = tree.valid();
        if (valid)
            program.build(tree);
    }

    MatchOutcome match(const std::string &subject, uint64_t maxSteps = PatternList::defaultMaxSteps,
                       const std::atomic<bool> *stop = nullptr, bool rememberAtOnce = false)
    {
        // An expression the language does not allow matches nothing.
        if (!valid)
            return MatchOutcome::NoMatch;
        PatternSearch steps{stop, 0, maxSteps};
        const MatchOutcome outcome = program.match(reinterpret_cast<const unsigned char *>(subject.c_str()),
                                                   std::strlen(subject.c_str()), steps, search, rememberAtOnce);
        taken = steps.steps;
        return outcome;
    }

    // The answer of a search that remembers the failed states from its first step, which must be
    // the plain search's.
    MatchOutcome matchRemembering(const std::string &subject)
    {
        return match(subject, PatternList::defaultMaxSteps, nullptr, true);
    }

    uint64_t taken = 0;  // the steps of the last match

    BacktrackSearch search;
};

// The PCRE2 programs' answer (every expression here is small enough for them), without the own
// matcher taking over.
MatchOutcome pcre2_match(const std::string &pattern, const std::string &subject,
                         uint64_t maxSteps = PatternList::defaultMaxSteps)
{
    PatternList list(nullptr, maxSteps);
    list.setHandOver(false);
    const MatchOutcome added = list.add(String(pattern.c_str()));
    if (added != MatchOutcome::Match)
        return added;
    return list.test(String(subject.c_str()));
}

// How the own matcher's answers compared with the PCRE2 programs'.
struct Tally
{
    int compared = 0, matched = 0, tooHard = 0;
};

// Whether the own matcher gives the PCRE2 programs' answer, searching plainly and remembering
// the failed states from its first step. Where the programs can't answer within `maxSteps`
// (their own limit on backtracking from one start position: nested repetitions of what may take
// nothing, or of a back-reference, can explode) there is nothing to compare; the tally counts it.
testing::AssertionResult agrees_with_pcre2(Own &own, const std::string &pattern, const std::string &subject,
                                           Tally &tally, uint64_t maxSteps = PatternList::defaultMaxSteps)
{
    const MatchOutcome expected = pcre2_match(pattern, subject, maxSteps);
    if (expected == MatchOutcome::TooHard) {
        ++tally.tooHard;
        return testing::AssertionSuccess();
    }
    const std::string which = "pattern \"" + pattern + "\", subject \"" + subject + "\": ";
    if (expected != MatchOutcome::Match && expected != MatchOutcome::NoMatch)
        return testing::AssertionFailure() << which << "the PCRE2 programs gave " << int(expected);
    if (own.match(subject) != expected)
        return testing::AssertionFailure() << which << "the plain search differs";
    if (own.matchRemembering(subject) != expected)
        return testing::AssertionFailure() << which << "the search remembering from the start differs";
    ++tally.compared;
    tally.matched += expected == MatchOutcome::Match;
    return testing::AssertionSuccess();
}

// Both answers came up often in a generated comparison, and the PCRE2 programs could answer
// all but one in `tooHardShare` of its tests.
void expect_both_answers_often(const Tally &tally, int tooHardShare)
{
    EXPECT_GT(tally.matched, tally.compared / 8);
    EXPECT_LT(tally.matched, tally.compared * 7 / 8);
    EXPECT_LT(tally.tooHard, tally.compared / tooHardShare);
}

std::string repeat_text(const std::string &piece, int times)
{
    std::string text;
    for (int k = 0; k < times; ++k)
        text += piece;
    return text;
}

// Runs `body` on a thread of its own with `stackBytes` of stack.
void run_with_stack(size_t stackBytes, const std::function<void()> &body)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
    pthread_t thread;
    const auto start = [](void *argument) -> void * {
        (*static_cast<const std::function<void()> *>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, start, const_cast<std::function<void()> *>(&body)), 0);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// Expressions glued from pieces of every construct, invalid ones too, with groups, lookaheads,
// back-references and repetitions of each other: the own matcher gives the PCRE2 programs'
// answer on each, whether it remembers the failed states from the start or not, in the cases
// where QRegExp differs from both as well (a back-reference inside its own group or into a
// lookahead).
TEST(PatternProgram, AgreesWithThePcre2ProgramsOnGeneratedExpressions)
{
    const char *const pieces[] = {
        "a", "b", "a", "b", "c", "(", "(", ")", ")", ")*", ")+", "){2}", "|", "|", "*", "+", "?", "{2}",
        "{1,2}", "{,2}", "{2,}", "{}", "{0}", "{,}", "{", "}", "[", "]", "^", "$", ".", "-", "\\", "\\d",
        "\\w", "\\s", "\\b", "\\B", "\\b", "\\1", "\\2", "\\1", "\\3", "\\10", "\\15", "(?:", "(?=", "(?!",
        "(?=", "(?", "[ab]", "[^a]", "[a-c]", "[a-\\d]", "\\x41", "\\x", "\\0101", "\\0", "\\n", "\\z",
        " ", "_", "\xe9", "\xa0", ",", "0", "\\W", "\\S", "\\D", "(a)", "(a|)", "(|b)", "(a*)", "()",
    };
    const std::string letters = "aabbc- _\xe9\xa0" "A0,";
    std::mt19937 random(46);
    int compared = 0, matched = 0;
    for (int round = 0; round < 60000; ++round) {
        std::string pattern;
        for (int k = int(random() % 10); k > 0; --k)
            pattern += pieces[random() % (sizeof pieces / sizeof *pieces)];
        Own own(pattern);
        for (int s = 0; s < 3; ++s) {
            std::string subject;
            for (int k = int(random() % 8); k > 0; --k)
                subject += letters[random() % letters.size()];
            const MatchOutcome expected = pcre2_match(pattern, subject);
            ASSERT_TRUE(expected == MatchOutcome::Match || expected == MatchOutcome::NoMatch);
            ASSERT_EQ(own.match(subject), expected) << "pattern \"" << pattern << "\", subject \"" << subject << "\"";
            ASSERT_EQ(own.matchRemembering(subject), expected)
                << "pattern \"" << pattern << "\", subject \"" << subject << "\"";
            ++compared;
            matched += expected == MatchOutcome::Match;
        }
    }
    EXPECT_GT(compared, 150000);
    // Both answers came up often.
    EXPECT_GT(matched, compared / 8);
    EXPECT_LT(matched, compared * 4 / 5);
}

// Items with back-references, lookaheads and boundaries inside, repeated a few to a few dozen
// times (within the PCRE2 programs), one after the other and nested: the own matcher gives the
// PCRE2 programs' answer, so that the same items repeated past what those programs hold are
// answered by the same rules.
TEST(PatternProgram, AgreesWithThePcre2ProgramsOnRepeatedItems)
{
    const char *const items[] = {"((a|b)[cd]\\2)", "(?:[ab](?![cd]x)[c-f])", "([ab]\\b[ab ]?)", "((a)|b\\3?)",
                                 "(?:(?=(a+))\\1b?)", "(a|)\\1", "(?:(a)|b\\1)", "(x(?=y|.\\b))", "(?:a|(b))\\1",
                                 "(?:(?=(c))|a)\\1", "([a-c]*)\\1", "(a\\B|b\\b)", "(?!ab)[a-d]"};
    const char *const counts[] = {"*", "+", "?", "{2}", "{1,3}", "{0,7}", "{3,}", "{12}", "{5,30}", "{,4}"};
    std::mt19937 random(4747);
    Tally tally;
    for (int round = 0; round < 1000; ++round) {
        std::string pattern;
        for (int k = 1 + int(random() % 3); k > 0; --k) {
            const bool nested = random() % 4 == 0;
            pattern += nested ? "(?:" : "";
            pattern += std::string("(?:") + items[random() % (sizeof items / sizeof *items)] + ")";
            pattern += counts[random() % (sizeof counts / sizeof *counts)];
            if (nested)
                pattern += std::string(")") + counts[random() % (sizeof counts / sizeof *counts)];
        }
        if (random() % 3 == 0)
            pattern = "^" + pattern + (random() % 2 ? "$" : "");
        Own own(pattern);
        ASSERT_TRUE(own.valid) << "pattern \"" << pattern << "\"";
        for (int s = 0; s < 4; ++s) {
            std::string subject;
            for (int k = int(random() % 24); k > 0; --k)
                subject += "aabbcdx y"[random() % 9];
            ASSERT_TRUE(agrees_with_pcre2(own, pattern, subject, tally));
        }
    }
    expect_both_answers_often(tally, 100);
}

// Counted repetitions of ambiguous items, one inside another or one after the other, before a
// test that often fails, on subjects up to a few times their most: the own matcher remembers a
// state of a counted repetition by the passes its most still allows, where they are fewer than
// the rest of the subject leaves room for, and a failed state for all that allow fewer; it gives
// the PCRE2 programs' answer on each, remembering from the start or not.
TEST(PatternProgram, AgreesWithThePcre2ProgramsOnCountedRepetitions)
{
    const char *const items[] = {"(?:a|ab)", "(?:b|ab|a)", "(a|b)", "a?", "(?:ab?)", "(?:ba|a|)", "(a|ab)\\1?",
                                 "(?:a(?=b)|b)", "[ab]", "(?:a|aa)", "(aa|a)", "(?:a|aa|aaa)", "(b|a|)", "a(a|)", "(|a)"};
    const char *const tails[] = {"$", "c", "b$", "(?=c)", "\\1$", "", "c$", "(?!a)", "b", "\\1\\1$"};
    std::mt19937 random(4848);
    const auto pick = [&](int low, int high) { return low + int(random() % unsigned(high - low + 1)); };
    const auto counted = [&](const std::string &item) {
        const int min = pick(0, 3), max = min + pick(0, 4);
        return "(?:" + item + "){" + std::to_string(min) + "," + std::to_string(max) + "}";
    };
    const auto any = [&] { return std::string(items[random() % (sizeof items / sizeof *items)]); };
    Tally tally;
    for (int round = 0; round < 2000; ++round) {
        std::string pattern = random() % 3 == 0 ? "^" : "";
        switch (random() % 3) {
        case 0: pattern += counted(any()); break;
        case 1: pattern += counted(counted(any()) + "c?"); break;
        default: pattern += counted(any()) + counted(any()); break;
        }
        pattern += tails[random() % (sizeof tails / sizeof *tails)];
        Own own(pattern);
        ASSERT_TRUE(own.valid) << "pattern \"" << pattern << "\"";
        for (int s = 0; s < 4; ++s) {
            // A run of one letter, where the counts that reach a place differ most, or any.
            std::string subject = s % 2 ? std::string(size_t(pick(0, 14)), 'a') : std::string();
            for (int k = s % 2 ? pick(0, 2) : pick(0, 16); k > 0; --k)
                subject += "aabbc"[random() % 5];
            // A hundredth of the allowance: far more than any of these takes but the few that
            // PCRE2 can't answer (passes that take nothing, nested: it tries every way).
            ASSERT_TRUE(agrees_with_pcre2(own, pattern, subject, tally, PatternList::defaultMaxSteps / 100));
        }
    }
    expect_both_answers_often(tally, 50);
}

// Passes that end in an unbounded repetition of one character (or hold one: a group read by a
// back-reference, a lookahead, a \b, a pass that may take nothing) before a test that often
// fails: remembering, a repetition from a later place of its run that failed stands for the ends
// the earlier one would try from there on. The own matcher gives the PCRE2 programs' answer on
// each, remembering from the start or not.
TEST(PatternProgram, AgreesWithThePcre2ProgramsOnRunsOfOneCharacter)
{
    const char *const passes[] = {"[xy][a-y]*", "x[a-z]+", "(x*).", "[ab]*", "(.*)", "a\\b[a-z ]*", "x(?=[a-z]*y)[a-z]*",
                                  "([ax]*)\\1", "x[^y]{2,}", "(?:x|a)a*", "[xy][a-x]*\\1*", "(x[a-z]*)",
                                  "x[a-z]{0,2}", "[ax]{1,3}q?"};
    const char *const counts[] = {"*", "+", "{3,}", "{2,}", "{1,4}", "{5,}"};
    const char *const tails[] = {"xaa", "\\1$", "y$", "(?=q)", "$", "\\1\\1", "x\\b", ""};
    std::mt19937 random(4949);
    Tally tally;
    for (int round = 0; round < 1500; ++round) {
        std::string pattern = random() % 3 == 0 ? "^" : "";
        if (random() % 2)
            pattern += "(x*).";
        const std::string pass = std::string("(?:") + passes[random() % (sizeof passes / sizeof *passes)] + ")"
                                 + counts[random() % (sizeof counts / sizeof *counts)];
        switch (random() % 3) {
        case 0: pattern += pass; break;
        case 1: pattern += "(" + pass + ")"; break;
        default: pattern += "(?=" + pass + ")[a-z]*"; break;
        }
        pattern += tails[random() % (sizeof tails / sizeof *tails)];
        Own own(pattern);
        ASSERT_TRUE(own.valid) << "pattern \"" << pattern << "\"";
        for (int s = 0; s < 3; ++s) {
            std::string subject;
            for (int k = int(random() % 8); k > 0; --k)
                subject += random() % 2 ? "axaq" : "xa";
            for (int k = int(random() % 6); k > 0; --k)
                subject += "axyq a"[random() % 6];
            ASSERT_TRUE(agrees_with_pcre2(own, pattern, subject, tally, PatternList::defaultMaxSteps / 100));
        }
    }
    expect_both_answers_often(tally, 50);
}

TEST(PatternProgram, Table)
{
    const struct
    {
        const char *pattern, *subject;
        bool matches;
    } cases[] = {
        {"a$", "a\n", false},
        {"a.b", "a\nb", true},
        {"b^", "ab", false},
        {"]", "]", false},
        {"a**", "aa", false},
        {"a{1025}", "a", false},
        {"x{}", "y", true},
        {"(a){0}\\1b", "ab", true},      // a group repeated no times never matched
        {"(a)\\1", "aa", true},
        {"(a)\\1", "ab", false},
        {"\\1(a)", "a", true},
        {"\\9", "", true},
        {"\\15", "", false},
        {"(a|b)+\\1c", "abbc", true},    // the last pass counts
        {"(a|b)+\\1c", "abac", false},
        {"(a\\1)+", "aa", true},          // inside its own group: the previous pass
        {"^(?:(a)|b)+\\1$", "ab", false}, // a pass without it keeps the group's last match
        {"^(?:(a)|b)+\\1$", "aba", true},
        {"(?=(a+))a*b\\1", "aaab", false}, // a lookahead keeps its first match
        {"(?!(a))\\1b", "b", true},      // a negative one keeps nothing
        {"(a*)*b", "aab", true},          // a pass that takes nothing ends the repetition
        // Two ways reach the alternation after the group at the same place with the group's
        // match starting at the same place: only where it ends tells them apart (a state that
        // forgot it would fail the second way, which matches).
        {"^(a|ab)(?:bc|c)(?:d|)\\1$", "abcab", true},
        // At the end with two passes done and one allowed, a last pass that takes nothing is
        // still to be had (and sets the group): not the state with none allowed, which failed.
        {"^(?:(|a)){1,3}\\1\\1$", "aa", true},
        // The same place inside a lookahead that started there, and one that started before: a
        // boundary right there sees the character before only in the second.
        {"^(?:yx|y)(?=x?(?:c|)\\b-)", "yx-", true},
        // A repetition that may take none beside an unbounded one of a larger set goes; others
        // stay.
        {"^(?:\\s*.*.+){2}$", "a", false},
        {"^(?:\\s*.*.+){2}$", " a", true},
        {"^x*a+$", "xa", true},
        {"^a+x*$", "ax", true},
        {"^a{0,2}.+a{1,}$", "aa", true},
        {"^.+x{0,2}$", "x", true},
        // The same place inside a group read by a back-reference, opened there and before.
        {"((?:a|b)*)\\1a(?:c|){0,2}", "baa", true},
        {"(a*)+$", "b", true},
        {"(?:a|()){3}\\1x", "aax", true},
        {"a(?=\\b)", "a", false},
        {"a(?=\\B)", "a", true},
        {"a(?=b\\b)", "ab", true},
        {"x(?=y|.\\b)", "xa ", true},
        {"-(?=x|.\\B)", "-ab", true},
        {"-(?=x|.\\B)", "-a ", false},
        {"x(?!y|.\\B)", "xa ", true},
        {"x(?=.(?=\\b))", "xa", false},   // the innermost lookahead's start counts
        {"x(?=.(?=.\\b))", "xab", true},
        {"(a)|b\\1", "b", true},
        {"(a)|(b)\\2c", "bbc", true},
        {"(a)|(b)\\2c", "bc", false},
        {"x(?=y|(a)\\b)\\1", "xa ", true},
        {"^(a|ab)(c|bcd)(d*)$", "abcd", true},
        {"[^a]{2,3}$", "ab", false},
        {".{0,2}c", "c", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        Own own(c.pattern);
        EXPECT_EQ(own.match(c.subject), c.matches ? MatchOutcome::Match : MatchOutcome::NoMatch);
        EXPECT_EQ(own.matchRemembering(c.subject), c.matches ? MatchOutcome::Match : MatchOutcome::NoMatch);
        EXPECT_EQ(pcre2_match(c.pattern, c.subject), c.matches ? MatchOutcome::Match : MatchOutcome::NoMatch);
    }
}

// Nesting of any depth is read and run without the thread's stack: groups, lookaheads,
// alternations and repetitions ten and a hundred thousand deep, on a thread with a small stack.
TEST(PatternProgram, DeepNestingAnswers)
{
    const auto check = [] {
        for (const int depth : {10000, 100000}) {
            SCOPED_TRACE(depth);
            Own groups(std::string(size_t(depth), '(') + "a" + std::string(size_t(depth), ')') + "\\1");
            EXPECT_EQ(groups.match("aa"), MatchOutcome::Match);
            EXPECT_EQ(groups.match("ab"), MatchOutcome::NoMatch);
            Own looks(repeat_text("(?=", depth) + "a" + std::string(size_t(depth), ')') + "a");
            EXPECT_EQ(looks.match("-a"), MatchOutcome::Match);
            EXPECT_EQ(looks.match("-b"), MatchOutcome::NoMatch);
            Own negative(repeat_text("(?!(?!", depth / 2) + "a" + std::string(size_t(depth), ')') + ".");
            EXPECT_EQ(negative.match("a"), MatchOutcome::Match);
            EXPECT_EQ(negative.match("b"), MatchOutcome::NoMatch);
            Own alternations(repeat_text("(?:x|", depth) + "b" + std::string(size_t(depth), ')') + "c");
            EXPECT_EQ(alternations.match("bc"), MatchOutcome::Match);
            EXPECT_EQ(alternations.match("xb"), MatchOutcome::NoMatch);
            Own repetitions(repeat_text("(?:", depth) + "a" + repeat_text(")?", depth) + "b");
            EXPECT_EQ(repetitions.match("b"), MatchOutcome::Match);
            EXPECT_EQ(repetitions.match("c"), MatchOutcome::NoMatch);
            // Unbalanced at the end: not the language, so nothing matches.
            Own unclosed(std::string(size_t(depth), '(') + "a");
            EXPECT_FALSE(unclosed.valid);
        }
    };
    // 512 KiB of stack: far less than any of these nestings would take on it.
    run_with_stack(512 * 1024, check);
}

// A search that would take hours ends when another thread asks it to stop, whenever that comes;
// with the flag down again the same program answers.
TEST(PatternProgram, AStopFromAnotherThreadEndsALongSearch)
{
    std::atomic<bool> stop{false};
    Own runaway("(a|aa)*[cd]");
    const std::string subject(1 << 16, 'a');
    std::thread stopper([&] { stop = true; });
    const MatchOutcome outcome = runaway.match(subject, PatternList::defaultMaxSteps, &stop);
    stopper.join();
    EXPECT_EQ(outcome, MatchOutcome::Stopped);
    stop = false;
    EXPECT_EQ(runaway.match("aac", PatternList::defaultMaxSteps, &stop), MatchOutcome::Match);
}

// The steps of one test run out in a search that explodes (an ambiguous repetition inside thirty
// others, where a state's context is past what is remembered) and in one that takes a few steps
// at each of many start positions; the
// stack's memory runs out in a search that keeps a way back at every character of a long
// subject. Each is too hard, which is "Value too big", and the same program answers the next
// test.
TEST(PatternProgram, TheStepsAndTheStackOfOneTestAreBounded)
{
    const uint64_t maxSteps = 20000;
    Own exploding(repeat_text("(?:", 30) + "(a|aa)*" + repeat_text(")*", 30) + "[cd]");
    EXPECT_EQ(exploding.match(std::string(40, 'a'), maxSteps), MatchOutcome::TooHard);
    EXPECT_EQ(exploding.match("aaaac", maxSteps), MatchOutcome::Match);
    Own many("(a)*\\1[cd]");
    EXPECT_EQ(many.match(std::string(4000, 'a'), maxSteps), MatchOutcome::TooHard);
    EXPECT_EQ(many.match(std::string(60, 'a'), maxSteps), MatchOutcome::NoMatch);
    EXPECT_EQ(many.match(std::string(60, 'a') + "c", maxSteps), MatchOutcome::Match);
    const MatchOutcome outcome = pcre2_match("(a|aa)+\\1[cd]", std::string(200, 'a'));
    EXPECT_EQ(outcome, MatchOutcome::TooHard);
    EXPECT_EQ(match_outcome_error(outcome), ERR_VALUE_TOO_BIG);

    Own deep("((a))*\\2b");
    EXPECT_EQ(deep.match(std::string(1 << 20, 'a')), MatchOutcome::TooHard);
    EXPECT_EQ(deep.match(std::string(1 << 12, 'a') + "b"), MatchOutcome::Match);
}

// A search that needs N steps answers with an allowance of N and is too hard with N - 1, whether
// it matches or not: in a plain search, with failed states remembered (with a context of passes
// and matches, and without), inside lookaheads, with back-references and long repetitions of one
// character, whose characters count one step each.
TEST(PatternProgram, AllowanceAtNAndNPlusOneSteps)
{
    const struct
    {
        const char *pattern;
        std::string subject;
    } cases[] = {
        {"abc", "xxabc"},
        {"abc", "xxabd"},
        {"(a|aa)*[cd]", std::string(300, 'a')},
        {"(a|aa)*[cd]", std::string(300, 'a') + "d"},
        {"(z)(a|.){2,40}\\1", "z" + std::string(30, 'a')},
        {"(z)(a|.){2,40}\\1", "z" + std::string(30, 'a') + "z"},
        {"(?=(a|b)+c)(?!ab)\\w", "abababc"},
        {"x*y", std::string(500, 'x')},
        {"(ab)\\1\\1", "abababab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject.substr(0, 20));
        Own own(c.pattern);
        const MatchOutcome answer = own.match(c.subject);
        ASSERT_TRUE(answer == MatchOutcome::Match || answer == MatchOutcome::NoMatch);
        const uint64_t needed = own.taken;
        ASSERT_GT(needed, 1u);
        EXPECT_EQ(own.match(c.subject, needed), answer);
        EXPECT_EQ(own.taken, needed);
        EXPECT_EQ(own.match(c.subject, needed - 1), MatchOutcome::TooHard);
        EXPECT_EQ(own.taken, needed);
    }
    // The characters a repetition of one character takes count: twice the subject, about twice
    // the steps.
    Own chars("x*y");
    chars.match(std::string(1000, 'x'));
    const uint64_t thousand = chars.taken;
    chars.match(std::string(2000, 'x'));
    EXPECT_GT(chars.taken, 2 * thousand - 100);
}

// The steps of a small search, counted by hand: each instruction is one, each frame taken back
// one, each branch of an alternation looked at one, each character a back-reference compares
// one, and each state looked up or remembered in the hash table 16 for the probe and one for
// each value of its context. The program of (abc)(?:x|y)\1:
//   0 Open 1   1 a   2 b   3 c   4 Close 1   5 Alternatives (its state: the point, the position
//   and the group's match, 2 values)   6 x   7 Jump 9   8 y   9 Reference 1   10 Match
// From position 0 of "abcyab?": 0-4 are five steps; 5 is one, its state 18 and the two branches
// looked at 2; 8 is one; 9 is one and its three characters 3. A match then takes 10, one more;
// a mismatch takes back the state (one, and 18 to remember it) and the frames of 4 and 0 (one
// each). A back-reference compares up to the first character that differs: "abcyxbc" compares
// one. No other position starts with a. Without remembering, the 18s go.
TEST(PatternProgram, StepsOfASmallSearchCountedByHand)
{
    const struct
    {
        const char *subject;
        bool remembering;
        MatchOutcome outcome;
        uint64_t steps;
    } cases[] = {
        {"abcyabc", true, MatchOutcome::Match, 5 + (1 + 18 + 2) + 1 + (1 + 3) + 1},
        {"abcyabd", true, MatchOutcome::NoMatch, 5 + (1 + 18 + 2) + 1 + (1 + 3) + (1 + 18) + 1 + 1},
        {"abcyxbc", true, MatchOutcome::NoMatch, 5 + (1 + 18 + 2) + 1 + (1 + 1) + (1 + 18) + 1 + 1},
        {"abcyabc", false, MatchOutcome::Match, 5 + (1 + 2) + 1 + (1 + 3) + 1},
        {"abcyabd", false, MatchOutcome::NoMatch, 5 + (1 + 2) + 1 + (1 + 3) + 1 + 1},
        {"abcyxbc", false, MatchOutcome::NoMatch, 5 + (1 + 2) + 1 + (1 + 1) + 1 + 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.subject) + (c.remembering ? ", remembering" : ""));
        Own own("(abc)(?:x|y)\\1");
        EXPECT_EQ(own.match(c.subject, PatternList::defaultMaxSteps, nullptr, c.remembering), c.outcome);
        EXPECT_EQ(own.taken, c.steps);
    }
}

// The hash table of failed states: a state that failed stands for the same state with fewer
// passes still allowed, not more; looking one up costs 16 steps for the probe and one for each
// value of its context, and 64 for the probe once the table is larger than the processor's
// caches (16 MiB), where each probe waits for the memory.
TEST(PatternProgram, FailedStatesTable)
{
    FailedStates failed;
    failed.reset(1, 1 << 20, true);
    const uint32_t key[] = {0, 7, 3, FailedStates::none};
    failed.insert(key, 4, 2);
    EXPECT_TRUE(failed.contains(key, 4, 2));
    EXPECT_TRUE(failed.contains(key, 4, 0));
    EXPECT_FALSE(failed.contains(key, 4, 3));
    const uint32_t other[] = {0, 8, 3, FailedStates::none};
    EXPECT_FALSE(failed.contains(other, 4, 0));
    EXPECT_EQ(failed.steps(4), 16u + 2);
    // A million states of four values pass 16 MiB.
    for (uint32_t position = 0; position < 1000000; ++position) {
        const uint32_t state[] = {0, position, 4, 5};
        failed.insert(state, 4, 0);
    }
    EXPECT_EQ(failed.steps(4), 64u + 2);
    EXPECT_TRUE(failed.contains(key, 4, 1));
    const uint32_t last[] = {0, 999999, 4, 5};
    EXPECT_TRUE(failed.contains(last, 4, 0));
    // Empty again, and small.
    failed.reset(1, 1 << 20, true);
    EXPECT_FALSE(failed.contains(key, 4, 0));
    EXPECT_EQ(failed.steps(4), 16u + 2);
}

// Remembering the states that failed keeps ambiguous repetitions linear, inside lookaheads too:
// twice the subject takes about twice the steps, where plain backtracking takes thousands of
// times as many.
TEST(PatternProgram, FailedStatesKeepAmbiguousRepetitionsLinear)
{
    const std::string nested = std::string(2000, '(') + "(a|aa)*" + std::string(2000, ')') + "[cd]";
    for (const std::string &pattern : {std::string("(a|aa)*[cd]"), std::string("(a|b|ab|ba)*(x|y)"), nested,
                                       std::string("(a|b)*\\1c"), std::string("(z)(a|.)*\\1"),
                                       std::string("(?:(a|aa)b?)*[cd]"), std::string("(?=(a|aa)*[cd])\\1"),
                                       std::string("(?!(?:a|aa)*[cd])az")}) {
        SCOPED_TRACE(pattern.substr(0, 40));
        Own own(pattern);
        EXPECT_EQ(own.match("z" + std::string(2000, 'a')), MatchOutcome::NoMatch);
        const uint64_t shorter = own.taken;
        EXPECT_EQ(own.match("z" + std::string(4000, 'a')), MatchOutcome::NoMatch);
        EXPECT_LT(own.taken, 3 * shorter);
    }
}

} // namespace
