// The number formatter against an exact model of its rules (format_double_model.h) around every
// power of ten a double holds, where the digits turn over and the formatter's double arithmetic
// is most often off: each power, the doubles a few places either side of it, and the values that
// round up to it at some precision, at every precision, for the three callers.
#include "format_double.h"

#include "format_double_model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using qrl_test::ExactDecimal;
using qrl_test::model_format;

namespace {

struct Caller
{
    const char *name;
    int leadingSpaces;
    bool pad;
    bool keepPoint;
};

const Caller callers[] = {
    {"cell", 3, true, true},
    {"num2str", 0, false, false},
    {"whos", 0, false, true},
};

// Every power of ten from 1e-320 to 1e308 as the double nearest it, the four doubles on either
// side, the values 0.9...95 x 10^k with 1 to 16 nines (halfway between two texts at the
// precision that cuts the 5) with the double on either side, and 0.9...953 x 10^k (which rounds
// up to 10^k there however the arithmetic turns): positive, finite doubles.
std::vector<double> sweep_values()
{
    std::vector<double> values;
    for (int k = -320; k <= 308; ++k) {
        const double power = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
        double x = power;
        for (int i = 0; i < 4; ++i)
            x = std::nextafter(x, 0.0);
        for (int i = 0; i < 9; ++i, x = std::nextafter(x, HUGE_VAL)) {
            if (std::isfinite(x))
                values.push_back(x);
        }
        for (int nines = 1; nines <= 16; ++nines) {
            const std::string text = "0." + std::string(size_t(nines), '9') + "5e" + std::to_string(k);
            const double y = std::strtod(text.c_str(), nullptr);
            const double above = std::strtod(("0." + std::string(size_t(nines), '9') + "53e" + std::to_string(k)).c_str(),
                                             nullptr);
            for (const double z : {std::nextafter(y, 0.0), y, std::nextafter(y, HUGE_VAL), above}) {
                if (std::isfinite(z) && z > 0)
                    values.push_back(z);
            }
        }
    }
    return values;
}

// A double with every digit that tells it from its neighbours.
std::string digits_of(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// How far, in units of the last place of x, the formatter's double arithmetic may move the
// number it writes the digits of: the scaling by a power of ten and up to fifteen products by
// ten, each rounded once. Measured, the farthest is 8.
constexpr int arithmeticUlps = 16;

// The exact rules around one value x: its own text at each precision, and, asked for only where
// the formatter's text is another, the texts of x - 16 ulps and x + 16 ulps.
class RulesAround
{
public:
    explicit RulesAround(double x) : _x(x), _magnitude(ExactDecimal::of(x)) {}

    struct Number
    {
        std::string text;
        bool carriedOut = false;
    };

    void setPrecision(int precision)
    {
        _precision = precision;
        _number.text = qrl_test::model_number(_magnitude, precision, _number.carriedOut);
        _edgesKnown = false;
    }
    std::string text(const Caller &caller, bool negative) const
    {
        return layout(_number, caller, negative);
    }

    // Whether `text` is a number that the exact rules give for some number within
    // arithmeticUlps of x, of the form the formatter writes: a text whose number lies between the
    // rules' texts of x - 16 ulps and x + 16 ulps, with the sign of x, a leading digit of 1 to 9
    // in an exponent form, and, padded, the width of the rules' text for x.
    bool withinArithmetic(const std::string &text, const std::string &rules, const Caller &caller, bool negative)
    {
        ExactDecimal shown;
        bool shownNegative = false;
        if (!ExactDecimal::fromText(text, shown, shownNegative) || shownNegative != negative)
            return false;
        if (text.find('e') != std::string::npos) {
            const size_t lead = text.find_first_not_of(" -");
            if (text[lead] < '1' || text[lead] > '9' || text[lead + 1] != '.')
                return false;
        }
        if (caller.pad && text.size() != rules.size())
            return false;
        findEdges();
        ExactDecimal low, high;
        bool ignored;
        ExactDecimal::fromText(layout(_low, caller, negative), low, ignored);
        ExactDecimal::fromText(layout(_high, caller, negative), high, ignored);
        return low.compare(shown) <= 0 && shown.compare(high) <= 0;
    }

private:
    std::string layout(const Number &number, const Caller &caller, bool negative) const
    {
        return qrl_test::model_layout(number.text, number.carriedOut, negative, caller.leadingSpaces, _precision,
                                      caller.pad, caller.keepPoint);
    }
    void findEdges()
    {
        if (_edgesKnown)
            return;
        if (_lowMagnitude.digits.empty()) {
            const long double below = static_cast<long double>(_x) - std::nextafter(_x, 0.0);
            const long double above = static_cast<long double>(std::nextafter(_x, HUGE_VAL)) - _x;
            _lowMagnitude = ExactDecimal::of(_x - arithmeticUlps * below);
            _highMagnitude = ExactDecimal::of(_x + arithmeticUlps * above);
        }
        _low.text = qrl_test::model_number(_lowMagnitude, _precision, _low.carriedOut);
        _high.text = qrl_test::model_number(_highMagnitude, _precision, _high.carriedOut);
        _edgesKnown = true;
    }

    double _x;
    ExactDecimal _magnitude;
    ExactDecimal _lowMagnitude, _highMagnitude;
    int _precision = 0;
    Number _number, _low, _high;
    bool _edgesKnown = false;
};

// The model itself, on the Part's worked examples and edge cases (which the formatter's own
// tests check too), so that a fault of the model is not taken for one of the formatter.
TEST(FormatDoubleModel, GivesTheWorkedExamples)
{
    const struct
    {
        double value;
        int precision;
        const char *cell;
        const char *num2str;
    } cases[] = {
        {3.14159265, 7, "   3.1415927", "3.1415927"},
        {100, 7, "   100.     ", "100"},
        {-0.5, 7, "  -0.5      ", "-0.5"},
        {0.99999999, 7, "   1.       ", "1"},
        {-9.99999999, 7, " -10.       ", "-10"},
        {1234567890, 7, "   1.234e+09", "1.234e+09"},
        {2.5e-9, 7, "   2.500e-09", "2.500e-09"},
        {0.000001, 7, "   0.000001 ", "0.000001"},
        {99999999.6, 7, "  100000000.", "100000000"},
        {1.0 / 3.0, 15, "   0.333333333333333", "0.333333333333333"},
        {1e23, 7, "   9.999e+22", "9.999e+22"},
        {std::numeric_limits<double>::denorm_min(), 7, "   4.94e-324", "4.94e-324"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(model_format(c.value, 3, c.precision, true, true), c.cell);
        EXPECT_EQ(model_format(c.value, 0, c.precision, false, false), c.num2str);
    }
}

// Every value of the sweep, of either sign, at every precision from 5 to 15, in the form of each
// caller: the formatter writes what the exact rules give, or, where its double arithmetic
// (defined by modf, fmod, log10 and pow on the value) turns a digit over differently, what they
// give for a number within a few units of the last place, never another number. A leading digit
// 0 in an exponent form (0.999e+22 for 1e23), an exponent one off, or a digit of I lost fails.
TEST(FormatDoubleModel, AgreesAroundEveryPowerOfTen)
{
    const std::vector<double> values = sweep_values();
    long long texts = 0, exactTexts = 0, arithmetic = 0;
    int failures = 0;
    for (const double x : values) {
        RulesAround rules(x);
        for (int precision = 5; precision <= 15; ++precision) {
            rules.setPrecision(precision);
            for (const Caller &caller : callers) {
                for (const bool negative : {false, true}) {
                    const double value = negative ? -x : x;
                    const std::string text = format_double(value, caller.leadingSpaces, precision, caller.pad,
                                                           caller.keepPoint);
                    const std::string exact = rules.text(caller, negative);
                    ++texts;
                    if (text == exact) {
                        ++exactTexts;
                        continue;
                    }
                    if (rules.withinArithmetic(text, exact, caller, negative)) {
                        ++arithmetic;
                        continue;
                    }
                    if (++failures <= 20)
                        ADD_FAILURE() << caller.name << " at precision " << precision << " of " << digits_of(value)
                                      << ": \"" << text << "\", the rules give \"" << exact << "\"";
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
    std::printf("%zu values, %lld texts: %lld as the exact rules give, %lld within %d units of the last place\n",
                values.size(), texts, exactTexts, arithmetic, arithmeticUlps);
}

} // namespace
