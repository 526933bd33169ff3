#pragma once

// Plain loops that compute what the matrix kernels compute, written directly from the rules
// they follow and with no attention to speed: the fast kernels must agree with them element
// for element. (matrix_reference.cpp is compiled optimized even in the sanitized test build,
// where unoptimized loops took half the kernel tests' time; it never contracts a product and a
// sum, so each operation rounds as written.)

#include <cstddef>

namespace reference {

// r (m x n) = a (m x k) b (k x n): each element from 0.0, the products b(l, j) a(i, l) added
// in ascending l.
void product(const double *a, const double *b, double *r, size_t m, size_t k, size_t n);

// Gauss-Jordan elimination with the forward sweep's threshold pivot (the diagonal entry unless
// it is zero or below a tenth of the largest magnitude beneath it, then the first row of that
// largest magnitude; a zero pivot over zeros and NaNs takes the first NaN row) and the backward
// sweep's zero-pivot replacement from the top. Every row operation touches whole rows.
bool eliminate(double *a, double *b, int order, int columns, double *det, double *rank);

} // namespace reference
