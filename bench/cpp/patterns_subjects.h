// The subjects of bench/patterns_table.l and patterns_grep.l for their std::regex peers: for x
// from 1 to 100,000, "x-3x" and "user<x in lower-case hexadecimal>@example.com".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct PatternSubjects
{
    std::vector<std::string> numbers, addresses;

    PatternSubjects()
    {
        char text[64];
        for (int x = 1; x <= 100000; ++x) {
            std::snprintf(text, sizeof text, "%d-%d", x, 3 * x);
            numbers.push_back(text);
            std::snprintf(text, sizeof text, "user%x@example.com", x);
            addresses.push_back(text);
        }
    }
};
