/* The compilers' heap on transparent huge pages (cmake/QrlBuildSpeed.cmake).
 *
 * Loaded into a compiler through LD_PRELOAD by the compile launcher. GCC takes the memory of its
 * collected heap straight from mmap, a megabyte at a time; each such block is marked for huge
 * pages (MADV_HUGEPAGE), so that it faults in as one 2 MB page instead of 512 small ones. The
 * compiler's malloc does the same for its own blocks through glibc's glibc.malloc.hugetlb=1,
 * which the launcher sets. Nothing else changes: the advice is a hint, which a kernel without
 * huge pages, or set never to use them, ignores, and the compiler's output is the same byte for
 * byte. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/types.h>

/* Blocks below this stay as they are: a huge page fits only in a block of at least its size,
 * and small blocks are most of a program's start. Threads' stacks stay too: a thread uses a few
 * pages of its megabytes. */
enum { smallest_advised = 1 << 20 };

typedef void *(*mmap_function)(void *, size_t, int, int, int, off_t);

void *mmap(void *address, size_t length, int protection, int flags, int descriptor, off_t offset)
{
    static mmap_function next;
    if (!next)
        next = (mmap_function)dlsym(RTLD_NEXT, "mmap");
    void *block = next(address, length, protection, flags, descriptor, offset);
    if (block != MAP_FAILED && (flags & MAP_ANONYMOUS) && !(flags & MAP_STACK) && (protection & PROT_WRITE)
        && length >= smallest_advised) {
        int error = errno; /* a hint that fails is no error of the caller's */
        madvise(block, length, MADV_HUGEPAGE);
        errno = error;
    }
    return block;
}

/* off_t is 64 bits wide here, so both names are the one function. */
void *mmap64(void *, size_t, int, int, int, off_t) __attribute__((alias("mmap")));
