/* Two hooks on AddressSanitizer's runtime where it is linked into the sanitized programs
 * (cmake/asan_runtime.cmake), put in through the linker's --wrap. Neither leaves out a check.
 *
 * The heap on huge pages. The runtime's allocator keeps each size of block in a region of its
 * own, which it reserves without access and then maps 64 KB at a time, as its blocks run out; a
 * fresh page of it costs a page fault on first use, and on a virtual machine that keeps the
 * guest's page tables in software that fault is dear (12 to 25 us here): a sanitized window's
 * run took a third of its page faults in the allocator's regions. Where the allocator maps a
 * piece of a region's blocks, the hook instead opens the reserved range up to the next 2 MB
 * boundary (its pages are still the untouched zero pages the allocator expects) and marks it
 * for huge pages, so that a region's blocks fault in 2 MB at a time; later pieces inside what
 * is already open are only marked again. The free lists at the end of each region, of which a
 * program uses a few kilobytes, stay as they are. Where the runtime's reservation does not have
 * the layout the hook knows (another runtime), the hook leaves the allocator alone. Besides, any
 * other block of 2 MB or more that the runtime maps anywhere (large blocks of the program, the
 * fake stacks of its threads) is marked for huge pages, as a compiler's heap is (huge_pages.c).
 *
 * The compiler's records of UBSan's checks. GCC 12 takes each of them (a source place and
 * types for one check; the interpreter alone has some 13,400) for a global of the program's and
 * registers it with AddressSanitizer at the program's start, which poisons its redzone and keeps
 * it in a list, and unregisters it at the end: 98% of the globals registered. No code of the
 * program reads or writes those records (only UBSan's runtime reads one, when its check fails),
 * so nothing an overflow could reach is lost by not registering them: the hook passes every other
 * global of the program to the runtime as it came.
 *
 * Both hooks run inside the runtime, before the program's own start and inside its allocator:
 * they call the kernel directly, so that no errno of the program's changes. */
#if defined(__linux__) && defined(__x86_64__)
#include <stdint.h>
#include <sys/mman.h>
#include <sys/syscall.h>

typedef uintptr_t uptr;

uptr __real__ZN11__sanitizer13internal_mmapEPvmiiiy(void *, uptr, int, int, int, unsigned long long);

static long kernel3(long number, uptr a, uptr b, long c)
{
    long result;
    __asm__ volatile("syscall" : "=a"(result) : "0"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
    return result;
}

enum { huge_page = 2 << 20 };

/* The allocator's reservation on x86_64 Linux: 64 regions of equal size, the last eighth of each
 * holding that region's free list. Relied on once the runtime has made that reservation. */
static const uptr space_begin = 0x600000000000ull;
static const uptr space_size = 0x40000000000ull;
static const uptr region_size = 0x40000000000ull / 64;
static int space_reserved;

static uptr round_up(uptr value, uptr to)
{
    return (value + to - 1) & ~(to - 1);
}

uptr __wrap__ZN11__sanitizer13internal_mmapEPvmiiiy(void *address, uptr length, int protection, int flags, int fd,
                                                     unsigned long long offset)
{
    const uptr at = (uptr)address;
    const int readWrite = protection == (PROT_READ | PROT_WRITE);
    const int anonymous = (flags & MAP_ANONYMOUS) && fd == -1;
    if (space_reserved && anonymous && readWrite && (flags & MAP_FIXED) && at >= space_begin
        && at < space_begin + space_size && length <= space_begin + space_size - at) {
        const uptr inRegion = (at - space_begin) % region_size;
        const uptr blocksEnd = at - inRegion + region_size / 8 * 7;
        if (inRegion < region_size / 8 * 7 && length <= blocksEnd - at) {
            uptr end = round_up(at + length, huge_page);
            if (end > blocksEnd)
                end = blocksEnd;
            /* Fails where the range is no longer reserved; the runtime's own mapping then does. */
            if (kernel3(SYS_mprotect, at, end - at, PROT_READ | PROT_WRITE) == 0) {
                kernel3(SYS_madvise, at, end - at, MADV_HUGEPAGE);
                return at;
            }
        }
    }
    const uptr result = __real__ZN11__sanitizer13internal_mmapEPvmiiiy(address, length, protection, flags, fd, offset);
    if (result >= (uptr)-4095) /* an error, as the kernel gives it */
        return result;
    if (protection == PROT_NONE && anonymous && (flags & MAP_FIXED) && (flags & MAP_NORESERVE)
        && at == space_begin && length >= space_size && length - space_size < huge_page && result == at) {
        /* The runtime reserves a few pages more than the space (8 KB with GCC 12's). */
        space_reserved = 1;
    } else if (anonymous && (protection & PROT_WRITE) && !(flags & MAP_FIXED) && length >= huge_page) {
        kernel3(SYS_madvise, result, length, MADV_HUGEPAGE);
    }
    return result;
}

/* GCC's descriptor of a global (the layout its runtime reads). */
struct asan_global
{
    uptr begin, size, sizeWithRedzone;
    const char *name, *moduleName;
    uptr hasDynamicInit;
    void *location;
    uptr odrIndicator;
};

void __real___asan_register_globals(struct asan_global *, uptr);
void __real___asan_unregister_globals(struct asan_global *, uptr);

static int compilers_record(const struct asan_global *global)
{
    const char *name = global->name;
    const char *prefix = "*.Lubsan_";
    if (!name)
        return 0;
    while (*prefix)
        if (*name++ != *prefix++)
            return 0;
    return 1;
}

/* Calls `pass` on each run of the program's own globals among `count`. */
static void each_run(struct asan_global *globals, uptr count, void (*pass)(struct asan_global *, uptr))
{
    uptr i = 0;
    while (i < count) {
        if (compilers_record(&globals[i])) {
            ++i;
            continue;
        }
        uptr end = i + 1;
        while (end < count && !compilers_record(&globals[end]))
            ++end;
        pass(globals + i, end - i);
        i = end;
    }
}

void __wrap___asan_register_globals(struct asan_global *globals, uptr count)
{
    each_run(globals, count, __real___asan_register_globals);
}

void __wrap___asan_unregister_globals(struct asan_global *globals, uptr count)
{
    each_run(globals, count, __real___asan_unregister_globals);
}
#endif
