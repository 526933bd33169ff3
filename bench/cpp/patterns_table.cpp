// The peer of bench/patterns_table.l: std::regex with the same four patterns on the same tables
// of 100,000 subjects, three times each: one compilation, then a test of every subject.
#include "patterns_subjects.h"

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

int main()
{
    const PatternSubjects subjects;
    const std::vector<std::string> &a = subjects.numbers, &e = subjects.addresses;
    const auto count = [](const std::vector<std::string> &column, const char *pattern) {
        const std::regex expression(pattern);
        long n = 0;
        for (const std::string &s : column)
            n += std::regex_search(s, expression);
        return n;
    };
    long n = 0;
    for (int i = 0; i < 3; ++i)
        n += count(a, "77") + count(e, "[a-z]+@[a-z]+\\.com") + count(a, "^(\\d+)-(\\d+)$") + count(a, "(\\d)\\1");
    std::printf("%ld\n", n);
    return 0;
}
