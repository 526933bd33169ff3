// Scripts that grow a value until the memory runs out. This executable runs with an allocator
// that refuses blocks above 16 MB and returns null instead of aborting (as a small machine
// would), so the runs below reach the limit in milliseconds; without AddressSanitizer there is
// no such allocator and the tests are skipped.

#include "engine/engine_test_support.h"
#include "install_operators.h"
#include "sanitizer.h"

#include <QString>

#include <functional>
#include <string>
#include <utility>


#ifdef QRL_ASAN
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=16";
}
#endif

namespace {

constexpr int notEnoughMemory = 0x306;

class MemoryLimit : public engine_test::EngineTest
{
protected:
    void SetUp() override
    {
#ifndef QRL_ASAN
        GTEST_SKIP() << "needs the sanitizer's allocator limit";
#endif
        EngineTest::SetUp();
        install_operators();
    }
};

// Doubling a string ends in "Not enough memory": the run fails, the variable keeps the last
// string that fitted, and the next command runs as usual.
TEST_F(MemoryLimit, DoublingAStringStopsWithNotEnoughMemory)
{
    EXPECT_EQ(runText("s = \"abcdefgh\"; i = 0; while (i < 64) { i += 1; s = s + s; }"), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{notEnoughMemory});
    EXPECT_EQ(value("s").getString().length(), 8u << 20);

    EXPECT_EQ(runText("t = \"x\" + \"y\";"), 0);
    EXPECT_EQ(QString::fromLatin1(value("t").getString().str()), QStringLiteral("xy"));
}

// The same for the elements of a string matrix, with the string on either side.
TEST_F(MemoryLimit, DoublingStringMatrixElementsStopsWithNotEnoughMemory)
{
    EXPECT_EQ(runText("m = [\"ab\"; \"cd\"]; i = 0; while (i < 64) { i += 1; m = m + m; }"), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{notEnoughMemory});
    EXPECT_EQ(value("m").getVector().getString(1).length(), 8u << 20);

    EXPECT_EQ(runText("s = \"abcdefgh\"; i = 0; while (i < 64) { i += 1; s = s + [\"ab\"; \"cd\"]; s = s + s; }"), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>({notEnoughMemory, notEnoughMemory}));
}

// Growing a matrix element by element past the limit: the block that the next step needs can't
// be had, so the assignment fails with "Not enough memory", the variable keeps every element it
// had, and the next command runs as usual. Each matrix holds 12 MB of elements (3 x 2^22
// booleans, 3 x 2^19 strings, 1.5 million doubles); each growth asks for twice that.
TEST_F(MemoryLimit, GrowingAMatrixPastTheLimitKeepsItAsItWas)
{
    struct Case
    {
        const char *setup;
        const char *growth;
        const char *name;  // the variable that must keep its elements
        unsigned count;
    };
    const char *doubles = "v = 1 : 1500000;";
    const char *booleans = "v = true; i = 0; while (i < 22) { i += 1; v = [v, v]; } v = [v, v, v];";
    const char *strings = "v = \"ab\"; i = 0; while (i < 19) { i += 1; v = [v, v]; } v = [v, v, v];";
    const Case cases[] = {
        {doubles, "v[end + 1] = 7;", "v", 1500000},
        {doubles, "v[1500005] = 7;", "v", 1500000},
        {doubles, "v[[1500000, 1500001]] = 7;", "v", 1500000},
        {"v = 1 : 1500000; w = v;", "w[end + 1] = 7;", "w", 1500000},
        {booleans, "v[end + 1] = false;", "v", 3u << 22},
        {strings, "v[end + 1] = \"cd\";", "v", 3u << 19},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.growth);
        ASSERT_EQ(runText(c.setup), 0);
        const Variable before = value(c.name);
        const std::size_t errorsBefore = errorCodes().size();
        EXPECT_EQ(runText(c.growth), -1);
        const std::vector<int> errors = errorCodes();
        ASSERT_EQ(errors.size(), errorsBefore + 1);
        EXPECT_EQ(errors.back(), notEnoughMemory);
        const Vector &v = value(c.name).getVector();
        ASSERT_EQ(v.count(), c.count);
        EXPECT_EQ(v.rowCount(), 1u);
        EXPECT_EQ(v.columnCount(), c.count);
        EXPECT_TRUE(v.sharesElementsWith(before.getVector()));
    }

    EXPECT_EQ(runText("u = [1, 2]; u[end + 1] = 3;"), 0);
    EXPECT_EQ(value("u").getVector().count(), 3u);
}

// The element handle itself: a growth whose block can't be had reports it and leaves the
// handle as it was, whether the block is its own (grown in place) or shared (copied and grown in
// one step).
TEST(MemoryLimitElements, FailedGrowthLeavesTheHandleAsItWas)
{
#ifndef QRL_ASAN
    GTEST_SKIP() << "needs the sanitizer's allocator limit";
#endif
    const unsigned full = 1u << 21;  // 16 MB of doubles, the largest block allowed
    for (const bool shared : {false, true}) {
        VectorImpl<double> v;
        ASSERT_TRUE(v.tryResize(full));
        ASSERT_EQ(v.capacity(), full);
        ASSERT_TRUE(v.trySet(full - 1, 4.5));
        VectorImpl<double> other;
        if (shared)
            other = v;
        const double *elements = v.constData();
        const std::pair<const char *, std::function<bool()>> growths[] = {
            {"append", [&] { return v.tryAppend(1.0); }},
            {"set", [&] { return v.trySet(full, 1.0); }},
            {"resize", [&] { return v.tryResize(full + 1); }},
        };
        for (const auto &growth : growths) {
            SCOPED_TRACE(std::string(growth.first) + (shared ? ", shared" : ""));
            EXPECT_FALSE(growth.second());
            EXPECT_EQ(v.size(), full);
            EXPECT_EQ(v.capacity(), full);
            EXPECT_EQ(v.constData(), elements);
            EXPECT_EQ(v.at(full - 1), 4.5);
            EXPECT_EQ(v.refCount(), shared ? 2 : 1);
        }
    }
}

} // namespace
