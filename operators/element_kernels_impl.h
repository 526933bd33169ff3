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
