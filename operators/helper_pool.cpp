#include "helper_pool.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Pool {
    std::mutex jobs;  // held by the caller for the whole of its job
    std::mutex mutex; // guards everything below
    std::condition_variable wake;     // helpers wait here for a job
    std::condition_variable finished; // the caller waits here for its helpers
    void (*work)(void *, size_t) = nullptr;
    void *context = nullptr;
    size_t open = 0;    // places of the current job not yet taken
    size_t taken = 0;   // places taken so far: the last helper's worker number
    size_t running = 0; // helpers inside the current job
    size_t alive = 0;   // helper threads that have not left
    std::chrono::milliseconds idleLimit{1000};
};

// Never destroyed: helpers may still be waiting on it while the process exits.
Pool &pool()
{
    static Pool *const instance = new Pool;
    return *instance;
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
        ++p.running;
        void (*const work)(void *, size_t) = p.work;
        void *const context = p.context;
        lock.unlock();
        work(context, worker);
        lock.lock();
        if (--p.running == 0)
            p.finished.notify_all();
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
    std::unique_lock<std::mutex> lock(p.mutex);
    // Places nobody has taken yet are not needed any more.
    p.open = 0;
    p.finished.wait(lock, [&] { return p.running == 0; });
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
