#include "helper_pool.h"

#include "hang_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Polls `condition` until it holds or the hang guard runs out; true when it held.
template<class Condition>
bool eventually(Condition condition)
{
    const auto end = std::chrono::steady_clock::now()
                     + std::chrono::milliseconds(qrl_test::hang_guard_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Every caller of one job: its worker number, and whether all callers were inside at once.
struct Gathering {
    size_t expected;
    std::atomic<size_t> arrived{0};
    std::mutex mutex;
    std::vector<size_t> workers;
};

void gather(void *context, size_t worker)
{
    Gathering &g = *static_cast<Gathering *>(context);
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.workers.push_back(worker);
    }
    g.arrived.fetch_add(1);
    // No caller leaves before all have come: the helpers really run beside the caller.
    eventually([&] { return g.arrived.load() >= g.expected; });
}

// A job with three helpers runs on four threads at once, worker numbers 0 to 3 each once; the
// helpers stay for the next job, which takes the same threads; with nothing to do they leave.
TEST(HelperPool, HelpersRunTogetherStayForTheNextJobAndLeaveWhenIdle)
{
    helper_pool_idle_limit(std::chrono::hours(1));
    for (int job = 0; job < 3; ++job) {
        Gathering g;
        g.expected = 4;
        run_with_helpers(3, gather, &g);
        EXPECT_EQ(std::set<size_t>(g.workers.begin(), g.workers.end()),
                  (std::set<size_t>{0, 1, 2, 3}))
            << "job " << job;
        EXPECT_EQ(g.workers.size(), 4u) << "job " << job;
        EXPECT_EQ(helper_pool_threads(), 3u) << "job " << job << ": threads kept";
    }
    // A job for fewer helpers than are kept leaves the others waiting.
    {
        Gathering g;
        g.expected = 2;
        run_with_helpers(1, gather, &g);
        EXPECT_EQ(std::set<size_t>(g.workers.begin(), g.workers.end()), (std::set<size_t>{0, 1}));
        EXPECT_EQ(helper_pool_threads(), 3u);
    }
    helper_pool_idle_limit(std::chrono::milliseconds(1));
    EXPECT_TRUE(eventually([] { return helper_pool_threads() == 0; }));
    helper_pool_idle_limit(std::chrono::seconds(1));
}

// Two threads that each run jobs at the same time get every part of every job done once: the
// second caller waits for the first job to end.
TEST(HelperPool, CallersFromTwoThreadsTakeTurns)
{
    struct Counting {
        std::atomic<size_t> next{0};
        std::atomic<size_t> done{0};
        static void work(void *context, size_t)
        {
            Counting &c = *static_cast<Counting *>(context);
            while (c.next.fetch_add(1) < 1000)
                c.done.fetch_add(1);
        }
    };
    auto caller = [] {
        for (int job = 0; job < 200; ++job) {
            Counting c;
            run_with_helpers(3, Counting::work, &c);
            if (c.done.load() != 1000)
                return false;
        }
        return true;
    };
    bool otherOk = false;
    std::thread other([&] { otherOk = caller(); });
    const bool ok = caller();
    other.join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(otherOk);
}

// Without helpers the caller does the job alone, as worker 0.
TEST(HelperPool, NoHelpersMeansTheCallerAlone)
{
    Gathering g;
    g.expected = 1;
    run_with_helpers(0, gather, &g);
    EXPECT_EQ(g.workers, std::vector<size_t>{0});
}

} // namespace
