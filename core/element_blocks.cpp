#include "element_blocks.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

void advise_large_block(void *block, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t hugePage = uintptr_t(2) << 20;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t last = (start + bytes) & ~(hugePage - 1);
    // Only pages wholly inside the block are advised: the allocator's neighbours keep theirs.
    // The advice is a hint; a refusal leaves ordinary pages.
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

void prefault_block(void *block, size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr uintptr_t page = 4096;
    // Below a few pages the request costs about what it saves.
    if (bytes < 16 * page)
        return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + page - 1) & ~(page - 1);
    const uintptr_t last = (start + bytes) & ~(page - 1);
    // A refusal (an older kernel, or memory the system would not give) leaves the faults to
    // the writes.
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)bytes;
#endif
}
