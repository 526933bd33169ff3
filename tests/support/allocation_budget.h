#pragma once

// An executable that compiles allocation_budget.cpp among its own sources (never through a
// library: it replaces the program's global operator new) keeps count of the bytes it handed
// out and, once a test sets a budget, refuses every block that would pass it, as a machine whose
// memory is full does: the throwing forms throw std::bad_alloc, the nothrow forms give null.
// Blocks freed while the budget holds make room again, so the report that follows a refusal
// can be made. A test can also have one block refused, the n-th asked for from then on, to stop
// a piece of work at every one of its allocations in turn.
namespace qrl_test {

constexpr long long unlimitedBytes = -1;

// From now on at most `bytes` more than are in use now; unlimitedBytes lifts the limit.
void set_allocation_budget(long long bytes);
long long live_bytes();
// What the budget still allows (unlimitedBytes when there is none).
long long allocation_room();
// Blocks refused so far.
long allocation_refusals();

// From now on the `n`-th block asked for (1 the next one), on any thread, is refused, once;
// 0 refuses none and stops the count.
void refuse_allocation(long long n);
// Blocks asked for since refuse_allocation.
long long allocations_counted();
// Whether the block refuse_allocation named has been asked for (and refused).
bool allocation_refused();

// While one stands, the blocks of its thread are neither counted nor refused: a test's own
// look at the state of the work whose blocks it refuses.
class UncountedAllocations
{
public:
    UncountedAllocations();
    ~UncountedAllocations();
    UncountedAllocations(const UncountedAllocations &) = delete;
    UncountedAllocations &operator=(const UncountedAllocations &) = delete;
};

} // namespace qrl_test
