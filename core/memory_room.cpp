#include "memory_room.h"
#include "large_blocks.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The free bytes in the heap past which the heap is trimmed after a command: a trim walks every
// free block, too much to do after every command for a little.
constexpr size_t trimmedHeapBytes = size_t(16) << 20;

// Mapped to read and write, private and untouched: under a limit of the address space it takes
// room, under strict accounting of what the system commits it takes that, and no memory.
void *reserve = nullptr;

} // namespace

bool hold_window_reserve() noexcept
{
    if (!reserve)
        reserve = map_memory(windowReserveBytes);
    return reserve != nullptr;
}

bool window_reserve_held() noexcept
{
    return reserve != nullptr;
}

bool room_for(size_t bytes) noexcept
{
    void *probe = map_memory(bytes);
    if (!probe)
        return false;
    unmap_memory(probe, bytes);
    return true;
}

bool make_room_for_window(size_t bytes) noexcept
{
    if (room_for(bytes))
        return true;
    release_kept_arrays();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    if (room_for(bytes))
        return true;
    if (reserve) {
        unmap_memory(reserve, windowReserveBytes);
        reserve = nullptr;
    }
    return room_for(bytes);
}

void give_back_freed_memory() noexcept
{
    release_kept_arrays();
#if defined(__GLIBC__)
    if (mallinfo2().fordblks >= trimmedHeapBytes)
        malloc_trim(0);
#endif
}
