// Radix and value-type conversion.
#include "builtin_table.h"
#include "convert_support.h"

#include "assertion.h"
#include "output.h"
#include "white_space.h"

#include <QString>

#include <cstring>

namespace {

// Kinds named by "Can't convert value" (after the value types come the radixes).
constexpr int binKind = 6;
constexpr int octKind = 7;
constexpr int hexKind = 9;

constexpr double twoTo64 = 18446744073709551616.0;

// The digit value of `c` in `base`, or -1.
int digit_value(unsigned char c, unsigned base)
{
    if (base == 16) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
    if (c >= '0' && c < '0' + base)
        return c - '0';
    return -1;
}

// The member's radix as the kind of its conversion error.
constexpr int kind_of(unsigned base)
{
    return base == 2 ? binKind : base == 8 ? octKind : hexKind;
}

// hex2dec, oct2dec, bin2dec: the double read digit by digit; above 2^64 is too big.
template <unsigned base>
bool text_to_number(CallContext *context)
{
    return convert_elements<String, double>(context, kind_of(base), [](const String &text, double &out) {
        uint64_t integer;
        double value;
        bool overflow;
        if (!radix_string_to_int(text, base, integer, value, overflow))
            return Conversion::UNREADABLE;
        if (value > twoTo64)
            return Conversion::TOO_BIG;
        out = value;
        return Conversion::DONE;
    });
}

// dec2hex, dec2oct, dec2bin: truncation toward zero, so (-1, 0) gives 0 and the empty text;
// -1 or less, 2^64 or more, the infinities and NaN have no unsigned 64-bit value.
template <unsigned base>
bool number_to_text(CallContext *context)
{
    return convert_elements<double, String>(context, DOUBLE_TYPE, [](double x, String &out) {
        if (!(x > -1.0 && x < twoTo64))
            return Conversion::TOO_BIG;
        out = int_to_radix_string(static_cast<uint64_t>(x), base);
        return Conversion::DONE;
    });
}

// The six text-to-text members: the value must fit 64 bits exactly.
template <unsigned from, unsigned to>
bool text_to_text(CallContext *context)
{
    return convert_elements<String, String>(context, kind_of(from), [](const String &text, String &out) {
        uint64_t integer;
        double value;
        bool overflow;
        if (!radix_string_to_int(text, from, integer, value, overflow))
            return Conversion::UNREADABLE;
        if (overflow)
            return Conversion::TOO_BIG;
        out = int_to_radix_string(integer, to);
        return Conversion::DONE;
    });
}

bool num2bool_function(CallContext *context)
{
    return convert_elements<double, bool>(context, BOOLEAN_TYPE, [](double x, bool &out) {
        out = x != 0;
        return Conversion::DONE;
    });
}

bool bool2num_function(CallContext *context)
{
    return convert_elements<bool, double>(context, DOUBLE_TYPE, [](bool b, double &out) {
        out = b ? 1.0 : 0.0;
        return Conversion::DONE;
    });
}

// The text that a number cell shows, at the current output precision.
bool num2str_function(CallContext *context)
{
    return convert_elements<double, String>(context, STRING_TYPE, [](double x, String &out) {
        out = consoleOutput.formatNumber(x);
        return Conversion::DONE;
    });
}

// Each byte a Latin-1 character, read by QString::toDouble (independent of the locale). The white
// space around the number is taken off first as `trimmed` takes it, so a UTF-8 no-break space
// counts as white space and the last byte of a character never does.
bool str2num_function(CallContext *context)
{
    return convert_elements<String, double>(context, DOUBLE_TYPE, [](const String &text, double &out) {
        bool ok = false;
        const String number = trim_white_space(text);
        const double value = QString::fromLatin1(number.str(), int(number.length())).toDouble(&ok);
        if (!ok)
            return Conversion::UNREADABLE;
        out = value;
        return Conversion::DONE;
    });
}

bool bool2str_function(CallContext *context)
{
    // One block per word, shared by every element of the result.
    const String trueText("true"), falseText("false");
    return convert_elements<bool, String>(context, STRING_TYPE, [&](bool b, String &out) {
        out = b ? trueText : falseText;
        return Conversion::DONE;
    });
}

bool equals(const String &text, const char *word, unsigned length)
{
    return text.length() == length && std::memcmp(text.str(), word, length) == 0;
}

// Exactly "true" or "false": whole text, case sensitive, no blanks skipped.
bool str2bool_function(CallContext *context)
{
    return convert_elements<String, bool>(context, BOOLEAN_TYPE, [](const String &text, bool &out) {
        if (equals(text, "true", 4))
            out = true;
        else if (equals(text, "false", 5))
            out = false;
        else
            return Conversion::UNREADABLE;
        return Conversion::DONE;
    });
}

const BuiltinRow convert_rows[] = {
    {165, "bool2num", bool2num_function, PLAIN_NAME},
    {166, "bool2str", bool2str_function, PLAIN_NAME},
    {167, "num2bool", num2bool_function, PLAIN_NAME},
    {168, "num2str", num2str_function, PLAIN_NAME},
    {169, "str2bool", str2bool_function, PLAIN_NAME},
    {170, "str2num", str2num_function, PLAIN_NAME},
    {171, "bin2oct", text_to_text<2, 8>, PLAIN_NAME},
    {172, "bin2dec", text_to_number<2>, PLAIN_NAME},
    {173, "bin2hex", text_to_text<2, 16>, PLAIN_NAME},
    {174, "oct2bin", text_to_text<8, 2>, PLAIN_NAME},
    {175, "oct2dec", text_to_number<8>, PLAIN_NAME},
    {176, "oct2hex", text_to_text<8, 16>, PLAIN_NAME},
    {177, "dec2bin", number_to_text<2>, PLAIN_NAME},
    {178, "dec2oct", number_to_text<8>, PLAIN_NAME},
    {179, "dec2hex", number_to_text<16>, PLAIN_NAME},
    {180, "hex2bin", text_to_text<16, 2>, PLAIN_NAME},
    {181, "hex2oct", text_to_text<16, 8>, PLAIN_NAME},
    {182, "hex2dec", text_to_number<16>, PLAIN_NAME},
};

} // namespace

bool radix_string_to_int(const String &text, unsigned base, uint64_t &integer, double &value,
                         bool &overflow)
{
    QRL_ASSERT(base == 2 || base == 8 || base == 10 || base == 16);
    integer = 0;
    value = 0.0;
    overflow = false;
    const unsigned char *c = reinterpret_cast<const unsigned char *>(text.str());
    const unsigned length = text.length();
    const uint64_t limit = UINT64_MAX / base;
    for (unsigned i = 0; i < length; ++i) {
        const int digit = digit_value(c[i], base);
        if (digit < 0)
            return false;
        // integer * base + digit stays below 2^64 exactly when integer < limit, or
        // integer == limit and the digit fits what is left.
        if (integer > limit || (integer == limit && unsigned(digit) > UINT64_MAX - limit * base))
            overflow = true;
        integer = integer * base + unsigned(digit);
        value = value * base + digit;
    }
    return true;
}

String int_to_radix_string(uint64_t value, unsigned base)
{
    QRL_ASSERT(base == 2 || base == 8 || base == 10 || base == 16);
    static const char digits[] = "0123456789abcdef";
    char buffer[64];
    unsigned start = sizeof buffer;
    for (; value != 0; value /= base)
        buffer[--start] = digits[value % base];
    if (start == sizeof buffer)
        return String();
    return String(buffer + start, unsigned(sizeof buffer - start));
}

QRL_BUILTIN_TABLE(convert_builtins, convert_rows);
