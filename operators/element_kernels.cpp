#include "element_kernels.h"

#include "matrix_kernels.h"

#include <cstdint>

#include <immintrin.h>

// The kernels' inner loops at each instruction-set level.
#define KERNELS_SOURCE "element_kernels_impl.h"
#include "each_level.inc"

size_t combine_vector(ElementOp op, const double* a, double aScalar, const double* b,
                      double bScalar, double* r, size_t n, bool countInfinite)
{
    switch (matrix_kernel_level()) {
    case MatrixKernelLevel::Avx512:
        return avx512::combine(op, a, aScalar, b, bScalar, r, n, countInfinite);
    case MatrixKernelLevel::Avx2:
        return avx2::combine(op, a, aScalar, b, bScalar, r, n, countInfinite);
    case MatrixKernelLevel::Generic:
        break;
    }
    return generic::combine(op, a, aScalar, b, bScalar, r, n, countInfinite);
}

void compare_vector(Relation relation, const double* a, double aScalar, const double* b,
                    double bScalar, bool* flags, size_t n)
{
    switch (matrix_kernel_level()) {
    case MatrixKernelLevel::Avx512:
        return avx512::compare(relation, a, aScalar, b, bScalar, flags, n);
    case MatrixKernelLevel::Avx2:
        return avx2::compare(relation, a, aScalar, b, bScalar, flags, n);
    case MatrixKernelLevel::Generic:
        break;
    }
    generic::compare(relation, a, aScalar, b, bScalar, flags, n);
}

bool sqrt_vector(const double* x, double* r, size_t n)
{
    switch (matrix_kernel_level()) {
    case MatrixKernelLevel::Avx512:
        return avx512::square_roots(x, r, n);
    case MatrixKernelLevel::Avx2:
        return avx2::square_roots(x, r, n);
    case MatrixKernelLevel::Generic:
        break;
    }
    return generic::square_roots(x, r, n);
}

size_t count_true_flags(const bool* flags, size_t n)
{
    // Eight flags at a time in a general register: no vector unit of any level needed.
    return generic::count_true(flags, n);
}

size_t count_true_doubles(const double* x, size_t n)
{
    switch (matrix_kernel_level()) {
    case MatrixKernelLevel::Avx512:
        return avx512::count_true(x, n);
    case MatrixKernelLevel::Avx2:
        return avx2::count_true(x, n);
    case MatrixKernelLevel::Generic:
        break;
    }
    return generic::count_true(x, n);
}

void true_flag_positions(const bool* flags, size_t n, double* out, size_t found)
{
    switch (matrix_kernel_level()) {
    case MatrixKernelLevel::Avx512:
        return avx512::true_positions(flags, n, out, found);
    case MatrixKernelLevel::Avx2:
        return avx2::true_positions(flags, n, out, found);
    case MatrixKernelLevel::Generic:
        break;
    }
    generic::true_positions(flags, n, out, found);
}

void true_double_positions(const double* x, size_t n, double* out, size_t found)
{
    switch (matrix_kernel_level()) {
    case MatrixKernelLevel::Avx512:
        return avx512::true_positions(x, n, out, found);
    case MatrixKernelLevel::Avx2:
        return avx2::true_positions(x, n, out, found);
    case MatrixKernelLevel::Generic:
        break;
    }
    generic::true_positions(x, n, out, found);
}
