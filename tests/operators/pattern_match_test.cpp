// The regular expressions of the match operator and grep: the expression language checked
// against Qt's QRegExp on generated expressions and subjects, small and large, a table of its
// particular rules, patterns too large for one compiled program, and the matcher's ends: a stop
// from another thread, the backtracking limit and the steps of one test.
#include "pattern_match.h"

#include "error_codes.h"
#include "mystring.h"

#include <QRegExp>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string repeated(const std::string &piece, int times)
{
    std::string text;
    for (int k = 0; k < times; ++k)
        text += piece;
    return text;
}

MatchOutcome match(const std::string &pattern, const std::string &subject)
{
    PatternList list(nullptr);
    const MatchOutcome added = list.add(String(pattern.c_str()));
    if (added != MatchOutcome::Match)
        return added;
    return list.test(String(subject.c_str()));
}

QRegExp reference_expression(const std::string &pattern)
{
    return QRegExp(QString::fromLatin1(pattern.c_str()), Qt::CaseSensitive, QRegExp::RegExp);
}

bool reference_match(const QRegExp &expression, const std::string &subject)
{
    return expression.indexIn(QString::fromLatin1(subject.c_str()), 0, QRegExp::CaretAtZero) != -1;
}

bool reference_match(const std::string &pattern, const std::string &subject)
{
    return reference_match(reference_expression(pattern), subject);
}

// One expression compiled once into a pattern list and once into a QRegExp, and tried on many
// subjects, as grep tries one list on every string of a table.
class Compared
{
public:
    explicit Compared(const std::string &pattern) : _reference(reference_expression(pattern))
    {
        _added = _list.add(String(pattern.c_str()));
    }

    // Whether the list answers the subject, and as QRegExp does.
    testing::AssertionResult agreesOn(const std::string &subject)
    {
        if (_added != MatchOutcome::Match)
            return testing::AssertionFailure() << "the pattern was not added (outcome " << int(_added) << ")";
        const MatchOutcome outcome = _list.test(String(subject.c_str()));
        if (outcome != MatchOutcome::Match && outcome != MatchOutcome::NoMatch)
            return testing::AssertionFailure() << "no answer (outcome " << int(outcome) << ")";
        const bool expected = reference_match(_reference, subject);
        if ((outcome == MatchOutcome::Match) != expected)
            return testing::AssertionFailure() << (expected ? "QRegExp matches, the list does not"
                                                            : "the list matches, QRegExp does not");
        return testing::AssertionSuccess();
    }

    const PatternList &list() const { return _list; }

private:
    PatternList _list{nullptr};
    const QRegExp _reference;
    MatchOutcome _added;
};

// A row of a table of expressions: whether the subject matches.
struct MatchCase
{
    std::string pattern, subject;
    bool matches;
};

// Every row answered alike by the pattern list and by QRegExp.
void expect_cases(const std::vector<MatchCase> &cases)
{
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 40));
        EXPECT_EQ(match(c.pattern, c.subject), c.matches ? MatchOutcome::Match : MatchOutcome::NoMatch);
        EXPECT_EQ(reference_match(c.pattern, c.subject), c.matches);
    }
}

// Expressions glued from pieces of every construct (and of invalid ones: a lone bracket or brace,
// a quantifier with nothing to repeat, an unclosed group), tried on short subjects of letters,
// punctuation, white space and Latin-1 letters, digits and spaces.
TEST(PatternLanguage, AgreesWithQRegExpOnGeneratedExpressions)
{
    const char *const pieces[] = {
        "a", "b", "a", "b", "c", "(", ")", "|", "*", "+", "?", "{2}", "{1,2}", "{,2}", "{2,}", "{}",
        "{,}", "{", "}", "[", "]", "^", "$", ".", "-", "\\", "\\d", "\\w", "\\s", "\\b", "\\B", "\\1",
        "\\2", "\\10", "\\15", "(?:", "(?=", "(?!", "(?", "[ab]", "[^a]", "[a-c]", "[c-a]", "[a-\\d]",
        "\\x41", "\\x", "\\0101", "\\0", "\\n", "\\t", "\\z", "\\A", " ", "_", "\xe9", "\xb2", "\xa0",
        "\x85", ",", "0", "1", "9", "\\]", "\\-", "\\.", "[]a]", "[a-]", "[-a]", "\\W", "\\S", "\\D",
        "\\\\",
    };
    const std::string letters = "aabbc- _\xe9\xb2\xa0\x85\n\tA0,]";
    std::mt19937 random(38);
    int compared = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string pattern;
        for (int k = int(random() % 7); k > 0; --k)
            pattern += pieces[random() % (sizeof pieces / sizeof *pieces)];
        Compared expression(pattern);
        for (int s = 0; s < 3; ++s) {
            std::string subject;
            for (int k = int(random() % 7); k > 0; --k)
                subject += letters[random() % letters.size()];
            ASSERT_TRUE(expression.agreesOn(subject)) << "pattern \"" << pattern << "\", subject \"" << subject << "\"";
            ++compared;
        }
    }
    EXPECT_GT(compared, 50000);
}

TEST(PatternLanguage, Table)
{
    const std::vector<MatchCase> cases = {
        {"a$", "a\n", false},          // the end is the end, not a line break before it
        {"a.b", "a\nb", true},         // a dot takes a line break too
        {"b^", "ab", false},           // a caret matches at the start only
        {"]", "]", false},             // a lone bracket or brace is no expression
        {"a}", "a}", false},
        {"a**", "aa", false},          // nor a quantifier after a quantifier
        {"a{1025}", "a", false},       // repetitions end at 1024 (see RepetitionLimit)
        {"a{,2}b", "b", true},         // a missing lower bound is 0
        {"x{}", "y", true},            // no bounds at all: none of it
        {"[z-a]", "m", true},          // a range given backwards
        {"[a-\\d]", "-", true},        // no range to a set: the dash is a member
        {"[]a]", "]", true},           // a first ']' is a member
        {"\\0101", "A", true},         // octal, \0 and up to three digits
        {"\\x4142", "\xff", false},    // \x takes four hex digits: U+4142, in no subject
        {"\\q", "q", true},            // an escaped letter without a meaning is the letter
        {"\\w", "\xe9", true},         // Latin-1 letters are word characters
        {"\\s", "\xa0", true},         // and the no-break space is white space
        {"\\d", "\xb2", false},        // a superscript two is no decimal digit
        {"\\b\xe9", "a\xe9", false},   // ... nor is there a boundary inside a word of them
        {"(a)\\1", "aa", true},
        {"(a)\\1", "ab", false},
        {"\\1(a)", "a", true},         // a group not matched yet matches the empty text
        {"\\9", "", true},             // as does one the expression lacks
        {"\\12", "", true},            // a reference takes every digit ...
        {"\\15", "", false},           // ... up to 14
        {"(?=a)a", "a", true},
        {"(?!a).", "a", false},
        {"(?x)", "x", false},          // no other kind of group
        {"a(?=\\b)", "a", false},      // a lookahead does not look behind its start
        {"a(?=\\B)", "a", true},
        {"a(?=b\\b)", "ab", true},     // but behind what it has passed itself
        {"-(?=\\b)", "-a", true},
        // A lookahead's start counts for a boundary in every one of its alternatives.
        {"x(?=y|.\\b)", "xa ", true},
        {"-(?=x|.\\B)", "-ab", true},
        {"-(?=x|.\\B)", "-a ", false},
        {"x(?!y|.\\B)", "xa ", true},
        {"x(?!y|.\\B)", "xab", false},
        {"(?=y|.\\b)", "a ", true},
        // A reference to a group of another alternative of the top level matches the empty text.
        {"(a)|b\\1", "b", true},
        {"(a)x|\\1b", "ab", true},
        {"(a)|(b)\\2c", "bbc", true},
        {"(a)|(b)\\2c", "bc", false},
        {"x(?=y|(a)\\b)\\1", "xa ", true},
    };
    expect_cases(cases);
}

// A search that would take hours (every start position of a megabyte of 'a' scanned to its end)
// ends when another thread asks it to stop, whenever that comes.
TEST(PatternMatcher, AStopFromAnotherThreadEndsALongSearch)
{
    std::atomic<bool> stop{false};
    PatternList list(&stop);
    ASSERT_EQ(list.add(String("(a|aa)*[cd]")), MatchOutcome::Match);
    const std::string subject(1 << 20, 'a');
    std::thread stopper([&] { stop = true; });
    const MatchOutcome outcome = list.test(String(subject.c_str()));
    stopper.join();
    EXPECT_EQ(outcome, MatchOutcome::Stopped);
    EXPECT_EQ(match_outcome_error(outcome), ERR_PROCESS_TERMINATED);

    // With the flag down again the same list goes on matching.
    stop = false;
    EXPECT_EQ(list.test(String("aac")), MatchOutcome::Match);
}

// A back-reference after a repetition whose branches overlap: PCRE2's backtracking explodes, and
// the own matcher, which remembers the states that failed, takes over and answers as QRegExp does
// (at once). What runs away for the own matcher too (an ambiguous repetition inside thirty others,
// where a state's context is past what it remembers) spends the allowance and is too hard,
// "Value too big".
TEST(PatternMatcher, ExplodingBacktrackingAnswersOrReachesTheLimit)
{
    const std::string a25(25, 'a'), e39(39, '\xe9');
    expect_cases({
        {"(a|aa)+\\1[cd]", std::string(200, 'a'), false},
        {"(a|aa)+\\1[cd]", "aaaac", true},
        {"(a|aa)+\\1[cd]", std::string(200, 'a') + "c", true},
        {"(z)(a|.)*\\1", "z" + a25, false},
        {"(z)(a|.)*\\1", "z" + a25 + "z", true},
        {"(z)(\\xe9|.){2,700}\\1", "z" + e39, false},
        {"(z)(\\xe9|.){2,700}\\1", "z" + e39.substr(1) + "z", true},
        {"(z)(\\xe9|.){2,700}\\1", "zz", false},
        {"(a)*\\1[cd]", std::string(400, 'a'), false},
        {"^(a|ab)*(c|bcd)\\1$", "ababcda", true},
        {"^(a|ab)*(c|bcd)\\1d$", "ababcdd", false},
    });
    // The PCRE2 programs alone run out on the first.
    PatternList pcre2Only(nullptr);
    pcre2Only.setHandOver(false);
    ASSERT_EQ(pcre2Only.add(String("(a|aa)+\\1[cd]")), MatchOutcome::Match);
    EXPECT_EQ(pcre2Only.test(String(std::string(200, 'a').c_str())), MatchOutcome::TooHard);

    PatternList runaway(nullptr, 2000000);
    const std::string nested = repeated("(?:", 30) + "(a|aa)*" + repeated(")*", 30) + "[cd]\\1";
    ASSERT_EQ(runaway.add(String(nested.c_str())), MatchOutcome::Match);
    const MatchOutcome outcome = runaway.test(String(std::string(40, 'a').c_str()));
    EXPECT_EQ(outcome, MatchOutcome::TooHard);
    EXPECT_EQ(match_outcome_error(outcome), ERR_VALUE_TOO_BIG);
    EXPECT_EQ(runaway.test(String("aaaca")), MatchOutcome::Match);
}

// Ambiguous repetitions on long subjects, where QRegExp takes seconds to minutes: the PCRE2
// programs search the same states again from every start position until the own matcher takes
// over, which answers. On a subject too long for the own matcher's stack the test is too hard.
TEST(PatternMatcher, AmbiguousRepetitionsAnswerOnLongSubjects)
{
    const std::string nested = std::string(5000, '(') + "(a|aa)*" + std::string(5000, ')') + "[cd]";
    const std::string a1k(1024, 'a'), a16k(16384, 'a');
    std::string ab;
    for (int k = 0; k < 65536; ++k)
        ab += "ab";
    const struct
    {
        std::string pattern, subject;
        MatchOutcome outcome;
    } cases[] = {
        {nested, a1k, MatchOutcome::NoMatch},
        {nested, a1k + "d", MatchOutcome::Match},
        {"(a|aa)*[cd]", a16k, MatchOutcome::NoMatch},
        {"(a|aa)*[cd]", a16k + "c", MatchOutcome::Match},
        {"(a|b|ab|ba)*(x|y)", ab.substr(0, 65536), MatchOutcome::NoMatch},
        {"(a|b|ab|ba)*(x|y)", ab.substr(0, 65536) + "y", MatchOutcome::Match},
        // the last character alone, with the group unmatched
        {"(a|b)*\\1c", ab + "c", MatchOutcome::Match},
        {"(a|b)*\\1c", ab + "d", MatchOutcome::NoMatch},
        {"(a|aa)*[cd]", std::string(1 << 20, 'a'), MatchOutcome::TooHard},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 40) + " on " + std::to_string(c.subject.size()));
        EXPECT_EQ(match(c.pattern, c.subject), c.outcome);
    }
    // QRegExp agrees where it answers at once.
    const std::string nested1400 = std::string(1400, '(') + "(a|aa)*" + std::string(1400, ')') + "[cd]";
    expect_cases({{nested1400, std::string(28, 'a'), false}, {nested1400, std::string(28, 'a') + "c", true}});
}

// `piece` doubled until it is at least `length` long, as a script doubles a string.
std::string doubled(std::string piece, size_t length)
{
    while (piece.size() < length)
        piece += piece;
    return piece;
}

// `count` nested groups (z| around `inner`, closed, then `after`.
std::string nested_alternatives(int count, const std::string &inner, const std::string &after)
{
    return repeated("(z|", count) + inner + std::string(size_t(count), ')') + after;
}

// A repetition with a large most before a test that fails at almost every position: PCRE2's
// programs try each count at each position, and a counted repetition there is nested copies of
// its item, whose ends the way out passes through; they count that work, so they give the test
// over within their share to the own matcher, which remembers the failed states of a counted
// repetition by the passes still allowed where those are fewer than the subject leaves room for.
// Nestings around an ambiguous repetition (beyond PCRE2 at 1,400) and back-references inside
// counted repetitions, which the own matcher remembers apart from what no way on reads. Each
// answers as QRegExp does (at once; with a lookahead under a repetition of more than 13 passes
// QRegExp never matches, so that row has a subject that does not match). Passes that end in an
// unbounded repetition of one character, many of them needed, where a pass may start at every
// place of the run: the repetition from a later place of the run ends where the earlier one may,
// so each end is tried once for each count, not once for each place a pass started.
TEST(PatternMatcher, RepetitionsBeforeAFailingTestAnswer)
{
    const std::string x1024 = doubled("x", 1024) + "q";
    const std::string run = " " + doubled("axaq", 2048);
    const std::string runsThenLookahead =
        "(?: ([xy1]{,672}(x*).)(?!(?:b{,24}[xy1][a-x]*\\2*){84,}\\2?x\\1{2}).){0,}\\d.|^b{3,4}\\2{1,1}";
    expect_cases({
        {"x{0,1000}$", x1024, true},
        {"x{0,1000}$", doubled("x", 4096) + "q", true},
        {"\\w{1,500}$", doubled("word", 4096) + " ", false},
        {"x{0,300}$", doubled("x", 16384) + "q", true},
        {"(?:(a)|b){2,1000}$", doubled("ab", 1000).substr(0, 1000) + "aqy", false},
        {"(?:(a)|b){2,1000}$", doubled("ab", 1000).substr(0, 1000) + "aqab", true},
        {"(?:x(?=y)y){2,1000}$", doubled("xy", 2000).substr(0, 2000) + "xq", false},
        {nested_alternatives(1000, "(a|a)*", "[cd]"), doubled("ba", 8192) + "ac", true},
        {nested_alternatives(1400, "(a|a)*", "[cd]"), doubled("a", 64) + "b", false},
        {nested_alternatives(1400, "(a|a)*", "[cd]"), doubled("a", 64) + "d", true},
        {"((x)\\2?){0,1000}$", x1024, true},
        {"((x)\\2?){1023}$", x1024, false},
        {"((x)\\2?){1023}$", doubled("x", 1024), true},
        {"((?:ab|a)b?){1000}", doubled("ab", 1024).substr(0, 1024), false},
        {"((?:ab|a)b?){1000}", doubled("ab", 2000).substr(0, 1998) + "ba", true},
        {"(\\w\\d?){700}|q", doubled("a1b", 1536), true},
        {"(\\w\\d?){700}|q", doubled("-1", 1400), false},
        {" ([xy1]{,672}(x*).)(?:[xy1][a-x]*\\2*){84,}\\2?x\\1{2}", run, false},
        {" ([xy1]{,672}(x*).)(?:[xy1][a-x]*\\2*){84,}\\2?x\\1{2}", run + "xaa", true},
        {" (x*).(?:[xy1][a-x]*\\1*){84,}xaa", run, false},
        {" (x*).(?:[xy1][a-x]*\\1*){84,}xaa", run + "xaa", true},
        {runsThenLookahead, run, false},
        {runsThenLookahead, run + "xaa1a", true},
    });
}

// A back-reference to a group whose match may start and end anywhere (a repetition of .+ inside
// a repeated group, the group read after it): the search meets each place with each earlier one,
// once each, at points whose states are hashed with the group's match, and spent the allowance
// remembering them (Value too big at 2,049 characters; on 1,025 a sixth of the allowance ran
// out). Those points stop remembering; the one at the start of a pass, which every pair comes
// back to, keeps its states.
TEST(PatternMatcher, BackReferenceToAGroupThatMayStartAnywhereAnswers)
{
    const std::string abab = doubled("ab", 1024);
    const std::vector<MatchCase> cases = {
        {"(\\ba|.+\\w{0})+\\1?q$", "q" + abab, false},
        {"(\\ba|.+\\w{0})+\\1?q$", "q" + abab + "q", true},
        {"^(\\ba|.+\\w{0})+\\1q$", "q" + abab + "cq", false},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(c.pattern + " on " + std::to_string(c.subject.size()) + " characters");
        PatternList list(nullptr, PatternList::defaultMaxSteps / 6);
        ASSERT_EQ(list.add(String(c.pattern.c_str())), MatchOutcome::Match);
        EXPECT_EQ(list.test(String(c.subject.c_str())), c.matches ? MatchOutcome::Match : MatchOutcome::NoMatch);
        EXPECT_EQ(reference_match(c.pattern, c.subject), c.matches);
    }
}

// The PCRE2 programs of a test take 1/64 of its allowance (to the callout that passes it) before
// the own matcher takes the test over, and all of it when nothing takes over.
TEST(PatternMatcher, Pcre2ProgramsTakeASixtyFourthOfTheAllowance)
{
    const uint64_t maxSteps = 64 * 1000000;
    const uint64_t share = maxSteps / 64;
    const std::vector<MatchCase> cases = {
        {"(a|aa)+\\1[cd]", std::string(200, 'a'), false},
        {"x{0,1000}$", doubled("x", 1024) + "q", true},
        {"(z)(a|.)*\\1", "z" + std::string(25, 'a'), false},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(c.pattern);
        PatternList list(nullptr, maxSteps);
        ASSERT_EQ(list.add(String(c.pattern.c_str())), MatchOutcome::Match);
        EXPECT_EQ(list.test(String(c.subject.c_str())), c.matches ? MatchOutcome::Match : MatchOutcome::NoMatch);
        // A callout counts at most a few thousand steps here.
        EXPECT_GE(list.lastSteps().programs, share);
        EXPECT_LE(list.lastSteps().programs, share + share / 100);
        EXPECT_GT(list.lastSteps().all, list.lastSteps().programs);

        PatternList alone(nullptr, maxSteps);
        alone.setHandOver(false);
        ASSERT_EQ(alone.add(String(c.pattern.c_str())), MatchOutcome::Match);
        EXPECT_EQ(alone.test(String(c.subject.c_str())), MatchOutcome::TooHard);
        EXPECT_GE(alone.lastSteps().programs, maxSteps);
        EXPECT_EQ(alone.lastSteps().all, alone.lastSteps().programs);
    }
}

// The PCRE2 programs count at least the work they do, where it grows past the callouts passed:
// the way out of a counted repetition through the ends of its copies (x{0,250} leaves its d
// passes through d ends, at every count d from each start position), and a back-reference's
// compared characters ((x+)\1y compares k characters for each k up to half of the x left; the
// y at the end keeps PCRE2 from giving up at once for want of one). The lower bounds are those
// sums; the programs alone run each search to its end.
TEST(PatternMatcher, Pcre2ProgramsCountTheirWork)
{
    uint64_t unwinding = 0;  // x{0,250}$ on 300 x and a q
    for (uint64_t start = 0; start <= 300; ++start) {
        const uint64_t most = std::min<uint64_t>(250, 300 - start);
        unwinding += most * (most + 1) / 2;
    }
    uint64_t compared = 0;  // (x+)\1y on 1,000 x
    for (uint64_t rest = 1000; rest > 0; --rest) {
        for (uint64_t k = 0; 2 * k <= rest; ++k)
            compared += k;
    }
    const struct
    {
        std::string pattern, subject;
        MatchOutcome outcome;
        uint64_t work;
    } cases[] = {
        {"x{0,250}$", std::string(300, 'x') + "q", MatchOutcome::Match, unwinding},
        {"(x+)\\1y", std::string(1000, 'x') + "zy", MatchOutcome::NoMatch, compared},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        PatternList alone(nullptr, 100 * c.work);
        alone.setHandOver(false);
        ASSERT_EQ(alone.add(String(c.pattern.c_str())), MatchOutcome::Match);
        EXPECT_EQ(alone.test(String(c.subject.c_str())), c.outcome);
        EXPECT_GE(alone.lastSteps().programs, c.work);
    }
}

std::string names(int count)
{
    std::string alternation;
    for (int k = 0; k < count; ++k)
        alternation += (k ? "|name" : "name") + std::to_string(k);
    return alternation;
}

// Each bound of a repetition goes up to 1024; 1025 makes the expression invalid, so that it
// matches nothing, not even a subject that holds 1025 of the item.
TEST(PatternLanguage, RepetitionLimit)
{
    const std::string a1024(1024, 'a'), a1025(1025, 'a');
    const std::vector<MatchCase> cases = {
        {"a{1024}", a1025, true},     {"a{1025}", a1025, false},    {"^a{1024}$", a1024, true},
        {"^a{1024}$", a1025, false},  {"a{1024,}", a1025, true},    {"a{1025,}", a1025, false},
        {"^a{0,1024}$", a1024, true}, {"a{0,1025}", a1025, false},  {"a{,1024}", "", true},
        {"a{,1025}", "", false},      {"(ab){1024}", repeated("ab", 1024), true},
        {"(ab){1025}", repeated("ab", 1025), false},
    };
    expect_cases(cases);
}

// Patterns whose translation is beyond what one compiled program holds still answer, and as
// QRegExp does: long repetitions, thousands of classes or boundaries, and alternations of
// thousands of names, at the top level or inside a group.
TEST(PatternLanguage, LargePatternsAnswer)
{
    const std::string alternation = names(6000);
    ASSERT_GT(alternation.size(), 50000u);
    const std::vector<MatchCase> cases = {
        {"(..){1000}", "", false},
        {"(..){1000}|ab", "abab", true},
        {"(..){1000}", repeated("ab", 1000), true},
        {"(..){1000}", repeated("ab", 999) + "a", false},
        {"(\\w\\w){1000}", repeated("ab", 1000), true},
        {alternation, "name5999", true},
        {alternation, "nameX", false},
        {alternation + "|(x)\\1", "xx", true},
        {alternation + "|(x)\\1", "xy", false},
        {"^(" + alternation + ")$", "name5999", true},
        {"^(?:" + alternation + ")$", "name59999", false},
        {"-(?=" + alternation + ")", "-name17", true},
        {repeated(".", 2000), std::string(2000, 'x'), true},
        {repeated(".", 2000), std::string(1999, 'x'), false},
        {repeated("\\w", 2000), std::string(2000, 'x'), true},
        {repeated("\\w", 2000), std::string(1000, 'x') + " " + std::string(999, 'x'), false},
        {repeated("\\d", 2000), std::string(2000, '7'), true},
        {repeated("\\s", 2000), std::string(1999, ' ') + "\xa0", true},
        {"\\b{1024}", "a", true},
        {"\\b{1024}", "", false},
        {"\\B{1024}", "a", false},
        {repeated("\\b", 3000) + "a", "-a", true},
    };
    expect_cases(cases);
}

// Generated expressions past what one compiled program holds: alternations of hundreds to
// thousands of words (at the top level, inside a group, inside a lookahead), long repetitions of
// small items, and long runs of classes and boundaries; each tried on subjects near its edge.
// Back-references and lookaheads inside the repeated items are left out: those are the known
// differences of the small expressions' test, and a long repetition of them only multiplies them.
TEST(PatternLanguage, AgreesWithQRegExpOnGeneratedLargeExpressions)
{
    std::mt19937 random(46);
    const auto pick = [&](int low, int high) { return low + int(random() % unsigned(high - low + 1)); };
    const auto word = [&](int length) {
        std::string text;
        for (int k = 0; k < length; ++k)
            text += "abc"[random() % 3];
        return text;
    };
    const char *const items[] = {".", "\\w", "\\d", "\\s", "[ab]", "[^a]", "(ab|b)", "(?:a|bc)", "a?", "\\b",
                                 "\\B", "b*", "(a)"};
    const char *const atoms[] = {".", "\\w", "\\W", "\\s", "a", "b", "\\b", "\\B", "[ab ]", " "};
    int compared = 0;
    for (int round = 0; round < 45; ++round) {
        std::string pattern;
        std::vector<std::string> subjects;
        switch (round % 3) {
        case 0: {
            std::vector<std::string> words;
            for (int k = pick(300, 2500); k > 0; --k)
                words.push_back(word(pick(2, 9)));
            std::string alternation;
            for (const std::string &w : words)
                alternation += (alternation.empty() ? "" : "|") + w;
            // (QRegExp takes seconds for a repeated alternation of this size: none here.)
            const char *const frames[][2] = {{"", ""}, {"^(", ")$"}, {"x(?:", ")y"}, {"-(?=", ")"}};
            const auto &frame = frames[random() % 4];
            pattern = frame[0] + alternation + frame[1];
            for (int k = 0; k < 4; ++k) {
                const std::string &w = words[random() % words.size()];
                subjects.push_back(w);
                subjects.push_back("x" + w + "y");
                subjects.push_back("-" + w.substr(1));
                subjects.push_back(w + "c");
            }
            subjects.push_back(word(12));
            break;
        }
        case 1: {
            const std::string item = items[random() % (sizeof items / sizeof *items)];
            const int n = pick(300, 1024);
            pattern = (random() % 2 ? "^" : "") + item + "{" + std::to_string(n) + "}" + (random() % 2 ? "$" : "");
            for (int k = 0; k < 6; ++k) {
                std::string subject;
                const int length = n * pick(1, 2) + pick(-3, 3);
                for (int c = 0; c < length; ++c)
                    subject += "ab ab1"[random() % 6];
                subjects.push_back(subject);
            }
            subjects.push_back(std::string(size_t(n), 'a'));
            subjects.push_back(repeated("ab", n));
            subjects.push_back(std::string(size_t(n), '1'));
            break;
        }
        default: {
            const int n = pick(500, 2500);
            for (int k = 0; k < n; ++k)
                pattern += atoms[random() % (sizeof atoms / sizeof *atoms)];
            for (int k = 0; k < 4; ++k) {
                std::string subject;
                for (int c = n + pick(-2, 2); c > 0; --c)
                    subject += "ab a-"[random() % 5];
                subjects.push_back(subject);
            }
            break;
        }
        }
        Compared expression(pattern);
        for (const std::string &subject : subjects) {
            ASSERT_TRUE(expression.agreesOn(subject))
                << "round " << round << ", pattern \"" << pattern.substr(0, 60) << "...\", subject \""
                << subject.substr(0, 60) << "\"";
            ++compared;
        }
    }
    EXPECT_GT(compared, 300);
}

// Patterns beyond what PCRE2 compiles even taken apart run on the own matcher and answer as
// QRegExp does: a long repetition of sets (which the translation copies), alternations inside a
// repeated item, a negative lookahead or beside a back-reference (which can't be taken apart), and
// nesting deeper than PCRE2 reads.
TEST(PatternLanguage, PatternsBeyondPcre2Answer)
{
    const std::string sets = "([ab][cd][ef][gh]){1024}";
    const std::string names600 = names(600);
    const int depth = 5000;
    const std::string deep = std::string(depth, '(') + "a" + std::string(depth, ')');
    const std::string deepLook = repeated("(?=", 2000) + "a" + std::string(2000, ')') + "a";
    const std::vector<MatchCase> cases = {
        {sets, repeated("aceg", 1024), true},
        {sets, "x" + repeated("bdfh", 1024) + "y", true},
        {sets, repeated("aceg", 1023), false},
        {sets, repeated("aceg", 511) + "acex" + repeated("aceg", 512), false},
        {"^" + sets + "$", repeated("aceg", 1025), false},
        {sets + "|ab", "xaby", true},
        {"(" + names600 + "){3}x", "name5name599name77x", true},
        {"(" + names600 + "){3}x", "name5name599name77", false},
        {"(?:" + names600 + ")+;", "name12name13;", true},
        {"(?:" + names600 + ")+;", "name12name1x;", false},
        {"x(?!" + names(6000) + ")", "xname5999", false},
        {"x(?!" + names(6000) + ")", "xname", true},
        {"(x)(" + names(6000) + ")\\1", "xname5999x", true},
        {"(x)(" + names(6000) + ")\\1", "xname5999y", false},
        {"(" + names(6000) + ")-\\1", "name77-name77", true},
        {"(" + names(6000) + ")-\\1", "name77-name78", false},
        {deep, "a", true},
        {deep, "b", false},
        {deepLook, "a", true},
        {deepLook, "b", false},
        {repeated("(?:a|", 3000) + "b" + std::string(3000, ')'), "b", true},
        {repeated("(?:a|", 3000) + "b" + std::string(3000, ')'), "c", false},
    };
    expect_cases(cases);
}

// Generated expressions that PCRE2 refuses, so that the own matcher answers them: counted
// repetitions of groups (sets, alternatives, classes, a lookahead or a back-reference inside),
// alternations of hundreds of words made of sets inside a counted repetition, a negative
// lookahead or beside a back-reference, and nestings of groups, lookaheads and alternatives
// thousands deep; each tried on subjects at its edge. (QRegExp takes seconds for an alternation
// of this size under + or *, runs out of memory on a counted repetition of a deep nesting, and
// refuses an expression with 14 or more lookaheads, counting the copies of a repeated one: none
// of those here. Nor a back-reference inside a group under a counted repetition, where QRegExp's
// copies of the group lose it (it finds no "aca" twice in "acaaca" for ((a|b)c\2){2}), nor one
// to a group inside a lookahead, which QRegExp takes as unmatched. The own
// matcher's lookaheads and back-references inside long repetitions are checked against the PCRE2
// programs instead.)
TEST(PatternLanguage, AgreesWithQRegExpOnGeneratedExpressionsBeyondPcre2)
{
    std::mt19937 random(4646);
    const auto pick = [&](int low, int high) { return low + int(random() % unsigned(high - low + 1)); };
    const auto one = [&](const char *letters) { return std::string(1, letters[random() % std::strlen(letters)]); };
    // An item to repeat, with a generator of texts that match it once.
    struct Item
    {
        const char *pattern;
        std::function<std::string()> unit;
    };
    const Item items[] = {
        {"([ab][cd][ef][gh])", [&] { return one("ab") + one("cd") + one("ef") + one("gh"); }},
        {"(?:[ab][^a ][cd])", [&] { return one("ab") + one("bcx") + one("cd"); }},
        {"([ab]|c[de][^a])", [&] { return random() % 2 ? one("ab") : "c" + one("de") + one("bcx"); }},
        {"(\\w[ab]\\W[cd][^a])", [&] { return one("xy\xe9") + one("ab") + one(" -") + one("cd") + one("bcx"); }},
        {"([ab]\\b[ab ]?)", [&] { return one("ab") + " "; }},
    };
    const char *const parts[] = {"[ab]", "[cd]", "a", "b", "c", "\\w", "[^a]"};
    int compared = 0, own = 0;
    for (int round = 0; round < 36; ++round) {
        std::string pattern;
        std::vector<std::string> subjects;
        switch (round % 3) {
        case 0: {
            const Item &item = items[random() % (sizeof items / sizeof *items)];
            const int n = pick(700, 1024);
            const bool range = random() % 2;
            const int least = range ? n - pick(0, 40) : n;
            pattern = std::string(random() % 2 ? "^" : "") + item.pattern + "{" + std::to_string(least)
                      + (range ? "," + std::to_string(n) : "") + "}" + (random() % 2 ? "$" : "");
            for (int k = 0; k < 6; ++k) {
                std::string subject;
                const int count = least + pick(-2, n - least + 2);
                for (int c = 0; c < count; ++c)
                    subject += item.unit();
                if (k % 3 == 1 && !subject.empty())
                    subject[random() % subject.size()] = "abx -"[random() % 5];
                if (k % 3 == 2)
                    subject = one("ab-") + subject + one("ab-");
                subjects.push_back(subject);
            }
            break;
        }
        case 1: {
            // Under a counted repetition a few hundred words of sets are beyond PCRE2 (QRegExp
            // takes a second a subject there); elsewhere it takes a couple of thousand words
            // (QRegExp: a tenth of a second).
            const char *const frames[][2] = {{"(?:", "){2};"}, {"x(?!", ")"}, {"(", ")-\\1"}, {"^(", ")\\1$"}};
            const int frame = int(random() % 4);
            std::string alternation;
            for (int k = frame == 0 ? pick(600, 700) : pick(1800, 2000); k > 0; --k) {
                std::string word;
                for (int j = 0; j < 3; ++j)
                    word += parts[random() % (frame == 0 ? 3 : sizeof parts / sizeof *parts)];
                alternation += (alternation.empty() ? "" : "|") + word;
            }
            pattern = frames[frame][0] + alternation + frames[frame][1];
            for (int k = 0; k < (frame == 0 ? 1 : 4); ++k) {
                std::string a, b;
                for (int j = 0; j < 3; ++j) {
                    a += one("abcdx");
                    b += one("abcdx");
                }
                subjects.push_back(a + b + ";");
                subjects.push_back("x" + a);
                subjects.push_back(a + "-" + (k % 2 ? a : b));
                subjects.push_back(a + (k % 2 ? a : b));
            }
            break;
        }
        default: {
            const int depth = pick(1400, 2500);
            std::string open, close;
            // A back-reference only where the first group is outside every lookahead.
            int lookaheads = 0;
            bool referable = true, grouped = false;
            for (int k = 0; k < depth; ++k) {
                const unsigned kind = random() % 5;
                switch (kind == 3 && ++lookaheads > 13 ? 1 : kind) {
                case 0: open += "("; close = ")" + close; grouped = true; break;
                case 1: open += "(?:"; close = ")" + close; break;
                case 2: open += "(?:x|"; close = ")" + close; break;
                case 3: open += "(?=[ab]"; close = ")" + close; referable = referable && grouped; break;
                default: open += "(?:("; close = ")|b)" + close; grouped = true; break;
                }
            }
            pattern = open + "a" + close + (referable && random() % 2 ? "\\1" : "") + one("ab.");
            for (const char *subject : {"aa", "ab", "ba", "bb", "xa", "a", "b", "abab", "-a-"})
                subjects.push_back(subject);
            break;
        }
        }
        Compared expression(pattern);
        own += expression.list().ownPrograms() == 1;
        for (const std::string &subject : subjects) {
            ASSERT_TRUE(expression.agreesOn(subject))
                << "round " << round << ", pattern \"" << pattern.substr(0, 60) << "...\", subject \""
                << subject.substr(0, 60) << "\"";
            ++compared;
        }
    }
    EXPECT_GT(compared, 300);
    // All of them went to the own matcher.
    EXPECT_EQ(own, 36);
}

// The steps of a search are counted over the whole test, not for each start position: a search
// that takes a few steps from each of many start positions runs out as surely as one that takes
// them all from one.
TEST(PatternMatcher, StepsAreCountedOverTheWholeTest)
{
    const uint64_t maxSteps = 20000;
    // Without a back-reference and with one.
    for (const char *pattern : {"(a|aa)*[cd]", "(a)*\\1[cd]"}) {
        SCOPED_TRACE(pattern);
        PatternList list(nullptr, maxSteps);
        ASSERT_EQ(list.add(String(pattern)), MatchOutcome::Match);
        // Each start position takes fewer steps than the whole allowance, together far more.
        const std::string longer(4000, 'a');
        const MatchOutcome outcome = list.test(String(longer.c_str()));
        EXPECT_EQ(outcome, MatchOutcome::TooHard);
        EXPECT_EQ(match_outcome_error(outcome), ERR_VALUE_TOO_BIG);
        // Every test has the whole allowance again.
        const std::string shorter(60, 'a');
        EXPECT_EQ(list.test(String(shorter.c_str())), MatchOutcome::NoMatch);
        EXPECT_EQ(list.test(String((shorter + "c").c_str())), MatchOutcome::Match);
    }
}

} // namespace
