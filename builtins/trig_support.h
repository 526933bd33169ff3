#pragma once

// The inverse hyperbolic reciprocals in forms that keep their accuracy where the textbook
// logarithms lose it: (x + 1) / (x - 1) rounds to 1 for large x, and 1/x + sqrt(1/x^2 + 1)
// cancels to 0 for negative x of small size. Both are odd functions; the caller has already
// refused the arguments outside their domains (|x| <= 1 for acoth, 0 for acsch).

#include <cmath>

// acoth x = 0.5 * ln((x + 1) / (x - 1)) = 0.5 * ln(1 + 2 / (x - 1)), taken for |x| and given
// x's sign: for x near -1 the quotient 2 / (x - 1) lies just above -1 and the sum 1 + 2 / (x - 1)
// would cancel, while for |x| > 1 it is positive. At the infinities the quotient is 0, so
// acoth(+-inf) is +-0.
inline double acoth_value(double x)
{
    if (x < 0)
        return -acoth_value(-x);
    return 0.5 * std::log1p(2.0 / (x - 1.0));
}

// acsch x = ln(1/x + sqrt(1/x^2 + 1)), taken for |x| and given x's sign.
inline double acsch_value(double x)
{
    if (x < 0)
        return -acsch_value(-x);
    // Below 2^-26, sqrt(1/x^2 + 1) is 1/x to far better than one ulp of the result, and
    // ln(2/x) = ln 2 - ln x keeps clear of 1/x^2, which overflows long before x reaches the
    // smallest doubles.
    if (x < 0x1p-26)
        return 0.6931471805599453 - std::log(x);
    const double y = 1.0 / x;
    if (y < 1.0) {
        // ln(1 + u) with u = y + sqrt(y^2 + 1) - 1, written without the cancellation.
        return std::log1p(y + y * y / (1.0 + std::sqrt(y * y + 1.0)));
    }
    return std::log(y + std::sqrt(y * y + 1.0));
}
