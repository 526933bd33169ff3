#pragma once

#include <string>

// An exact model of the number formatter's rules, for the tests: the same steps as
// format_double takes (the fixed and exponent forms, the early stop after a zero digit, the
// rounding half up, the carry and the layout of the three callers), worked on the exact decimal
// value of a number instead of on doubles. Where the formatter's double arithmetic gives other
// digits, the model says what the rules give for the number itself.
namespace qrl_test {

// A positive number as its exact decimal digits: digits[0] (never '0') stands at 10^exponent,
// and the digits end with the last one that is not zero.
struct ExactDecimal
{
    std::string digits;
    int exponent = 0;

    // The digit at 10^position (0 beyond the digits).
    int digitAt(int position) const;
    // Whether a digit other than 0 stands below 10^position.
    bool anyDigitBelow(int position) const;
    // <0, 0, >0 as this number is less than, equal to or greater than `other`.
    int compare(const ExactDecimal &other) const;

    // The exact value of a finite positive long double (and so of every double), through the
    // C library's conversion, which gives every digit exactly.
    static ExactDecimal of(long double magnitude);
    // The number a formatter text stands for ("  -1.234e+09", "0.05", "12345678."): false when
    // the text holds no number (nan, inf).
    static bool fromText(const std::string &text, ExactDecimal &magnitude, bool &negative);
};

// The number's own text under the formatter's rules at `precision`, before its sign and its
// callers' blanks: the digits, the point and the exponent ("9.999e+22", "100000000.", "0.05");
// `carriedOut` tells that a carry wrote a new leading digit, which takes the place of a blank.
std::string model_number(const ExactDecimal &magnitude, int precision, bool &carriedOut);
// The number's text as a caller has it, with the arguments of format_double.
std::string model_layout(const std::string &number, bool carriedOut, bool negative, int leadingSpaces,
                         int precision, bool pad, bool keepPoint);

// What the formatter's rules write for the number of `magnitude` and sign `negative`, with the
// arguments of format_double.
std::string model_format(const ExactDecimal &magnitude, bool negative, int leadingSpaces, int precision,
                         bool pad, bool keepPoint);
// The same for a double, zeros, infinities and NaNs included.
std::string model_format(double value, int leadingSpaces, int precision, bool pad, bool keepPoint);

} // namespace qrl_test
