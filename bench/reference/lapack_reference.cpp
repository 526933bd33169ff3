// The reference point of the matrix benchmarks: the same work as bench/matrix_*.l done by
// the system's BLAS and LAPACK libraries (the general product, the LU solve, the LU inverse,
// the determinant from the LU factors and the rank from the singular values), timed inside
// the process. Prints one line per benchmark name with the seconds the work took.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
void dgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
            const double *alpha, const double *a, const int *lda, const double *b,
            const int *ldb, const double *beta, double *c, const int *ldc);
void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b,
            const int *ldb, int *info);
void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
void dgetri_(const int *n, double *a, const int *lda, const int *ipiv, double *work,
             const int *lwork, int *info);
void dgesdd_(const char *jobz, const int *m, const int *n, double *a, const int *lda, double *s,
             double *u, const int *ldu, double *vt, const int *ldvt, double *work,
             const int *lwork, int *iwork, int *info);
}

namespace {

const int n = 300;
volatile double sink;

template<class Work>
void time(const char *name, int repeats, Work work)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%s %.6f\n", name, took.count());
}

} // namespace

int main()
{
    // The matrices of the benchmark scripts (column order here, row order there: the product
    // and the solves are the same work either way).
    std::vector<double> product(n * n), hilbertLike(n * n), ones(n, 1.0), rhs(n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            product[size_t(i) * n + j] = (i + 1) / 300.0 + (j + 1) / 1000.0;
            const double d = double(i - j);
            hilbertLike[size_t(i) * n + j] = 1 / (d * d + 1);
            rhs[size_t(i)] += hilbertLike[size_t(i) * n + j];
        }
    std::vector<double> a(n * n), c(n * n), b(n), work(1), s(n);
    std::vector<int> pivots(n), iwork(8 * n);
    int info = 0;
    const double one = 1.0, zero = 0.0;
    const int nrhs = 1;

    time("matrix_product", 40, [&] {
        dgemm_("N", "N", &n, &n, &n, &one, product.data(), &n, product.data(), &n, &zero, c.data(), &n);
        sink = c[0];
    });
    time("matrix_divide", 40, [&] {
        a = hilbertLike;
        b = rhs;
        dgesv_(&n, &nrhs, a.data(), &n, pivots.data(), b.data(), &n, &info);
        sink = b[0];
    });
    int lwork = -1;
    dgetri_(&n, a.data(), &n, pivots.data(), work.data(), &lwork, &info);
    lwork = int(work[0]);
    work.resize(size_t(lwork));
    time("matrix_inverse", 40, [&] {
        a = hilbertLike;
        dgetrf_(&n, &n, a.data(), &n, pivots.data(), &info);
        dgetri_(&n, a.data(), &n, pivots.data(), work.data(), &lwork, &info);
        sink = a[0];
    });
    time("matrix_det", 40, [&] {
        a = hilbertLike;
        dgetrf_(&n, &n, a.data(), &n, pivots.data(), &info);
        double det = 1.0;
        for (int k = 0; k < n; ++k)
            det *= pivots[size_t(k)] != k + 1 ? -a[size_t(k) * n + k] : a[size_t(k) * n + k];
        sink = det;
    });
    int svdWork = -1;
    std::vector<double> query(1);
    dgesdd_("N", &n, &n, a.data(), &n, s.data(), nullptr, &n, nullptr, &n, query.data(), &svdWork,
            iwork.data(), &info);
    svdWork = int(query[0]);
    std::vector<double> svd(static_cast<size_t>(svdWork));
    time("matrix_rank", 40, [&] {
        a = hilbertLike;
        dgesdd_("N", &n, &n, a.data(), &n, s.data(), nullptr, &n, nullptr, &n, svd.data(),
                &svdWork, iwork.data(), &info);
        const double tolerance = n * s[0] * 2.220446049250313e-16;
        int rank = 0;
        for (int k = 0; k < n; ++k)
            rank += s[size_t(k)] > tolerance;
        sink = rank;
    });
    return 0;
}
