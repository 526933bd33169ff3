#include "matrix_kernels.h"

#include <algorithm>
#include <cmath>
#include <new>

void matrix_product(const double* a, const double* b, double* r, size_t m, size_t k, size_t n)
{
    for (size_t i = 0; i < m; ++i) {
        double* row = r + i * n;
        std::fill(row, row + n, 0.0);
        const double* aRow = a + i * k;
        for (size_t l = 0; l < k; ++l) {
            const double ail = aRow[l];
            const double* bRow = b + l * n;
            for (size_t j = 0; j < n; ++j)
                row[j] = row[j] + bRow[j] * ail;
        }
    }
}

double* identity_matrix(int n, double value)
{
    const size_t order = n > 0 ? static_cast<size_t>(n) : 0;
    double* block = new (std::nothrow) double[order * order];
    if (!block)
        return nullptr;
    for (size_t r = 0; r < order; ++r) {
        double* row = block + r * order;
        std::fill(row, row + order, 0.0);
        row[r] = value;
    }
    return block;
}

namespace {

struct Elimination {
    double* a;
    double* b;
    size_t n;
    size_t m;
    int exchanges = 0;

    double& at(size_t r, size_t c) { return a[r * n + c]; }

    void exchange(size_t r, size_t k)
    {
        std::swap_ranges(a + r * n, a + r * n + n, a + k * n);
        if (b)
            std::swap_ranges(b + r * m, b + r * m + m, b + k * m);
        ++exchanges;
    }

    // The forward sweep's pivot for position k, chosen among row k and the rows below it. Row
    // k's entry stays the pivot unless it is zero or smaller in magnitude than a tenth of the
    // largest entry below it in column k; then the row of the largest entry (the first on
    // ties) takes its place. A zero pivot with nothing but zeros and NaNs below is replaced by
    // the first NaN row, as any non-zero entry would be. False: the pivot stays zero.
    bool choosePivot(size_t k)
    {
        double largest = 0.0;
        size_t largestRow = k;
        size_t firstNan = k;
        for (size_t r = k + 1; r < n; ++r) {
            const double v = std::fabs(at(r, k));
            if (v > largest) {
                largest = v;
                largestRow = r;
            } else if (firstNan == k && v != v) {
                firstNan = r;
            }
        }
        const double pivot = at(k, k);
        if (pivot == 0.0) {
            const size_t r = largestRow != k ? largestRow : firstNan;
            if (r == k)
                return false;
            exchange(r, k);
        } else if (std::fabs(pivot) < largest / 10.0) {
            exchange(largestRow, k);
        }
        return true;
    }

    // The backward sweep's replacement of a zero pivot at position k: the first row from the
    // top, other than k, whose entry in column k is not zero.
    bool replaceZeroPivot(size_t k)
    {
        for (size_t r = 0; r < n; ++r) {
            if (r != k && at(r, k) != 0.0) {
                exchange(r, k);
                return true;
            }
        }
        return false;
    }

    // Clears column k of row i with pivot row k.
    void eliminate(size_t i, size_t k, double pivot)
    {
        double* rowI = a + i * n;
        const double* rowK = a + k * n;
        const double f = rowI[k] / pivot;
        rowI[k] = 0.0;
        for (size_t j = k + 1; j < n; ++j)
            rowI[j] = rowI[j] - rowK[j] * f;
        if (b) {
            double* bI = b + i * m;
            const double* bK = b + k * m;
            for (size_t c = 0; c < m; ++c)
                bI[c] = bI[c] - bK[c] * f;
        }
    }
};

} // namespace

bool gauss_eliminate(double* a, double* b, int n, int m, double* det, double* rank)
{
    const bool stopAtSingular = !det && !rank;
    if (n <= 0) {
        if (rank)
            *rank = 0.0;
        if (det)
            *det = 1.0;
        return true;
    }
    Elimination e{a, b, static_cast<size_t>(n), b && m > 0 ? static_cast<size_t>(m) : 0};
    const size_t order = e.n;

    // Forward sweep. Pivots are chosen from row k and the rows below it only: the rows above
    // already hold earlier pivots, and bringing one of them down would leave its entries left
    // of the diagonal uneliminated (a regular matrix could then be reported singular).
    for (size_t k = 0; k < order; ++k) {
        if (!e.choosePivot(k)) {
            if (stopAtSingular)
                return false;
            continue;
        }
        const double pivot = e.at(k, k);
        for (size_t i = k + 1; i < order; ++i)
            e.eliminate(i, k, pivot);
    }

    // Backward sweep; here a zero pivot (left only by a singular matrix) may be replaced by any
    // other row, from the top.
    for (size_t k = order - 1; k >= 1; --k) {
        if (e.at(k, k) == 0.0 && !e.replaceZeroPivot(k)) {
            if (stopAtSingular)
                return false;
            continue;
        }
        const double pivot = e.at(k, k);
        for (size_t i = k; i-- > 0;)
            e.eliminate(i, k, pivot);
    }

    size_t nonZero = 0;
    for (size_t k = 0; k < order; ++k)
        nonZero += e.at(k, k) != 0.0 ? 1 : 0;
    if (rank)
        *rank = static_cast<double>(nonZero);
    if (nonZero != order) {
        if (det)
            *det = 0.0;
        return false;
    }
    if (det) {
        double product = e.at(0, 0);
        for (size_t k = 1; k < order; ++k)
            product = product * e.at(k, k);
        *det = (e.exchanges % 2) ? -product : product;
    }
    if (b) {
        for (size_t k = 0; k < order; ++k) {
            const double d = e.at(k, k);
            double* row = b + k * e.m;
            for (size_t c = 0; c < e.m; ++c)
                row[c] = row[c] / d;
        }
    }
    return true;
}
