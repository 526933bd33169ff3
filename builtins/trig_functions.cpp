// Trigonometric and hyperbolic built-ins.
#include "builtin_table.h"
#include "elementwise_frame.h"
#include "error_codes.h"
#include "trig_support.h"

#include <cmath>

namespace {

// Implements the trigonometric and hyperbolic functions and their inverses, each as a function
// over a CallContext that hands a per-element rule to map_doubles. A rule writes its result
// through `out` and returns true, or returns false to refuse the argument, in which case the error
// code passed beside it applies. Functions defined for every double go through plain, quotients of
// those go through reciprocal, and inverses with a limited domain carry their own test. The table
// at the end ties each function to its number and script name.
constexpr double halfPi = 1.5707963267948966;

// A member whose rule has no domain test.
template <double (*f)(double)>
bool plain(CallContext *context)
{
    // The rule accepts every element, so no error code is passed along.
    return map_doubles<double>(context, [](double x, double &out) {
        out = f(x);
        return true;
    });
}

// 1 / f(x), refused where f(x) is exactly zero (either sign).
template <double (*f)(double), int error>
bool reciprocal(CallContext *context)
{
    return map_doubles<double>(context, [](double x, double &out) {
        const double value = f(x);
        // Only an exact zero is refused. cos(halfPi) comes out near 6.1e-17 because halfPi is
        // rounded, so sec there gives about 1.6e16 instead of an error. A NaN is not equal to 0
        // and goes on through the division.
        if (value == 0)
            return false;
        out = 1.0 / value;
        return true;
    }, error);
}

// These wrappers pin the double overload of each library function, giving plain and reciprocal one
// definite function to take as a template argument.
double sin_value(double x) { return std::sin(x); }
double cos_value(double x) { return std::cos(x); }
double tan_value(double x) { return std::tan(x); }
double atan_value(double x) { return std::atan(x); }
double sinh_value(double x) { return std::sinh(x); }
double cosh_value(double x) { return std::cosh(x); }
double tanh_value(double x) { return std::tanh(x); }
double asinh_value(double x) { return std::asinh(x); }
// Subtracting from halfPi keeps the result continuous between 0 and pi: acot(-1) is about 2.356,
// where atan(1 / x) would give -0.785. It also needs no division, so x = 0 simply gives halfPi.
double acot_value(double x) { return halfPi - std::atan(x); }

bool sin_function(CallContext *context) { return plain<sin_value>(context); }
bool cos_function(CallContext *context) { return plain<cos_value>(context); }
bool tan_function(CallContext *context) { return plain<tan_value>(context); }
bool atan_function(CallContext *context) { return plain<atan_value>(context); }
bool acot_function(CallContext *context) { return plain<acot_value>(context); }
bool sinh_function(CallContext *context) { return plain<sinh_value>(context); }
bool cosh_function(CallContext *context) { return plain<cosh_value>(context); }
bool tanh_function(CallContext *context) { return plain<tanh_value>(context); }
bool asinh_function(CallContext *context) { return plain<asinh_value>(context); }

bool cot_function(CallContext *context) { return reciprocal<tan_value, ERR_BAD_COT_ARG>(context); }
bool sec_function(CallContext *context) { return reciprocal<cos_value, ERR_BAD_SEC_ARG>(context); }
bool csc_function(CallContext *context) { return reciprocal<sin_value, ERR_BAD_CSC_ARG>(context); }
bool coth_function(CallContext *context) { return reciprocal<tanh_value, ERR_BAD_COTH_ARG>(context); }
// Where cosh overflows to infinity, the division gives 0.
bool sech_function(CallContext *context) { return reciprocal<cosh_value, ERR_BAD_SECH_ARG>(context); }
bool csch_function(CallContext *context) { return reciprocal<sinh_value, ERR_BAD_CSCH_ARG>(context); }

// The inverses test the argument itself; a NaN fails no comparison and passes through.
bool asin_function(CallContext *context)
{
    return map_doubles<double>(context, [](double x, double &out) {
        if (x < -1 || x > 1)
            return false;
        out = std::asin(x);
        return true;
    }, ERR_BAD_ASIN_ARG);
}

bool acos_function(CallContext *context)
{
    return map_doubles<double>(context, [](double x, double &out) {
        if (x < -1 || x > 1)
            return false;
        out = std::acos(x);
        return true;
    }, ERR_BAD_ACOS_ARG);
}

bool asec_function(CallContext *context)
{
    return map_doubles<double>(context, [](double x, double &out) {
        // The open interval leaves -1 and 1 valid and also catches 0 before the division below.
        // For x = -2 the result is acos(-0.5), about 2.094; an infinite x gives acos(0), which is
        // halfPi.
        if (x > -1 && x < 1)
            return false;
        out = std::acos(1.0 / x);
        return true;
    }, ERR_BAD_ASEC_ARG);
}

bool acsc_function(CallContext *context)
{
    return map_doubles<double>(context, [](double x, double &out) {
        if (x > -1 && x < 1)
            return false;
        // The reciprocal lies within [-1, 1] after the test, as asin requires: x = 2 gives
        // asin(0.5), about 0.524.
        out = std::asin(1.0 / x);
        return true;
    }, ERR_BAD_ACSC_ARG);
}

bool acosh_function(CallContext *context)
{
    return map_doubles<double>(context, [](double x, double &out) {
        // The bound itself is allowed: acosh(1) is 0.
        if (x < 1)
            return false;
        out = std::acosh(x);
        return true;
    }, ERR_BAD_ACOSH_ARG);
}

bool atanh_function(CallContext *context)
{
    return map_doubles<double>(context, [](double x, double &out) {
        // Both ends are refused as well, since atanh is infinite at -1 and 1.
        if (x <= -1 || x >= 1)
            return false;
        out = std::atanh(x);
        return true;
    }, ERR_BAD_ATANH_ARG);
}

bool acoth_function(CallContext *context)
{
    return map_doubles<double>(context, [](double x, double &out) {
        // acoth_value relies on this test: at 1 its divisor x - 1 would be 0, and at 0.5 it would
        // take the logarithm of a negative number. For x = 2 it returns half of ln 3, about 0.549.
        if (x >= -1 && x <= 1)
            return false;
        out = acoth_value(x);
        return true;
    }, ERR_BAD_ACOTH_ARG);
}

bool asech_function(CallContext *context)
{
    return map_doubles<double>(context, [](double x, double &out) {
        // Zero is refused before it is divided by, while 1 is allowed: there y is 1, the product
        // of roots is 0 and the result is ln 1 = 0.
        if (x <= 0 || x > 1)
            return false;
        const double y = 1.0 / x;
        // For the smallest (subnormal) x, 1 / x overflows; there the roots' product is 1 / x
        // to far better than an ulp, and the value is ln(2 / x) = ln 2 - ln x.
        if (std::isinf(y)) {
            out = 0.6931471805599453 - std::log(x);
            return true;
        }
        out = std::log(y + std::sqrt(y - 1.0) * std::sqrt(y + 1.0));
        return true;
    }, ERR_BAD_ASECH_ARG);
}

bool acsch_function(CallContext *context)
{
    return map_doubles<double>(context, [](double x, double &out) {
        // Matches -0.0 too, so acsch_value gets neither zero.
        if (x == 0)
            return false;
        out = acsch_value(x);
        return true;
    }, ERR_BAD_ACSCH_ARG);
}

// Numbers run from 0 to 23 without a gap and share none with the type and workspace tables.
const BuiltinRow trig_rows[] = {
    {  0, "sin", sin_function, PLAIN_NAME},
    {  1, "cos", cos_function, PLAIN_NAME},
    {  2, "tan", tan_function, PLAIN_NAME},
    {  3, "cot", cot_function, PLAIN_NAME},
    {  4, "sec", sec_function, PLAIN_NAME},
    {  5, "csc", csc_function, PLAIN_NAME},
    {  6, "asin", asin_function, PLAIN_NAME},
    {  7, "acos", acos_function, PLAIN_NAME},
    {  8, "atan", atan_function, PLAIN_NAME},
    {  9, "acot", acot_function, PLAIN_NAME},
    { 10, "asec", asec_function, PLAIN_NAME},
    { 11, "acsc", acsc_function, PLAIN_NAME},
    { 12, "sinh", sinh_function, PLAIN_NAME},
    { 13, "cosh", cosh_function, PLAIN_NAME},
    { 14, "tanh", tanh_function, PLAIN_NAME},
    { 15, "coth", coth_function, PLAIN_NAME},
    { 16, "sech", sech_function, PLAIN_NAME},
    { 17, "csch", csch_function, PLAIN_NAME},
    { 18, "asinh", asinh_function, PLAIN_NAME},
    { 19, "acosh", acosh_function, PLAIN_NAME},
    { 20, "atanh", atanh_function, PLAIN_NAME},
    { 21, "acoth", acoth_function, PLAIN_NAME},
    { 22, "asech", asech_function, PLAIN_NAME},
    { 23, "acsch", acsch_function, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(trig_builtins, trig_rows);
