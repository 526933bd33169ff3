// The inverse hyperbolic reciprocals against extended-precision references, and what the
// trigonometric frame does with values a script cannot write (no value at all).
#include "builtin_call.h"

#include "error_codes.h"
#include "trig_support.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Distance in units in the last place between two finite doubles of one sign.
int64_t ulp_distance(double a, double b)
{
    int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    if (ia < 0)
        ia = std::numeric_limits<int64_t>::min() - ia;
    if (ib < 0)
        ib = std::numeric_limits<int64_t>::min() - ib;
    return ia > ib ? ia - ib : ib - ia;
}

constexpr int64_t tolerance = 4;

// acoth x = 0.5 ln(1 + 2 / (|x| - 1)) with x's sign, in long double: |x| - 1 is exact, the
// quotient is positive (so ln(1 + z) is well conditioned) and the intermediate results carry
// eleven bits more than the double result needs.
double acoth_reference(double x)
{
    const long double a = std::fabs(static_cast<long double>(x));
    const long double value = 0.5L * std::log1p(2.0L / (a - 1.0L));
    return static_cast<double>(x < 0 ? -value : value);
}

// acsch x = asinh(1/x), with 1/x in long double (no overflow down to the smallest doubles).
double acsch_reference(double x)
{
    return static_cast<double>(std::asinh(1.0L / static_cast<long double>(x)));
}

const double acothArguments[] = {1.0000000001, 1.0 + 0x1p-52, 1.5, 2.0, 3.0, 10.0, 1e3, 1e8,
                                 1e15, 1e17, 1e100, 1e300, -1.0000001, -1.0 - 0x1p-52, -1.5, -2.0,
                                 -1e17, -1e300};

const double acschArguments[] = {1e-310, 1e-300, 1e-20, 1e-8, 0x1p-26, 0x1.0000000000001p-26,
                                 1e-3, 0.5, 0.9999999, 1.0, 1.0000001, 2.0, 10.0, 1e8, 1e17,
                                 1e300, 5e-324, 1.7976931348623157e308};

TEST(TrigStableForms, AcothStaysWithinAFewUlpOfTheReference)
{
    for (double x : acothArguments) {
        const double got = call_double("acoth", x);
        EXPECT_LE(ulp_distance(got, acoth_reference(x)), tolerance) << "acoth(" << x << ") = " << got;
        EXPECT_EQ(got, acoth_value(x));
        // Away from 1 the library's atanh of the reciprocal agrees as well.
        if (std::fabs(x) >= 2) {
            EXPECT_LE(ulp_distance(got, static_cast<double>(std::atanh(1.0L / x))), tolerance) << x;
        }
    }
    EXPECT_LE(ulp_distance(call_double("acoth", 2.0), 0.5 * std::log(3.0)), 1);
    // The quotient of the written formula rounds to 1 here and gives 0.
    EXPECT_GT(call_double("acoth", 1e17), 0.0);
}

TEST(TrigStableForms, AcschStaysWithinAFewUlpOfTheReferenceOnBothSides)
{
    for (double x : acschArguments) {
        for (double signedX : {x, -x}) {
            const double got = call_double("acsch", signedX);
            EXPECT_LE(ulp_distance(got, acsch_reference(signedX)), tolerance)
                << "acsch(" << signedX << ") = " << got;
            EXPECT_EQ(std::signbit(got), std::signbit(signedX)) << signedX;
        }
    }
    // 1/x + sqrt(1/x^2 + 1) cancels to 0 for this argument in the written formula.
    EXPECT_TRUE(std::isfinite(call_double("acsch", -1e-8)));
}

TEST(TrigStableForms, InfinitiesGiveZerosOfTheirSign)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (const char *name : {"acoth", "acsch"}) {
        const double up = call_double(name, inf);
        const double down = call_double(name, -inf);
        EXPECT_EQ(up, 0.0) << name;
        EXPECT_FALSE(std::signbit(up)) << name;
        EXPECT_EQ(down, 0.0) << name;
        EXPECT_TRUE(std::signbit(down)) << name;
    }
}

TEST(TrigFrame, NoValueIsATypeMismatchAndLeavesTheArgument)
{
    for (const char *name : {"sin", "acoth", "sec"}) {
        const BuiltinCall call = call_builtin(name, {Variable()});
        EXPECT_FALSE(call.ok) << name;
        EXPECT_EQ(call.errorCode, int(ERR_TYPE_MISMATCH)) << name;
        EXPECT_EQ(call.errorCount, 1);
        EXPECT_EQ(call.stackDepth, 1);
        EXPECT_EQ(call.result.type(), UNDEFINED_TYPE);
    }
}

TEST(TrigFrame, DomainErrorInAMatrixLeavesTheArgumentInPlace)
{
    Vector argument(DOUBLE_TYPE);
    for (double x : {0.5, 2.0, 0.1})
        argument.appendDouble(x);
    argument.setSize(1, 3);
    const BuiltinCall call = call_builtin("asin", {Variable(argument)});
    EXPECT_FALSE(call.ok);
    EXPECT_EQ(call.errorCode, int(ERR_BAD_ASIN_ARG));
    ASSERT_EQ(call.result.type(), VECTOR_TYPE);
    EXPECT_TRUE(call.result.getVector().sharesElementsWith(argument));
}

} // namespace
