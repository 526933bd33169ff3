#include "format_double_model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qrl_test {

namespace {

// The digits of the square root of 10: a rest of the fraction r is shown as digits, or left
// out, as the nearest integer to -log10(r) stands to the digits still allowed, and
// round(-log10(r)) >= k holds exactly when r <= sqrt(10) * 10^-k.
const char sqrt10Digits[] =
    "3162277660168379331998893544432718533719555139325216826857504852792594438639238221344248108379300295187347284152"
    "8400551485488560304538800146905195967001539033449216571792599406591501534741133394841240853169295770904715764610"
    "443692578790620378086099418283717115484063285529991185968245642033269616046913143361289497918902665295436126761"
    "787813500613881862785804636831349524780311437693346719738195131856784032312417954022183080458728446146002535775";

[[noreturn]] void model_fails(const char *why)
{
    std::fprintf(stderr, "format_double model: %s\n", why);
    std::abort();
}

// Whether the part of `a` below 10^position, read as the fraction r = 0.r1 r2 ... (r1 the digit
// at 10^(position - 1)), is at most sqrt(10) * 10^-k. r is not 0.
bool rest_at_most(const ExactDecimal &a, int position, int k)
{
    int first = 1;  // r's first digit that is not 0 stands at 10^-first
    while (a.digitAt(position - first) == 0)
        ++first;
    if (first != k)
        return first > k;
    // r and sqrt(10) * 10^-k begin at the same place: digit against digit. sqrt(10) has no end,
    // so r, which has one, is never equal to it.
    for (int i = 0; sqrt10Digits[i]; ++i) {
        const int d = a.digitAt(position - k - i), s = sqrt10Digits[i] - '0';
        if (d != s)
            return d < s;
    }
    model_fails("the digits of sqrt(10) ran out");
}

// A fixed-form number being written: its integer digits, then the fraction digits, before the
// point is put in.
struct FixedDigits
{
    std::string digits;
    int integerDigits = 0;
    bool carriedOut = false;  // a carry put a new digit in front

    // Adds one at the last digit: nines of the fraction become blanks, nines of the integer
    // part zeros, and a carry out of the leftmost digit writes a "1" in front of it.
    void addOne()
    {
        for (int i = int(digits.size()) - 1; i >= 0; --i) {
            if (digits[size_t(i)] != '9') {
                ++digits[size_t(i)];
                return;
            }
            digits[size_t(i)] = i >= integerDigits ? ' ' : '0';
        }
        digits.insert(digits.begin(), '1');
        ++integerDigits;
        carriedOut = true;
    }

    std::string text() const
    {
        return digits.substr(0, size_t(integerDigits)) + '.' + digits.substr(size_t(integerDigits));
    }
};

// The fraction digits of `a` from 10^(from - 1) down, at most `allowed`: a zero digit ends them
// when nothing follows it, or when i plus the nearest integer to -log10 of what follows is at
// least `allowed`. When all of them were written, the digit after the last rounds half up.
void append_fraction(const ExactDecimal &a, int from, int allowed, FixedDigits &number)
{
    for (int i = 0; i < allowed; ++i) {
        const int position = from - 1 - i;
        const int d = a.digitAt(position);
        if (d == 0 && (!a.anyDigitBelow(position) || rest_at_most(a, position, allowed - i)))
            return;
        number.digits += char('0' + d);
    }
    if (a.digitAt(from - 1 - allowed) > 4)
        number.addOne();
}

std::string exponent_text(bool negative, int exponent)
{
    std::string text = negative ? "e-" : "e+";
    if (exponent >= 100)
        text += char('0' + exponent / 100);
    text += char('0' + exponent / 10 % 10);
    text += char('0' + exponent % 10);
    return text;
}

// A < 1 whose first digit stands above 10^-(P+1): "0." and the fraction digits.
FixedDigits small_fixed(const ExactDecimal &a, int precision)
{
    FixedDigits number;
    number.digits = "0";
    number.integerDigits = 1;
    append_fraction(a, 0, precision, number);
    return number;
}

// A < 1 below that: m = a * 10^X with 1 <= m < 10, its digits rounded half up at the last.
std::string small_exponent(const ExactDecimal &a, int precision)
{
    int exponent = -a.exponent;
    const int fractionDigits = precision - 2 - (exponent < 100 ? 2 : 3);
    std::string mantissa;
    for (int k = 0; k <= fractionDigits; ++k)
        mantissa += char('0' + a.digitAt(a.exponent - k));
    if (a.digitAt(a.exponent - fractionDigits - 1) > 4) {
        size_t i = mantissa.size();
        bool done = false;
        while (!done && i-- > 1) {
            if (mantissa[i] == '9') {
                mantissa[i] = '0';
            } else {
                ++mantissa[i];
                done = true;
            }
        }
        if (!done) {
            if (mantissa[0] == '9') {
                mantissa[0] = '1';
                --exponent;
            } else {
                ++mantissa[0];
            }
        }
    }
    return mantissa.substr(0, 1) + '.' + mantissa.substr(1) + exponent_text(true, exponent);
}

// A >= 1 whose integer digits fit: all of them, the point, and the fraction digits the budget
// leaves, unless the fraction is too small to show.
FixedDigits large_fixed(const ExactDecimal &a, int precision)
{
    FixedDigits number;
    number.integerDigits = a.exponent + 1;
    for (int position = a.exponent; position >= 0; --position)
        number.digits += char('0' + a.digitAt(position));
    const int allowed = precision - a.exponent;
    // "F is less than the nearest integer to -log10(f)": round(-log10(f)) >= F + 1.
    if (a.anyDigitBelow(0) && !rest_at_most(a, 0, allowed + 1))
        append_fraction(a, 0, allowed, number);
    return number;
}

// A >= 1 with more integer digits: I + 1 when its units digit is above 4, then the leading digit
// of I, the point and the next digits of I cut, and the exponent E with 10^E <= I < 10^(E+1).
std::string large_exponent(const ExactDecimal &a, int precision)
{
    std::string integer;
    for (int position = a.exponent; position >= 0; --position)
        integer += char('0' + a.digitAt(position));
    if (integer.back() > '4') {
        size_t i = integer.size();
        while (i-- > 0 && integer[i] == '9')
            integer[i] = '0';
        if (i == size_t(-1))
            integer.insert(integer.begin(), '1');
        else
            ++integer[i];
    }
    const int exponent = int(integer.size()) - 1;
    const int fractionDigits = precision - 2 - (exponent < 100 ? 2 : 3);
    return integer.substr(0, 1) + '.' + integer.substr(1, size_t(fractionDigits)) + exponent_text(false, exponent);
}

// The blanks and the sign before a number, then the number; a carry out of its leftmost digit
// put its "1" in the place of the blank before it (the sign moving one place left), or, with no
// blank left, in front.
std::string lay_out(const std::string &number, bool carriedOut, bool negative, int leadingSpaces)
{
    int blanks = leadingSpaces - (negative && leadingSpaces > 0 ? 1 : 0);
    if (carriedOut && blanks > 0)
        --blanks;
    return std::string(size_t(blanks), ' ') + (negative ? "-" : "") + number;
}

// Trailing blanks and a lone point, or the padding to P + 2 characters after the leading blanks.
std::string finish(std::string out, int leadingSpaces, int precision, bool pad, bool keepPoint)
{
    size_t end = out.size();
    while (end > 0 && out[end - 1] == ' ')
        --end;
    if (!pad) {
        out.resize(end);
        if (!keepPoint && end > 0 && out[end - 1] == '.')
            out.resize(end - 1);
        return out;
    }
    if (!keepPoint && end > 0 && out[end - 1] == '.')
        out[end - 1] = ' ';
    const size_t width = size_t(leadingSpaces + precision + 2);
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

} // namespace

int ExactDecimal::digitAt(int position) const
{
    const int i = exponent - position;
    return i >= 0 && i < int(digits.size()) ? digits[size_t(i)] - '0' : 0;
}

bool ExactDecimal::anyDigitBelow(int position) const
{
    return exponent - int(digits.size()) + 1 < position;
}

int ExactDecimal::compare(const ExactDecimal &other) const
{
    if (exponent != other.exponent)
        return exponent < other.exponent ? -1 : 1;
    return digits.compare(other.digits);
}

ExactDecimal ExactDecimal::of(long double magnitude)
{
    if (!(magnitude > 0) || std::isinf(magnitude))
        model_fails("no positive finite number");
    // A number of the double's range and precision ends within 1,100 digits after its first.
    constexpr int shown = 1200;
    char text[shown + 16];
    std::snprintf(text, sizeof text, "%.*Le", shown, magnitude);
    ExactDecimal exact;
    const char *e = text;
    for (; *e != 'e'; ++e) {
        if (*e != '.')
            exact.digits += *e;
    }
    exact.exponent = std::atoi(e + 1);
    if (exact.digits.back() != '0')
        model_fails("more digits than the conversion was asked for");
    while (exact.digits.back() == '0')
        exact.digits.pop_back();
    return exact;
}

bool ExactDecimal::fromText(const std::string &text, ExactDecimal &magnitude, bool &negative)
{
    size_t i = text.find_first_not_of(' ');
    negative = i != std::string::npos && text[i] == '-';
    if (negative)
        ++i;
    std::string digits;
    int point = -1;
    int shift = 0;
    for (; i < text.size() && text[i] != ' '; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if (c == '.') {
            point = int(digits.size());
        } else if (c == 'e') {
            shift = std::atoi(text.c_str() + i + 1);
            break;
        } else {
            return false;
        }
    }
    if (digits.empty())
        return false;
    if (point < 0)
        point = int(digits.size());
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        magnitude = ExactDecimal();
        return true;
    }
    magnitude.digits = digits.substr(first);
    magnitude.exponent = point - 1 - int(first) + shift;
    while (magnitude.digits.back() == '0')
        magnitude.digits.pop_back();
    return true;
}

std::string model_number(const ExactDecimal &a, int precision, bool &carriedOut)
{
    carriedOut = false;
    // L = -log10(a) <= P exactly when the first digit stands at 10^-P or above.
    if (a.exponent < 0 && a.exponent >= -precision)
        return small_fixed(a, precision).text();
    if (a.exponent < 0)
        return small_exponent(a, precision);
    if (a.exponent > precision)
        return large_exponent(a, precision);
    const FixedDigits fixed = large_fixed(a, precision);
    carriedOut = fixed.carriedOut;
    return fixed.text();
}

std::string model_layout(const std::string &number, bool carriedOut, bool negative, int leadingSpaces,
                         int precision, bool pad, bool keepPoint)
{
    return finish(lay_out(number, carriedOut, negative, leadingSpaces), leadingSpaces, precision, pad, keepPoint);
}

std::string model_format(const ExactDecimal &a, bool negative, int leadingSpaces, int precision, bool pad,
                         bool keepPoint)
{
    bool carriedOut;
    const std::string number = model_number(a, precision, carriedOut);
    return model_layout(number, carriedOut, negative, leadingSpaces, precision, pad, keepPoint);
}

std::string model_format(double value, int leadingSpaces, int precision, bool pad, bool keepPoint)
{
    const bool negative = std::signbit(value);
    if (std::isnan(value) || std::isinf(value) || value == 0.0) {
        const std::string word = std::isnan(value) ? "nan" : std::isinf(value) ? "inf" : keepPoint ? "0." : "0";
        return finish(lay_out(word, false, negative, leadingSpaces), leadingSpaces, precision, pad, keepPoint);
    }
    return model_format(ExactDecimal::of(std::fabs(static_cast<long double>(value))), negative, leadingSpaces,
                        precision, pad, keepPoint);
}

} // namespace qrl_test
