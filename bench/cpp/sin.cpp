// The floor for bench/sin.l: the C library's sin of 1,000,000 doubles from 0.001 to 1000, ten
// times, as a plain loop into a freshly allocated block each time. sin keeps the C library's
// results bit for bit, so this loop is what that costs; NumPy's vector sin (bench/numpy/sin.py)
// gives other bits for some arguments.
#include <cmath>
#include <cstdio>
#include <memory>

int main()
{
    const size_t n = 1000000;
    std::unique_ptr<double[]> x(new double[n]);
    for (size_t i = 0; i < n; ++i)
        x[i] = double(i + 1) / 1000;
    std::unique_ptr<double[]> y;
    for (int k = 0; k < 10; ++k) {
        std::unique_ptr<double[]> t(new double[n]);
        for (size_t i = 0; i < n; ++i)
            t[i] = std::sin(x[i]);
        y = std::move(t);
    }
    std::printf("%g\n", y[n - 1]);
    return 0;
}
