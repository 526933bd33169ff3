/*
 * Checks that version text parses by scanf-like rules, that the parsed numbers format back to the
 * same text, and that versions compare by their first differing number.
 */
#include "version.h"

#include <gtest/gtest.h>

namespace {

TEST(Version, ParsesLikeScanf)
{
    // The blank in the prefix matches a run of whitespace or none at all, and 99999999999 is
    // clamped to 2147483647.
    struct Case {
        const char *text;
        bool ok;
        Version v;
    } cases[] = {
        {"Version: 1.0.5", true, {1, 0, 5}},
        {"Version: 1.0.7 and more text", true, {1, 0, 7}},
        {"Version:2.3.4\r\n", true, {2, 3, 4}},
        {"Version:   10. 20. -3", true, {10, 20, -3}},
        {"Version: 99999999999.1.1", true, {2147483647, 1, 1}},
        {"Version: 1.0", false, {}},
        {"version: 1.0.5", false, {}},
        {" Version: 1.0.5", false, {}},
        {"Version: 1..5", false, {}},
        {"", false, {}},
    };
    for (const Case &c : cases) {
        // The preset 9.9.9 shows that a failed parse, even after two numbers as in "Version: 1.0",
        // leaves the output unchanged.
        Version v{9, 9, 9};
        EXPECT_EQ(parse_version(c.text, "Version: ", &v), c.ok) << c.text;
        if (c.ok)
            EXPECT_TRUE(v == c.v) << c.text;
        else
            EXPECT_TRUE(v == (Version{9, 9, 9})) << c.text;
    }
    Version v;
    EXPECT_TRUE(parse_version("1.0.7", "", &v));
    EXPECT_EQ(format_version(v), "1.0.7");
}

TEST(Version, OrdersByMajorMinorPatch)
{
    EXPECT_TRUE(version_less({1, 0, 5}, {1, 0, 7}));
    EXPECT_TRUE(version_less({1, 9, 9}, {2, 0, 0}));
    EXPECT_TRUE(version_less({1, 0, 9}, {1, 1, 0}));
    EXPECT_FALSE(version_less({1, 0, 7}, {1, 0, 7}));
    EXPECT_FALSE(version_less({2, 0, 0}, {1, 9, 9}));
    EXPECT_TRUE(Version().isZero());
}

} // namespace
