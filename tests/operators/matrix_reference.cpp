/*
 * Provides plain dense matrix routines on row-major arrays: a product, and an elimination that
 * solves a system in place and can also report determinant and rank. The elimination clears below
 * the diagonal, then above it, and finally divides the right-hand sides by what is left on the
 * diagonal. Both input arrays of the elimination are overwritten.
 */
#include "matrix_reference.h"

#include <cmath>
#include <utility>

namespace reference {

// The result must not overlap either input, because elements are written while later ones still
// read a and b. With k zero, every element becomes 0.0.
void product(const double *a, const double *b, double *r, size_t m, size_t k, size_t n)
{
    for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < n; ++j) {
            double sum = 0.0;
            for (size_t l = 0; l < k; ++l) {
                const double p = b[l * n + j] * a[i * k + l];
                sum = sum + p;
            }
            r[i * n + j] = sum;
        }
}

bool eliminate(double *a, double *b, int order, int columns, double *det, double *rank)
{
    // With neither det nor rank requested, a singular matrix ends the work at once; otherwise
    // elimination goes on so the diagonal can be counted.
    const bool stop = !det && !rank;
    const size_t n = order > 0 ? size_t(order) : 0;
    const size_t m = b && columns > 0 ? size_t(columns) : 0;
    int exchanges = 0;
    auto A = [&](size_t r, size_t c) -> double & { return a[r * n + c]; };
    auto swapRows = [&](size_t r, size_t k) {
        for (size_t c = 0; c < n; ++c)
            std::swap(A(r, c), A(k, c));
        for (size_t c = 0; c < m; ++c)
            std::swap(b[r * m + c], b[k * m + c]);
        ++exchanges;
    };
    auto clear = [&](size_t i, size_t k) {
        const double f = A(i, k) / A(k, k);
        A(i, k) = 0.0;
        for (size_t j = k + 1; j < n; ++j) {
            const double p = A(k, j) * f;
            A(i, j) = A(i, j) - p;
        }
        for (size_t c = 0; c < m; ++c) {
            const double p = b[k * m + c] * f;
            b[i * m + c] = b[i * m + c] - p;
        }
    };
    for (size_t k = 0; k < n; ++k) {
        // NaN never passes v > largest, so the first one is remembered separately and used only
        // when no other non-zero candidate exists.
        size_t best = n, firstNan = n;
        double largest = 0.0;
        for (size_t r = k + 1; r < n; ++r) {
            const double v = std::fabs(A(r, k));
            if (v > largest) {
                largest = v;
                best = r;
            }
            if (std::isnan(v) && firstNan == n)
                firstNan = r;
        }
        // A non-zero pivot stays unless it is under a tenth of the largest entry below: 1 stays
        // against 5 but is exchanged against 20.
        if (A(k, k) == 0.0) {
            const size_t r = best != n ? best : firstNan;
            if (r == n) {
                if (stop)
                    return false;
                continue;
            }
            swapRows(r, k);
        } else if (std::fabs(A(k, k)) < largest / 10.0) {
            swapRows(best, k);
        }
        for (size_t i = k + 1; i < n; ++i)
            clear(i, k);
    }
    for (size_t k = n; k-- > 1;) {
        if (A(k, k) == 0.0) {
            size_t r = 0;
            while (r < n && (r == k || A(r, k) == 0.0))
                ++r;
            if (r == n) {
                if (stop)
                    return false;
                continue;
            }
            swapRows(r, k);
        }
        for (size_t i = k; i-- > 0;)
            clear(i, k);
    }
    size_t nonZero = 0;
    for (size_t k = 0; k < n; ++k)
        if (A(k, k) != 0.0)
            ++nonZero;
    if (rank)
        *rank = double(nonZero);
    if (nonZero != n) {
        if (det)
            *det = 0.0;
        return false;
    }
    // Each row exchange flips the sign: 0,1;1,0 needs one, leaving diagonal 1,1 and determinant
    // -1. Order zero gives 1.
    if (det) {
        double product = n ? A(0, 0) : 1.0;
        for (size_t k = 1; k < n; ++k)
            product = product * A(k, k);
        *det = exchanges % 2 ? -product : product;
    }
    for (size_t k = 0; k < n; ++k)
        for (size_t c = 0; c < m; ++c)
            b[k * m + c] = b[k * m + c] / A(k, k);
    return true;
}

} // namespace reference
