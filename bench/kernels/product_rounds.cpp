// The matrix product kernel beside a BLAS dgemm in one process: rounds of `times` products of
// order n, ours and the BLAS's in turn, each round timed apart (wall clock), so that both
// sides meet the same state of a shared machine and the ratio is taken round by round. The
// BLAS is loaded with dlopen from the path given (OpenBLAS serial or threaded, as bench/run
// unpacks them). Each product gets a fresh result array, as `p = a * a` does, through the
// program's own array allocation (array_new.cpp, linked in by bench/kernels/run).
//
// Usage: product_rounds N TIMES ROUNDS BLAS_LIBRARY [ours|blas]
// Prints min and median per product of each side and of the ratio ours / BLAS; with `ours` or
// `blas` only that side runs (threaded runs compare whole processes, so that one side's idle
// threads do not take the processors from the other's).
#include "matrix_kernels.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

typedef void (*Dgemm)(const char *, const char *, const int *, const int *, const int *,
                      const double *, const double *, const int *, const double *, const int *,
                      const double *, double *, const int *);

void report(const char *name, std::vector<double> v, double scale, const char *unit)
{
    std::sort(v.begin(), v.end());
    std::printf("%-6s min %10.3f %s  median %10.3f %s\n", name, v.front() * scale, unit,
                v[v.size() / 2] * scale, unit);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s N TIMES ROUNDS BLAS_LIBRARY [ours|blas]\n", argv[0]);
        return 2;
    }
    const size_t n = std::strtoul(argv[1], nullptr, 10);
    const int times = std::atoi(argv[2]);
    const int rounds = std::atoi(argv[3]);
    const bool ours = argc < 6 || std::strcmp(argv[5], "ours") == 0;
    const bool blas = argc < 6 || std::strcmp(argv[5], "blas") == 0;
    Dgemm dgemm = nullptr;
    if (blas) {
        void *library = dlopen(argv[4], RTLD_NOW);
        dgemm = library ? reinterpret_cast<Dgemm>(dlsym(library, "dgemm_")) : nullptr;
        if (!dgemm) {
            std::fprintf(stderr, "no dgemm_ in %s: %s\n", argv[4], dlerror());
            return 1;
        }
    }
    // The operand of bench/matrix_product_<n>.l.
    std::vector<double> a(n * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            a[i * n + j] = double(i + 1) / double(n) + double(j + 1) / 1000.0;
    const int order = int(n);
    const double one = 1.0, zero = 0.0;
    double last = 0.0;
    std::vector<double> oursTimes, blasTimes;
    for (int round = 0; round < rounds; ++round) {
        if (ours) {
            const auto start = std::chrono::steady_clock::now();
            for (int t = 0; t < times; ++t) {
                std::unique_ptr<double[]> p(new double[n * n]);
                matrix_product(a.data(), a.data(), p.get(), n, n, n, true);
                last = p[n * n - 1];
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            oursTimes.push_back(took.count() / times);
        }
        if (blas) {
            const auto start = std::chrono::steady_clock::now();
            for (int t = 0; t < times; ++t) {
                std::unique_ptr<double[]> p(new double[n * n]);
                // Column order: the product of the transposes, the same work.
                dgemm("N", "N", &order, &order, &order, &one, a.data(), &order, a.data(), &order,
                      &zero, p.get(), &order);
                last += p[0] * 0.0;
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            blasTimes.push_back(took.count() / times);
        }
    }
    const double scale = n >= 500 ? 1e3 : 1e6;
    const char *unit = n >= 500 ? "ms" : "us";
    if (ours)
        report("ours", oursTimes, scale, unit);
    if (blas)
        report("blas", blasTimes, scale, unit);
    if (ours && blas) {
        std::vector<double> ratios;
        for (size_t i = 0; i < oursTimes.size(); ++i)
            ratios.push_back(oursTimes[i] / blasTimes[i]);
        report("ratio", ratios, 1.0, " ");
    }
    std::printf("last %.17g\n", last);
    return 0;
}
