// The regular expressions of the match operator and grep: the expression language checked
// against Qt's QRegExp on generated expressions and subjects, a table of its particular rules,
// and the matcher's ends: a stop from another thread, and the backtracking limit.
#include "pattern_match.h"

#include "error_codes.h"
#include "mystring.h"

#include <QRegExp>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>

namespace {

MatchOutcome match(const std::string &pattern, const std::string &subject)
{
    PatternList list(nullptr);
    const MatchOutcome added = list.add(String(pattern.c_str()));
    if (added != MatchOutcome::Match)
        return added;
    return list.test(String(subject.c_str()));
}

bool reference_match(const std::string &pattern, const std::string &subject)
{
    const QRegExp expression(QString::fromLatin1(pattern.c_str()), Qt::CaseSensitive, QRegExp::RegExp);
    return expression.indexIn(QString::fromLatin1(subject.c_str()), 0, QRegExp::CaretAtZero) != -1;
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
        for (int s = 0; s < 3; ++s) {
            std::string subject;
            for (int k = int(random() % 7); k > 0; --k)
                subject += letters[random() % letters.size()];
            const MatchOutcome outcome = match(pattern, subject);
            ASSERT_TRUE(outcome == MatchOutcome::Match || outcome == MatchOutcome::NoMatch)
                << "pattern \"" << pattern << "\"";
            ASSERT_EQ(outcome == MatchOutcome::Match, reference_match(pattern, subject))
                << "pattern \"" << pattern << "\", subject \"" << subject << "\"";
            ++compared;
        }
    }
    EXPECT_GT(compared, 50000);
}

TEST(PatternLanguage, Table)
{
    const struct
    {
        const char *pattern, *subject;
        bool matches;
    } cases[] = {
        {"a$", "a\n", false},          // the end is the end, not a line break before it
        {"a.b", "a\nb", true},         // a dot takes a line break too
        {"b^", "ab", false},           // a caret matches at the start only
        {"]", "]", false},             // a lone bracket or brace is no expression
        {"a}", "a}", false},
        {"a**", "aa", false},          // nor a quantifier after a quantifier
        {"a{1025}", "a", false},       // repetitions end at 1024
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
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(match(c.pattern, c.subject), c.matches ? MatchOutcome::Match : MatchOutcome::NoMatch);
        EXPECT_EQ(reference_match(c.pattern, c.subject), c.matches);
    }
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

// Back-references need the backtracking matcher; a search whose ways of backtracking explode
// reaches its limit and fails with an outcome of its own instead of running on. Without a
// reference the same alternatives run in time that grows with the subject alone.
TEST(PatternMatcher, ExplodingBacktrackingReachesTheLimit)
{
    const std::string subject(200, 'a');
    const MatchOutcome outcome = match("(a|aa)+\\1[cd]", subject);
    EXPECT_EQ(outcome, MatchOutcome::TooHard);
    EXPECT_EQ(match_outcome_error(outcome), ERR_VALUE_TOO_BIG);
    EXPECT_EQ(match("(a|aa)+[cd]", subject), MatchOutcome::NoMatch);
    EXPECT_EQ(match("(a|aa)+\\1[cd]", "aaaac"), MatchOutcome::Match);
}

} // namespace
