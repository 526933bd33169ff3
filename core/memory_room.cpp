#include "memory_room.h"
#include "large_blocks.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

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
