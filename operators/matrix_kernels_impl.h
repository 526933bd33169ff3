// The inner loops of the matrix kernels. matrix_kernels.cpp includes this file once for each
// instruction set it can choose at run time, each time inside its own namespace and after
// defining LANES, the doubles of that set's widest vector register. It includes nothing itself:
// the including file brings <utility> (std::index_sequence).
//
// Every loop here computes each element as the plain loops would: one rounded multiply and one
// rounded add or subtract per step, the steps of an element in the order the caller gives.
// Only the grouping changes: a tile of up to four rows, two vector registers wide (eight rows
// of three vector registers with AVX-512, whose 32 registers hold 24 sums beside a step's row
// of pivots), is held in registers while the steps run, and the steps of a long run are
// taken in chunks, the partial results stored in between (they are rounded to double at every
// step either way).

template<size_t W>
struct Lanes;
template<>
struct Lanes<2> {
    typedef double type __attribute__((vector_size(16)));
};
template<>
struct Lanes<4> {
    typedef double type __attribute__((vector_size(32)));
};
template<>
struct Lanes<8> {
    typedef double type __attribute__((vector_size(64)));
};
typedef Lanes<LANES>::type vec;

// The most rows that one tile holds: eight where there are registers for them (AVX-512 has
// 32), four elsewhere.
const size_t GROUP = LANES >= 8 ? 8 : 4;

struct Add {
    template<class T>
    static inline __attribute__((always_inline)) T apply(T x, T y) { return x + y; }
};
struct Subtract {
    template<class T>
    static inline __attribute__((always_inline)) T apply(T x, T y) { return x - y; }
};

template<class V = vec>
inline __attribute__((always_inline)) V load(const double *p)
{
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template<class V>
inline __attribute__((always_inline)) void store(double *p, V v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

// The sum of a product's finished elements, kept beside the tiles: finite when every element
// is, infinite or NaN when one is (an infinity or a NaN makes the sum one, whatever it meets),
// so that the elements are counted one by one only then (finite elements whose sum overflows
// lead to a count that finds nothing). Full vectors add into `wide`, the lanes of shorter ones
// and single elements into `narrow`.
struct FiniteSum {
    vec wide{};
    double narrow = 0.0;

    template<class V>
    inline __attribute__((always_inline)) void add(V x)
    {
        if constexpr (sizeof(V) == sizeof(vec)) {
            wide += x;
        } else if constexpr (sizeof(V) == sizeof(double)) {
            narrow += x;
        } else {
            #pragma GCC unroll 8
            for (size_t l = 0; l < sizeof(V) / sizeof(double); ++l)
                narrow += x[l];
        }
    }

    bool finite() const
    {
        double total = narrow;
        for (size_t l = 0; l < LANES; ++l)
            total += wide[l];
        return total - total == 0.0;
    }
};

// One tile: rows dst[0 .. R-1], columns [c, c + W * NV) (one column when NV is 0). Step s
// (0 <= s < steps) combines each element with row `pivot + s * pivotStride` times the factor
// `factor[r][s * factorStep]` of its row: x = Op(x, p * f). With Zero the elements start at
// 0.0 instead of their stored values. With `finite` not null the finished elements are added
// to it.
template<int R, size_t W, int NV, class Op, bool Zero>
inline __attribute__((always_inline)) void tile(double *const *dst, size_t c, const double *pivot,
                                                ptrdiff_t pivotStride, const double *const *factor,
                                                ptrdiff_t factorStep, size_t steps,
                                                FiniteSum *finite)
{
    if constexpr (NV == 0) {
        double acc[R];
        #pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            acc[r] = Zero ? 0.0 : dst[r][c];
        const double *p = pivot + c;
        const double *f[R];
        #pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            f[r] = factor[r];
        for (size_t s = 0; s < steps; ++s) {
            const double pv = *p;
            #pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const double product = pv * *f[r];
                acc[r] = Op::apply(acc[r], product);
                f[r] += factorStep;
            }
            p += pivotStride;
        }
        #pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            dst[r][c] = acc[r];
        if (finite) {
            #pragma GCC unroll 8
            for (int r = 0; r < R; ++r)
                finite->add(acc[r]);
        }
    } else {
        typedef typename Lanes<W>::type V;
        V acc[R][NV];
        #pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            #pragma GCC unroll 8
            for (int v = 0; v < NV; ++v)
                acc[r][v] = Zero ? V{} : load<V>(dst[r] + c + W * v);
        const double *p = pivot + c;
        const double *f[R];
        #pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            f[r] = factor[r];
        for (size_t s = 0; s < steps; ++s) {
            V pv[NV];
            #pragma GCC unroll 8
            for (int v = 0; v < NV; ++v)
                pv[v] = load<V>(p + W * v);
            #pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                const double fs = *f[r];
                #pragma GCC unroll 8
                for (int v = 0; v < NV; ++v) {
                    const V product = pv[v] * fs;
                    acc[r][v] = Op::apply(acc[r][v], product);
                }
                f[r] += factorStep;
            }
            p += pivotStride;
        }
        #pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            #pragma GCC unroll 8
            for (int v = 0; v < NV; ++v)
                store(dst[r] + c + W * v, acc[r][v]);
        if (finite) {
            // Rows summed apart before they meet, so that the additions do not wait for each
            // other.
            V sum[NV];
            #pragma GCC unroll 8
            for (int v = 0; v < NV; ++v) {
                sum[v] = acc[0][v];
                #pragma GCC unroll 8
                for (int r = 1; r < R; ++r)
                    sum[v] += acc[r][v];
            }
            #pragma GCC unroll 8
            for (int v = 0; v < NV; ++v)
                finite->add(sum[v]);
        }
    }
}

// A tile narrower than a vector, in a function of its own: inlined beside the wide tiles, it
// would find the general registers taken (a pointer for each row's factors and the wide
// tiles' bounds) and keep its row pointers in vector registers, moving one back for every
// factor it reads.
template<int R, size_t W, int NV, class Op, bool Zero>
__attribute__((noinline)) void narrow_tile(double *const *dst, size_t c, const double *pivot,
                                           ptrdiff_t pivotStride, const double *const *factor,
                                           ptrdiff_t factorStep, size_t steps, FiniteSum *finite)
{
    tile<R, W, NV, Op, Zero>(dst, c, pivot, pivotStride, factor, factorStep, steps, finite);
}

// The tiles of R rows over the columns [c0, c1), their finished elements added to `finite`
// where it is not null.
template<int R, class Op, bool Zero>
void row_tiles(double *const *dst, size_t c0, size_t c1, const double *pivot,
               ptrdiff_t pivotStride, const double *const *factor, ptrdiff_t factorStep,
               size_t steps, FiniteSum *finite = nullptr)
{
    size_t c = c0;
    // One or two rows take six vectors at a time (four where there are 16 registers): with
    // fewer, each sum would wait for its previous step's addition.
    if constexpr (R <= 2) {
        const int NV = LANES >= 8 ? 6 : 4;
        for (; c + NV * LANES <= c1; c += NV * LANES)
            tile<R, LANES, NV, Op, Zero>(dst, c, pivot, pivotStride, factor, factorStep, steps,
                                         finite);
    }
    if constexpr (LANES >= 8) {
        for (; c + 3 * LANES <= c1; c += 3 * LANES)
            tile<R, LANES, 3, Op, Zero>(dst, c, pivot, pivotStride, factor, factorStep, steps,
                                        finite);
    }
    for (; c + 2 * LANES <= c1; c += 2 * LANES)
        tile<R, LANES, 2, Op, Zero>(dst, c, pivot, pivotStride, factor, factorStep, steps,
                                    finite);
    if (c + LANES <= c1) {
        tile<R, LANES, 1, Op, Zero>(dst, c, pivot, pivotStride, factor, factorStep, steps,
                                    finite);
        c += LANES;
    }
    if constexpr (LANES >= 8) {
        if (c + 4 <= c1) {
            narrow_tile<R, 4, 1, Op, Zero>(dst, c, pivot, pivotStride, factor, factorStep,
                                           steps, finite);
            c += 4;
        }
    }
    if constexpr (LANES >= 4) {
        if (c + 2 <= c1) {
            narrow_tile<R, 2, 1, Op, Zero>(dst, c, pivot, pivotStride, factor, factorStep,
                                           steps, finite);
            c += 2;
        }
    }
    for (; c < c1; ++c)
        narrow_tile<R, 1, 0, Op, Zero>(dst, c, pivot, pivotStride, factor, factorStep,
                                       steps, finite);
}

template<class Op, bool Zero>
void rows_any(int rows, double *const *dst, size_t c0, size_t c1, const double *pivot,
              ptrdiff_t pivotStride, const double *const *factor, ptrdiff_t factorStep,
              size_t steps, FiniteSum *finite = nullptr)
{
    if (GROUP > 4 && rows > 4) {
        if (rows == int(GROUP)) {
            row_tiles<GROUP, Op, Zero>(dst, c0, c1, pivot, pivotStride, factor, factorStep,
                                       steps, finite);
            return;
        }
        row_tiles<4, Op, Zero>(dst, c0, c1, pivot, pivotStride, factor, factorStep, steps,
                               finite);
        rows_any<Op, Zero>(rows - 4, dst + 4, c0, c1, pivot, pivotStride, factor + 4, factorStep,
                           steps, finite);
        return;
    }
    switch (rows) {
    case 4:
        row_tiles<4, Op, Zero>(dst, c0, c1, pivot, pivotStride, factor, factorStep, steps,
                               finite);
        break;
    case 3:
        row_tiles<3, Op, Zero>(dst, c0, c1, pivot, pivotStride, factor, factorStep, steps,
                               finite);
        break;
    case 2:
        row_tiles<2, Op, Zero>(dst, c0, c1, pivot, pivotStride, factor, factorStep, steps,
                               finite);
        break;
    default:
        row_tiles<1, Op, Zero>(dst, c0, c1, pivot, pivotStride, factor, factorStep, steps,
                               finite);
        break;
    }
}

// Steps are taken in chunks of this many, so that the pivot rows a chunk reads over a column
// block stay in the caches.
const size_t STEP_CHUNK = 256;
const size_t COLUMN_BLOCK = 512;

// Up to GROUP rows dst[r] receive `steps` combinations over the columns [c0, c1): step s with
// pivot row `pivot + s * pivotStride` and the factor factor[r][s * factorStep]. With Zero the
// elements start at 0.0.
template<class Op, bool Zero>
void update_rows(int rows, double *const *dst, size_t c0, size_t c1, const double *pivot,
                 ptrdiff_t pivotStride, const double *const *factor, ptrdiff_t factorStep,
                 size_t steps)
{
    if (steps == 0) {
        if (Zero)
            rows_any<Op, true>(rows, dst, c0, c1, pivot, pivotStride, factor, factorStep, 0);
        return;
    }
    for (size_t done = 0; done < steps; done += STEP_CHUNK) {
        const size_t chunk = steps - done < STEP_CHUNK ? steps - done : STEP_CHUNK;
        const double *p = pivot + ptrdiff_t(done) * pivotStride;
        const double *f[GROUP];
        for (int r = 0; r < rows; ++r)
            f[r] = factor[r] + ptrdiff_t(done) * factorStep;
        if (Zero && done == 0)
            rows_any<Op, true>(rows, dst, c0, c1, p, pivotStride, f, factorStep, chunk);
        else
            rows_any<Op, false>(rows, dst, c0, c1, p, pivotStride, f, factorStep, chunk);
    }
}

// The square of LANES vectors v[0 .. LANES - 1] (a row each) transposed in place: each stage
// exchanges, for one bit, the lanes whose index has it with the rows whose index has it. Lane
// j of the pair's first row takes lane j of x where j lacks the bit, else lane j - BIT of y;
// the second row takes lane j + BIT of x, else lane j of y. The indices are constants, one
// for each lane J, so that every stage is one shuffle instruction.
template<size_t BIT, size_t... J>
inline __attribute__((always_inline)) void transpose_pair(vec &x, vec &y,
                                                          std::index_sequence<J...>)
{
    const vec a = x, b = y;
    x = __builtin_shufflevector(a, b, (J & BIT ? J - BIT + LANES : J)...);
    y = __builtin_shufflevector(a, b, (J & BIT ? J + LANES : J + BIT)...);
}

template<size_t BIT>
inline __attribute__((always_inline)) void transpose_stage(vec *v)
{
    #pragma GCC unroll 8
    for (size_t i = 0; i < LANES; ++i)
        if (!(i & BIT))
            transpose_pair<BIT>(v[i], v[i + BIT], std::make_index_sequence<LANES>());
}

inline __attribute__((always_inline)) void transpose(vec *v)
{
    if constexpr (LANES >= 8)
        transpose_stage<4>(v);
    if constexpr (LANES >= 4)
        transpose_stage<2>(v);
    transpose_stage<1>(v);
}

// The steps [l0, l0 + steps) of the rows [i0, i1) of a (m x k) in groups of GROUP rows (the
// last one smaller): group g holds, step after step, the factors of its rows side by side,
// from out + g * GROUP * steps.
inline void pack_a(const double *a, size_t k, size_t l0, size_t steps, size_t i0, size_t i1,
                   double *out)
{
    for (size_t i = i0; i < i1; i += GROUP) {
        const size_t rows = i1 - i < GROUP ? i1 - i : GROUP;
        double *group = out + (i - i0) * steps;
        size_t s0 = 0;
        if constexpr (GROUP == LANES) {
            // A whole group, a square of LANES rows by LANES steps at a time: the rows are
            // read a vector at a time and turned into the steps' vectors in registers.
            if (rows == GROUP) {
                const double *src = a + i * k + l0;
                for (; s0 + LANES <= steps; s0 += LANES) {
                    vec v[LANES];
                    #pragma GCC unroll 8
                    for (size_t q = 0; q < LANES; ++q)
                        v[q] = load(src + q * k + s0);
                    transpose(v);
                    #pragma GCC unroll 8
                    for (size_t q = 0; q < LANES; ++q)
                        store(group + (s0 + q) * GROUP, v[q]);
                }
            }
        }
        for (size_t q = 0; q < rows; ++q) {
            const double *src = a + (i + q) * k + l0;
            for (size_t s = s0; s < steps; ++s)
                group[s * rows + q] = src[s];
        }
    }
}

// The infinite elements (of either sign) of the rows [0, rows) and columns [0, w) of r, whose
// rows are `stride` doubles apart, counted one by one.
size_t count_infinite_elements(const double *r, size_t rows, size_t w, size_t stride)
{
    typedef long long mask __attribute__((vector_size(sizeof(vec))));
    const vec up = vec{} + __builtin_inf(), down = vec{} - __builtin_inf();
    size_t count = 0;
    for (size_t i = 0; i < rows; ++i) {
        const double *row = r + i * stride;
        mask found = mask{};
        size_t j = 0;
        for (; j + LANES <= w; j += LANES) {
            const vec x = load(row + j);
            found -= (x == up) | (x == down);
        }
        for (size_t l = 0; l < LANES; ++l)
            count += size_t(found[l]);
        for (; j < w; ++j)
            count += row[j] == __builtin_inf() || row[j] == -__builtin_inf() ? 1 : 0;
    }
    return count;
}

// The infinite elements (of either sign) of the rows [0, rows) and columns [0, w) of r, whose
// rows are `stride` doubles apart. Most results hold none, and then the sum of their elements is
// finite: an infinite or NaN element makes it infinite or NaN, whichever others it meets. So the
// elements are summed first, and counted one by one only when that sum is not finite (finite
// elements whose sum overflows only lead to a count that finds nothing).
size_t count_infinite_rows(const double *r, size_t rows, size_t w, size_t stride)
{
    if (w == stride) {
        // Rows that follow each other without a gap are read as one.
        w *= rows;
        rows = rows > 0 ? 1 : 0;
    }
    // Four sums of each kind, so that the additions do not wait for each other.
    vec sum[4] = {};
    double rest[4] = {};
    for (size_t i = 0; i < rows; ++i) {
        const double *row = r + i * stride;
        size_t j = 0;
        for (; j + 4 * LANES <= w; j += 4 * LANES) {
            #pragma GCC unroll 4
            for (size_t v = 0; v < 4; ++v)
                sum[v] += load(row + j + v * LANES);
        }
        for (size_t v = 0; j + LANES <= w; j += LANES, ++v)
            sum[v] += load(row + j);
        for (; j < w; ++j)
            rest[j % 4] += row[j];
    }
    const vec all = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    double total = (rest[0] + rest[1]) + (rest[2] + rest[3]);
    for (size_t l = 0; l < LANES; ++l)
        total += all[l];
    if (total - total == 0.0)
        return 0;
    return count_infinite_elements(r, rows, w, stride);
}

// The steps of a product's edge columns (below) whose factors are laid out together.
const size_t EDGE_STEPS = 64;

// The edge of a product whose columns are not a whole number of vectors: the last E columns
// (fewer than LANES), from column c, of R whole groups of rows (each as many rows as a vector
// has lanes) from row 0 of a and r, each column's sums of a group in one vector with a row in
// each lane. Register tiles across the columns would take a vector of their own for these few
// columns on every row (a short vector for each two, four or one of them); here a step costs
// one multiply and one add for each column and group. Each chunk of steps has the groups'
// factors laid out side by side in `scratch` (GROUP x EDGE_STEPS doubles for each group) by
// pack_a. The sums start at 0.0 and take all k steps in ascending order, each product b x a
// and each sum rounded to double, as in the tiles. Several groups are taken together so that a
// step holds enough independent sums to keep the adders busy (each sum waits for the previous
// step's).
template<int E, int R>
void edge_columns(double *r, size_t stride, size_t c, const double *b, const double *a,
                  size_t k, double *scratch, FiniteSum *finite)
{
    vec acc[R][E];
    #pragma GCC unroll 8
    for (int g = 0; g < R; ++g)
        #pragma GCC unroll 8
        for (int e = 0; e < E; ++e)
            acc[g][e] = vec{};
    for (size_t l0 = 0; l0 < k; l0 += EDGE_STEPS) {
        const size_t steps = k - l0 < EDGE_STEPS ? k - l0 : EDGE_STEPS;
        pack_a(a, k, l0, steps, 0, R * GROUP, scratch);
        const double *p = b + l0 * stride + c;
        for (size_t s = 0; s < steps; ++s) {
            vec factors[R];
            #pragma GCC unroll 8
            for (int g = 0; g < R; ++g)
                factors[g] = load(scratch + (size_t(g) * steps + s) * GROUP);
            #pragma GCC unroll 8
            for (int e = 0; e < E; ++e)
                #pragma GCC unroll 8
                for (int g = 0; g < R; ++g)
                    acc[g][e] = acc[g][e] + p[e] * factors[g];
            p += stride;
        }
    }
    #pragma GCC unroll 8
    for (int g = 0; g < R; ++g)
        for (size_t q = 0; q < GROUP; ++q)
            #pragma GCC unroll 8
            for (int e = 0; e < E; ++e)
                r[(size_t(g) * GROUP + q) * stride + c + size_t(e)] = acc[g][e][q];
    if (finite) {
        #pragma GCC unroll 8
        for (int g = 0; g < R; ++g)
            #pragma GCC unroll 8
            for (int e = 0; e < E; ++e)
                finite->add(acc[g][e]);
    }
}

// Whether products take their edge columns in groups of rows (edge_columns): where a group of
// rows fills a vector, and vectors are wider than two lanes.
const bool EDGE_COLUMNS = GROUP == LANES && LANES >= 4;

// The columns of a product of n columns that its row tiles take: all but those left to
// edge_columns. Laying out the factors costs a group about what two columns' multiplies and adds
// cost, so edge_columns saves most on few columns (where the row tiles spend a short vector, or
// a lone double, on every row) and on many (where they spend two or three); four columns of
// eight lanes are half a vector, which costs the row tiles about what edge_columns costs.
inline size_t tiled_columns(size_t n)
{
    const size_t rest = n % LANES;
    if (!EDGE_COLUMNS || (LANES == 8 && rest == 4))
        return n;
    return n - rest;
}
// The most groups of rows that edge_columns takes together.
const size_t EDGE_GROUPS = 4;

// The groups of rows taken together for E edge columns: about eight sums in all.
constexpr int edge_groups(int e)
{
    return e >= 5 ? 1 : e >= 3 ? 2 : 4;
}

template<int E>
inline void edge_width(size_t groups, double *r, size_t stride, size_t c, const double *b,
                       const double *a, size_t k, double *scratch, FiniteSum *finite)
{
    const int R = edge_groups(E);
    size_t g = 0;
    for (; g + R <= groups; g += R)
        edge_columns<E, R>(r + g * GROUP * stride, stride, c, b, a + g * GROUP * k, k, scratch,
                           finite);
    // The groups left over go together too, as many as there are.
    for (; g < groups;) {
        const size_t left = groups - g;
        double *rg = r + g * GROUP * stride;
        const double *ag = a + g * GROUP * k;
        if (R > 2 && left >= 2) {
            edge_columns<E, (R > 2 ? 2 : 1)>(rg, stride, c, b, ag, k, scratch, finite);
            g += 2;
        } else {
            edge_columns<E, 1>(rg, stride, c, b, ag, k, scratch, finite);
            ++g;
        }
    }
}

// The `width` edge columns from c (1 to LANES - 1) of the first `groups` whole groups of rows
// of a and r, with `scratch` of GROUP x EDGE_STEPS x EDGE_GROUPS doubles: edge_width<E> for E
// = width, chosen among E = 1 to LANES - 1.
template<size_t... W>
inline void edge(size_t width, size_t groups, double *r, size_t stride, size_t c,
                 const double *b, const double *a, size_t k, double *scratch, FiniteSum *finite,
                 std::index_sequence<W...>)
{
    ((width == W + 1 ? edge_width<int(W) + 1>(groups, r, stride, c, b, a, k, scratch, finite)
                     : void()),
     ...);
}

// r (m x n) = a (m x k) b (k x n), each element from 0.0 with the products added in ascending
// inner index; the rows of b and r are `stride` doubles apart (n, or more for a part of wider
// matrices). The tiles (GROUP rows, as wide as the registers allow) read both operands where
// they are: a small b stays in the level-1 and level-2 caches, and copying it into panels would
// cost more than it saves. Whole groups of rows leave the columns past the last whole vector
// to edge_columns. With `infinite` not null, the infinite elements of r are added to it: the
// tiles add up the elements they finish while they still hold them in registers, and only when
// that sum is not finite are the elements counted one by one.
void product(const double *a, const double *b, double *r, size_t m, size_t k, size_t n,
             size_t stride, size_t *infinite)
{
    const size_t body = tiled_columns(n);
    FiniteSum sum;
    for (size_t j0 = 0; j0 < n; j0 += COLUMN_BLOCK) {
        const size_t j1 = n - j0 < COLUMN_BLOCK ? n : j0 + COLUMN_BLOCK;
        for (size_t l0 = 0; l0 < k || l0 == 0; l0 += STEP_CHUNK) {
            const size_t steps = k - l0 < STEP_CHUNK ? k - l0 : STEP_CHUNK;
            FiniteSum *finite = infinite && l0 + steps == k ? &sum : nullptr;
            for (size_t i = 0; i < m; i += GROUP) {
                const int rows = m - i < GROUP ? int(m - i) : int(GROUP);
                const size_t end = rows == int(GROUP) && j1 > body ? body : j1;
                if (end <= j0)
                    continue;
                double *dst[GROUP];
                const double *f[GROUP];
                for (int q = 0; q < rows; ++q) {
                    dst[q] = r + (i + size_t(q)) * stride;
                    f[q] = a + (i + size_t(q)) * k + l0;
                }
                if (l0 == 0)
                    rows_any<Add, true>(rows, dst, j0, end, b + l0 * stride, ptrdiff_t(stride), f,
                                        1, steps, finite);
                else
                    rows_any<Add, false>(rows, dst, j0, end, b + l0 * stride, ptrdiff_t(stride),
                                         f, 1, steps, finite);
            }
            if (k == 0)
                break;
        }
    }
    if constexpr (EDGE_COLUMNS) {
        if (body < n) {
            double scratch[GROUP * EDGE_STEPS * EDGE_GROUPS];
            edge(n - body, m / GROUP, r, stride, body, b, a, k, scratch,
                 infinite ? &sum : nullptr, std::make_index_sequence<LANES - 1>());
        }
    }
    if (infinite && !sum.finite())
        *infinite += count_infinite_elements(r, m, n, stride);
}

// The product's tile at the AVX-512 level: eight rows by three vectors (24 columns), the 24
// sums in registers, each step's factor of a row broadcast once for its three multiplies (a
// multiply that broadcasts its factor from memory itself costs a load for each, which this
// core's load ports feel more than its vector pipes feel the broadcast). Rows dst[0 .. 7],
// columns [0, 24): step s adds panel row s (24 doubles from panel + 24 s) times the eight
// factors group[8 s .. 8 s + 7], one to each row. With Zero the sums start at 0.0 instead of
// the stored elements.
template<bool Zero>
void wide_tile(double *const *dst, const double *panel, const double *group, size_t steps)
{
    if constexpr (LANES == 8) {
        vec acc[8][3];
        #pragma GCC unroll 8
        for (int r = 0; r < 8; ++r)
            #pragma GCC unroll 3
            for (int v = 0; v < 3; ++v)
                acc[r][v] = Zero ? vec{} : load(dst[r] + 8 * v);
        for (size_t s = 0; s < steps; ++s) {
            const vec p0 = load(panel), p1 = load(panel + 8), p2 = load(panel + 16);
            #pragma GCC unroll 8
            for (int r = 0; r < 8; ++r) {
                const double f = group[r];
                acc[r][0] = acc[r][0] + p0 * f;
                acc[r][1] = acc[r][1] + p1 * f;
                acc[r][2] = acc[r][2] + p2 * f;
            }
            panel += 24;
            group += 8;
        }
        #pragma GCC unroll 8
        for (int r = 0; r < 8; ++r)
            #pragma GCC unroll 3
            for (int v = 0; v < 3; ++v)
                store(dst[r] + 8 * v, acc[r][v]);
    }
}
// The width of the wide tile, where there is one.
const size_t WIDE_TILE = LANES == 8 ? 24 : 0;

// The blocking of a large product. A block of b (PACK_STEPS rows by up to PACK_COLUMNS
// columns) is copied into panels as wide as a register tile, each panel's rows side by side,
// so that a tile reads its panel from one run of memory; a block of a (PACK_ROWS rows by
// PACK_STEPS columns, kept in the level-2 cache) is copied a group of rows at a time with each
// step's factors of the group side by side. The sums still take their products in ascending
// inner index, the partial sums stored between blocks of steps: long blocks of steps store
// and reload them less often (the partial sums of a large product live past the level-2
// cache), which 512 steps did about 9% faster than 256 for orders 1000 and 2000, and longer
// ones no faster.
const size_t PACK_STEPS = 512;
const size_t PACK_ROWS = 128;
const size_t PACK_COLUMNS = 1024;
// The width of a panel of b: the wide tile's where there is one, else two vectors.
const size_t PANEL = WIDE_TILE > 0 ? WIDE_TILE : 2 * LANES;
// The doubles of scratch that packed_product needs, and the part of it that holds a block of
// a (all that rows_of_block needs).
const size_t PACK_A_SCRATCH = PACK_ROWS * PACK_STEPS;
const size_t PACK_SCRATCH = PACK_STEPS * PACK_COLUMNS + PACK_A_SCRATCH;

// The steps [l0, l0 + steps) of the columns [j0, j1) of b (k x n, row stride n) into panels
// of TW columns (the last one narrower): panel p holds `steps` rows of its width from
// out + p * steps * TW.
inline void pack_b(const double *b, size_t n, size_t l0, size_t steps, size_t j0, size_t j1,
                   double *out)
{
    const size_t TW = PANEL;
    for (size_t j = j0; j < j1; j += TW) {
        const size_t w = j1 - j < TW ? j1 - j : TW;
        double *panel = out + (j - j0) * steps;
        const double *src = b + l0 * n + j;
        if (w == TW) {
            for (size_t s = 0; s < steps; ++s)
                for (size_t c = 0; c < TW; c += LANES)
                    store(panel + s * TW + c, load(src + s * n + c));
        } else {
            for (size_t s = 0; s < steps; ++s)
                for (size_t c = 0; c < w; ++c)
                    panel[s * w + c] = src[s * n + c];
        }
    }
}

// The tiles of one block of steps [l0, l0 + steps): the rows [i0, i1) of r (rows `stride`
// doubles apart), whose factors pack_a packed from row i0 into packedA, by the columns [j0, j1),
// whose panels pack_b packed from column j0 into packedB. Steps after the first block add to
// the partial sums that r holds.
inline void block_tiles(const double *packedA, const double *packedB, double *r, size_t stride,
                        size_t i0, size_t i1, size_t j0, size_t j1, size_t l0, size_t steps)
{
    const size_t TW = PANEL;
    for (size_t j = j0; j < j1; j += TW) {
        const size_t w = j1 - j < TW ? j1 - j : TW;
        const double *panel = packedB + (j - j0) * steps;
        for (size_t i = i0; i < i1; i += GROUP) {
            const int rows = i1 - i < GROUP ? int(i1 - i) : int(GROUP);
            const double *group = packedA + (i - i0) * steps;
            double *dst[GROUP];
            const double *f[GROUP];
            for (int q = 0; q < rows; ++q) {
                dst[q] = r + (i + size_t(q)) * stride + j;
                f[q] = group + q;
            }
            if constexpr (WIDE_TILE > 0) {
                if (rows == int(GROUP) && w == WIDE_TILE) {
                    if (l0 == 0)
                        wide_tile<true>(dst, panel, group, steps);
                    else
                        wide_tile<false>(dst, panel, group, steps);
                    continue;
                }
            }
            if (rows == int(GROUP) && GROUP > 4) {
                if (l0 == 0)
                    row_tiles<GROUP, Add, true>(dst, 0, w, panel, ptrdiff_t(w), f, rows, steps);
                else
                    row_tiles<GROUP, Add, false>(dst, 0, w, panel, ptrdiff_t(w), f, rows, steps);
                continue;
            }
            for (int q0 = 0; q0 < rows; q0 += 4) {
                const int part = rows - q0 < 4 ? rows - q0 : 4;
                if (l0 == 0)
                    rows_any<Add, true>(part, dst + q0, 0, w, panel, ptrdiff_t(w), f + q0, rows,
                                        steps);
                else
                    rows_any<Add, false>(part, dst + q0, 0, w, panel, ptrdiff_t(w), f + q0, rows,
                                         steps);
            }
        }
    }
}

// product() through packed blocks of both operands, with `scratch` of PACK_SCRATCH doubles,
// for the columns [0, n) of b and r, whose rows are `stride` doubles apart (a part of wider
// matrices). With `infinite` not null, the infinite elements of the result are added to it,
// each group of rows counted as it is finished (while it is still in the cache).
void packed_product(const double *a, const double *b, double *r, size_t m, size_t k, size_t n,
                    size_t stride, double *scratch, size_t *infinite)
{
    double *packedB = scratch;
    double *packedA = scratch + PACK_STEPS * PACK_COLUMNS;
    for (size_t j0 = 0; j0 < n; j0 += PACK_COLUMNS) {
        const size_t j1 = n - j0 < PACK_COLUMNS ? n : j0 + PACK_COLUMNS;
        for (size_t l0 = 0; l0 < k; l0 += PACK_STEPS) {
            const size_t steps = k - l0 < PACK_STEPS ? k - l0 : PACK_STEPS;
            pack_b(b, stride, l0, steps, j0, j1, packedB);
            for (size_t i0 = 0; i0 < m; i0 += PACK_ROWS) {
                const size_t i1 = m - i0 < PACK_ROWS ? m : i0 + PACK_ROWS;
                pack_a(a, k, l0, steps, i0, i1, packedA);
                block_tiles(packedA, packedB, r, stride, i0, i1, j0, j1, l0, steps);
                if (infinite && l0 + steps == k)
                    *infinite += count_infinite_rows(r + i0 * stride + j0, i1 - i0, j1 - j0,
                                                     stride);
            }
        }
    }
}

// A product whose threads share one packed copy of b (k x n, rows n doubles apart), its block of
// steps [l0, l0 + steps) from packed + l0 * n with the panel of column j at j * steps in it.
// pack_b_part packs the columns [j0, j1) of one block (j0 on a panel's edge); rows_of_block
// takes the rows [0, m) of a (rows k doubles apart) through one block into the same rows of r,
// packing them in `scratch` (PACK_A_SCRATCH doubles).
void pack_b_part(const double *b, size_t n, size_t l0, size_t steps, size_t j0, size_t j1,
                 double *packed)
{
    pack_b(b, n, l0, steps, j0, j1, packed + l0 * n + j0 * steps);
}

void rows_of_block(const double *a, size_t k, const double *packed, double *r, size_t m, size_t n,
                   size_t l0, size_t steps, double *scratch)
{
    for (size_t i0 = 0; i0 < m; i0 += PACK_ROWS) {
        const size_t i1 = m - i0 < PACK_ROWS ? m : i0 + PACK_ROWS;
        pack_a(a, k, l0, steps, i0, i1, scratch);
        block_tiles(scratch, packed + l0 * n, r, n, i0, i1, 0, n, l0, steps);
    }
}

// One step of the forward sweep on a panel of columns kept one after another, each `stride`
// doubles long: in each of the panel's first `columns` columns, the rows [first, rows) lose
// the column's entry in row `pivotRow` times their factor, factors[i] for row i.
void panel_step(double *panel, size_t stride, size_t columns, const double *factors,
                size_t pivotRow, size_t first, size_t rows)
{
    for (size_t c = 0; c < columns; ++c) {
        double *column = panel + c * stride;
        const double s = column[pivotRow];
        vec pv;
        for (size_t l = 0; l < LANES; ++l)
            pv[l] = s;
        size_t i = first;
        for (; i + LANES <= rows; i += LANES) {
            const vec product = pv * load(factors + i);
            store(column + i, load(column + i) - product);
        }
        for (; i < rows; ++i) {
            const double product = s * factors[i];
            column[i] = column[i] - product;
        }
    }
}

// The forward sweep's steps [k0, k1), already taken in the columns left of c0, brought to the
// columns [c0, c1) of the rows below k0: row p takes step k' (pivot row k', factor a(p, k'))
// for k' from k0 up to p - 1 or k1 - 1, in order.
void forward_block(double *a, size_t n, size_t k0, size_t k1, size_t c0, size_t c1)
{
    if (c0 >= c1)
        return;
    // The pivot rows of the block, each after the ones above it, in tiles of rows: a tile's
    // rows take the steps of the rows above the tile together, and then, row by row, the
    // steps of the tile's rows above them.
    for (size_t g = k0 + 1; g < k1; g += GROUP) {
        const int rows = k1 - g < GROUP ? int(k1 - g) : int(GROUP);
        double *dst[GROUP];
        const double *f[GROUP];
        for (int q = 0; q < rows; ++q) {
            dst[q] = a + (g + size_t(q)) * n;
            f[q] = dst[q] + k0;
        }
        update_rows<Subtract, false>(rows, dst, c0, c1, a + k0 * n, ptrdiff_t(n), f, 1, g - k0);
        for (int q = 1; q < rows; ++q) {
            const double *fq = dst[q] + g;
            update_rows<Subtract, false>(1, &dst[q], c0, c1, a + g * n, ptrdiff_t(n), &fq, 1,
                                         size_t(q));
        }
    }
    for (size_t i = k1; i < n; i += GROUP) {
        const int rows = n - i < GROUP ? int(n - i) : int(GROUP);
        double *dst[GROUP];
        const double *f[GROUP];
        for (int q = 0; q < rows; ++q) {
            dst[q] = a + (i + size_t(q)) * n;
            f[q] = dst[q] + k0;
        }
        update_rows<Subtract, false>(rows, dst, c0, c1, a + k0 * n, ptrdiff_t(n), f, 1, k1 - k0);
    }
}

// The forward sweep's row operations on the columns [c0, c1) of the right-hand side, applied
// after the sweep on a: row p loses row k' times the factor F(p, k') stored left of a's
// diagonal, for k' from 0 to p - 1 in order. b holds n rows of m columns, the right-hand
// side's columns from `first` on (column c at b[row * m + c - first]). With `triangle` row k'
// holds nothing but zeros right of column k' (and every factor is finite), so those columns
// are left out.
void forward_right_side(const double *a, size_t n, double *b, size_t m, bool triangle, size_t c0,
                        size_t c1, size_t first)
{
    for (size_t p0 = 1; p0 < n; p0 += GROUP) {
        const int rows = n - p0 < GROUP ? int(n - p0) : int(GROUP);
        double *dst[GROUP];
        const double *f[GROUP];
        for (int q = 0; q < rows; ++q)
            dst[q] = b + (p0 + size_t(q)) * m;
        // The steps all rows of the tile share: k' below p0.
        if (triangle) {
            const size_t width = p0 + size_t(rows) < c1 ? p0 + size_t(rows) : c1;
            for (size_t t0 = c0; t0 < width; t0 += 2 * LANES) {
                const size_t t1 = t0 + 2 * LANES < width ? t0 + 2 * LANES : width;
                // Rows k' above t0 hold zeros in these columns.
                for (int q = 0; q < rows; ++q)
                    f[q] = a + (p0 + size_t(q)) * n + t0;
                if (t0 < p0)
                    update_rows<Subtract, false>(rows, dst, t0 - first, t1 - first, b + t0 * m,
                                                 ptrdiff_t(m), f, 1, p0 - t0);
            }
        } else {
            for (int q = 0; q < rows; ++q)
                f[q] = a + (p0 + size_t(q)) * n;
            update_rows<Subtract, false>(rows, dst, c0 - first, c1 - first, b, ptrdiff_t(m), f, 1,
                                         p0);
        }
        // The steps inside the tile, row by row, each row taking its steps k' from p0 up to
        // p - 1 together. With `triangle` the columns from p on are left out: there row k'
        // holds zeros for every k' < p, and an element left of p never holds -0.0 (it starts
        // at +0.0, and only -0.0 less +0.0 gives -0.0), so taking away a zero product changes
        // nothing.
        for (int q = 1; q < rows; ++q) {
            const size_t p = p0 + size_t(q);
            const double *fk = a + p * n + p0;
            const size_t end = triangle && p < c1 ? p : c1;
            if (end > c0)
                update_rows<Subtract, false>(1, &dst[q], c0 - first, end - first, b + p0 * m,
                                             ptrdiff_t(m), &fk, 1, p - p0);
        }
    }
}

// The backward sweep's row operations on the columns [c0, c1) of b: row i loses row k times
// g(i, k), stored in a(i, k) right of the diagonal, for k from n - 1 down to i + 1.
void backward_right_side(const double *a, size_t n, double *b, size_t m, size_t c0, size_t c1)
{
    if (n < 2)
        return;
    size_t end = n - 1; // rows [.., end) still to do; row n - 1 has no steps
    while (end > 0) {
        const int rows = end < GROUP ? int(end) : int(GROUP);
        const size_t i0 = end - size_t(rows);
        double *dst[GROUP];
        const double *f[GROUP];
        for (int q = 0; q < rows; ++q) {
            dst[q] = b + (i0 + size_t(q)) * m;
            f[q] = a + (i0 + size_t(q)) * n + (n - 1);
        }
        // Steps k = n - 1 down to end, shared by the tile's rows.
        update_rows<Subtract, false>(rows, dst, c0, c1, b + (n - 1) * m, -ptrdiff_t(m), f, -1,
                                     n - end);
        // Steps inside the tile, from its bottom row up, each row taking its steps k from
        // end - 1 down to i + 1 together.
        for (int q = rows - 2; q >= 0; --q) {
            const size_t i = i0 + size_t(q);
            const double *fk = a + i * n + (end - 1);
            update_rows<Subtract, false>(1, &dst[q], c0, c1, b + (end - 1) * m, -ptrdiff_t(m),
                                         &fk, -1, end - 1 - i);
        }
        end = i0;
    }
}

// The columns [c0, c1) of each row k of b divided by d[k * dStride].
void divide_rows(double *b, size_t n, size_t m, const double *d, size_t dStride, size_t c0,
                 size_t c1)
{
    for (size_t k = 0; k < n; ++k) {
        const double x = d[k * dStride];
        double *row = b + k * m;
        size_t c = c0;
        for (; c + LANES <= c1; c += LANES)
            store(row + c, load(row + c) / x);
        for (; c < c1; ++c)
            row[c] = row[c] / x;
    }
}

// The backward sweep's factors, in the places right of the diagonal of the n x n block a:
// each entry there divided by the diagonal entry of its column, which `diagonal` (n doubles
// of scratch) holds while the rows are divided one after another.
void backward_factors(double *a, size_t n, double *diagonal)
{
    for (size_t k = 0; k < n; ++k)
        diagonal[k] = a[k * n + k];
    for (size_t i = 0; i + 1 < n; ++i) {
        double *row = a + i * n;
        size_t c = i + 1;
        for (; c + LANES <= n; c += LANES)
            store(row + c, load(row + c) / load(diagonal + c));
        for (; c < n; ++c)
            row[c] = row[c] / diagonal[c];
    }
}

// The right-hand side's share of the elimination for its columns [c0, c1), which depend on no
// other column: the forward sweep's row operations, the backward sweep's, and the division by
// the diagonal.
// b holds n rows of m columns, the right-hand side's columns from `first` on.
void solve_columns(const double *a, size_t n, double *b, size_t m, bool triangle, size_t c0,
                   size_t c1, size_t first)
{
    forward_right_side(a, n, b, m, triangle, c0, c1, first);
    backward_right_side(a, n, b, m, c0 - first, c1 - first);
    divide_rows(b, n, m, a, n + 1, c0 - first, c1 - first);
}
