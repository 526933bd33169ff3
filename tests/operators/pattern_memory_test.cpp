// The pattern list under an allocator that refuses blocks past a budget: every refusal while a
// pattern is added or a subject tested is "not enough memory" and leaves the list whole, so that
// once memory is back the same list compiles and answers as one that never ran short.
#include "pattern_match.h"

#include "mystring.h"
#include "support/allocation_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Lifted
{
    ~Lifted() { qrl_test::set_allocation_budget(qrl_test::unlimitedBytes); }
};

TEST(PatternListMemory, EveryRefusalLeavesTheListWhole)
{
    // A pattern without a back-reference and one with, a pattern taken apart
    // into several programs, two that PCRE2 refuses and the own matcher runs (too large, nested
    // too deeply), and a word boundary inside a lookahead.
    std::string names;
    for (int k = 0; k < 4000; ++k)
        names += (k ? "|name" : "name") + std::to_string(k);
    const std::string deep = std::string(2000, '(') + "q" + std::string(2000, ')') + "\\1";
    const std::string patterns[] = {"(a|b)*c", "(a|b)*\\1c", names, "([ab][cd][ef][gh]){1024}", deep,
                                    "x(?=y|.\\b)"};
    // Only the last pattern matches it, so that a test runs every program.
    const String subject("xa -");
    std::vector<String> texts;
    std::vector<MatchOutcome> alone;  // each pattern's answer in a list that never ran short
    for (const std::string &pattern : patterns) {
        texts.push_back(String(pattern.c_str()));
        PatternList single(nullptr);
        ASSERT_EQ(single.add(texts.back()), MatchOutcome::Match);
        alone.push_back(single.test(subject));
    }
    ASSERT_EQ(alone, (std::vector<MatchOutcome>{MatchOutcome::NoMatch, MatchOutcome::NoMatch,
                                                MatchOutcome::NoMatch, MatchOutcome::NoMatch,
                                                MatchOutcome::NoMatch, MatchOutcome::Match}));
    long long budget = 0;
    int refusedAdds = 0, refusedTests = 0;
    for (int round = 0; round < 400; ++round, budget = budget + 64 + budget / 8) {
        Lifted lifted;
        PatternList list(nullptr);
        std::vector<bool> added(texts.size());
        std::vector<MatchOutcome> outcomes(texts.size());
        qrl_test::set_allocation_budget(budget);
        for (size_t k = 0; k < texts.size(); ++k)
            outcomes[k] = list.add(texts[k]);
        const MatchOutcome tested = list.test(subject);
        qrl_test::set_allocation_budget(qrl_test::unlimitedBytes);
        for (size_t k = 0; k < texts.size(); ++k) {
            ASSERT_TRUE(outcomes[k] == MatchOutcome::Match || outcomes[k] == MatchOutcome::NoMemory)
                << int(outcomes[k]);
            refusedAdds += outcomes[k] == MatchOutcome::NoMemory;
            added[k] = outcomes[k] == MatchOutcome::Match;
        }
        ASSERT_TRUE(tested == MatchOutcome::Match || tested == MatchOutcome::NoMatch
                    || tested == MatchOutcome::NoMemory)
            << int(tested);
        refusedTests += tested == MatchOutcome::NoMemory;

        // With memory back, each pattern refused before is added again, and the list answers.
        for (size_t k = 0; k < added.size(); ++k) {
            if (!added[k]) {
                ASSERT_EQ(list.add(texts[k]), MatchOutcome::Match);
            }
        }
        EXPECT_EQ(list.test(subject), MatchOutcome::Match) << "budget " << budget;
        EXPECT_EQ(list.test(String("-")), MatchOutcome::NoMatch) << "budget " << budget;
        if (added == std::vector<bool>(added.size(), true) && tested == MatchOutcome::Match)
            break;
    }
    // The sweep went through refusals while adding and while testing.
    EXPECT_GT(refusedAdds, 3);
    EXPECT_GT(refusedTests, 0);
}

// Near the heap's edge (a few KiB left to a command) an ordinary test still answers: PCRE2's
// backtracking matcher takes 20 KiB for its first frames, and where it can't have them the own
// matcher, which needs far less, takes the test over.
TEST(PatternListMemory, AnOrdinaryTestAnswersWithAFewKiBLeft)
{
    const struct
    {
        const char *pattern, *subject;
        MatchOutcome outcome;
    } cases[] = {
        {"^name[0-9]+$", "name5999", MatchOutcome::Match},
        {"^name[0-9]+$", "name59x9", MatchOutcome::NoMatch},
        {"(\\d)\\1", "1233-3699", MatchOutcome::Match},
        {"[a-z]+@[a-z]+\\.com", "user@example.org", MatchOutcome::NoMatch},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        Lifted lifted;
        PatternList list(nullptr);
        ASSERT_EQ(list.add(String(c.pattern)), MatchOutcome::Match);
        const String subject(c.subject);
        qrl_test::set_allocation_budget(8 * 1024);
        const long refused = qrl_test::allocation_refusals();
        EXPECT_EQ(list.test(subject), c.outcome);
        // PCRE2's frames were refused: the own matcher answered.
        EXPECT_GT(qrl_test::allocation_refusals(), refused);
    }
}

// A list whose set-up was refused on its first pattern has nothing half made: the same list,
// memory back, works.
TEST(PatternListMemory, ARefusedSetUpIsMadeAgainWhole)
{
    for (long long budget = 0; budget < 4096; budget += 16) {
        Lifted lifted;
        PatternList list(nullptr);
        const String pattern("b");
        qrl_test::set_allocation_budget(budget);
        const MatchOutcome outcome = list.add(pattern);
        qrl_test::set_allocation_budget(qrl_test::unlimitedBytes);
        if (outcome == MatchOutcome::Match)
            break;
        ASSERT_EQ(outcome, MatchOutcome::NoMemory);
        ASSERT_EQ(list.add(pattern), MatchOutcome::Match) << "budget " << budget;
        EXPECT_EQ(list.test(String("abc")), MatchOutcome::Match) << "budget " << budget;
        EXPECT_EQ(list.test(String("ac")), MatchOutcome::NoMatch) << "budget " << budget;
    }
}

} // namespace
