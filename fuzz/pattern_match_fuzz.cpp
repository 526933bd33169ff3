// Arbitrary bytes as a regular expression and subjects: the pattern is the text up to the first
// line break, each later line a subject. The own matcher (which runs the expressions PCRE2
// refuses, and takes over from PCRE2 programs that run long) takes the same expressions as valid
// or invalid as the pattern list does, and gives the PCRE2 programs' answer on every subject
// both answer within their steps; neither ever crashes or recurses on the stack, however deep
// the nesting.
#include "fuzz_support.h"

#include "mystring.h"
#include "pattern_match.h"
#include "pattern_program.h"

#include <cstring>
#include <string>
#include <vector>

using qrl_fuzz::check;

namespace {

constexpr uint64_t maxSteps = 200000;

bool answered(MatchOutcome outcome)
{
    return outcome == MatchOutcome::Match || outcome == MatchOutcome::NoMatch;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Patterns and subjects end at a NUL, as strings' bytes do for the match.
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (lines.size() == 1)
        lines.push_back(std::string());
    const std::string &pattern = lines.front();

    PatternList list(nullptr, maxSteps);
    list.setHandOver(false);
    check(list.add(String(pattern.c_str())) == MatchOutcome::Match, "adding a pattern fails",
          QByteArray(pattern.c_str()));
    PatternProgram own;
    const PatternTree tree = read_pattern(reinterpret_cast<const unsigned char *>(pattern.c_str()), pattern.size());
    const bool valid = tree.valid();
    if (valid)
        own.build(tree);
    BacktrackSearch search;
    for (size_t k = 1; k < lines.size(); ++k) {
        const std::string &subject = lines[k];
        const MatchOutcome listed = list.test(String(subject.c_str()));
        check(listed != MatchOutcome::NoMemory && listed != MatchOutcome::Stopped, "a test fails without cause");
        if (!valid) {
            check(listed == MatchOutcome::NoMatch, "an expression the own matcher refuses matches",
                  QByteArray(pattern.c_str()));
            continue;
        }
        PatternSearch steps{nullptr, 0, maxSteps};
        const MatchOutcome mine = own.match(reinterpret_cast<const unsigned char *>(subject.c_str()), subject.size(),
                                            steps, search);
        check(mine != MatchOutcome::NoMemory && mine != MatchOutcome::Stopped, "the own matcher fails without cause");
        if (answered(listed) && answered(mine))
            check(listed == mine, "the own matcher and the pattern list differ",
                  QByteArray((pattern + " / " + subject).c_str()));
    }
    return 0;
}
