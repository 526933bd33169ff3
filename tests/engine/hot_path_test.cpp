// The interpreter's hot path allocates nothing per instruction once the value stack and the
// call frames have reached their depth: the number of allocations of a run does not grow with
// the number of loop iterations or calls.

#include "engine_test_support.h"

#include <QString>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void *allocate(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

using namespace engine_test;

namespace {

class HotPath : public EngineTest
{
protected:
    // Allocations of one run of `text` (with %1 the iteration count), after a first run has
    // brought every stack and frame to its depth.
    long allocationsOfRun(const char *text, int iterations)
    {
        const QString code = QString(text).arg(iterations);
        EXPECT_TRUE(compile(code));
        EXPECT_EQ(run(), 0);
        machine.clearStack();
        allocations = 0;
        counting = true;
        const int result = run();
        counting = false;
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(errorCodes().empty());
        return allocations;
    }
};

TEST_F(HotPath, ScalarLoopsAllocateNothingPerIteration)
{
    const char *text = "i = 0;\ns = 0;\nwhile (i < %1) {\n  i = i + 1;\n  s = s + i * 2;\n"
                       "  t = -s;\n}\n";
    EXPECT_EQ(allocationsOfRun(text, 10), allocationsOfRun(text, 1000));
}

TEST_F(HotPath, UserFunctionCallsAllocateNothingPerCall)
{
    const char *text = "function f(a) {\n  b = a + 1;\n  return b;\n}\n"
                       "i = 0;\nwhile (i < %1) {\n  i = f(i);\n}\n";
    EXPECT_EQ(allocationsOfRun(text, 10), allocationsOfRun(text, 1000));
}

// A built-in reads its arguments in place; what it may allocate is its result's own block.
TEST_F(HotPath, BuiltinCallsAllocateAtMostTheResultBlock)
{
    const char *text = "i = 0;\nwhile (i < %1) {\n  i = plus1(i);\n}\n";
    const long few = allocationsOfRun(text, 10);
    const long many = allocationsOfRun(text, 1010);
    EXPECT_LE(many - few, 1000);
}

TEST_F(HotPath, ForInStepsOverARowAllocateNothingPerStep)
{
    const char *text = "s = 0;\nfor (x in 1:%1) {\n  s = s + x;\n}\n";
    const long few = allocationsOfRun(text, 10);
    const long many = allocationsOfRun(text, 1000);
    // Only the range itself grows (its element block doubles as it is built).
    EXPECT_LE(many - few, 10);
}

} // namespace
