// The loops of the element-wise kernels. element_kernels.cpp includes this file once for each
// instruction set it can choose at run time, each time inside its own namespace and after
// defining LANES, the doubles of that set's widest vector register. It includes nothing.
//
// Every element is computed with the one operation of the plain loop, rounded to double; the
// count of infinite results is taken in the same pass by a compare on the vector of results.

typedef double vec __attribute__((vector_size(LANES * 8)));
typedef long long ivec __attribute__((vector_size(LANES * 8)));

inline __attribute__((always_inline)) vec load(const double *p)
{
    vec v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline __attribute__((always_inline)) void store(double *p, vec v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

// Every lane x (-0.0 stays -0.0, which 0.0 + x would not).
inline __attribute__((always_inline)) vec splat(double x)
{
    vec v;
    for (size_t l = 0; l < LANES; ++l)
        v[l] = x;
    return v;
}

// -1 in each lane that holds an infinity of either sign, 0 elsewhere (NaN included).
inline __attribute__((always_inline)) ivec infinite_lanes(vec x)
{
    const ivec magnitude = (ivec)x & 0x7fffffffffffffffLL;
    return magnitude == 0x7ff0000000000000LL;
}

inline __attribute__((always_inline)) size_t lane_sum(ivec v)
{
    long long total = 0;
    for (size_t l = 0; l < LANES; ++l)
        total += v[l];
    return size_t(total);
}

inline __attribute__((always_inline)) size_t infinite_one(double x)
{
    uint64_t bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7fffffffffffffffull) == 0x7ff0000000000000ull ? 1 : 0;
}

// r[i] = Op(x[i], y[i]), where an operand given as a scalar (AS or BS) stands for every
// element. With Count the infinite results are counted and returned.
template<class Op, bool AS, bool BS, bool Count>
size_t run(const double *a, double aScalar, const double *b, double bScalar, double *r, size_t n)
{
    ivec count0{}, count1{};
    size_t i = 0;
    const vec av = splat(aScalar), bv = splat(bScalar);
    for (; i + 2 * LANES <= n; i += 2 * LANES) {
        const vec x0 = Op::apply(AS ? av : load(a + i), BS ? bv : load(b + i));
        const vec x1 = Op::apply(AS ? av : load(a + i + LANES), BS ? bv : load(b + i + LANES));
        store(r + i, x0);
        store(r + i + LANES, x1);
        if (Count) {
            count0 -= infinite_lanes(x0);
            count1 -= infinite_lanes(x1);
        }
    }
    size_t infinite = Count ? lane_sum(count0 + count1) : 0;
    for (; i < n; ++i) {
        const double x = Op::apply(AS ? aScalar : a[i], BS ? bScalar : b[i]);
        r[i] = x;
        if (Count)
            infinite += infinite_one(x);
    }
    return infinite;
}

template<class Op, bool Count>
size_t shapes(const double *a, double aScalar, const double *b, double bScalar, double *r,
              size_t n)
{
    if (a && b)
        return run<Op, false, false, Count>(a, aScalar, b, bScalar, r, n);
    if (b)
        return run<Op, true, false, Count>(a, aScalar, b, bScalar, r, n);
    return run<Op, false, true, Count>(a, aScalar, b, bScalar, r, n);
}

struct Plus {
    template<class T>
    static inline __attribute__((always_inline)) T apply(T x, T y) { return x + y; }
};
struct Minus {
    template<class T>
    static inline __attribute__((always_inline)) T apply(T x, T y) { return x - y; }
};
struct Times {
    template<class T>
    static inline __attribute__((always_inline)) T apply(T x, T y) { return x * y; }
};
struct Over {
    template<class T>
    static inline __attribute__((always_inline)) T apply(T x, T y) { return x / y; }
};
struct Under {
    template<class T>
    static inline __attribute__((always_inline)) T apply(T x, T y) { return y / x; }
};

template<bool Count>
size_t dispatch(ElementOp op, const double *a, double aScalar, const double *b, double bScalar,
                double *r, size_t n)
{
    switch (op) {
    case ElementOp::Add:
        return shapes<Plus, Count>(a, aScalar, b, bScalar, r, n);
    case ElementOp::Subtract:
        return shapes<Minus, Count>(a, aScalar, b, bScalar, r, n);
    case ElementOp::Multiply:
        return shapes<Times, Count>(a, aScalar, b, bScalar, r, n);
    case ElementOp::Divide:
        return shapes<Over, Count>(a, aScalar, b, bScalar, r, n);
    case ElementOp::LeftDivide:
        break;
    }
    return shapes<Under, Count>(a, aScalar, b, bScalar, r, n);
}

size_t combine(ElementOp op, const double *a, double aScalar, const double *b, double bScalar,
               double *r, size_t n, bool countInfinite)
{
    return countInfinite ? dispatch<true>(op, a, aScalar, b, bScalar, r, n)
                         : dispatch<false>(op, a, aScalar, b, bScalar, r, n);
}

// ---- Comparisons ----

typedef unsigned char flag_lanes __attribute__((vector_size(LANES)));

// The lanes of a comparison's result (-1 true, 0 false) as flag bytes 1 and 0, into p.
inline __attribute__((always_inline)) void store_flags(bool *p, ivec lanes)
{
    const flag_lanes bytes = __builtin_convertvector(lanes, flag_lanes) & 1;
    __builtin_memcpy(p, &bytes, sizeof bytes);
}

struct IsLess {
    template<class T>
    static inline __attribute__((always_inline)) auto apply(T x, T y) { return x < y; }
};
struct IsLessEqual {
    template<class T>
    static inline __attribute__((always_inline)) auto apply(T x, T y) { return x <= y; }
};
struct IsGreater {
    template<class T>
    static inline __attribute__((always_inline)) auto apply(T x, T y) { return x > y; }
};
struct IsGreaterEqual {
    template<class T>
    static inline __attribute__((always_inline)) auto apply(T x, T y) { return x >= y; }
};
struct IsEqual {
    template<class T>
    static inline __attribute__((always_inline)) auto apply(T x, T y) { return x == y; }
};
struct IsNotEqual {
    template<class T>
    static inline __attribute__((always_inline)) auto apply(T x, T y) { return x != y; }
};

// flags[i] = Rel(x[i], y[i]), where an operand given as a scalar (AS or BS) stands for every
// element.
template<class Rel, bool AS, bool BS>
void compare_run(const double *a, double aScalar, const double *b, double bScalar, bool *flags,
                 size_t n)
{
    size_t i = 0;
    const vec av = splat(aScalar), bv = splat(bScalar);
    for (; i + 4 * LANES <= n; i += 4 * LANES) {
        #pragma GCC unroll 4
        for (size_t q = 0; q < 4; ++q) {
            const size_t at = i + q * LANES;
            store_flags(flags + at,
                        (ivec)Rel::apply(AS ? av : load(a + at), BS ? bv : load(b + at)));
        }
    }
    for (; i < n; ++i)
        flags[i] = Rel::apply(AS ? aScalar : a[i], BS ? bScalar : b[i]);
}

template<class Rel>
void compare_shapes(const double *a, double aScalar, const double *b, double bScalar,
                    bool *flags, size_t n)
{
    if (a && b)
        compare_run<Rel, false, false>(a, aScalar, b, bScalar, flags, n);
    else if (b)
        compare_run<Rel, true, false>(a, aScalar, b, bScalar, flags, n);
    else
        compare_run<Rel, false, true>(a, aScalar, b, bScalar, flags, n);
}

void compare(Relation relation, const double *a, double aScalar, const double *b, double bScalar,
             bool *flags, size_t n)
{
    switch (relation) {
    case Relation::Less:
        return compare_shapes<IsLess>(a, aScalar, b, bScalar, flags, n);
    case Relation::LessEqual:
        return compare_shapes<IsLessEqual>(a, aScalar, b, bScalar, flags, n);
    case Relation::Greater:
        return compare_shapes<IsGreater>(a, aScalar, b, bScalar, flags, n);
    case Relation::GreaterEqual:
        return compare_shapes<IsGreaterEqual>(a, aScalar, b, bScalar, flags, n);
    case Relation::Equal:
        return compare_shapes<IsEqual>(a, aScalar, b, bScalar, flags, n);
    case Relation::NotEqual:
        break;
    }
    compare_shapes<IsNotEqual>(a, aScalar, b, bScalar, flags, n);
}

// ---- Square roots ----

// The square root of every lane: the instruction rounds each correctly, as std::sqrt does.
template<class V>
inline __attribute__((always_inline)) V sqrt_lanes(V x)
{
    // (The zero-masking form with every lane kept: GCC warns about the undefined lanes that
    // the plain form's header passes.)
    if constexpr (sizeof(V) == 64)
        return (V)_mm512_maskz_sqrt_pd(__mmask8(0xff), (__m512d)x);
    else if constexpr (sizeof(V) == 32)
        return (V)_mm256_sqrt_pd((__m256d)x);
    else
        return (V)_mm_sqrt_pd((__m128d)x);
}

bool square_roots(const double *x, double *r, size_t n)
{
    ivec negative0{}, negative1{};
    const vec zero{};
    size_t i = 0;
    for (; i + 2 * LANES <= n; i += 2 * LANES) {
        const vec x0 = load(x + i), x1 = load(x + i + LANES);
        negative0 |= (ivec)(x0 < zero);
        negative1 |= (ivec)(x1 < zero);
        store(r + i, sqrt_lanes(x0));
        store(r + i + LANES, sqrt_lanes(x1));
    }
    bool negative = lane_sum(negative0 | negative1) != 0;
    for (; i < n; ++i) {
        negative = negative || x[i] < 0;
        r[i] = __builtin_sqrt(x[i] < 0 ? 0.0 : x[i]);
    }
    return !negative;
}

// ---- Positions of true elements ----

// Eight elements' truth as one byte each (1 true, 0 false) in a word, element j in byte j.
inline __attribute__((always_inline)) uint64_t truth_bytes(const bool *flags)
{
    uint64_t word;
    __builtin_memcpy(&word, flags, sizeof word);
    // A flag is 0 or 1; any other byte still counts once.
    word |= word >> 4;
    word |= word >> 2;
    word |= word >> 1;
    return word & 0x0101010101010101ull;
}

inline __attribute__((always_inline)) uint64_t truth_bytes(const double *x)
{
    alignas(8) bool bytes[8];
    const vec zero{};
    #pragma GCC unroll 8
    for (size_t q = 0; q < 8; q += LANES)
        store_flags(bytes + q, (ivec)(load(x + q) != zero));
    uint64_t word;
    __builtin_memcpy(&word, bytes, sizeof word);
    return word;
}

inline __attribute__((always_inline)) bool is_true(bool flag) { return flag; }
inline __attribute__((always_inline)) bool is_true(double x) { return x != 0; }

// The number of bytes that are 1 in a word of truth bytes: their sum, in the top byte of the
// product (a processor without a population count instruction does it as fast).
inline __attribute__((always_inline)) size_t true_in(uint64_t word)
{
    return size_t((word * 0x0101010101010101ull) >> 56);
}

template<class T>
size_t count_true(const T *x, size_t n)
{
    size_t count = 0, i = 0;
    for (; i + 8 <= n; i += 8)
        count += true_in(truth_bytes(x + i));
    for (; i < n; ++i)
        count += is_true(x[i]) ? 1 : 0;
    return count;
}

// The positions (as doubles) of the true bytes of a word, element j of the word at position
// `first` + j, into out[0 ..]: with AVX-512, the eight positions as one vector, compressed to the
// true ones and stored whole (eight doubles, so there must be room for eight); elsewhere each
// position goes to the next free place, which only a true element keeps (the next position
// goes to the same place otherwise), so that the choice is in the count, never in a jump that
// the data would make hard to predict. Gives the number of true bytes.
template<size_t L>
inline __attribute__((always_inline)) size_t word_positions(uint64_t word, size_t first,
                                                            double *out)
{
    if constexpr (L == 8) {
        const __m512i bytes =
            _mm512_maskz_cvtepu8_epi64(__mmask8(0xff), _mm_cvtsi64_si128((long long)word));
        const __mmask8 keep = _mm512_test_epi64_mask(bytes, bytes);
        const __m512d positions = _mm512_add_pd(_mm512_set1_pd(double(first)),
                                                _mm512_set_pd(7, 6, 5, 4, 3, 2, 1, 0));
        _mm512_storeu_pd(out, _mm512_maskz_compress_pd(keep, positions));
        return size_t(__builtin_popcount(keep));
    } else {
        size_t k = 0;
        #pragma GCC unroll 8
        for (size_t j = 0; j < 8; ++j) {
            out[k] = double(first + j);
            k += size_t(word >> (8 * j)) & 1;
        }
        return k;
    }
}

// The positions of the true elements among n, `found` of them: eight elements at a time while
// eight more positions fit, the rest one by one.
template<class T>
void true_positions(const T *x, size_t n, double *out, size_t found)
{
    size_t i = 0, k = 0;
    for (; i + 8 <= n && k + 8 <= found; i += 8)
        k += word_positions<LANES>(truth_bytes(x + i), i, out + k);
    for (; i < n; ++i) {
        if (is_true(x[i]))
            out[k++] = double(i);
    }
}
