#pragma once

#include "graph.h"
#include "plot_format.h"

#include <QLine>
#include <QList>

class QPainter;
class QPointF;

struct CurveDrawRecord;

enum AxisMode {
    AXIS_NORMAL = 0,
    AXIS_EQUAL = 1,
};

// The state of the line-style walker along one curve: dashes and dots run on across the
// segments of a polyline and restart only when the curve's pen is set.
struct LineDashState
{
    int phase = 0;        // 0 dash, 1 gap, 2 dot, 3 the gap after the dot of a dash-dot line
    int style = 1;        // a PlotStyle line-style code
    double remaining = 0; // pixels left of the current dash or gap; 0: the element starts afresh

    void reset(int lineStyle);
};

// An x/y line and marker plot: the series in the order added and the range of their data.
class PlotGraph : public Graph
{
public:
    PlotGraph() = default;
    ~PlotGraph() override;

    bool gridAvailable() const override { return true; }
    bool plotFeaturesAvailable() const override { return true; }
    bool isPlotGraph() const override { return true; }
    bool xLabelAvailable() const override { return true; }
    bool yLabelAvailable() const override { return true; }
    void paint(QPainter *painter, const QRect &rect) override;

    // Takes `series` over and widens the data range by it.
    void addSeries(PlotSeriesData *series);
    const QList<PlotSeriesData *> &series() const { return _series; }
    int seriesCount() const { return _series.size(); }

    void setAxisMode(int mode) { _axisMode = mode; }

    double xMin() const { return _xMin; }
    double xMax() const { return _xMax; }
    double yMin() const { return _yMin; }
    double yMax() const { return _yMax; }

    // The painter's pen for one curve and the reset walker; `autoColor` is the paint's
    // automatic colour counter.
    static void setCurvePen(QPainter *painter, LineDashState &state, int *autoColor, PlotStyle style);

private:
    // One curve's lines, then its markers.
    void drawCurve(QPainter *painter, LineDashState &state, const CurveDrawRecord &curve) const;

    QList<PlotSeriesData *> _series;
    double _xMin = 0, _xMax = 0;
    double _yMin = 0, _yMax = 0;
    int _axisMode = AXIS_NORMAL;
};

// What drawing one curve needs: its series' x and y, the number of points, the first x and y
// element of the curve, its style, and the mapping of data to the plot area.
struct CurveDrawRecord
{
    const Vector *x = nullptr;
    const Vector *y = nullptr;
    unsigned pointCount = 0;
    unsigned firstX = 0;
    unsigned firstY = 0;
    PlotStyle style;
    double left = 0;   // the plot area's left edge
    double bottom = 0; // and its bottom edge
    double sx = 0;     // pixels per unit of x
    double sy = 0;     // and of y
};

// One marker (codes 1 to 7) at `point`, truncated to whole pixels.
void draw_marker(QPainter *painter, const QPointF &point, int marker);
// One segment of a curve in the walker's line style.
void draw_dashed_line(LineDashState &state, QPainter *painter, const QLine &line);
void draw_dashed_line(LineDashState &state, QPainter *painter, const QLineF &line);
