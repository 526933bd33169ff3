#pragma once

// An executable that compiles allocation_budget.cpp among its own sources (never through a
// library: it replaces the program's global operator new) keeps count of the bytes it handed
// out and, once a test sets a budget, refuses every block that would pass it, as a machine whose
// memory is full does: the throwing forms throw std::bad_alloc, the nothrow forms give null.
// Blocks freed while the budget holds make room again, so the report that follows a refusal
// can be made.
namespace qrl_test {

constexpr long long unlimitedBytes = -1;

// From now on at most `bytes` more than are in use now; unlimitedBytes lifts the limit.
void set_allocation_budget(long long bytes);
long long live_bytes();
// What the budget still allows (unlimitedBytes when there is none).
long long allocation_room();
// Blocks refused so far.
long allocation_refusals();

} // namespace qrl_test
