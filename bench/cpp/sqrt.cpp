// The floor for bench/sqrt.l: the square roots of 1,000,000 doubles, ten times, as a plain
// loop into a freshly allocated block each time, failing at a negative element as sqrt does.
#include <cmath>
#include <cstdio>
#include <memory>

int main()
{
    const size_t n = 1000000;
    std::unique_ptr<double[]> x(new double[n]);
    for (size_t i = 0; i < n; ++i)
        x[i] = double(i + 1);
    std::unique_ptr<double[]> y;
    for (int k = 0; k < 10; ++k) {
        std::unique_ptr<double[]> t(new double[n]);
        for (size_t i = 0; i < n; ++i) {
            if (x[i] < 0)
                return 1;
            t[i] = std::sqrt(x[i]);
        }
        y = std::move(t);
    }
    std::printf("%g\n", y[n - 1]);
    return 0;
}
