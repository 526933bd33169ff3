#pragma once

#include <chrono>
#include <cstddef>

// Helper threads for the matrix kernels, kept from one job to the next: a product in a loop
// wakes the same threads again rather than starting new ones (whose start, stacks and packing
// scratch would cost the product every time), and a helper with nothing to do for a while
// leaves, so that an idle session holds no threads but its own.

// Runs work(context, worker) on the calling thread as worker 0 and on up to `helpers` helper
// threads as workers 1 to helpers (each number once), and returns when every one of them has
// returned. A helper that comes too late (the calling thread already back from its own call)
// is not called at all, and when threads can't be had the calling thread's call is the only
// one: `work` shares out its parts among whoever calls it. One job runs at a time; a second
// caller waits for the first job to end. `work` must not throw.
void run_with_helpers(size_t helpers, void (*work)(void *context, size_t worker), void *context);

// How long a helper waits for work before it leaves (a second unless changed; tests shorten it).
void helper_pool_idle_limit(std::chrono::milliseconds limit);

// The helper threads alive now, waiting or working.
size_t helper_pool_threads();
