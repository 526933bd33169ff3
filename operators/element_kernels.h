#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Element loops of the arithmetic operators over raw double arrays. An operand is either an
// array of n elements or one scalar that stands for every element (it keeps its side of the
// operator). The loops carry no checks, so the compiler can vectorise them; the operators
// classify the results afterwards (count_infinite, count_zero), which gives the same records
// and the same outcome as a test after every element.

template <class Op>
inline void combine_arrays(const double* a, const double* b, double* r, size_t n, Op op)
{
    for (size_t i = 0; i < n; ++i)
        r[i] = op(a[i], b[i]);
}

template <class Op>
inline void combine_scalar_array(double a, const double* b, double* r, size_t n, Op op)
{
    for (size_t i = 0; i < n; ++i)
        r[i] = op(a, b[i]);
}

template <class Op>
inline void combine_array_scalar(const double* a, double b, double* r, size_t n, Op op)
{
    for (size_t i = 0; i < n; ++i)
        r[i] = op(a[i], b);
}

// The operators whose element loops run on the processor's vector units, chosen at run time
// (element_kernels.cpp): r[i] = a[i] op b[i], a null array standing for its scalar, each
// result rounded as the plain loop rounds it. With countInfinite the number of infinite results
// is counted in the same pass and returned (otherwise 0). `r` may be `a` or `b`.
enum class ElementOp { Add, Subtract, Multiply, Divide, LeftDivide };
size_t combine_vector(ElementOp op, const double* a, double aScalar, const double* b,
                      double bScalar, double* r, size_t n, bool countInfinite);

// The element-wise comparisons of doubles, on the processor's vector units like the loops above:
// flags[i] = a[i] REL b[i] as 1 or 0, a null array standing for its scalar. IEEE comparisons:
// every relation with a NaN is false but NotEqual, and -0.0 equals 0.0.
enum class Relation { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
void compare_vector(Relation relation, const double* a, double aScalar, const double* b,
                    double bScalar, bool* flags, size_t n);

// r[i] = the square root of x[i], the correctly rounded one that std::sqrt gives (so the same
// double whatever the vector width). False when some x[i] is below 0 (r then holds nothing of
// use); -0.0 gives -0.0 and a NaN a NaN. `r` may be `x`.
bool sqrt_vector(const double* x, double* r, size_t n);

// The number of elements that are true: flags that are not 0, doubles that are not 0 (a NaN
// is true).
size_t count_true_flags(const bool* flags, size_t n);
size_t count_true_doubles(const double* x, size_t n);

// The ascending positions (as doubles) of the true elements into `out`: `found` of them, as
// many as count_true_* gives, and nothing is written past them.
void true_flag_positions(const bool* flags, size_t n, double* out, size_t found);
void true_double_positions(const double* x, size_t n, double* out, size_t found);

// Whether an operator has a vector loop, and which: none unless a specialisation below says so.
template <class Op>
struct VectorForm {
    static constexpr bool exists = false;
    static constexpr ElementOp op = ElementOp::Add;
};
template <ElementOp O>
struct VectorLoop {
    static constexpr bool exists = true;
    static constexpr ElementOp op = O;
};

// Dispatch on which operand is a scalar; a null array pointer means "use the scalar".
template <class Op>
inline void combine(const double* a, double aScalar, const double* b, double bScalar, double* r,
                    size_t n, Op op)
{
    if constexpr (VectorForm<Op>::exists) {
        combine_vector(VectorForm<Op>::op, a, aScalar, b, bScalar, r, n, false);
        return;
    }
    if (a && b)
        combine_arrays(a, b, r, n, op);
    else if (b)
        combine_scalar_array(aScalar, b, r, n, op);
    else
        combine_array_scalar(a, bScalar, r, n, op);
}

// Whether a double is infinite (either sign), by its bits: a test the element loops vectorise.
inline size_t infinite_bit(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7fffffffffffffffull) == 0x7ff0000000000000ull ? 1 : 0;
}

// combine() that also counts the infinite results as it writes them: one pass over the
// elements instead of a second one. `r` may be `a` or `b` (an operand's block written in place).
template <class Op>
inline size_t combine_counting_infinite(const double* a, double aScalar, const double* b,
                                        double bScalar, double* r, size_t n, Op op)
{
    if constexpr (VectorForm<Op>::exists)
        return combine_vector(VectorForm<Op>::op, a, aScalar, b, bScalar, r, n, true);
    size_t infinite = 0;
    if (a && b) {
        for (size_t i = 0; i < n; ++i) {
            const double x = op(a[i], b[i]);
            r[i] = x;
            infinite += infinite_bit(x);
        }
    } else if (b) {
        for (size_t i = 0; i < n; ++i) {
            const double x = op(aScalar, b[i]);
            r[i] = x;
            infinite += infinite_bit(x);
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            const double x = op(a[i], bScalar);
            r[i] = x;
            infinite += infinite_bit(x);
        }
    }
    return infinite;
}

// Number of infinite values (either sign) among n values; NaN does not count.
inline size_t count_infinite(const double* v, size_t n)
{
    size_t count = 0;
    for (size_t i = 0; i < n; ++i)
        count += std::isinf(v[i]) ? 1 : 0;
    return count;
}

// Number of values that compare equal to 0.0 (+0 and -0; NaN is not zero).
inline size_t count_zero(const double* v, size_t n)
{
    size_t count = 0;
    for (size_t i = 0; i < n; ++i)
        count += v[i] == 0.0 ? 1 : 0;
    return count;
}

struct AddOp { double operator()(double x, double y) const { return x + y; } };
struct SubtractOp { double operator()(double x, double y) const { return x - y; } };
struct MultiplyOp { double operator()(double x, double y) const { return x * y; } };
struct DivideOp { double operator()(double x, double y) const { return x / y; } };
// x .\ y is y / x.
struct LeftDivideOp { double operator()(double x, double y) const { return y / x; } };
template <> struct VectorForm<AddOp> : VectorLoop<ElementOp::Add> {};
template <> struct VectorForm<SubtractOp> : VectorLoop<ElementOp::Subtract> {};
template <> struct VectorForm<MultiplyOp> : VectorLoop<ElementOp::Multiply> {};
template <> struct VectorForm<DivideOp> : VectorLoop<ElementOp::Divide> {};
template <> struct VectorForm<LeftDivideOp> : VectorLoop<ElementOp::LeftDivide> {};

struct PowerOp { double operator()(double x, double y) const { return std::pow(x, y); } };
struct RemainderOp { double operator()(double x, double y) const { return std::fmod(x, y); } };
