#pragma once

#include "mystring.h"
#include "vector.h"

#include <QVector>

struct CallContext;

// The style of one curve, from a plot format string such as "r", "--", "o" or "-.k".
struct PlotStyle
{
    int lineStyle = 0; // 0 none, 1 solid "-", 2 dashed "--", 3 dotted ":", 4 dash-dot "-."
    int marker = 0;    // 0 none, 1 ".", 2 "+", 3 "*", 4 "o", 5 "x", 6 "s", 7 "d"
    int color = 0;     // 0 automatic, 1 "b", 2 "g", 3 "r", 4 "c", 5 "m", 6 "y", 7 "w", 8 "k"
    // No format, or only an empty one: a solid line in the automatic colour without markers.
    bool isDefault = true;
};

// Parses `format` into `style`: 0, or the error code of the first offending character
// (duplicate line style, marker or colour; anything unrecognised). Records nothing.
int parse_plot_format(const String &format, PlotStyle &style);

// Steps an automatic colour: blue, green, red, cyan, magenta, yellow, and again; white and
// black are never chosen.
void next_plot_style(int &color);

// The data of one plot series: x and y as rows of doubles (y may be a matrix: a line per row),
// their finite ranges, and the styles.
struct PlotSeriesData
{
    Vector x;
    Vector y;
    double xMin = 0, xMax = 0;
    double yMin = 0, yMax = 0;
    PlotStyle style;
    QVector<PlotStyle> styles; // one per row of y, when a vector of formats was given

    // Store the vector (a column becomes a row) and its finite range; false when it has no
    // finite element.
    bool setXData(const Vector &data);
    bool setYData(const Vector &data);
    void setStyles(const QVector<PlotStyle> &list) { styles = list; }
};

// The series of plot(x, y) (sizes already checked) and of plot(y), with x = 0, 1, ...; false
// after recording "Bad plot x data", "Bad plot y data" or "Not enough memory".
bool setPlotData(PlotSeriesData &series, const Vector &x, const Vector &y, CallContext *context);
bool setYOnlyPlotData(PlotSeriesData &series, const Vector &y, CallContext *context);
