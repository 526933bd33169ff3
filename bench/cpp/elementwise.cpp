// The floor for bench/elementwise.l: y = x .* x + 1 over 1,000,000 doubles, ten times, as a
// plain loop into a freshly allocated block each time (the script allocates its result too).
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
        for (size_t i = 0; i < n; ++i)
            t[i] = x[i] * x[i] + 1;
        y = std::move(t);
    }
    std::printf("%g\n", y[n - 1]);
    return 0;
}
