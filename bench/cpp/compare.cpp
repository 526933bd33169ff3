// The floor for bench/compare.l: x > 0 over 1,000,000 doubles, ten times, as a plain loop into
// a freshly allocated block of flags each time.
#include <cmath>
#include <cstdio>
#include <memory>

int main()
{
    const size_t n = 1000000;
    std::unique_ptr<double[]> x(new double[n]);
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin(double(i + 1));
    std::unique_ptr<bool[]> y;
    for (int k = 0; k < 10; ++k) {
        std::unique_ptr<bool[]> t(new bool[n]);
        for (size_t i = 0; i < n; ++i)
            t[i] = x[i] > 0;
        y = std::move(t);
    }
    std::printf("%d\n", int(y[n - 1]));
    return 0;
}
