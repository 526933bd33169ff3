// A heap that refuses one block on purpose, for the searches over a whole process (the commands
// and the way out): compiled into a program of its own (never through a library), it takes the C
// library's allocation functions, under which operator new, Qt's containers and the system's
// libraries get their blocks, and operator new itself. Nothing is counted until the arming block,
// the first of QRL_REFUSE_ARM bytes (or, with QRL_REFUSE_ARM=BYTES:K, the K-th of that size),
// which a script asks for with a matrix of that size, or the program's call of qrl_refuse_arm();
// from then on every block asked for, on any thread, is counted up to the end of the process, or
// up to the program's call of qrl_refuse_disarm(); after its call of qrl_refuse_new_only(), only
// the blocks that operator new asks for (for code that follows a null block from the C library's
// heap rather than check it, such as Qt's widget and painting code).
//
// QRL_REFUSE_SERIES=DIR makes the program's start a series of runs of it: before its own static
// objects and main (the process has no other thread yet), the program forks a child for each run,
// which goes on to start the program as it would have, and waits for it. Run 0 refuses nothing;
// run N refuses the N-th block counted (with QRL_REFUSE_POINTS=P, at most P runs spread evenly
// over the blocks that run 0 counted, and with QRL_REFUSE_TAIL=T besides every one of its last T
// blocks), until a run counts fewer blocks than the one it was to refuse. Run N has the fresh
// folder DIR/N/home as its home (HOME, XDG_CONFIG_HOME under it, the working directory), its standard
// output in DIR/N/out and its standard error in DIR/N/err, and once it has ended DIR/N/end says
// how: "exit S blocks C" or "signal K blocks C". The series then ends with status 0. A fork per
// run spares every run the program's loading, which is most of a short run's time.
//
// One run alone: QRL_REFUSE_BLOCK=N refuses the N-th block, and QRL_REFUSE_COUNT=F keeps the
// count in the file F (8 bytes, made by the caller) as it goes, so that the static destructors
// and the exit's own blocks count too.
//
// Under AddressSanitizer the blocks that are not refused come from its allocator, as the
// program's other blocks do, so that it checks them all; elsewhere from the C library's.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(QRL_REFUSE_UNDER_ASAN)
#define QRL_REAL(name) __interceptor_##name
#else
#define QRL_REAL(name) __libc_##name
#endif

extern "C" {
void *QRL_REAL(malloc)(size_t);
void *QRL_REAL(calloc)(size_t, size_t);
void *QRL_REAL(realloc)(void *, size_t);
void *QRL_REAL(memalign)(size_t, size_t);
void QRL_REAL(free)(void *);
}

namespace {

bool setUp = false;
size_t armBytes = 0;
long armOccurrence = 1;
long long refusedBlock = 0;
std::atomic<long> armSeen{0};
std::atomic<bool> armed{false};
std::atomic<bool> disarmed{false};
// From qrl_refuse_new_only() on, only the blocks that operator new asks for count.
std::atomic<bool> newOnly{false};
thread_local bool inNew = false;
std::atomic<long long> localCount{0};
std::atomic<long long> *count = &localCount;

// The count of a run, shared with the series' server when there is one.
void share_count(std::atomic<long long> *shared)
{
    count = shared;
}

// Writes `text` to the file `path` (nothing of the heap asked for).
void write_file(const char *path, const char *text)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, text, std::strlen(text));
    ::close(fd);
}

// In the child of run `n` of the series in `dir`: its home, its streams and its refused block.
void begin_run(const char *dir, long long n)
{
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/%lld/home", dir, n);
    ::setenv("HOME", path, 1);
    [[maybe_unused]] const int moved = ::chdir(path);
    std::snprintf(path, sizeof path, "%s/%lld/home/.config", dir, n);
    ::setenv("XDG_CONFIG_HOME", path, 1);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    for (const int stream : {1, 2}) {
        std::snprintf(path, sizeof path, "%s/%lld/%s", dir, n, stream == 1 ? "out" : "err");
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, stream);
        ::close(fd);
    }
    refusedBlock = n;
    // For a person looking for hangs by hand: a run that takes longer ends with SIGALRM.
    if (const char *seconds = std::getenv("QRL_REFUSE_RUN_SECONDS"))
        ::alarm(unsigned(std::atoi(seconds)));
}

// The series of runs (see the top of this file): returns in the child of each run, and ends the
// process when the series is done.
void serve_series(const char *dir)
{
    void *shared = ::mmap(nullptr, sizeof(long long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        ::_exit(2);
    share_count(static_cast<std::atomic<long long> *>(shared));
    const char *points = std::getenv("QRL_REFUSE_POINTS");
    const long long most = points ? std::atoll(points) : 0;
    const char *tailText = std::getenv("QRL_REFUSE_TAIL");
    const long long tail = tailText ? std::atoll(tailText) : 0;
    long long each = 1;
    long long tailStart = LLONG_MAX;
    for (long long n = 0;; n = n + each < tailStart ? n + each : std::max(n + 1, tailStart)) {
        char path[PATH_MAX];
        std::snprintf(path, sizeof path, "%s/%lld", dir, n);
        ::mkdir(path, 0755);
        std::snprintf(path, sizeof path, "%s/%lld/home", dir, n);
        ::mkdir(path, 0755);
        count->store(0);
        const pid_t child = ::fork();
        if (child == 0) {
            begin_run(dir, n);
            return;
        }
        int status = 0;
        while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        const long long blocks = count->load();
        char end[64];
        if (child > 0 && WIFEXITED(status))
            std::snprintf(end, sizeof end, "exit %d blocks %lld\n", WEXITSTATUS(status), blocks);
        else
            std::snprintf(end, sizeof end, "signal %d blocks %lld\n", child > 0 ? WTERMSIG(status) : 0, blocks);
        std::snprintf(path, sizeof path, "%s/%lld/end", dir, n);
        write_file(path, end);
        if (n > 0 && blocks < n)
            break;
        if (n == 0 && most > 0 && blocks > most) {
            each = (blocks + most - 1) / most;
            if (tail > 0)
                tailStart = std::max(1LL, blocks - tail + 1);
        }
    }
    ::_exit(0);
}

// Reads the settings once the program's own start begins, before its static objects are made
// (the blocks asked for before then, the system libraries' own start, are never counted): getenv,
// open and mmap ask the heap for nothing.
__attribute__((constructor(101))) void set_up()
{
    if (const char *arm = std::getenv("QRL_REFUSE_ARM")) {
        char *end = nullptr;
        armBytes = std::strtoull(arm, &end, 10);
        if (end && *end == ':')
            armOccurrence = std::strtol(end + 1, nullptr, 10);
    }
    if (const char *block = std::getenv("QRL_REFUSE_BLOCK"))
        refusedBlock = std::strtoll(block, nullptr, 10);
    if (const char *file = std::getenv("QRL_REFUSE_COUNT")) {
        const int fd = ::open(file, O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            void *shared = ::mmap(nullptr, sizeof(long long), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            ::close(fd);
            if (shared != MAP_FAILED)
                share_count(static_cast<std::atomic<long long> *>(shared));
        }
    }
    if (const char *dir = std::getenv("QRL_REFUSE_SERIES"))
        serve_series(dir);
    setUp = true;
}

// Whether the block of `size` bytes now asked for is the one refused.
bool refuse(size_t size)
{
    if (!setUp || disarmed.load(std::memory_order_relaxed))
        return false;
    if (newOnly.load(std::memory_order_relaxed) && !inNew)
        return false;
    if (!armed.load(std::memory_order_relaxed)) {
        if (armBytes && size == armBytes && armSeen.fetch_add(1) + 1 == armOccurrence)
            armed.store(true);
        return false;
    }
    const long long n = count->fetch_add(1, std::memory_order_relaxed) + 1;
    return n == refusedBlock;
}

} // namespace

extern "C" {

void qrl_refuse_arm()
{
    armed.store(true);
}

void qrl_refuse_disarm()
{
    disarmed.store(true);
}

void qrl_refuse_new_only()
{
    newOnly.store(true);
}

void *malloc(size_t size)
{
    if (refuse(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return QRL_REAL(malloc)(size);
}

void *calloc(size_t count, size_t size)
{
    if (refuse(count * size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return QRL_REAL(calloc)(count, size);
}

void *realloc(void *block, size_t size)
{
    if (size > 0 && refuse(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return QRL_REAL(realloc)(block, size);
}

void *memalign(size_t alignment, size_t size)
{
    if (refuse(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return QRL_REAL(memalign)(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
    void *block = memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}

void *valloc(size_t size)
{
    return memalign(size_t(::sysconf(_SC_PAGESIZE)), size);
}

void *pvalloc(size_t size)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    return memalign(page, (size + page - 1) / page * page);
}

} // extern "C"

// operator new takes its blocks from malloc above (and delete gives them back with free), so
// that each block is counted once, whoever asks for it. The arrays' operators are the program's
// own (core/array_new.cpp), which take theirs from malloc too.
// As the C++ library's, a block that can't be had asks the new-handler (the program's gives back
// the arrays it keeps) before it fails.
void *operator new(std::size_t size)
{
    for (;;) {
        inNew = true;
        void *block = malloc(size ? size : 1);
        inNew = false;
        if (block)
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}
// Weak: a program that has a nothrow form of its own (the command-text fuzz target's, which
// refuses large blocks and asks the throwing form for the rest) keeps it.
__attribute__((weak)) void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void operator delete(void *block) noexcept
{
    free(block);
}
void operator delete(void *block, std::size_t) noexcept
{
    free(block);
}
