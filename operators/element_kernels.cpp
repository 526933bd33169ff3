#include "element_kernels.h"

#include "matrix_kernels.h"

#include <cstdint>

// The vector loops, compiled for the base instruction set, for AVX2 and for AVX-512 (never
// with fused multiply-add); the level is the matrix kernels' one.
#pragma GCC diagnostic ignored "-Wpsabi"
namespace generic {
const size_t LANES = 2;
#include "element_kernels_impl.h"
} // namespace generic

#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
const size_t LANES = 4;
#include "element_kernels_impl.h"
} // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")
namespace avx512 {
const size_t LANES = 8;
#include "element_kernels_impl.h"
} // namespace avx512
#pragma GCC pop_options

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
