/*
 * Forwards each element-wise kernel call to the copy of the loops compiled for the instruction set
 * that matrix_kernel_level() reports. The loop source is compiled once per level in its own
 * namespace, and the macro returns from the matching one. Positions take two passes: a count
 * first, then a position call that is given that count as found.
 */
#include "element_kernels.h"

#include "matrix_kernels.h"

#include <cstdint>

#include <immintrin.h>

// The kernels' inner loops at each instruction-set level.
#define KERNELS_SOURCE "element_kernels_impl.h"
#include "each_level.inc"

// Returns `call` made in the namespace of the kernel level in use.
#define AT_KERNEL_LEVEL(call)                                                                    \
    switch (matrix_kernel_level()) {                                                             \
    case MatrixKernelLevel::Avx512:                                                              \
        return avx512::call;                                                                     \
    case MatrixKernelLevel::Avx2:                                                                \
        return avx2::call;                                                                       \
    case MatrixKernelLevel::Generic:                                                             \
        break;                                                                                   \
    }                                                                                            \
    return generic::call

// At least one of a and b must be an array: with both null, the loops take a as the array and read
// through it.
size_t combine_vector(ElementOp op, const double* a, double aScalar, const double* b,
                      double bScalar, double* r, size_t n, bool countInfinite)
{
    AT_KERNEL_LEVEL(combine(op, a, aScalar, b, bScalar, r, n, countInfinite));
}

void compare_vector(Relation relation, const double* a, double aScalar, const double* b,
                    double bScalar, bool* flags, size_t n)
{
    AT_KERNEL_LEVEL(compare(relation, a, aScalar, b, bScalar, flags, n));
}

// A negative element does not stop the loop, so r is written in full even when the result is
// false; with r equal to x the inputs are lost.
bool sqrt_vector(const double* x, double* r, size_t n)
{
    AT_KERNEL_LEVEL(square_roots(x, r, n));
}

size_t count_true_flags(const bool* flags, size_t n)
{
    // Eight flags at a time in a general register: no vector unit of any level needed.
    return generic::count_true(flags, n);
}

size_t count_true_doubles(const double* x, size_t n)
{
    AT_KERNEL_LEVEL(count_true(x, n));
}

// The count must come from the same, unchanged flags. Blocks of eight are written only while eight
// places remain (with found 10 and 3 stored, 3 + 8 exceeds 10), but the one-by-one rest never
// checks found.
void true_flag_positions(const bool* flags, size_t n, double* out, size_t found)
{
    AT_KERNEL_LEVEL(true_positions(flags, n, out, found));
}

void true_double_positions(const double* x, size_t n, double* out, size_t found)
{
    AT_KERNEL_LEVEL(true_positions(x, n, out, found));
}
