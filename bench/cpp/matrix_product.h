// The floor for the matrix product rows: the product of bench/matrix_product_<n>.l as the plain
// triple loop, each element from 0.0 with its products added in ascending inner index, as the
// kernels compute it (bit for bit), compiled with -O2 as bench/run compiles every C++ peer.
#include <cstdio>
#include <memory>

inline int product_floor(const size_t n, const int times)
{
    std::unique_ptr<double[]> a(new double[n * n]), p(new double[n * n]);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            a[i * n + j] = double(i + 1) / double(n) + double(j + 1) / 1000.0;
    for (int t = 0; t < times; ++t) {
        // Opaque to the optimiser, so that each turn computes the product again.
        asm volatile("" : : "r"(a.get()) : "memory");
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = 0; j < n; ++j) {
                double sum = 0.0;
                for (size_t l = 0; l < n; ++l)
                    sum = sum + a[l * n + j] * a[i * n + l];
                p[i * n + j] = sum;
            }
        }
    }
    std::printf("%.15g\n", p[n * n - 1]);
    return 0;
}
