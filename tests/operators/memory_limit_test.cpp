// Scripts that grow a value until the memory runs out. This executable runs with an allocator
// that refuses blocks above 16 MB and returns null instead of aborting (as a small machine
// would), so the runs below reach the limit in milliseconds; without AddressSanitizer there is
// no such allocator and the tests are skipped.

#include "engine/engine_test_support.h"
#include "install_operators.h"

#include <QString>

#if defined(__SANITIZE_ADDRESS__)
#define QRL_HAVE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRL_HAVE_ASAN 1
#endif
#endif

#ifdef QRL_HAVE_ASAN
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
#ifndef QRL_HAVE_ASAN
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

} // namespace
