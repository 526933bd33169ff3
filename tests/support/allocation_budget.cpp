/*
 * Replaces the program's global operator new and delete so that a test can make chosen allocations
 * fail. Both throwing and nothrow forms go through one allocator, which stores the requested size
 * in front of the block; the delete forms read it back to keep the live byte total right. The
 * test's settings and the counts are atomics shared by all threads, while the exemption from
 * refusal belongs to one thread.
 */
#include "allocation_budget.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t header = alignof(std::max_align_t);  // keeps blocks aligned as before
std::atomic<long long> liveBytes{0};
std::atomic<long long> limit{qrl_test::unlimitedBytes};
std::atomic<long> refusals{0};
std::atomic<long long> refusedBlock{0};  // the block to refuse, counted from 1; 0: none
std::atomic<long long> counted{0};
std::atomic<bool> refusedOne{false};
thread_local int uncounted = 0;

// Whether this block is the one refuse_allocation named.
bool refused_in_turn()
{
    if (uncounted > 0)
        return false;
    const long long refused = refusedBlock.load(std::memory_order_relaxed);
    // With no block named, the test stops before the count moves. fetch_add gives the old count,
    // so the first block gets 0 + 1 and matches n = 1.
    if (refused == 0 || counted.fetch_add(1, std::memory_order_relaxed) + 1 != refused)
        return false;
    refusedOne.store(true);
    return true;
}

void *allocate(std::size_t size, bool nothrow)
{
    const long long cap = limit.load(std::memory_order_relaxed);
    // The turn comes first, so a block that the budget would refuse still takes its number.
    if (refused_in_turn()
        || (cap != qrl_test::unlimitedBytes && uncounted == 0
            && liveBytes.load(std::memory_order_relaxed) + (long long)size > cap)) {
        refusals.fetch_add(1, std::memory_order_relaxed);
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    // With a header of 16, a request for 100 bytes takes 116 here but adds 100 to liveBytes.
    char *block = static_cast<char *>(std::malloc(size + header));
    if (!block) {
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t *>(block) = size;
    liveBytes.fetch_add((long long)size, std::memory_order_relaxed);
    return block + header;
}

void release(void *p) noexcept
{
    if (!p)
        return;
    char *block = static_cast<char *>(p) - header;
    liveBytes.fetch_sub((long long)*reinterpret_cast<std::size_t *>(block), std::memory_order_relaxed);
    std::free(block);
}

} // namespace

void *operator new(std::size_t size) { return allocate(size, false); }
void *operator new[](std::size_t size) { return allocate(size, false); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate(size, true); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate(size, true); }
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t) noexcept { release(p); }

namespace qrl_test {

void set_allocation_budget(long long bytes)
{
    // The limit is an absolute total: with 1000 bytes live, a budget of 200 sets 1200.
    limit = bytes == unlimitedBytes ? unlimitedBytes : liveBytes.load() + bytes;
}

long long live_bytes()
{
    return liveBytes.load();
}

long long allocation_room()
{
    const long long cap = limit.load();
    if (cap == unlimitedBytes)
        return unlimitedBytes;
    const long long room = cap - liveBytes.load();
    // Uncounted blocks still add to liveBytes and can pass the limit, which would make the room
    // negative.
    return room > 0 ? room : 0;
}

long allocation_refusals()
{
    return refusals.load();
}

void refuse_allocation(long long n)
{
    // Counting is switched off before the reset, and the new number is stored last.
    refusedBlock.store(0);
    counted.store(0);
    refusedOne.store(false);
    refusedBlock.store(n);
}

long long allocations_counted()
{
    return counted.load();
}

bool allocation_refused()
{
    return refusedOne.load();
}

UncountedAllocations::UncountedAllocations()
{
    // A depth, not a flag, so nested guards work.
    ++uncounted;
}

UncountedAllocations::~UncountedAllocations()
{
    --uncounted;
}

} // namespace qrl_test
