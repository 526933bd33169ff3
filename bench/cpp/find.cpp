// The floor for bench/find.l: find(x > 0) over 1,000,000 doubles, ten times, as plain loops: the
// flags, their count, and the positions (as doubles) in a block of that size.
#include <cmath>
#include <cstdio>
#include <memory>

int main()
{
    const size_t n = 1000000;
    std::unique_ptr<double[]> x(new double[n]);
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin(double(i + 1));
    std::unique_ptr<double[]> p;
    size_t found = 0;
    for (int k = 0; k < 10; ++k) {
        std::unique_ptr<bool[]> flags(new bool[n]);
        for (size_t i = 0; i < n; ++i)
            flags[i] = x[i] > 0;
        found = 0;
        for (size_t i = 0; i < n; ++i)
            found += flags[i] ? 1 : 0;
        std::unique_ptr<double[]> t(new double[found]);
        size_t j = 0;
        for (size_t i = 0; i < n; ++i)
            if (flags[i])
                t[j++] = double(i);
        p = std::move(t);
    }
    std::printf("%zu\n", found);
    return 0;
}
