// The floor for bench/max.l: the greatest of 1,000,000 doubles, ten times, as a plain loop.
#include <cstdio>
#include <memory>

int main()
{
    const size_t n = 1000000;
    std::unique_ptr<double[]> x(new double[n]);
    for (size_t i = 0; i < n; ++i)
        x[i] = double(i + 1);
    double s = 0;
    for (int k = 0; k < 10; ++k) {
        // Opaque to the optimiser, so that each turn reads the block again.
        asm volatile("" : : "r"(x.get()) : "memory");
        double m = x[0];
        for (size_t i = 1; i < n; ++i)
            if (x[i] > m)
                m = x[i];
        s = m;
    }
    std::printf("%g\n", s);
    return 0;
}
