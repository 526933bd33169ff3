#include "large_blocks.h"
#include "element_blocks.h"
#include "sanitizer.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#ifdef QRL_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>

#include <cstdlib>
#include <cstring>

// The options a program gives the sanitizer in its code (a test acting as a small machine).
extern "C" const char *__asan_default_options() __attribute__((weak));
#endif

namespace {

constexpr uintptr_t pageBytes = 4096;
constexpr uintptr_t hugePageBytes = uintptr_t(2) << 20;
// The header before every array: what the mapping is, and proof that it is one of ours. The
// array starts one cache line into the mapping.
constexpr uint64_t headerMagic = 0x716c2061727261ULL;
constexpr uint64_t headerKey = 0x5bd1e9955bd1e995ULL;
struct Header
{
    uint64_t magic;      // headerMagic while the array lives; 0 once it is freed
    uint64_t check;      // the array's address xor headerKey
    size_t mappingBytes; // the whole mapping, header included
    size_t arrayBytes;   // what was asked for
};
constexpr size_t arrayOffset = largeArrayOffset;
static_assert(sizeof(Header) <= arrayOffset, "the header fits before the array");

// Freed mappings kept for reuse, oldest first.
constexpr int keptSlots = 16;
struct Kept
{
    char *base;
    size_t bytes;
};
// Constant-initialised: arrays are made before any constructor of the program runs.
std::mutex keptLock;
Kept kept[keptSlots];
int keptCount = 0;
size_t keptBytes = 0;

std::atomic<size_t> mappedBytes{0};
std::atomic<size_t> mappingCap{unlimitedMappingBytes};

// Counts `bytes` as mapped unless that passes the cap; false then.
bool count_mapping(size_t bytes)
{
    size_t now = mappedBytes.load(std::memory_order_relaxed);
    for (;;) {
        const size_t cap = mappingCap.load(std::memory_order_relaxed);
        if (cap != unlimitedMappingBytes && (bytes > cap || now > cap - bytes))
            return false;
        if (mappedBytes.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed))
            return true;
    }
}

#ifdef QRL_ASAN
// The sanitizer's cap on one block (max_allocation_size_mb), from the program's own options and
// then the environment's, which win: the arrays mapped here keep it, as the blocks that the
// sanitizer's allocator gives do. The tests and fuzz targets that act as a small machine set it.
size_t sanitizer_largest_block()
{
    static const size_t largest = [] {
        unsigned long long megabytes = 0;
        const auto scan = [&](const char *options) {
            static const char key[] = "max_allocation_size_mb=";
            for (const char *at = options ? std::strstr(options, key) : nullptr; at; at = std::strstr(at + 1, key)) {
                if (at == options || at[-1] == ':' || at[-1] == ' ' || at[-1] == ',')
                    megabytes = std::strtoull(at + sizeof key - 1, nullptr, 10);
            }
        };
        if (__asan_default_options)
            scan(__asan_default_options());
        scan(std::getenv("ASAN_OPTIONS"));
        return megabytes == 0 || megabytes > (SIZE_MAX >> 20) ? SIZE_MAX : size_t(megabytes) << 20;
    }();
    return largest;
}
#endif

size_t round_up(size_t bytes, size_t unit)
{
    return (bytes + unit - 1) & ~(unit - 1);
}

// The sanitizers see the mappings as the program's own memory: what lives in an array is
// scanned for pointers (a string's text is reachable from its array), and what is not in use
// (the header, the end of the last page, a kept mapping) is poisoned.
void lend(char *base, size_t mappingBytes, size_t arrayBytes)
{
#ifdef QRL_ASAN
    ASAN_UNPOISON_MEMORY_REGION(base + arrayOffset, arrayBytes);
    ASAN_POISON_MEMORY_REGION(base, arrayOffset);
    ASAN_POISON_MEMORY_REGION(base + arrayOffset + arrayBytes, mappingBytes - arrayOffset - arrayBytes);
    __lsan_register_root_region(base + arrayOffset, arrayBytes);
#else
    (void)base;
    (void)mappingBytes;
    (void)arrayBytes;
#endif
}

void take_back(char *base, size_t mappingBytes, size_t arrayBytes)
{
#ifdef QRL_ASAN
    __lsan_unregister_root_region(base + arrayOffset, arrayBytes);
    ASAN_POISON_MEMORY_REGION(base, mappingBytes);
#else
    (void)base;
    (void)mappingBytes;
    (void)arrayBytes;
#endif
}

void unmap(char *base, size_t bytes)
{
#ifdef QRL_ASAN
    // The next mapping at this address is anyone's: it starts without our poison.
    ASAN_UNPOISON_MEMORY_REGION(base, bytes);
#endif
    unmap_memory(base, bytes);
}

char *map_fresh(size_t bytes)
{
    if (!count_mapping(bytes))
        return nullptr;
    // A mapping of whole huge pages starts on a huge page's boundary, so that all of it can be
    // backed by huge pages: one fault per 2 MiB as it is first written. Should the system not
    // give the extra room that aligning takes, a plain mapping does.
    if (bytes >= largeBlockBytes) {
        void *wide = mmap(nullptr, bytes + hugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (wide != MAP_FAILED) {
            const uintptr_t start = reinterpret_cast<uintptr_t>(wide);
            const uintptr_t aligned = (start + hugePageBytes - 1) & ~(hugePageBytes - 1);
            if (aligned > start)
                munmap(wide, aligned - start);
            const uintptr_t end = start + bytes + hugePageBytes;
            if (end > aligned + bytes)
                munmap(reinterpret_cast<void *>(aligned + bytes), end - aligned - bytes);
            advise_large_block(reinterpret_cast<void *>(aligned), bytes);
            return reinterpret_cast<char *>(aligned);
        }
    }
    void *plain = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (plain == MAP_FAILED) {
        mappedBytes.fetch_sub(bytes, std::memory_order_relaxed);
        return nullptr;
    }
    if (bytes >= largeBlockBytes)
        advise_large_block(plain, bytes);
    return static_cast<char *>(plain);
}

// A kept mapping of `bytes` or a little more (a quarter at most, so that little is wasted),
// the smallest there is; null when none fits.
char *take_kept(size_t bytes, size_t *mappingBytes)
{
    const std::lock_guard<std::mutex> hold(keptLock);
    int best = -1;
    for (int i = 0; i < keptCount; ++i) {
        if (kept[i].bytes >= bytes && kept[i].bytes - bytes <= bytes / 4 &&
            (best < 0 || kept[i].bytes < kept[best].bytes))
            best = i;
    }
    if (best < 0)
        return nullptr;
    char *base = kept[best].base;
    *mappingBytes = kept[best].bytes;
    keptBytes -= kept[best].bytes;
    for (int i = best + 1; i < keptCount; ++i)
        kept[i - 1] = kept[i];
    --keptCount;
    return base;
}

// Keeps a freed mapping for reuse; what no longer fits among the kept (the oldest first) is
// given back to the system.
void keep(char *base, size_t bytes)
{
    Kept dropped[keptSlots + 1];
    int droppedCount = 0;
    if (bytes > cachedArrayBytes) {
        dropped[droppedCount++] = {base, bytes};
    } else {
        const std::lock_guard<std::mutex> hold(keptLock);
        int first = 0;
        while (first < keptCount && (keptCount - first >= keptSlots || keptBytes + bytes > cachedArrayBytes)) {
            dropped[droppedCount++] = kept[first];
            keptBytes -= kept[first].bytes;
            ++first;
        }
        for (int i = first; i < keptCount; ++i)
            kept[i - first] = kept[i];
        keptCount -= first;
        kept[keptCount++] = {base, bytes};
        keptBytes += bytes;
    }
    for (int i = 0; i < droppedCount; ++i)
        unmap(dropped[i].base, dropped[i].bytes);
}

// The header of `array` when it is one of ours. Reads the 64 bytes before an address that is
// one cache line past a page boundary: the same page, so mapped whatever the pointer is.
__attribute__((no_sanitize_address)) Header *header_of(void *array)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(array);
    if (!may_be_large_array(array))
        return nullptr;
    auto *header = reinterpret_cast<Header *>(address - arrayOffset);
    if (header->magic != headerMagic || header->check != (address ^ headerKey))
        return nullptr;
    return header;
}

__attribute__((no_sanitize_address)) void read_sizes(const Header *header, size_t *mappingBytes, size_t *arrayBytes)
{
    *mappingBytes = header->mappingBytes;
    *arrayBytes = header->arrayBytes;
}

__attribute__((no_sanitize_address)) void mark_freed(Header *header)
{
    header->magic = 0;
}

__attribute__((no_sanitize_address)) void write_header(char *base, size_t mappingBytes, size_t arrayBytes)
{
    auto *header = reinterpret_cast<Header *>(base);
    header->magic = headerMagic;
    header->check = reinterpret_cast<uintptr_t>(base + arrayOffset) ^ headerKey;
    header->mappingBytes = mappingBytes;
    header->arrayBytes = arrayBytes;
}

} // namespace

void *map_memory(size_t bytes) noexcept
{
    if (!count_mapping(bytes))
        return nullptr;
    void *map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED)
        return map;
    mappedBytes.fetch_sub(bytes, std::memory_order_relaxed);
    return nullptr;
}

void unmap_memory(void *base, size_t bytes) noexcept
{
    if (munmap(base, bytes) == 0)
        mappedBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

void set_mapping_budget(size_t bytes) noexcept
{
    const size_t now = mappedBytes.load();
    mappingCap.store(bytes == unlimitedMappingBytes || bytes > unlimitedMappingBytes - 1 - now
                         ? unlimitedMappingBytes
                         : now + bytes);
}

size_t mapped_bytes() noexcept
{
    return mappedBytes.load();
}

void *map_large_array(size_t bytes) noexcept
{
    if (bytes > SIZE_MAX - arrayOffset - hugePageBytes)
        return nullptr;
#ifdef QRL_ASAN
    if (bytes > sanitizer_largest_block())
        return nullptr;
#endif
    const size_t needed = round_up(arrayOffset + bytes, pageBytes);
    size_t mappingBytes = needed;
    char *base = take_kept(needed, &mappingBytes);
    if (!base) {
        base = map_fresh(needed);
        // What is kept for reuse goes back before an array fails for want of room.
        if (!base && release_kept_arrays() > 0)
            base = map_fresh(needed);
        if (!base)
            return nullptr;
    }
    write_header(base, mappingBytes, bytes);
    lend(base, mappingBytes, bytes);
    return base + arrayOffset;
}

bool unmap_large_array(void *array) noexcept
{
    Header *header = header_of(array);
    if (!header)
        return false;
    char *base = reinterpret_cast<char *>(header);
    size_t mappingBytes;
    size_t arrayBytes;
    read_sizes(header, &mappingBytes, &arrayBytes);
    take_back(base, mappingBytes, arrayBytes);
    // A second delete[] of the same array is then no array of ours (the C library calls it).
    mark_freed(header);
    keep(base, mappingBytes);
    return true;
}

size_t release_kept_arrays() noexcept
{
    Kept released[keptSlots];
    int count;
    size_t bytes;
    {
        const std::lock_guard<std::mutex> hold(keptLock);
        count = keptCount;
        bytes = keptBytes;
        for (int i = 0; i < count; ++i)
            released[i] = kept[i];
        keptCount = 0;
        keptBytes = 0;
    }
    for (int i = 0; i < count; ++i)
        unmap(released[i].base, released[i].bytes);
    return bytes;
}

size_t kept_array_bytes() noexcept
{
    const std::lock_guard<std::mutex> hold(keptLock);
    return keptBytes;
}
