#include "format_double.h"

#include <cmath>

namespace {

// The units digit of the integer part of a non-negative x.
int digit_of(double x)
{
    const double d = std::fmod(std::floor(x), 10.0);
    if (!(d >= 0.0)) // also NaN
        return 0;
    return d > 9.0 ? 9 : static_cast<int>(d);
}

// x * 10^exponent without passing through an infinite power of ten (subnormal values need
// exponents above 308).
double scale_up(double x, int exponent)
{
    if (exponent > 300)
        return (x * 1e300) * std::pow(10.0, exponent - 300);
    return x * std::pow(10.0, exponent);
}

void append_exponent(std::string &out, bool negative, int exponent)
{
    out += negative ? "e-" : "e+";
    if (exponent >= 100)
        out += static_cast<char>('0' + exponent / 100);
    out += static_cast<char>('0' + exponent / 10 % 10);
    out += static_cast<char>('0' + exponent % 10);
}

// Adds one to the digit at `last` of a fixed-form number whose first digit stands at
// `firstDigit`, `start` being where this number's text begins in `out`. Nines of the fraction
// become blanks, nines of the integer part become zeros. A carry out of the leftmost digit puts
// a "1" in front of it: in the blank before the number, moving a sign one place left, or, when
// no blank is left inside this number's own text, by inserting it.
void carry_fixed(std::string &out, std::size_t start, std::size_t firstDigit, std::size_t last)
{
    bool inFraction = true;
    std::size_t i = last + 1;
    while (i-- > firstDigit) {
        char &c = out[i];
        if (c == '.') {
            inFraction = false;
            continue;
        }
        if (c == '9') {
            c = inFraction ? ' ' : '0';
            continue;
        }
        ++c;
        return;
    }
    // The carry passed the leftmost digit.
    if (firstDigit > start && out[firstDigit - 1] == ' ') {
        out[firstDigit - 1] = '1';
    } else if (firstDigit > start && out[firstDigit - 1] == '-') {
        if (firstDigit - 1 > start && out[firstDigit - 2] == ' ') {
            out[firstDigit - 2] = '-';
            out[firstDigit - 1] = '1';
        } else {
            out.insert(firstDigit, 1, '1');
        }
    } else {
        out.insert(firstDigit, 1, '1');
    }
}

// Writes the fraction digits of x (0 <= x < 1) after the point, at most `allowed` of them,
// stopping early at a zero digit when nothing worth showing follows it within the budget. When
// all allowed digits were written, rounds half up at the last one (with allowed == 0: at the
// digit before the point).
void append_fraction(std::string &out, std::size_t start, std::size_t firstDigit, double x,
                     int allowed)
{
    for (int i = 0; i < allowed; ++i) {
        x *= 10.0;
        const int d = digit_of(x);
        if (d == 0) {
            double whole;
            const double rest = std::modf(x, &whole);
            if (rest == 0.0 || i + std::round(-std::log10(rest)) >= allowed)
                return;
        }
        out += static_cast<char>('0' + d);
    }
    if (digit_of(x * 10.0) > 4)
        carry_fixed(out, start, firstDigit, out.size() - 1);
}

// a < 1, fixed form: "0." and up to `precision` digits.
void small_fixed(std::string &out, std::size_t start, double a, int precision)
{
    const std::size_t firstDigit = out.size();
    out += "0.";
    append_fraction(out, start, firstDigit, a, precision);
}

// a < 1, exponent form: d.ddd e-XX with the mantissa rounded half up.
void small_exponent(std::string &out, double a, double logValue, int precision)
{
    int exponent = static_cast<int>(std::ceil(logValue));
    double m = scale_up(a, exponent);
    // log10 may be off by a hair near powers of ten; keep 1 <= m < 10.
    if (m >= 10.0) {
        --exponent;
        m = scale_up(a, exponent);
    } else if (m < 1.0 && scale_up(a, exponent + 1) < 10.0) {
        ++exponent;
        m = scale_up(a, exponent);
    }
    const int fractionDigits = precision - 2 - (exponent < 100 ? 2 : 3);

    const std::size_t lead = out.size();
    out += static_cast<char>('0' + digit_of(m));
    out += '.';
    double x = m;
    for (int k = 0; k < fractionDigits; ++k) {
        x *= 10.0;
        out += static_cast<char>('0' + digit_of(x));
    }
    if (digit_of(x * 10.0) > 4) {
        std::size_t i = out.size();
        bool done = false;
        while (!done && i-- > lead + 2) {
            if (out[i] == '9') {
                out[i] = '0';
            } else {
                ++out[i];
                done = true;
            }
        }
        if (!done) {
            if (out[lead] == '9') {
                out[lead] = '1';
                --exponent;
            } else {
                ++out[lead];
            }
        }
    }
    append_exponent(out, true, exponent);
}

// a >= 1 with more integer digits than the budget allows: leading digit, point and the next
// digits cut (not rounded), then e+XX.
void large_exponent(std::string &out, double integerPart, int precision)
{
    if (digit_of(integerPart) > 4)
        integerPart += 1.0;
    // The exponent of the leading digit: power <= I < the next power, both powers as doubles.
    // log10 may be one off either way near a power of ten. The quotient I / power does not decide
    // it: above 10^22 it can round up to 10 for an I below the next power
    // (99999999999999991611392 / 1e22), and the leading digit would come out as 0.
    int exponent = static_cast<int>(std::log10(integerPart));
    double power = std::pow(10.0, exponent);
    if (integerPart < power) {
        --exponent;
        power = std::pow(10.0, exponent);
    } else if (integerPart >= std::pow(10.0, exponent + 1)) {
        ++exponent;
        power = std::pow(10.0, exponent);
    }
    const int fractionDigits = precision - 2 - (exponent < 100 ? 2 : 3);

    // I / power may round up to 10 where I is just below the next power: its leading digit is 9.
    const double quotient = std::floor(integerPart / power);
    const int lead = quotient > 9.0 ? 9 : static_cast<int>(quotient);
    out += static_cast<char>('0' + lead);
    out += '.';
    double rest = integerPart - lead * power;
    for (int k = 1; k <= fractionDigits; ++k) {
        const double lower = std::pow(10.0, exponent - k);
        double d = std::floor(rest / lower);
        d = d < 0.0 ? 0.0 : (d > 9.0 ? 9.0 : d);
        out += static_cast<char>('0' + static_cast<int>(d));
        rest -= d * lower;
    }
    append_exponent(out, false, exponent);
}

// a >= 1 whose integer digits fit: all integer digits, the point and as many fraction digits
// as the budget leaves, rounded half up at the last one.
void large_fixed(std::string &out, std::size_t start, double integerPart, double fraction,
                 int exponent, int precision)
{
    const std::size_t firstDigit = out.size();
    for (int k = exponent; k >= 0; --k)
        out += static_cast<char>('0' + digit_of(integerPart / std::pow(10.0, k)));
    out += '.';
    if (fraction == 0.0)
        return;
    const int allowed = precision - exponent;
    if (allowed < std::round(-std::log10(fraction)))
        return;
    append_fraction(out, start, firstDigit, fraction, allowed);
}

void finish(std::string &out, std::size_t start, std::size_t numberStart, int precision,
            bool pad, bool keepPoint)
{
    if (!pad) {
        std::size_t end = out.size();
        while (end > start && out[end - 1] == ' ')
            --end;
        out.resize(end);
        if (!keepPoint && end > start && out[end - 1] == '.')
            out.resize(end - 1);
        return;
    }
    if (!keepPoint) {
        std::size_t end = out.size();
        while (end > start && out[end - 1] == ' ')
            --end;
        if (end > start && out[end - 1] == '.')
            out[end - 1] = ' ';
    }
    const std::size_t width = static_cast<std::size_t>(precision + 2);
    if (out.size() - numberStart < width)
        out.append(width - (out.size() - numberStart), ' ');
}

} // namespace

void format_double(double value, std::string &out, int leadingSpaces, int precision, bool pad,
                   bool keepPoint)
{
    if (leadingSpaces < 0)
        leadingSpaces = 0;
    const std::size_t start = out.size();
    out.append(static_cast<std::size_t>(leadingSpaces), ' ');
    const std::size_t numberStart = out.size();
    if (std::signbit(value)) {
        if (leadingSpaces > 0)
            out[numberStart - 1] = '-';
        else
            out += '-';
    }

    if (std::isnan(value)) {
        out += "nan";
    } else if (std::isinf(value)) {
        out += "inf";
    } else if (value == 0.0) {
        out += '0';
        if (keepPoint)
            out += '.';
    } else {
        const double a = std::fabs(value);
        if (a < 1.0) {
            const double logValue = -std::log10(a);
            if (logValue <= precision)
                small_fixed(out, start, a, precision);
            else
                small_exponent(out, a, logValue, precision);
        } else {
            double integerPart;
            const double fraction = std::modf(a, &integerPart);
            int exponent = static_cast<int>(std::log10(a));
            // log10 rounds to the next power of ten just below it; count the digits of I.
            if (exponent > 0 && integerPart < std::pow(10.0, exponent))
                --exponent;
            else if (exponent < 308 && integerPart >= std::pow(10.0, exponent + 1))
                ++exponent;
            if (exponent <= precision)
                large_fixed(out, start, integerPart, fraction, exponent, precision);
            else
                large_exponent(out, integerPart, precision);
        }
    }
    finish(out, start, numberStart, precision, pad, keepPoint);
}

std::string format_double(double value, int leadingSpaces, int precision, bool pad,
                          bool keepPoint)
{
    std::string out;
    format_double(value, out, leadingSpaces, precision, pad, keepPoint);
    return out;
}
