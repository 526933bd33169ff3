/*
 * Keeps a plot's series together with the range of their data, and draws what a curve is made of:
 * pen, line segments and markers. For a new pen, paint calls setCurvePen, which also resets a
 * LineDashState; drawCurve then passes that state to draw_dashed_line segment after segment, so
 * the pattern runs on round corners. The Qt pen itself stays solid, and gaps arise because
 * walk_segment leaves pixels out. Markers follow in a second pass through draw_marker.
 */
#include "plot_graph.h"

#include <QColor>
#include <QPainter>
#include <QPen>

#include <cmath>

// Dotted lines begin with their dot and dashed ones with a dash, so even a short first segment
// leaves a mark.
void LineDashState::reset(int lineStyle)
{
    style = lineStyle;
    remaining = 0;
    phase = lineStyle == 3 ? 2 : 0;
}

PlotGraph::~PlotGraph()
{
    // The graph owns its series: one passed to addSeries must come from new and not be deleted
    // elsewhere.
    qDeleteAll(_series);
}

// A NaN lower bound of a series replaces the graph's, a NaN upper bound never does.
void PlotGraph::addSeries(PlotSeriesData *series)
{
    // The first series sets the range outright. Widening the initial zeros instead would turn data
    // from 5 to 9 into a range from 0 to 9.
    if (_series.isEmpty()) {
        _xMin = series->xMin;
        _xMax = series->xMax;
        _yMin = series->yMin;
        _yMax = series->yMax;
    } else {
        if (series->xMin <= _xMin || std::isnan(series->xMin) || std::isnan(_xMin))
            _xMin = series->xMin;
        if (series->xMax > _xMax)
            _xMax = series->xMax;
        if (series->yMin <= _yMin || std::isnan(series->yMin) || std::isnan(_yMin))
            _yMin = series->yMin;
        if (series->yMax > _yMax)
            _yMax = series->yMax;
    }
    _series.append(series);
}

namespace {

QColor curve_color(int code)
{
    switch (code) {
    case 2: return Qt::darkGreen;
    case 3: return Qt::red;
    case 4: return QColor(0, 191, 191, 255);
    case 5: return QColor(191, 0, 191, 255);
    case 6: return QColor(191, 191, 0, 255);
    case 7: return Qt::white;
    case 8: return Qt::black;
    default: return Qt::blue;
    }
}

} // namespace

// Reads autoColor without advancing it; paint steps its own counter. A format without a line style
// keeps code 0, so the curve shows only its markers.
void PlotGraph::setCurvePen(QPainter *painter, LineDashState &state, int *autoColor, PlotStyle style)
{
    int lineStyle;
    int color;
    if (style.isDefault) {
        color = *autoColor;
        lineStyle = 1;
    } else {
        lineStyle = style.lineStyle;
        color = style.color ? style.color : *autoColor;
    }
    state.reset(lineStyle);
    QPen pen;
    pen.setStyle(Qt::SolidLine);
    pen.setColor(curve_color(color));
    painter->setPen(pen);
}

// Points and segments this far from the origin lie outside any page by far; a NaN or an
// infinity can come from mapping the largest doubles. Markers there draw nothing (their integer
// corners would not fit an int), and such a segment is not walked dash by dash.
constexpr double pixelReach = 1073741824.0;  // 2^30

void draw_marker(QPainter *painter, const QPointF &point, int marker)
{
    // The negated test also catches NaN, for which both comparisons are false, before the casts to
    // int.
    if (!(std::fabs(point.x()) < pixelReach && std::fabs(point.y()) < pixelReach))
        return;
    const int x = int(point.x());
    const int y = int(point.y());
    switch (marker) {
    case 1: {
        const QPoint pixel(x, y);
        painter->drawPoints(&pixel, 1);
        break;
    }
    case 3:
        painter->drawLine(QLine(x - 2, y - 2, x + 2, y + 2));
        painter->drawLine(QLine(x - 2, y + 2, x + 2, y - 2));
        Q_FALLTHROUGH();
    case 2:
        painter->drawLine(QLine(x - 4, y, x + 4, y));
        painter->drawLine(QLine(x, y - 4, x, y + 4));
        break;
    case 4:
        // A QRect made from two corners includes both, so x - 4 to x + 3 is 8 pixels wide, like
        // the square below.
        painter->drawEllipse(QRect(QPoint(x - 4, y - 4), QPoint(x + 3, y + 3)));
        break;
    case 5:
        painter->drawLine(QLine(x - 4, y - 4, x + 4, y + 4));
        painter->drawLine(QLine(x - 4, y + 4, x + 4, y - 4));
        break;
    case 6: {
        const QRectF square(x - 4, y - 4, 8, 8);
        painter->drawRects(&square, 1);
        break;
    }
    case 7:
        painter->drawLine(QLine(x, y - 6, x + 6, y));
        painter->drawLine(QLine(x + 6, y, x, y + 6));
        painter->drawLine(QLine(x, y + 6, x - 6, y));
        painter->drawLine(QLine(x - 6, y, x, y - 6));
        break;
    default:
        break;
    }
}

namespace {

const double dashLength = 12;
const double gapLength = 8;

// Spends the segment's length on dashes, gaps and dots, and leaves the unfinished element in
// state. A dashed line of 15 and then 10 pixels draws a dash of 12 and 3 of the gap (remaining 5);
// the next call finishes those 5 and draws 5 of a new dash (remaining 7).
void walk_segment(LineDashState &state, QPainter *painter, QPointF p, QPointF end)
{
    const double dx = end.x() - p.x();
    const double dy = end.y() - p.y();
    double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0) || std::isinf(length))
        return;
    if (length > pixelReach) {
        // Dash by dash this would take billions of steps, or never end where a dash no longer
        // shortens what is left: the segment is drawn whole and the pattern goes on unchanged.
        painter->drawLine(QLineF(p, end));
        return;
    }
    const QPointF unit(dx / length, dy / length);
    while (length > 0) {
        switch (state.phase) {
        case 0: {
            const double dash = state.remaining == 0 ? dashLength : state.remaining;
            // Strictly less: an element ending exactly with the segment counts as finished, so
            // remaining is 0 only when the next one starts afresh.
            if (length < dash) {
                painter->drawLine(QLineF(p, p + unit * length));
                state.remaining = dash - length;
                return;
            }
            painter->drawLine(QLineF(p, p + unit * dash));
            p += unit * dash;
            length -= dash;
            state.remaining = 0;
            state.phase = 1;
            break;
        }
        case 1:
        case 3: {
            const double gap = state.remaining == 0 ? gapLength : state.remaining;
            if (length < gap) {
                state.remaining = gap - length;
                return;
            }
            p += unit * gap;
            length -= gap;
            state.remaining = 0;
            // Dashed alternates phases 0 and 1, dotted 2 and 1; dash-dot goes through 0, 1, 2, 3
            // and repeats every 12 + 8 + 8 = 28 pixels.
            if (state.style == 2)
                state.phase = 0;
            else if (state.style == 3)
                state.phase = 2;
            else
                state.phase = state.phase == 1 ? 2 : 0;
            break;
        }
        case 2:
            // A dot uses up no length, so a gap must follow it or the loop would not end.
            painter->drawPoints(&p, 1);
            state.phase = state.style == 3 ? 1 : 3;
            break;
        default:
            return;
        }
    }
}

} // namespace

void draw_dashed_line(LineDashState &state, QPainter *painter, const QLine &line)
{
    if (state.style == 0)
        return;
    if (state.style == 1) {
        painter->drawLine(line);
        return;
    }
    walk_segment(state, painter, QPointF(line.p1()), QPointF(line.p2()));
}

// Serves curves without markers. Those with markers use the QLine version, whose ends are
// truncated to the same pixels as the marker centres.
void draw_dashed_line(LineDashState &state, QPainter *painter, const QLineF &line)
{
    if (state.style == 0)
        return;
    if (state.style == 1) {
        painter->drawLine(line);
        return;
    }
    walk_segment(state, painter, line.p1(), line.p2());
}
