// The peer of bench/patterns_match.l: std::regex with the same four patterns on one subject,
// 20,000 times each, compiling each pattern anew for every test as the operator does.
#include <cstdio>
#include <regex>
#include <string>

int main()
{
    const struct
    {
        const char *subject, *pattern;
    } tests[] = {
        {"1234-3702", "37"},
        {"userff@example.com", "[a-z]+@[a-z]+\\.com"},
        {"1234-3702", "^(\\d+)-(\\d+)$"},
        {"1233-3699", "(\\d)\\1"},
    };
    long n = 0;
    for (int i = 0; i < 20000; ++i) {
        for (const auto &t : tests) {
            const std::regex expression(t.pattern);
            n += std::regex_search(t.subject, expression);
        }
    }
    std::printf("%ld\n", n);
    return 0;
}
