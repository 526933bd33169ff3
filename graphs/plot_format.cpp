/*
 * Turns a plot format string into style numbers and prepares a series' x and y values with the
 * ranges they span. Both setters for plot data end in set_range, which stores the values as well
 * as their limits. Parsing reports problems by returning an error code, while the data functions
 * set the error on the context's machine and return false. When only y is given, x is made up as
 * 0, 1, 2 and so on.
 */
#include "plot_format.h"

#include "call_context.h"
#include "error_messages.h"
#include "machine.h"

#include <cmath>
#include <cstring>
#include <limits>

// Line style, marker and colour may come in any order, each at most once: "r--o" gives colour 3,
// line style 2 and marker 4. An empty format returns at once with all three at 0 and isDefault
// untouched. On an error the style may be partly filled.
int parse_plot_format(const String &format, PlotStyle &style)
{
    style.lineStyle = 0;
    style.marker = 0;
    style.color = 0;
    if (format.isEmpty())
        return 0;
    static const char markers[] = ".+*oxsd";
    static const char colors[] = "bgrcmywk";
    const char *text = format.str();
    const unsigned length = format.length();
    for (unsigned i = 0; i < length; ++i) {
        const char c = text[i];
        int lineStyle = 0;
        if (c == '-') {
            lineStyle = 1;
            // The two-character styles are tried first, so "-." is one line style, whereas ".-" is
            // marker 1 with line style 1. "---" reads as "--" and then a second line style, which
            // is an error.
            if (i + 1 < length && text[i + 1] == '-') {
                lineStyle = 2;
                ++i;
            } else if (i + 1 < length && text[i + 1] == '.') {
                lineStyle = 4;
                ++i;
            }
        } else if (c == ':') {
            lineStyle = 3;
        }
        if (lineStyle) {
            if (style.lineStyle)
                return ERR_DUPLICATE_LINE_STYLE;
            style.lineStyle = lineStyle;
            continue;
        }
        // strchr also finds the terminating zero of its string, so a zero character inside the
        // format would otherwise pass as a marker.
        if (c != '\0') {
            if (const char *m = std::strchr(markers, c)) {
                if (style.marker)
                    return ERR_DUPLICATE_MARKER_STYLE;
                style.marker = int(m - markers) + 1;
                continue;
            }
            if (const char *k = std::strchr(colors, c)) {
                if (style.color)
                    return ERR_DUPLICATE_COLOR;
                style.color = int(k - colors) + 1;
                continue;
            }
        }
        return ERR_UNRECOGNIZED_PLOT_FORMAT;
    }
    // A colour alone still needs something to draw, so "r" gets line style 1; "o" keeps its
    // markers without a line.
    if (!style.marker && !style.lineStyle)
        style.lineStyle = 1;
    style.isDefault = false;
    return 0;
}

// Cycles through 1 to 6; any other number, 0 included, starts again at 1. Numbers 7 and 8, which
// the parser gives for w and k, are not produced here.
void next_plot_style(int &color)
{
    color = (color >= 1 && color <= 5) ? color + 1 : 1;
}

namespace {

// Stores `data` as one row when it is a column, and its smallest and largest finite element.
// A range of one value widens to the neighbouring values that differ from it: by 1 where that
// changes the double, else to the next representable doubles (1e17 + 1 is 1e17), never to
// an infinity.
bool set_range(Vector &target, const Vector &data, double &minimum, double &maximum)
{
    // The target is replaced before anything is checked, so a false result leaves the new data
    // beside the old limits.
    target = data;
    if (target.columnCount() == 1 && target.rowCount() != 1)
        target.setSize(1, target.rowCount());
    const unsigned n = target.count();
    if (n == 0 || target.type() != DOUBLE_TYPE)
        return false;
    const double *elements = target.doubleArray();
    bool found = false;
    for (unsigned i = 0; i < n; ++i) {
        // NaN and infinite elements stay in the stored data but do not count towards the limits.
        const double v = elements[i];
        if (!std::isfinite(v))
            continue;
        if (!found) {
            minimum = maximum = v;
            found = true;
        } else if (v < minimum) {
            minimum = v;
        } else if (v > maximum) {
            maximum = v;
        }
    }
    if (!found)
        return false;
    if (minimum == maximum) {
        // A single value of 5 gives the range 4 to 6. At 1e17 adding 1 changes nothing, so the
        // limits move to the neighbouring doubles, 16 away on either side.
        const double low = minimum - 1.0;
        const double high = maximum + 1.0;
        minimum = low < minimum ? low : std::nextafter(minimum, -INFINITY);
        maximum = high > maximum ? high : std::nextafter(maximum, INFINITY);
        // At the largest doubles the neighbour is an infinity: that side stays where it is and
        // the other side alone gives the range its width.
        if (std::isinf(minimum))
            minimum = -std::numeric_limits<double>::max();
        if (std::isinf(maximum))
            maximum = std::numeric_limits<double>::max();
    }
    return true;
}

} // namespace

bool PlotSeriesData::setXData(const Vector &data)
{
    return set_range(x, data, xMin, xMax);
}

bool PlotSeriesData::setYData(const Vector &data)
{
    return set_range(y, data, yMin, yMax);
}

// Each side is refused when it is empty, not of doubles or without a finite element. x is handled
// first, so it is already stored in the series when y fails.
bool setPlotData(PlotSeriesData &series, const Vector &x, const Vector &y, CallContext *context)
{
    Machine *machine = context->machine;
    if (x.count() == 0) {
        machine->setError(ERR_BAD_PLOT_X_DATA);
        return false;
    }
    if (y.count() == 0) {
        machine->setError(ERR_BAD_PLOT_Y_DATA);
        return false;
    }
    if (!series.setXData(x)) {
        machine->setError(ERR_BAD_PLOT_X_DATA);
        return false;
    }
    if (!series.setYData(y)) {
        machine->setError(ERR_BAD_PLOT_Y_DATA);
        return false;
    }
    return true;
}

bool setYOnlyPlotData(PlotSeriesData &series, const Vector &y, CallContext *context)
{
    Machine *machine = context->machine;
    const bool line = is_line(y);
    // Data that is not a line needs one x value per column, not per element.
    const unsigned n = line ? y.count() : y.columnCount();
    if (n == 0) {
        machine->setError(ERR_BAD_PLOT_Y_DATA);
        return false;
    }
    double *elements = allocate_elements<double>(1, n);
    if (!elements) {
        machine->setError(ERR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // Four points get x values 0, 1, 2, 3 and limits 0 and 3. A single point gets x = 0, which
    // set_range widens to -1 and 1.
    for (unsigned i = 0; i < n; ++i)
        elements[i] = double(i);
    Vector x(DOUBLE_TYPE, elements, n);
    x.setSize(1, n);
    if (!series.setXData(x)) {
        machine->setError(ERR_BAD_PLOT_X_DATA);
        return false;
    }
    if (!series.setYData(y)) {
        machine->setError(ERR_BAD_PLOT_Y_DATA);
        return false;
    }
    return true;
}
