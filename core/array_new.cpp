// The program's operator new[] and operator delete[]. Arrays of largeArrayBytes and more get
// mappings of their own (large_blocks.h); the others come from malloc and go back to free, as
// they would through the C++ library.
//
// The definitions are weak: a test executable that brings operators of its own (an allocation
// budget, a count of allocations, a fuzz target that refuses large blocks) keeps them, and takes
// only the ones it lacks from here. operator delete[] frees whatever malloc made as well, so it
// pairs with a replaced operator new[] too.
#include "large_blocks.h"
#include "process_end.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Named by the link of every program (core/CMakeLists.txt), so that these operators are linked
// in even where the sanitizer's library, which comes first, already defines operators of its own.
extern "C" const char qrl_array_operators = 0;

namespace {

// A new array, or null; the new-handler, when one is installed, is asked before giving up.
void *allocate_array(std::size_t size)
{
    for (;;) {
        void *array = size >= largeArrayBytes ? map_large_array(size) : std::malloc(size ? size : 1);
        if (array)
            return array;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            return nullptr;
        handler();
    }
}

// The way out's reserve (process_end.h): taken at the start, given back only once the way out
// has begun.
constexpr std::size_t wayOutReserveBytes = std::size_t(64) << 10;
std::atomic<void *> wayOutReserve{nullptr};
std::atomic<bool> wayOutBegun{false};

// The program's new-handler: an allocation that fails (an array, a string, a node of a list)
// first takes the room of the arrays kept for reuse, on the way out then the way out's reserve,
// and fails when there was neither.
void give_back_kept_arrays()
{
    if (release_kept_arrays() > 0)
        return;
    if (wayOutBegun.load()) {
        if (void *reserve = wayOutReserve.exchange(nullptr)) {
            std::free(reserve);
            return;
        }
    }
    throw std::bad_alloc();
}

[[maybe_unused]] const std::new_handler noHandlerBefore = std::set_new_handler(give_back_kept_arrays);

inline void free_array(void *array) noexcept
{
    if (may_be_large_array(array) && unmap_large_array(array))
        return;
    std::free(array);
}

} // namespace

void keep_way_out_reserve() noexcept
{
    if (!wayOutReserve.load())
        wayOutReserve.store(std::malloc(wayOutReserveBytes));
}

void begin_way_out() noexcept
{
    wayOutBegun.store(true);
}

__attribute__((weak)) void *operator new[](std::size_t size)
{
    if (void *array = allocate_array(size))
        return array;
    throw std::bad_alloc();
}

__attribute__((weak)) void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate_array(size);
    } catch (const std::bad_alloc &) {
        // Thrown by a new-handler.
        return nullptr;
    }
}

__attribute__((weak)) void operator delete[](void *array) noexcept
{
    free_array(array);
}

__attribute__((weak)) void operator delete[](void *array, std::size_t) noexcept
{
    free_array(array);
}

__attribute__((weak)) void operator delete[](void *array, const std::nothrow_t &) noexcept
{
    free_array(array);
}
