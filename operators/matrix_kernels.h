#pragma once

#include <cstddef>

// Dense matrix routines over plain row-ordered double blocks (element (r, c) of a matrix with
// c columns at index r * columns + c). They are shared by the matrix operators and the
// linear-algebra built-ins.

// r (m x n) = a (m x k) times b (k x n). Every element starts at 0.0 and takes its k products
// in ascending inner index, each partial sum rounded to double; the loop runs row by row of a
// and b so that both are read contiguously.
void matrix_product(const double* a, const double* b, double* r, size_t m, size_t k, size_t n);

// A new block of n x n doubles (array allocation, owned by the caller) with `value` on the
// diagonal and 0.0 elsewhere; null when it can't be allocated. For n below 1 the block is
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
bool gauss_eliminate(double* a, double* b, int n, int m, double* det, double* rank);
