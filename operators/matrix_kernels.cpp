#include "matrix_kernels.h"

#include "element_blocks.h"
#include "helper_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>

// The kernels' inner loops at each instruction-set level.
#define KERNELS_SOURCE "matrix_kernels_impl.h"
#include "each_level.inc"

namespace {

struct KernelSet {
    void (*product)(const double*, const double*, double*, size_t, size_t, size_t, size_t);
    void (*packedProduct)(const double*, const double*, double*, size_t, size_t, size_t, size_t,
                          double*, size_t*);
    size_t (*countInfiniteRows)(const double*, size_t, size_t, size_t);
    void (*packBPart)(const double*, size_t, size_t, size_t, size_t, size_t, double*);
    void (*rowsOfBlock)(const double*, size_t, const double*, double*, size_t, size_t, size_t,
                        size_t, double*);
    void (*panelStep)(double*, size_t, size_t, const double*, size_t, size_t, size_t);
    void (*forwardBlock)(double*, size_t, size_t, size_t, size_t, size_t);
    void (*solveColumns)(const double*, size_t, double*, size_t, bool, size_t, size_t, size_t);
    void (*backwardFactors)(double*, size_t, double*);
    size_t panel;     // the columns of a panel of packed b
    size_t packSteps; // the steps of a block of packed b
};

const KernelSet genericKernels = {
    generic::product,
    generic::packed_product,
    generic::count_infinite_rows,
    generic::pack_b_part,
    generic::rows_of_block,
    generic::panel_step,
    generic::forward_block,
    generic::solve_columns,
    generic::backward_factors,
    generic::PANEL,
    generic::PACK_STEPS,
};
const KernelSet avx2Kernels = {
    avx2::product,
    avx2::packed_product,
    avx2::count_infinite_rows,
    avx2::pack_b_part,
    avx2::rows_of_block,
    avx2::panel_step,
    avx2::forward_block,
    avx2::solve_columns,
    avx2::backward_factors,
    avx2::PANEL,
    avx2::PACK_STEPS,
};
const KernelSet avx512Kernels = {
    avx512::product,
    avx512::packed_product,
    avx512::count_infinite_rows,
    avx512::pack_b_part,
    avx512::rows_of_block,
    avx512::panel_step,
    avx512::forward_block,
    avx512::solve_columns,
    avx512::backward_factors,
    avx512::PANEL,
    avx512::PACK_STEPS,
};

std::atomic<MatrixKernelLevel> levelLimit{MatrixKernelLevel::Avx512};

MatrixKernelLevel processor_level()
{
    static const MatrixKernelLevel level = __builtin_cpu_supports("avx512f")
                                               ? MatrixKernelLevel::Avx512
                                           : __builtin_cpu_supports("avx2")
                                               ? MatrixKernelLevel::Avx2
                                               : MatrixKernelLevel::Generic;
    return level;
}

const KernelSet& kernels()
{
    switch (matrix_kernel_level()) {
    case MatrixKernelLevel::Avx512:
        return avx512Kernels;
    case MatrixKernelLevel::Avx2:
        return avx2Kernels;
    case MatrixKernelLevel::Generic:
        break;
    }
    return genericKernels;
}

} // namespace

void matrix_kernels_limit(MatrixKernelLevel level)
{
    levelLimit = level;
}

MatrixKernelLevel matrix_kernel_level()
{
    return std::min(processor_level(), levelLimit.load());
}

namespace {

// The elements of the largest b that products take as it is, unpacked.
const size_t SMALL_B = 128 * 128;

// Work below this many multiply-adds (about a product of order 460) stays on the calling
// thread: there the vector kernels take a few milliseconds at most, and on a busy machine
// helpers that wait for a processor cost more than they save.
std::atomic<double> parallelWork{1e8};

// One thread fewer than the processors this process may run on (as many as eight), which
// may be fewer than the machine has: helpers confined to the same processor only take turns.
size_t helper_threads()
{
    static const size_t count = [] {
        size_t processors = std::thread::hardware_concurrency();
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            processors = std::min<size_t>(processors, size_t(CPU_COUNT(&allowed)));
        return processors > 1 ? std::min<size_t>(processors, 8) - 1 : 0;
    }();
    return count;
}

// The helper threads that run_parts starts for `parts` parts of `work` multiply-adds.
size_t helpers_for(size_t parts, double work)
{
    return work >= parallelWork.load() && parts > 0 ? std::min(helper_threads(), parts - 1) : 0;
}

// Runs job(part, worker) for every part in [0, parts), spread over the calling thread (worker
// 0) and up to `helpers` helper threads (workers 1 to helpers), each taking the next part not
// yet taken. The parts must not depend on each other, except that a part may wait for one
// taken before it. When no helper can be had the calling thread does all of them.
template<class Job>
void run_parts_with(size_t parts, size_t helpers, const Job& job)
{
    struct Shared {
        const Job& job;
        size_t parts;
        std::atomic<size_t> next{0};
    } shared{job, parts};
    run_with_helpers(helpers, [](void* context, size_t worker) {
        Shared& s = *static_cast<Shared*>(context);
        for (size_t part; (part = s.next.fetch_add(1)) < s.parts;)
            s.job(part, worker);
    }, &shared);
}

// The same with the helpers that helpers_for gives.
template<class Job>
void run_parts(size_t parts, double work, const Job& job)
{
    run_parts_with(parts, helpers_for(parts, work), job);
}

// Waits until `count` holds `target`, set by another thread that runs meanwhile: briefly on
// the processor, then giving it up between looks.
void wait_until_all(const std::atomic<size_t>& count, size_t target)
{
    for (unsigned looks = 0; count.load(std::memory_order_acquire) < target; ++looks) {
        if (looks >= 64)
            std::this_thread::yield();
    }
}

// The packing scratch of the calling thread, at least `doubles` long, kept from one product to
// the next so that its pages are not fetched anew every time; null when it can't be allocated.
// A product on one thread takes PACK_SCRATCH; a helper of a threaded one only the block of a.
double* product_scratch(size_t doubles)
{
    static_assert(generic::PACK_SCRATCH == avx512::PACK_SCRATCH
                      && avx2::PACK_SCRATCH == avx512::PACK_SCRATCH
                      && generic::PACK_A_SCRATCH == avx512::PACK_A_SCRATCH
                      && avx2::PACK_A_SCRATCH == avx512::PACK_A_SCRATCH,
                  "one scratch serves every level");
    thread_local std::unique_ptr<double[]> scratch;
    thread_local size_t size = 0;
    if (size < doubles) {
        scratch.reset(new (std::nothrow) double[doubles]);
        size = scratch ? doubles : 0;
    }
    return scratch.get();
}

} // namespace

void matrix_kernels_parallel_work(double work)
{
    parallelWork = work;
}

size_t matrix_product(const double* a, const double* b, double* r, size_t m, size_t k, size_t n,
                      bool countInfinite)
{
    if (m == 0 || n == 0)
        return 0;
    const KernelSet& set = kernels();
    const double work = double(m) * double(k) * double(n);
    // Packing pays when each packed block is read many times over, and when b is too large to
    // stay in the caches as it is (at 128 x 128 the two ways are even, below it packing loses).
    const bool packable = m >= 16 && k >= 32 && n >= 32 && k * n > SMALL_B;
    size_t infinite = 0;
    auto onOneThread = [&] {
        double* scratch = packable ? product_scratch(avx512::PACK_SCRATCH) : nullptr;
        if (scratch) {
            set.packedProduct(a, b, r, m, k, n, n, scratch, countInfinite ? &infinite : nullptr);
            return infinite;
        }
        set.product(a, b, r, m, k, n, n);
        return countInfinite ? set.countInfiniteRows(r, m, n, n) : 0;
    };
    if (!packable || work < parallelWork.load() || helper_threads() == 0)
        return onOneThread();
    // The threads share one packed copy of b, packed by all of them in parts of a block of
    // steps each, before any row is multiplied: then each part of rows packs only its own rows
    // of a, and every part reads the same packed blocks (kept in the last-level cache). The parts
    // are taken in order, packing first; a part of rows waits for a block of b only while the
    // packing of that block is still running on another thread, and since packing never waits,
    // a thread that takes every part (when no helper could be started) never waits at all.
    std::unique_ptr<double[]> packed(new (std::nothrow) double[k * n]);
    const size_t blocks = (k + set.packSteps - 1) / set.packSteps;
    std::unique_ptr<std::atomic<size_t>[]> packedParts(
        new (std::nothrow) std::atomic<size_t>[blocks]);
    if (!packed || !packedParts)
        return onOneThread();
    advise_large_block(packed.get(), k * n * sizeof(double));
    for (size_t block = 0; block < blocks; ++block)
        packedParts[block].store(0, std::memory_order_relaxed);
    const size_t threads = helper_threads() + 1;
    const size_t panels = (n + set.panel - 1) / set.panel;
    const size_t slices = std::min(threads, panels);
    const size_t packingParts = blocks * slices;
    // Two parts of whole groups of rows for each thread, the last part the smallest: a thread
    // that gets less of the processor than the others holds the end back by one part at most,
    // and evenly served threads end together (with three parts each, or parts not a multiple of
    // the threads, some would take one part more than the others).
    const size_t perThread = (m + 2 * threads - 1) / (2 * threads);
    const size_t rowsPerPart = std::max<size_t>(16, (perThread + 7) / 8 * 8);
    const size_t rowParts = (m + rowsPerPart - 1) / rowsPerPart;
    std::atomic<size_t> infiniteInParts{0};
    run_parts(packingParts + rowParts, work, [&](size_t part, size_t) {
        if (part < packingParts) {
            const size_t block = part / slices, slice = part % slices;
            const size_t l0 = block * set.packSteps;
            const size_t j0 = slice * panels / slices * set.panel;
            const size_t j1 = std::min(n, (slice + 1) * panels / slices * set.panel);
            set.packBPart(b, n, l0, std::min(set.packSteps, k - l0), j0, j1, packed.get());
            packedParts[block].fetch_add(1, std::memory_order_release);
            return;
        }
        const size_t i0 = (part - packingParts) * rowsPerPart;
        const size_t rows = std::min(rowsPerPart, m - i0);
        double* scratch = product_scratch(avx512::PACK_A_SCRATCH);
        for (size_t block = 0; block < blocks; ++block) {
            wait_until_all(packedParts[block], slices);
            const size_t l0 = block * set.packSteps;
            if (scratch)
                set.rowsOfBlock(a + i0 * k, k, packed.get(), r + i0 * n, rows, n, l0,
                                std::min(set.packSteps, k - l0), scratch);
        }
        if (!scratch)
            set.product(a + i0 * k, b, r + i0 * n, rows, k, n, n);
        // The part's rows are finished and still in its cache.
        if (countInfinite)
            infiniteInParts.fetch_add(set.countInfiniteRows(r + i0 * n, rows, n, n),
                                      std::memory_order_relaxed);
    });
    return infiniteInParts.load();
}

double* identity_matrix(int n, double value)
{
    const size_t order = n > 0 ? static_cast<size_t>(n) : 0;
    // The element count of a matrix must fit in 32 bits.
    if (order > 65535)
        return nullptr;
    double* block = new (std::nothrow) double[order * order];
    if (!block)
        return nullptr;
    for (size_t r = 0; r < order; ++r) {
        double* row = block + r * order;
        std::fill(row, row + order, 0.0);
        row[r] = value;
    }
    return block;
}

namespace {

// The columns of the right-hand side that one part solves together: each row of factors read
// serves them all, and their rows (with the factors of a chunk of steps) stay in the level-2
// cache.
const size_t STRIP = 64;

// The forward sweep's pivot rule, for the pivot position in row `top` of a column whose entry in
// row r is entry(r), rows top to end - 1. Row top's entry stays the pivot unless it is zero or
// smaller in magnitude than a tenth of the largest entry below it; then the row of the largest
// entry (the first on ties) takes its place. A zero pivot with nothing but zeros and NaNs below
// is replaced by the first NaN row, as any non-zero entry would be. Gives the row that comes to
// position top (top itself when none does), or `end` when the pivot stays zero.
template <typename Entry>
size_t choose_pivot(size_t top, size_t end, Entry entry)
{
    double largest = 0.0;
    size_t largestRow = top;
    size_t firstNan = top;
    for (size_t r = top + 1; r < end; ++r) {
        const double v = std::fabs(entry(r));
        if (v > largest) {
            largest = v;
            largestRow = r;
        } else if (firstNan == top && v != v) {
            firstNan = r;
        }
    }
    const double pivot = entry(top);
    if (pivot == 0.0) {
        const size_t r = largestRow != top ? largestRow : firstNan;
        return r == top ? end : r;
    }
    return std::fabs(pivot) < largest / 10.0 ? largestRow : top;
}

struct Elimination {
    double* a;
    double* b;
    size_t n;
    size_t m;
    int exchanges = 0;

    double& at(size_t r, size_t c) { return a[r * n + c]; }

    void exchange(size_t r, size_t k)
    {
        std::swap_ranges(a + r * n, a + r * n + n, a + k * n);
        if (b)
            std::swap_ranges(b + r * m, b + r * m + m, b + k * m);
        ++exchanges;
    }

    // The forward sweep's pivot for position k, chosen by choose_pivot among row k and the
    // rows below it and exchanged into row k. False: the pivot stays zero.
    bool choosePivot(size_t k)
    {
        const size_t with = choose_pivot(k, n, [this, k](size_t r) { return at(r, k); });
        if (with == n)
            return false;
        if (with != k)
            exchange(with, k);
        return true;
    }

    // The backward sweep's replacement of a zero pivot at position k: the first row from the
    // top, other than k, whose entry in column k is not zero.
    bool replaceZeroPivot(size_t k)
    {
        for (size_t r = 0; r < n; ++r) {
            if (r != k && at(r, k) != 0.0) {
                exchange(r, k);
                return true;
            }
        }
        return false;
    }

    // The backward sweep on the whole rows, from the last row up, after a forward sweep that
    // left zeros below the diagonal; here a zero pivot (left only by a singular matrix) may be replaced by any other
    // row, from the top. False when one can't be and the sweep is to stop there.
    bool backwardSweep(bool stopAtSingular)
    {
        for (size_t k = n - 1; k >= 1; --k) {
            if (at(k, k) == 0.0 && !replaceZeroPivot(k)) {
                if (stopAtSingular)
                    return false;
                continue;
            }
            const double pivot = at(k, k);
            for (size_t i = k; i-- > 0;)
                eliminate(i, k, pivot);
        }
        return true;
    }

    // The number of non-zero diagonal entries after both sweeps: the rank.
    size_t nonZeroPivots()
    {
        size_t count = 0;
        for (size_t k = 0; k < n; ++k)
            count += at(k, k) != 0.0 ? 1 : 0;
        return count;
    }

    // The product of the diagonal entries from a(0, 0) on, negated after an odd number of
    // exchanges.
    double determinant()
    {
        double product = at(0, 0);
        for (size_t k = 1; k < n; ++k)
            product = product * at(k, k);
        return (exchanges % 2) ? -product : product;
    }

    // Clears column k of row i with pivot row k.
    void eliminate(size_t i, size_t k, double pivot)
    {
        double* rowI = a + i * n;
        const double* rowK = a + k * n;
        const double f = rowI[k] / pivot;
        rowI[k] = 0.0;
        for (size_t j = k + 1; j < n; ++j)
            rowI[j] = rowI[j] - rowK[j] * f;
        if (b) {
            double* bI = b + i * m;
            const double* bK = b + k * m;
            for (size_t c = 0; c < m; ++c)
                bI[c] = bI[c] - bK[c] * f;
        }
    }
};

} // namespace

// The elimination as plain loops over whole rows, for the rare calls that ask for both a
// right-hand side and the determinant or rank, and when no scratch can be had.
static bool plain_eliminate(double* a, double* b, int n, int m, double* det, double* rank)
{
    const bool stopAtSingular = !det && !rank;
    if (n <= 0) {
        if (rank)
            *rank = 0.0;
        if (det)
            *det = 1.0;
        return true;
    }
    Elimination e{a, b, static_cast<size_t>(n), b && m > 0 ? static_cast<size_t>(m) : 0};
    const size_t order = e.n;

    // Forward sweep. Pivots are chosen from row k and the rows below it only: the rows above
    // already hold earlier pivots, and bringing one of them down would leave its entries left
    // of the diagonal uneliminated (a regular matrix could then be reported singular).
    for (size_t k = 0; k < order; ++k) {
        if (!e.choosePivot(k)) {
            if (stopAtSingular)
                return false;
            continue;
        }
        const double pivot = e.at(k, k);
        for (size_t i = k + 1; i < order; ++i)
            e.eliminate(i, k, pivot);
    }

    if (!e.backwardSweep(stopAtSingular))
        return false;

    const size_t nonZero = e.nonZeroPivots();
    if (rank)
        *rank = static_cast<double>(nonZero);
    if (nonZero != order) {
        if (det)
            *det = 0.0;
        return false;
    }
    if (det)
        *det = e.determinant();
    if (b) {
        for (size_t k = 0; k < order; ++k) {
            const double d = e.at(k, k);
            double* row = b + k * e.m;
            for (size_t c = 0; c < e.m; ++c)
                row[c] = row[c] / d;
        }
    }
    return true;
}

namespace {

bool is_negative_zero(double x)
{
    return x == 0.0 && std::signbit(x);
}

// True when b (n x n) is zero off its diagonal (+0.0 exactly) and no diagonal entry is -0.0:
// then the rows of the forward sweep fill only the columns of the pivots taken so far.
bool is_plain_diagonal(const double* b, size_t n)
{
    for (size_t r = 0; r < n; ++r) {
        const double* row = b + r * n;
        for (size_t c = 0; c < n; ++c) {
            if (c == r) {
                if (is_negative_zero(row[c]))
                    return false;
            } else {
                uint64_t bits;
                std::memcpy(&bits, row + c, sizeof bits);
                if (bits != 0)
                    return false;
            }
        }
    }
    return true;
}

void swap_rows(double* x, size_t columns, size_t r, size_t k)
{
    std::swap_ranges(x + r * columns, x + r * columns + columns, x + k * columns);
}

// The forward sweep's steps come in blocks of this many: within a block each step updates only
// the block's own columns, and the columns right of it then take the block's steps together.
const size_t BLOCK_STEPS = 32;

// The doubles of scratch that forward_sweep needs for an n x n block.
size_t panel_scratch(size_t n)
{
    return BLOCK_STEPS * n;
}

// The forward sweep on e.a in blocks of steps. A block's columns, from its first row down, are
// copied into `panel` (panel_scratch doubles) one column after another, where its steps (the
// choice of pivot, the factors, and the updates of the block's columns right of the pivot) read
// and write each column in one run of memory; they are copied back before the columns right of
// the block take the block's steps. A zero pivot ends its block early; its step does nothing.
// Each row's factors stay in the places left of the diagonal that the sweep clears, and
// exchangedWith[p] tells which row came to position p. False when a pivot can't be replaced;
// with stopAtSingular the sweep ends there, otherwise it runs to the end. factorsFinite tells
// whether every factor stored is finite (of a sweep that ends early, every factor stored until
// then).
bool forward_sweep(const KernelSet& k, Elimination& e, size_t* exchangedWith, bool stopAtSingular,
                   bool& factorsFinite, double* panel)
{
    const size_t order = e.n;
    bool singular = false;
    bool finite = true;
    for (size_t k0 = 0; k0 < order;) {
        const size_t k1 = std::min(order, k0 + BLOCK_STEPS);
        const size_t width = k1 - k0;
        const size_t rows = order - k0; // panel row i is row k0 + i
        for (size_t i = 0; i < rows; ++i) {
            const double* row = e.a + (k0 + i) * order + k0;
            for (size_t c = 0; c < width; ++c)
                panel[c * rows + i] = row[c];
        }
        size_t p = k0;
        for (; p < k1; ++p) {
            double* column = panel + (p - k0) * rows;
            const size_t top = p - k0;
            // The pivot by the one rule, read from the panel.
            const size_t with = choose_pivot(top, rows, [column](size_t r) { return column[r]; });
            if (with == rows)
                break;
            exchangedWith[p] = k0 + with;
            if (with != top) {
                // The rows change places in the matrix (where their block columns are copied
                // back over) and in the panel.
                e.exchange(k0 + with, p);
                for (size_t c = 0; c < width; ++c)
                    std::swap(panel[c * rows + top], panel[c * rows + with]);
            }
            const double pivot = column[top];
            for (size_t i = top + 1; i < rows; ++i)
                column[i] = column[i] / pivot;
            for (size_t i = top + 1; i < rows; ++i)
                finite = finite && std::isfinite(column[i]);
            k.panelStep(column + rows, rows, k1 - p - 1, column, top, top + 1, rows);
        }
        for (size_t i = 0; i < rows; ++i) {
            double* row = e.a + (k0 + i) * order + k0;
            for (size_t c = 0; c < width; ++c)
                row[c] = panel[c * rows + i];
        }
        k.forwardBlock(e.a, order, k0, p, k1, order);
        if (p == k1) {
            k0 = k1;
            continue;
        }
        singular = true;
        if (stopAtSingular) {
            factorsFinite = finite;
            return false;
        }
        exchangedWith[p] = p;
        k0 = p + 1;
    }
    factorsFinite = finite;
    return !singular;
}

// The right-hand side b (order x columns) solved after the forward sweep and the backward
// sweep's factors on a, its rows already exchanged unless `triangle`. Every column of b goes through the same
// row operations on its own, so column blocks are independent parts. A part of a wider b is
// copied into a block of its own, where the rows that its steps read one after another lie side
// by side, and copied back when solved.
void solve_right_side(const KernelSet& k, const double* a, size_t order, double* b,
                      size_t columns, bool triangle)
{
    const size_t parts = (columns + STRIP - 1) / STRIP;
    run_parts(parts, double(order) * double(order) * double(columns), [&](size_t part, size_t) {
        const size_t c0 = part * STRIP;
        const size_t c1 = std::min(columns, c0 + STRIP);
        const size_t width = c1 - c0;
        std::unique_ptr<double[]> strip;
        if (parts > 1)
            strip.reset(new (std::nothrow) double[order * width]);
        if (!strip) {
            k.solveColumns(a, order, b, columns, triangle, c0, c1, 0);
            return;
        }
        for (size_t r = 0; r < order; ++r)
            std::memcpy(strip.get() + r * width, b + r * columns + c0, width * sizeof(double));
        k.solveColumns(a, order, strip.get(), width, triangle, c0, c1, c0);
        for (size_t r = 0; r < order; ++r)
            std::memcpy(b + r * columns + c0, strip.get() + r * width, width * sizeof(double));
    });
}

// Where column q of a diagonal right-hand side kept in the order of the pivots belongs: the
// unit column of the row that became pivot q.
void pivot_columns(const size_t* exchangedWith, size_t order, size_t* columnOf)
{
    for (size_t q = 0; q < order; ++q)
        columnOf[q] = q;
    for (size_t p = 0; p < order; ++p)
        if (exchangedWith[p] != p)
            std::swap(columnOf[p], columnOf[exchangedWith[p]]);
}

} // namespace

// The elimination that callers get. It does the same arithmetic as plain_eliminate, element by
// element, in another order: the forward sweep runs on a first, keeping each row's factors in
// the places left of the diagonal that it clears, and records its exchanges; the right-hand
// side then goes through the same exchanges and row operations in register tiles. The
// backward sweep's updates of a are left out when nothing reads them (the matrix is of full
// rank, so no later exchange can bring them back onto the diagonal). A right-hand side that
// is a diagonal matrix is kept with its columns in the order of the pivots, so that its rows
// fill from the left and the forward sweep touches only the filled part.
bool gauss_eliminate(double* a, double* b, int n, int m, double* det, double* rank)
{
    const bool stopAtSingular = !det && !rank;
    if (n <= 0 || (b && !stopAtSingular))
        return plain_eliminate(a, b, n, m, det, rank);
    const size_t order = static_cast<size_t>(n);
    const size_t columns = b && m > 0 ? static_cast<size_t>(m) : 0;
    const KernelSet& k = kernels();

    std::unique_ptr<size_t[]> exchangedWith(new (std::nothrow) size_t[order]);
    std::unique_ptr<double[]> panel(new (std::nothrow) double[panel_scratch(order)]);
    std::unique_ptr<double[]> diagonalBuffer;
    if (b && columns > 0)
        diagonalBuffer.reset(new (std::nothrow) double[order]);
    if (!exchangedWith || !panel || (b && columns > 0 && !diagonalBuffer))
        return plain_eliminate(a, b, n, m, det, rank);
    const bool diagonal = b && columns == order && is_plain_diagonal(b, order);
    std::unique_ptr<double[]> rowBuffer;
    std::unique_ptr<size_t[]> columnOf;
    if (diagonal) {
        rowBuffer.reset(new (std::nothrow) double[order]);
        columnOf.reset(new (std::nothrow) size_t[order]);
        if (!rowBuffer || !columnOf)
            return plain_eliminate(a, b, n, m, det, rank);
    }

    Elimination e{a, nullptr, order, 0};
    bool factorsFinite = true;
    if (!forward_sweep(k, e, exchangedWith.get(), stopAtSingular, factorsFinite, panel.get())) {
        if (stopAtSingular)
            return false;
        // Only det and rank are asked for. The factors give way to the zeros that the
        // elimination leaves in their places, and the backward sweep runs as written: its
        // exchanges decide the rank.
        for (size_t p = 0; p < order; ++p)
            if (e.at(p, p) != 0.0)
                for (size_t i = p + 1; i < order; ++i)
                    e.at(i, p) = 0.0;
        e.backwardSweep(false);
        const size_t nonZero = e.nonZeroPivots();
        if (rank)
            *rank = static_cast<double>(nonZero);
        if (det)
            *det = nonZero == order ? e.determinant() : 0.0;
        return nonZero == order;
    }

    if (rank)
        *rank = static_cast<double>(order);
    if (det)
        *det = e.determinant();
    if (!b || columns == 0)
        return true;

    const bool triangle = diagonal && factorsFinite;
    if (!triangle) {
        // The right-hand side's rows take the sweep's exchanges in order.
        for (size_t p = 0; p < order; ++p)
            if (exchangedWith[p] != p)
                swap_rows(b, columns, exchangedWith[p], p);
    }
    k.backwardFactors(a, order, diagonalBuffer.get());
    solve_right_side(k, a, order, b, columns, triangle);

    if (triangle) {
        pivot_columns(exchangedWith.get(), order, columnOf.get());
        for (size_t r = 0; r < order; ++r) {
            double* row = b + r * order;
            std::memcpy(rowBuffer.get(), row, order * sizeof(double));
            for (size_t q = 0; q < order; ++q)
                row[columnOf[q]] = rowBuffer[q];
        }
    }
    return true;
}

namespace {

// The working memory of an inversion, freed with the inversion. From half a huge page on it is
// a whole number of huge pages, aligned to them and advised as such: where a fresh 4 KiB page
// costs a fault on its first write (more than its arithmetic on some virtual machines), a
// fresh huge page costs one fault for all of it. Null when it can't be had.
class WorkArea
{
public:
    explicit WorkArea(size_t doubles)
    {
        constexpr size_t hugePage = size_t(2) << 20;
        const size_t bytes = doubles * sizeof(double);
        if (bytes >= hugePage / 2) {
            const size_t whole = (bytes + hugePage - 1) / hugePage * hugePage;
            block = static_cast<double*>(std::aligned_alloc(hugePage, whole));
            if (block)
                advise_large_block(block, whole);
        } else {
            block = static_cast<double*>(std::malloc(bytes > 0 ? bytes : 1));
        }
    }
    ~WorkArea() { std::free(block); }
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

    double* get() const { return block; }

private:
    double* block = nullptr;
};

} // namespace

// The same elimination with the right-hand side `value` times the identity, on a copy of a in
// working memory of its own. The right-hand side is built a strip of columns at a time (in the
// order of the pivots) instead of read from a block, and each solved strip is written to the
// columns where it belongs. Matrices whose factors are not all finite, and a value of -0.0,
// take the general path through a filled identity.
Inversion invert_matrix(const double* a, double* x, int n, double value)
{
    if (n <= 0)
        return Inversion::Inverted;
    const size_t order = static_cast<size_t>(n);
    const size_t count = order * order;
    auto identity = [&] {
        for (size_t r = 0; r < order; ++r) {
            double* row = x + r * order;
            std::fill(row, row + order, 0.0);
            row[r] = value;
        }
    };
    auto result = [](bool regular) { return regular ? Inversion::Inverted : Inversion::Singular; };

    const KernelSet& k = kernels();
    const size_t width = std::min(order, STRIP);
    const size_t parts = (order + STRIP - 1) / STRIP;
    const double work = double(order) * double(order) * double(order);
    // A strip for each thread that may take part.
    const size_t helpers = helpers_for(parts, work);
    const size_t workers = helpers + 1;
    const size_t panelSize = panel_scratch(order), stripsSize = workers * order * width;
    WorkArea area(count + panelSize + stripsSize + order);
    std::unique_ptr<size_t[]> exchangedWith(new (std::nothrow) size_t[order]);
    std::unique_ptr<size_t[]> columnOf(new (std::nothrow) size_t[order]);
    if (!area.get() || !exchangedWith || !columnOf) {
        // The plain elimination needs no more than a copy of a.
        std::unique_ptr<double[]> copy(new (std::nothrow) double[count]);
        if (!copy)
            return Inversion::NoMemory;
        std::memcpy(copy.get(), a, count * sizeof(double));
        identity();
        return result(gauss_eliminate(copy.get(), x, n, n, nullptr, nullptr));
    }
    double* w = area.get();
    double* panel = w + count;
    double* strips = panel + panelSize;
    double* diagonal = strips + stripsSize;
    std::memcpy(w, a, count * sizeof(double));
    // Every element of x is written below: its pages are had at once.
    prefault_block(x, count * sizeof(double));
    if (is_negative_zero(value)) {
        identity();
        return result(gauss_eliminate(w, x, n, n, nullptr, nullptr));
    }

    Elimination e{w, nullptr, order, 0};
    bool factorsFinite = true;
    if (!forward_sweep(k, e, exchangedWith.get(), true, factorsFinite, panel))
        return Inversion::Singular;
    if (!factorsFinite) {
        identity();
        for (size_t p = 0; p < order; ++p)
            if (exchangedWith[p] != p)
                swap_rows(x, order, exchangedWith[p], p);
        k.backwardFactors(w, order, diagonal);
        solve_right_side(k, w, order, x, order, false);
        return Inversion::Inverted;
    }
    k.backwardFactors(w, order, diagonal);
    pivot_columns(exchangedWith.get(), order, columnOf.get());
    bool exchanged = false;
    for (size_t p = 0; p < order; ++p)
        exchanged = exchanged || exchangedWith[p] != p;

    run_parts_with(parts, helpers, [&](size_t part, size_t worker) {
        const size_t c0 = part * STRIP;
        const size_t c1 = std::min(order, c0 + STRIP);
        const size_t cw = c1 - c0;
        double* strip = strips + worker * order * width;
        // The identity's columns [c0, c1), in the order of the pivots.
        std::fill(strip, strip + order * cw, 0.0);
        for (size_t q = c0; q < c1; ++q)
            strip[q * cw + q - c0] = value;
        k.solveColumns(w, order, strip, cw, true, c0, c1, c0);
        if (!exchanged) {
            for (size_t r = 0; r < order; ++r)
                std::memcpy(x + r * order + c0, strip + r * cw, cw * sizeof(double));
            return;
        }
        const size_t* to = columnOf.get() + c0;
        for (size_t r = 0; r < order; ++r) {
            double* row = x + r * order;
            const double* from = strip + r * cw;
            for (size_t q = 0; q < cw; ++q)
                row[to[q]] = from[q];
        }
    });
    return Inversion::Inverted;
}
