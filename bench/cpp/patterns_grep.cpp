// The peer of bench/patterns_grep.l: std::regex with the same patterns on the same columns of
// 100,000 strings, three times each, keeping the strings that match one of the patterns.
#include "patterns_subjects.h"

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

int main()
{
    const PatternSubjects subjects;
    const std::vector<std::string> &a = subjects.numbers, &e = subjects.addresses;
    const auto grep = [](const std::vector<std::string> &column, std::vector<const char *> patterns) {
        std::vector<std::regex> expressions;
        for (const char *pattern : patterns)
            expressions.emplace_back(pattern);
        std::vector<std::string> taken;
        for (const std::string &s : column) {
            for (const std::regex &expression : expressions) {
                if (std::regex_search(s, expression)) {
                    taken.push_back(s);
                    break;
                }
            }
        }
        return long(taken.size());
    };
    long n = 0;
    for (int i = 0; i < 3; ++i)
        n += grep(a, {"77"}) + grep(e, {"[a-z]+@[a-z]+\\.com"}) + grep(a, {"^(\\d+)-(\\d+)$"}) + grep(a, {"(\\d)\\1"})
             + grep(a, {"x", "99-", "^1\\d*-"});
    std::printf("%ld\n", n);
    return 0;
}
