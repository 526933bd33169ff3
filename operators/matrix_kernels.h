#pragma once

#include <cstddef>

// Dense matrix routines over plain row-ordered double blocks (element (r, c) of a matrix with
// c columns at index r * columns + c). They are shared by the matrix operators and the
// linear-algebra built-ins.

// r (m x n) = a (m x k) times b (k x n). Every element starts at 0.0 and takes its k products
// in ascending inner index, each product and partial sum rounded to double (never fused). The
// elements are computed in register tiles, with AVX2 or AVX-512 where the processor has them,
// and large products are split into parts of rows over several threads that share one packed
// copy of b; none of that changes a result. With countInfinite it returns the number of infinite elements of r
// (either sign), counted as each part of r is finished; otherwise 0.
size_t matrix_product(const double* a, const double* b, double* r, size_t m, size_t k, size_t n,
                      bool countInfinite = false);

// A new block of n x n doubles (array allocation, owned by the caller) with `value` on the
// diagonal and 0.0 elsewhere; null when it can't be allocated, or when n x n elements could
// not be a matrix (n above 65535), before anything is allocated. For n below 1 the block is
// returned as allocated, with nothing written.
double* identity_matrix(int n, double value);

// Gauss-Jordan elimination of the n x n block a in place, applying every row operation to the
// n x m right-hand side b as well (b may be null). The forward sweep keeps the diagonal entry
// as its pivot unless it is zero or smaller in magnitude than a tenth of the largest entry
// below it in its column, and then exchanges with the row of that largest entry; the backward
// sweep replaces only a zero pivot, by the first other row from the top with a non-zero entry.
// A value counts as zero only when it compares equal to 0.0 (a NaN is not zero). With det and
// rank both null it returns false at the first pivot that can't be replaced; otherwise it runs
// to the end and stores the rank and the determinant (0.0 when not of full rank). True means
// full rank; b then holds the solution of a x = b (a's inverse when b was the identity).
// Every element of b is computed with the same operations, in the same order, as the sweeps
// done row by row over whole rows; the work is grouped into register tiles, updates that no
// result reads are left out, and the columns of a large right-hand side are spread over
// several threads.
bool gauss_eliminate(double* a, double* b, int n, int m, double* det, double* rank);

// value times the inverse of the n x n block a into the n x n block x, whose contents are not
// read: x ends as gauss_eliminate on a copy of a leaves identity_matrix(n, value), bit for bit,
// without the identity being written first. Singular: a is singular (x then holds nothing of
// use). NoMemory: not even the memory of the plain elimination could be had.
enum class Inversion { Inverted, Singular, NoMemory };
Inversion invert_matrix(const double* a, double* x, int n, double value);

// The kernels use the widest vectors the processor has (AVX-512 or AVX2, each without fused
// multiply-add). Limiting them to a lower level (for tests that compare the levels, and for
// benchmarks) changes only the speed, never a result.
enum class MatrixKernelLevel { Generic, Avx2, Avx512 };
void matrix_kernels_limit(MatrixKernelLevel level);
// The level in use: the processor's, at most the limit.
MatrixKernelLevel matrix_kernel_level();
// Products and right-hand sides of at least this many multiply-adds (1e8 unless changed) are
// split over threads; tests lower it to run the split on small matrices.
void matrix_kernels_parallel_work(double work);
