// A heap that fails on purpose, for bench/memory_faults: preloaded (LD_PRELOAD) into a release
// program, it takes the C library's allocation functions, under which operator new and Qt's
// containers get their blocks too. Nothing happens until the arming block, the first of
// QRL_SHIM_ARM bytes; from then on, until the first block of QRL_SHIM_DISARM bytes:
//   QRL_SHIM_FAIL=N   the N-th block asked for is refused, once;
//   QRL_SHIM_CAP=B    every block that would take the live heap more than B bytes past what it
//                     held at the arming block is refused.
// At the end QRL_SHIM_REPORT, when set, names a file that receives "counted N refused R": the
// blocks asked for while armed and those refused.
#define _GNU_SOURCE
#include <errno.h>
#include <malloc.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern void *__libc_malloc(size_t);
extern void __libc_free(void *);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);

static size_t armBytes, disarmBytes;
static long long failAt = -1, capBytes = -1;
static atomic_int state; // 0 waiting for the arming block, 1 armed, 2 disarmed
static atomic_llong live, counted, refused, limit = -1;
static atomic_int ready;

static void setup(void)
{
    if (atomic_exchange(&ready, 1))
        return;
    const char *arm = getenv("QRL_SHIM_ARM");
    const char *disarm = getenv("QRL_SHIM_DISARM");
    const char *fail = getenv("QRL_SHIM_FAIL");
    const char *cap = getenv("QRL_SHIM_CAP");
    armBytes = arm ? strtoull(arm, 0, 10) : 0;
    disarmBytes = disarm ? strtoull(disarm, 0, 10) : 0;
    failAt = fail ? strtoll(fail, 0, 10) : -1;
    capBytes = cap ? strtoll(cap, 0, 10) : -1;
}

// Whether a block of `size` more bytes is refused.
static int refuse(size_t size)
{
    setup();
    const int now = atomic_load(&state);
    if (now == 0) {
        if (armBytes && size == armBytes) {
            if (capBytes >= 0)
                atomic_store(&limit, atomic_load(&live) + capBytes);
            atomic_store(&state, 1);
        }
        return 0;
    }
    if (now == 2)
        return 0;
    if (disarmBytes && size == disarmBytes) {
        atomic_store(&state, 2);
        return 0;
    }
    const long long n = atomic_fetch_add(&counted, 1) + 1;
    const long long cap = atomic_load(&limit);
    if (n == failAt || (cap >= 0 && atomic_load(&live) + (long long)size > cap)) {
        atomic_fetch_add(&refused, 1);
        return 1;
    }
    return 0;
}

static void *note(void *p)
{
    if (p)
        atomic_fetch_add(&live, (long long)malloc_usable_size(p));
    return p;
}

void *malloc(size_t size)
{
    if (refuse(size)) {
        errno = ENOMEM;
        return 0;
    }
    return note(__libc_malloc(size));
}

void free(void *p)
{
    if (p)
        atomic_fetch_sub(&live, (long long)malloc_usable_size(p));
    __libc_free(p);
}

void *calloc(size_t count, size_t size)
{
    if (size && count > (size_t)-1 / size)
        return 0;
    if (refuse(count * size)) {
        errno = ENOMEM;
        return 0;
    }
    return note(__libc_calloc(count, size));
}

void *realloc(void *p, size_t size)
{
    if (!p)
        return malloc(size);
    if (size == 0) {
        free(p);
        return 0;
    }
    const size_t old = malloc_usable_size(p);
    if (refuse(size > old ? size - old : 0)) {
        errno = ENOMEM;
        return 0;
    }
    void *moved = __libc_realloc(p, size);
    if (moved) {
        atomic_fetch_sub(&live, (long long)old);
        note(moved);
    }
    return moved;
}

void *memalign(size_t alignment, size_t size)
{
    if (refuse(size)) {
        errno = ENOMEM;
        return 0;
    }
    return note(__libc_memalign(alignment, size));
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    void *p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

__attribute__((destructor)) static void report(void)
{
    const char *path = getenv("QRL_SHIM_REPORT");
    if (!path)
        return;
    FILE *file = fopen(path, "w");
    if (!file)
        return;
    fprintf(file, "counted %lld refused %lld\n", (long long)atomic_load(&counted),
            (long long)atomic_load(&refused));
    fclose(file);
}
