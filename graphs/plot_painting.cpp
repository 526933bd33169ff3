// Drawing a plot: title and axis labels around a white plot area with ticks, numeric labels and
// an optional dotted grid, then every curve of every series in its style, then the frame again
// over the curves.
#include "plot_graph.h"

#include "graph_painting.h"

#include <QMutexLocker>
#include <QPainter>

#include <cmath>

namespace {

const QBrush &plotBackgroundBrush()
{
    static const QBrush brush(Qt::white, Qt::SolidPattern);
    return brush;
}

// Pixel coordinates far outside any paint device: a mapped point beyond them came from a
// range that overflowed and is not drawn.
const double pixelLimit = 1e9;

bool drawable(double v)
{
    return std::fabs(v) < pixelLimit;
}

bool finite4(double a, double b, double c, double d)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// The plot area: left, top, width and height in real pixels.
struct Area
{
    double left;
    double top;
    double width;
    double height;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

// The ticks of one axis with data range lo to hi: labels, grid lines, major and minor ticks.
struct AxisTicks
{
    QPainter *painter;
    const QRect &rect;
    const Area &area;
    bool yAxis;
    double lo;
    double hi;
    double scale;
    bool grid;
    double wNum;
    double hNum;

    double position(double v) const
    {
        return yAxis ? area.bottom() - (v - lo) * scale : area.left + (v - lo) * scale;
    }

    void tick(double v, double length) const
    {
        const double p = position(v);
        if (yAxis)
            painter->drawLine(QLineF(area.left - length, p, area.left, p));
        else
            painter->drawLine(QLineF(p, area.bottom() + length, p, area.bottom()));
    }

    void draw() const
    {
        const TickSteps steps = tick_steps(hi - lo);
        if (!steps.valid)
            return;
        const QVector<double> ticks = major_ticks(lo, hi, steps);
        const int digits = tick_label_digits(ticks);
        for (const double v : ticks) {
            const QString text = QString::number(v, 'g', digits);
            const QSize size = measure_text(painter, rect, text);
            const double p = position(v);
            const QPointF centre = yAxis ? QPointF(area.left - 10 - wNum / 2, p) : QPointF(p, area.bottom() + hNum + 3);
            painter->drawText(QRectF(centre.x() - size.width() / 2.0, centre.y() - size.height() / 2.0, size.width(),
                                     size.height()),
                              text, QTextOption());
            if (grid && lo < v && v < hi) {
                painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
                if (yAxis)
                    painter->drawLine(QLineF(area.left, p, area.right(), p));
                else
                    painter->drawLine(QLineF(p, area.bottom(), p, area.top));
            }
            painter->setPen(QPen(Qt::black, 1, Qt::SolidLine));
            tick(v, 5);
            double w = v;
            for (int k = 0; k < steps.minorCount; ++k) {
                w += steps.minor;
                if (w > hi)
                    continue;
                tick(w, steps.minorCount == 3 && k == 1 ? 4 : 3);
            }
        }
        if (ticks.isEmpty())
            return;
        painter->setPen(QPen(Qt::black, 1, Qt::SolidLine));
        double w = ticks.first() - steps.minor;
        for (int k = 0; k < steps.minorCount; ++k) {
            if (w >= lo)
                tick(w, steps.minorCount == 3 && k == 1 ? 4 : 3);
            w -= steps.minor;
        }
    }
};

void draw_centred(QPainter *painter, double left, double top, const QSize &size, const QString &text)
{
    painter->drawText(QRectF(left, top, size.width(), size.height()), Qt::AlignCenter, text);
}

// The y label reads upwards: drawn in a frame turned by -90 degrees, where x runs up the page
// and y to the right.
void draw_rotated(QPainter *painter, double left, double top, const QSize &size, const QString &text)
{
    painter->rotate(-90);
    draw_centred(painter, left, top, size, text);
    painter->rotate(90);
}

} // namespace

void PlotGraph::paint(QPainter *painter, const QRect &rect)
{
    QMutexLocker lock(&graph_lock());
    painter->setRenderHint(QPainter::Antialiasing, false);

    const int W = rect.width();
    const int H = rect.height();

    // The left margin holds the widest y tick label, probed with one step.
    const TickSteps ySteps = tick_steps(_yMax - _yMin);
    const double yStep = ySteps.valid ? ySteps.major : std::nan("");
    const double firstY = std::ceil(_yMin / yStep) * yStep;
    QSize probe = measure_text(painter, rect, QString::number(firstY < 0 ? -yStep : yStep, 'g', 6));
    // Labels that need more digits to differ (values far from 0 over a small range) are wider
    // than the step: the margin takes the widest of them.
    const QVector<double> yTicks = major_ticks(_yMin, _yMax, ySteps);
    const int yDigits = tick_label_digits(yTicks);
    if (yDigits > 6) {
        for (const double v : yTicks) {
            const QSize size = measure_text(painter, rect, QString::number(v, 'g', yDigits));
            if (size.width() > probe.width())
                probe = size;
        }
    }
    const double wNum = probe.width();
    const double hNum = probe.height();
    const int hText = measure_text(painter, rect, QStringLiteral("TEXT")).height();

    Area area{rect.left() + wNum + 20, double(rect.top() + 20), W - wNum - 40, double(H - hText - 40)};
    // A range of 0 (all values alike, a single point) scales as a range of 10, so that what is
    // there is drawn on the area's left or bottom edge.
    const double xRange = _xMax - _xMin == 0 ? 10 : _xMax - _xMin;
    const double yRange = _yMax - _yMin == 0 ? 10 : _yMax - _yMin;
    double sx;
    double sy;

    painter->setPen(Qt::black);
    const QString &title = this->title();
    const QString &xLabel = this->xLabel();
    const QString &yLabel = this->yLabel();
    const double titleX = W / 2;
    if (_axisMode != AXIS_EQUAL) {
        if (!title.isEmpty()) {
            const int th = draw_graph_title(painter, rect, title, titleSizeDiff(), titleX, 20);
            area.top += th;
            area.height -= th;
        }
        QSize xSize;
        QSize ySize;
        if (!xLabel.isEmpty()) {
            xSize = measure_text(painter, rect, xLabel);
            area.height -= 1.25 * xSize.height();
        }
        if (!yLabel.isEmpty()) {
            ySize = measure_text(painter, rect, yLabel);
            area.left += 1.45 * ySize.height();
            area.width -= 1.45 * ySize.height();
        }
        if (!xLabel.isEmpty())
            draw_centred(painter, area.left + area.width / 2 - xSize.width() / 2.0,
                         H - 1.225 * xSize.height() - 0.5 * xSize.height(), xSize, xLabel);
        if (!yLabel.isEmpty())
            draw_rotated(painter, -(area.top + area.height / 2) - ySize.width() / 2.0,
                         1.225 * ySize.height() - 0.5 * ySize.height(), ySize, yLabel);
        sx = area.width / xRange;
        sy = area.height / yRange;
    } else {
        sx = area.width / xRange;
        const double trialSy = title.isEmpty()
                                   ? area.height / yRange
                                   : (area.height - measure_text(painter, rect, title).height() - 20) / yRange;
        if (trialSy <= sx) {
            // The height decides: the area keeps its height and narrows to the common scale.
            if (!xLabel.isEmpty()) {
                const QSize xSize = measure_text(painter, rect, xLabel);
                area.height -= 1.25 * xSize.height();
                draw_centred(painter, area.left + area.width / 2 - xSize.width() / 2.0,
                             H - 1.225 * xSize.height() - 0.5 * xSize.height(), xSize, xLabel);
            }
            if (!title.isEmpty()) {
                const int th = draw_graph_title(painter, rect, title, titleSizeDiff(), titleX, 20);
                area.top += th;
                area.height -= th;
            }
            sy = area.height / yRange;
            const double d = (area.width - sy * xRange) / 2;
            area.left += d;
            area.width -= 2 * d;
            sx = sy;
            if (!yLabel.isEmpty()) {
                const QSize ySize = measure_text(painter, rect, yLabel);
                draw_rotated(painter, -(area.top + area.height / 2) - ySize.width() / 2.0,
                             (W - area.width) / 2 - hText - 1.225 * ySize.height() - 0.5 * ySize.height(), ySize,
                             yLabel);
            }
        } else {
            // The width decides: the area keeps its width and is shortened and centred.
            if (!yLabel.isEmpty()) {
                const QSize ySize = measure_text(painter, rect, yLabel);
                area.left += 1.45 * ySize.height();
                area.width -= 1.45 * ySize.height();
                sx = area.width / xRange;
                draw_rotated(painter, -(area.top + area.height / 2) - ySize.width() / 2.0,
                             1.225 * ySize.height() - 0.5 * ySize.height(), ySize, yLabel);
            }
            const double d = (area.height - yRange * sx) / 2;
            area.top += d;
            area.height -= 2 * d;
            sy = sx;
            if (!xLabel.isEmpty()) {
                const QSize xSize = measure_text(painter, rect, xLabel);
                draw_centred(painter, area.left + area.width / 2 - xSize.width() / 2.0,
                             (H + area.height + hText) / 2 + 1.225 * xSize.height() - 0.5 * xSize.height(), xSize,
                             xLabel);
            }
            if (!title.isEmpty()) {
                // Above the shortened area; the area itself does not move for the title.
                const QFont saved = painter->font();
                painter->setFont(graph_title_font(saved, titleSizeDiff()));
                const int th = measure_text(painter, rect, title).height() + 2;
                painter->setFont(saved);
                const float centre = float((H - area.height) / 2 - th - 5);
                const int c = std::isfinite(centre) && drawable(centre) ? int(centre) : 0;
                draw_graph_title(painter, rect, title, titleSizeDiff(), titleX, c);
            }
        }
    }

    if (axisVisible()) {
        painter->setPen(Qt::black);
        painter->setBrush(plotBackgroundBrush());
        painter->drawRect(QRectF(area.left, area.top, area.width, area.height));
        AxisTicks{painter, rect, area, true, _yMin, _yMax, sy, grid(), wNum, hNum}.draw();
        AxisTicks{painter, rect, area, false, _xMin, _xMax, sx, grid(), wNum, hNum}.draw();
    }

    // Curves; K is the automatic colour, taken by every curve drawn in it.
    painter->setPen(Qt::blue);
    LineDashState state;
    int K = 1;
    auto take = [&K](PlotStyle &style) {
        const int color = K;
        style.color = color;
        next_plot_style(K);
        return color;
    };
    for (const PlotSeriesData *series : _series) {
        PlotStyle S = series->style;
        const unsigned rx = series->x.rowCount();
        const unsigned ry = series->y.rowCount();
        const unsigned n = series->x.columnCount();
        const unsigned curves = rx > 1 ? rx : (ry > 1 ? ry : 1);
        for (unsigned k = 0; k < curves; ++k) {
            CurveDrawRecord curve;
            curve.x = &series->x;
            curve.y = &series->y;
            curve.pointCount = n;
            curve.firstX = rx > 1 ? k * n : 0;
            curve.firstY = ry > 1 ? (rx > 1 ? k * n : k * series->y.columnCount()) : 0;
            curve.left = area.left;
            curve.bottom = area.bottom();
            curve.sx = sx;
            curve.sy = sy;
            int color = 0;
            bool setPen = true;
            if (curves == 1) {
                if (!series->styles.isEmpty()) {
                    S = series->styles.first();
                    if (S.color == 0)
                        color = take(S);
                    curve.style = S;
                } else if (series->style.isDefault) {
                    color = take(S);
                    curve.style = S;
                } else {
                    curve.style = series->style;
                    if (curve.style.color == 0)
                        color = take(curve.style);
                }
            } else if (!series->styles.isEmpty()) {
                // A row without a style of its own is drawn as if no format was given.
                curve.style = int(k) < series->styles.size() ? series->styles.at(int(k)) : PlotStyle();
                if (curve.style.color == 0)
                    color = take(curve.style);
            } else if (series->style.isDefault) {
                color = take(S);
                curve.style = S;
            } else if (series->style.color != 0) {
                // One fixed style: the later rows continue the first row's pen and walker.
                curve.style = series->style;
                setPen = k == 0;
            } else {
                curve.style = series->style;
                color = take(curve.style);
            }
            if (setPen)
                setCurvePen(painter, state, &color, curve.style);
            const bool fits = curve.firstX + quint64(n) <= series->x.count()
                              && curve.firstY + quint64(n) <= series->y.count();
            if (fits)
                drawCurve(painter, state, curve);
        }
    }

    painter->setPen(Qt::black);
    if (axisVisible()) {
        const double l = area.left;
        const double t = area.top;
        const double r = area.right();
        const double b = area.bottom();
        painter->drawLine(QLineF(l, b, r, b));
        painter->drawLine(QLineF(r, b, r, t));
        painter->drawLine(QLineF(r, t, l, t));
        painter->drawLine(QLineF(l, t, l, b));
    }
}

void PlotGraph::drawCurve(QPainter *painter, LineDashState &state, const CurveDrawRecord &curve) const
{
    const unsigned n = curve.pointCount;
    if (n == 0)
        return;
    const double *x = curve.x->doubleArray() + curve.firstX;
    const double *y = curve.y->doubleArray() + curve.firstY;
    auto mapX = [&](double v) { return curve.left + (v - _xMin) * curve.sx; };
    auto mapY = [&](double v) { return curve.bottom - (v - _yMin) * curve.sy; };
    const bool markers = !curve.style.isDefault && curve.style.marker != 0;
    for (unsigned i = 0; i + 1 < n; ++i) {
        if (!finite4(x[i], y[i], x[i + 1], y[i + 1]))
            continue;
        const double x1 = mapX(x[i]);
        const double y1 = mapY(y[i]);
        const double x2 = mapX(x[i + 1]);
        const double y2 = mapY(y[i + 1]);
        if (!(drawable(x1) && drawable(y1) && drawable(x2) && drawable(y2)))
            continue;
        if (markers)
            draw_dashed_line(state, painter, QLine(int(x1), int(y1), int(x2), int(y2)));
        else
            draw_dashed_line(state, painter, QLineF(x1, y1, x2, y2));
    }

    if (!markers)
        return;
    QPen pen = painter->pen();
    pen.setStyle(Qt::SolidLine);
    painter->setPen(pen);
    painter->setBrush(QBrush(QColor(0, 0, 0, 0), Qt::SolidPattern));
    // Every finite point shows its marker, a point between two gaps (or alone) as well as the
    // ends of the lines.
    for (unsigned i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            continue;
        const QPointF point(mapX(x[i]), mapY(y[i]));
        if (drawable(point.x()) && drawable(point.y()))
            draw_marker(painter, point, curve.style.marker);
    }
}
