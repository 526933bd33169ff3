// The interpreter's hot path allocates nothing per instruction once the value stack and the
// call frames have reached their depth: the number of allocations of a run does not grow with
// the number of loop iterations or calls. And a run that cannot get a block ends with "Not
// enough memory" wherever it was, leaving no call half made.

#include "engine_test_support.h"

#include "error_messages.h"
#include "function.h"
#include "function_map.h"
#include "invoke_id_stack.h"
#include "output.h"
#include "script.h"
#include "steps.h"

#include <QString>

#include <atomic>
#include <functional>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
// While counting, the allocation with this number (1 for the first) fails; 0 fails none.
std::atomic<long> failingAllocation{0};

void *allocate(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed)
        && allocations.fetch_add(1, std::memory_order_relaxed) + 1 == failingAllocation.load())
        throw std::bad_alloc();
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

    // One run of `text`, freshly compiled (its call steps and bodies know nothing yet), with its
    // allocation number `failing` refused; gives the run's result.
    int runFailingAt(const QString &text, long failing)
    {
        EXPECT_TRUE(compile(text));
        machine.clearStack();
        consoleOutput.clear();
        allocations = 0;
        failingAllocation = failing;
        counting = true;
        const int result = run();
        counting = false;
        failingAllocation = 0;
        return result;
    }

    void failEachAllocationInTurn(const QString &text, double expected,
                                  const std::function<void()> &afterFailure);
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

// Runs `text` once to count its allocations, then once for each of them with that one
// failing. A run that failed ends with "Not enough memory" alone; `afterFailure` then checks
// what the run left, and running the code again gives `expected` in r, as a run that never
// failed does.
void HotPath::failEachAllocationInTurn(const QString &text, double expected,
                                       const std::function<void()> &afterFailure)
{
    ASSERT_TRUE(compile(text));
    machine.clearStack();
    allocations = 0;
    counting = true;
    ASSERT_EQ(run(), 0);
    counting = false;
    ASSERT_EQ(number("r"), expected);
    const long total = allocations;
    ASSERT_GT(total, 0);

    for (long failing = 1; failing <= total; ++failing) {
        SCOPED_TRACE(failing);
        const int result = runFailingAt(text, failing);
        if (result != 0) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(errorCodes(), std::vector<int>{ERR_NOT_ENOUGH_MEMORY});
        }
        afterFailure();
        invokeIdStack.clear();
        machine.clearStack();
        consoleOutput.clear();
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(number("r"), expected);
    }
}

// Every allocation of a run with calls fails in turn, once: the first calls of fresh bodies
// (whose steps and tables of locals are made then), one-argument calls whose argument goes
// straight into the parameter, calls of two parameters, a built-in's call inside a body,
// recursion and the blocks made inside the bodies. A failed run leaves every call it had
// entered: no invoke entry, frame (a built-in's too) or nesting
// of a body is left behind, and the console's unit is bound again.
TEST_F(HotPath, RunningOutOfMemoryInsideCallsLeavesNoCallBehind)
{
    const QString text = "function f(a) {\n  b = a + 0;\n  return a + b;\n}\n"
                         "function p(a, c) {\n  return f(a) * c + plus1(c) - c - 1;\n}\n"
                         "function g(n) {\n  if (n < 1) { return 0; }\n  return g(n - 1) + f(n);\n}\n"
                         "x = 3;\nr = g(x) + f(x) + g(x + 1) + p(x, 2);\n";
    failEachAllocationInTurn(text, 12.0 + 6.0 + 20.0 + 12.0, [this] {
        EXPECT_TRUE(invokeIdStack.empty());
        EXPECT_EQ(machine.callDepth(), 0);
        EXPECT_EQ(machine.loopDepth(), 0u);
        EXPECT_EQ(machine.script(), &script);
        for (int id : script.definedFunctions()) {
            const Function *record = script.localFunctions().find(id);
            ASSERT_NE(record, nullptr);
            if (const auto *steps = static_cast<const BodySteps *>(record->body->runCache())) {
                EXPECT_EQ(steps->callsInProgress(), 0u) << function_name(id).str();
            }
        }
    });
}

// A call whose first entry into a body ran out of memory on the way makes its locals fresh at
// every later call all the same: the second turn of the loop finds t, which the first turn
// assigned, undefined again, however far the first attempt got before its allocation failed.
// The call of d stands in a body, whose steps (and what their calls found) outlive the run;
// g returns before it assigns u, which its return leaves as it is (no block to make there).
TEST_F(HotPath, ACallCutShortByMemoryStillFindsItsLocalsFresh)
{
    const QString text = "function d(n) {\n  if (n < 0) {\n    return t;\n  }\n  t = n;\n"
                         "  return 0;\n}\nfunction g(n) {\n  if (n < 0) {\n    return 0;\n  }\n"
                         "  u = n;\n  return 0;\n}\nfunction e(k) {\n  return g(-1) + d(3 - 2 * k);\n}\n"
                         "for (k in 1:2) { r = e(k); }\n";
    ASSERT_TRUE(compile(text));
    machine.clearStack();
    allocations = 0;
    counting = true;
    ASSERT_EQ(run(), -1);
    counting = false;
    ASSERT_EQ(errorCodes(), std::vector<int>{ERR_UNDEFINED_VARIABLE});
    const long total = allocations;
    for (long failing = 1; failing <= total; ++failing) {
        SCOPED_TRACE(failing);
        EXPECT_EQ(runFailingAt(text, failing), -1);
        const std::vector<int> codes = errorCodes();
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_TRUE(codes[0] == ERR_NOT_ENOUGH_MEMORY || codes[0] == ERR_UNDEFINED_VARIABLE)
            << codes[0];
        EXPECT_EQ(machine.callDepth(), 0);
        invokeIdStack.clear();
        machine.clearStack();
        consoleOutput.clear();
        EXPECT_EQ(run(), -1);
        EXPECT_EQ(errorCodes(), std::vector<int>{ERR_UNDEFINED_VARIABLE});
        invokeIdStack.clear();
    }
}

// The same for a run that joins values into matrices: nothing made for a join before the
// refusal stays behind (the leak checker sees the element block of a matrix whose header could
// not be had).
TEST_F(HotPath, RunningOutOfMemoryWhileJoiningLeavesNothingBehind)
{
    const QString text = "x = 3;\ns = \"ab\";\nv = [x, 2, x; 4, x, 6];\nw = [v; v];\n"
                         "t = [s, s; s, s];\nu = [t, t];\nr = x;\n";
    failEachAllocationInTurn(text, 3.0, [] {});
}

} // namespace
