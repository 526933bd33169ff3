#include "helper_pool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// How long a helper that has finished its part looks for the next job before it sleeps, and
// how long the caller looks for its helpers' end before it sleeps: a loop of products posts
// the next one within microseconds, and waking a sleeping thread (on a virtual machine
// especially) takes longer than that.
constexpr std::chrono::microseconds spinLimit{200};

struct Pool {
    std::mutex jobs;  // held by the caller for the whole of its job
    std::mutex mutex; // guards everything below, but for the looks of spin()
    std::condition_variable wake;     // helpers wait here for a job
    std::condition_variable finished; // the caller waits here for its helpers
    void (*work)(void *, size_t) = nullptr;
    void *context = nullptr;
    size_t open = 0;                  // places of the current job not yet taken
    size_t taken = 0;                 // places taken so far: the last helper's worker number
    std::atomic<size_t> running{0};   // helpers inside the current job
    std::atomic<size_t> posted{0};    // jobs posted so far
    size_t alive = 0;                 // helper threads that have not left
    std::chrono::milliseconds idleLimit{1000};
};

// Never destroyed: helpers may still be waiting on it while the process exits.
Pool &pool()
{
    static Pool *const instance = new Pool;
    return *instance;
}

// Looks at `done` until it holds or spinLimit has passed; true when it held.
template<class Done>
bool spin(Done done)
{
    const auto end = std::chrono::steady_clock::now() + spinLimit;
    for (unsigned looks = 1;; ++looks) {
        if (done())
            return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (looks % 64 == 0 && std::chrono::steady_clock::now() > end)
            return false;
    }
}

void helper_main()
{
    Pool &p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        // The limit is read at every look, so that a shorter one set meanwhile holds at once.
        const auto idleSince = std::chrono::steady_clock::now();
        while (p.open == 0) {
            if (std::chrono::steady_clock::now() - idleSince >= p.idleLimit) {
                --p.alive;
                return;
            }
            p.wake.wait_until(lock, idleSince + p.idleLimit);
        }
        --p.open;
        const size_t worker = ++p.taken;
        p.running.fetch_add(1);
        void (*const work)(void *, size_t) = p.work;
        void *const context = p.context;
        const size_t job = p.posted.load();
        lock.unlock();
        work(context, worker);
        lock.lock();
        if (p.running.fetch_sub(1) == 1)
            p.finished.notify_all();
        lock.unlock();
        spin([&] { return p.posted.load(std::memory_order_relaxed) != job; });
        lock.lock();
    }
}

} // namespace

void run_with_helpers(size_t helpers, void (*work)(void *context, size_t worker), void *context)
{
    if (helpers == 0) {
        work(context, 0);
        return;
    }
    Pool &p = pool();
    std::lock_guard<std::mutex> job(p.jobs);
    {
        std::unique_lock<std::mutex> lock(p.mutex);
        p.work = work;
        p.context = context;
        p.open = helpers;
        p.taken = 0;
        p.posted.fetch_add(1);
        // Every helper alive is waiting (no job runs but this one); more are started only
        // where these fall short.
        while (p.alive < helpers) {
            try {
                std::thread(helper_main).detach();
            } catch (...) {
                break; // fewer helpers, or none: the work is still all done
            }
            ++p.alive;
        }
        p.wake.notify_all();
    }
    work(context, 0);
    {
        // Places nobody has taken yet are not needed any more; from here on the count of
        // helpers inside the job only falls.
        std::lock_guard<std::mutex> lock(p.mutex);
        p.open = 0;
    }
    if (spin([&] { return p.running.load() == 0; }))
        return;
    std::unique_lock<std::mutex> lock(p.mutex);
    p.finished.wait(lock, [&] { return p.running.load() == 0; });
}

void helper_pool_idle_limit(std::chrono::milliseconds limit)
{
    Pool &p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.idleLimit = limit;
    p.wake.notify_all();
}

size_t helper_pool_threads()
{
    Pool &p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.alive;
}
