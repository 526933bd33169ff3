#include "element_kernels.h"

#include "matrix_kernels.h"

#include <cstdint>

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
