// Drawing a bar chart: the title, the axis labels, a white frame with the value axis on its
// left, then the groups of bars rising from or hanging below the baseline, each group under its
// label, and the frame and the baseline again over the bars.
#include "bar_graph.h"

#include "graph_painting.h"
#include "palette.h"

#include <QMutexLocker>
#include <QPainter>

#include <cmath>

namespace {

const QBrush &barBackgroundBrush()
{
    static const QBrush brush(Qt::white, Qt::SolidPattern);
    return brush;
}

// Beyond this a mapped value came from a range that overflowed and is not drawn.
const double barPixelLimit = 1e9;

void draw_box(QPainter *painter, double centreX, double centreY, const QSize &size, const QString &text)
{
    painter->drawText(QRectF(centreX - size.width() / 2.0, centreY - size.height() / 2.0, size.width(),
                             size.height()),
                      Qt::AlignCenter, text);
}

} // namespace

void BarGraph::paint(QPainter *painter, const QRect &rect)
{
    QMutexLocker lock(&graph_lock());
    painter->setRenderHint(QPainter::Antialiasing, false);

    const int h = measure_text(painter, rect, QStringLiteral("TEXT")).height();
    double left = rect.left() + 20;
    double top = rect.top() + 20;
    double width = rect.width() - 40;
    double height = rect.height() - 40 - h;

    if (!title().isEmpty()) {
        const int th = draw_graph_title(painter, rect, title(), titleSizeDiff(), rect.width() / 2, 20);
        top += th;
        height -= th;
    }

    // The value range: 5 % of the height stays free beyond the data on the side away from the
    // baseline, or on both sides when the baseline lies inside the data.
    const double m = 0.05 * height;
    double low;
    double high;
    if (_baseline <= _min) {
        low = _baseline;
        high = _baseline + (_max - _baseline) * height / (height - m);
    } else if (_max <= _baseline) {
        high = _baseline;
        low = _baseline - (_baseline - _min) * height / (height - m);
    } else {
        const double d = ((_max - _min) * height / (height - 2 * m) - (_max - _min)) / 2;
        low = _min - d;
        high = _max + d;
    }
    const TickSteps steps = tick_steps(high - low);
    const double major = steps.valid ? steps.major : std::nan("");
    const double firstTick = std::ceil(low / major) * major;

    // The column of tick labels.
    const double w = measure_text(painter, rect, QString::number(firstTick < 0 ? -major : major, 'g', 6)).width();
    left += w;
    width -= w;

    const QString &xLabel = this->xLabel();
    const QString &yLabel = this->yLabel();
    QSize xSize;
    QSize ySize;
    if (!xLabel.isEmpty()) {
        xSize = measure_text(painter, rect, xLabel);
        height -= 1.25 * xSize.height();
    }
    if (!yLabel.isEmpty()) {
        ySize = measure_text(painter, rect, yLabel);
        left += 1.45 * ySize.height();
        width -= 1.45 * ySize.height();
    }
    if (!xLabel.isEmpty())
        painter->drawText(QRectF(left + width / 2 - xSize.width() / 2.0, rect.height() - 1.725 * xSize.height(),
                                 xSize.width(), xSize.height()),
                          Qt::AlignCenter, xLabel);
    if (!yLabel.isEmpty()) {
        painter->rotate(-90);
        painter->drawText(QRectF(-(top + height / 2) - ySize.width() / 2.0, 1.225 * ySize.height() - ySize.height() / 2.0,
                                 ySize.width(), ySize.height()),
                          Qt::AlignCenter, yLabel);
        painter->rotate(90);
    }
    const double right = left + width;
    const double bottom = top + height;

    const bool axis = axisVisible();
    if (axis) {
        painter->setPen(Qt::black);
        painter->setBrush(barBackgroundBrush());
        painter->drawRect(QRectF(left, top, width, height));
    }

    const unsigned cols = _data.columnCount();
    const unsigned rows = _data.rowCount();
    // A chart without data (its data was refused) keeps its empty frame.
    if (cols == 0 || rows == 0 || _data.count() != quint64(cols) * rows || _data.type() != DOUBLE_TYPE)
        return;

    // Bars bw wide, 0.1 bw apart within a group, groups f bw apart, e/2 bw free at each end.
    const double f = rows == 1 ? 0.5 : 1;
    const double e = rows == 1 ? 1 : 2;
    const double bw = width / (cols * f + e - f + rows * cols * 1.1 - 0.1 * cols);
    const double gw = (width - e * bw - (cols - 1) * f * bw) / cols;

    // Values above the baseline map with the upper scale, the others with the lower one.
    double baseY;
    double upper;
    double lower;
    bool baselineInside = false;
    if (_baseline <= _min) {
        upper = (height - m) / (_max - _baseline);
        baseY = bottom;
        lower = 0;
    } else if (_baseline < _max) {
        baseY = (height - 2 * m) / (_max - _min) * (_max - _baseline) + m + top;
        upper = (baseY - top - m) / (_max - _baseline);
        lower = (bottom - m - baseY) / (_baseline - _min);
        baselineInside = true;
    } else {
        lower = (height - m) / (_baseline - _min);
        baseY = top;
        upper = 0;
    }
    auto mapY = [&](double v) { return baseY - (v - _baseline) * (v > _baseline ? upper : lower); };
    auto drawable = [](double v) { return std::fabs(v) < barPixelLimit; };
    if (!drawable(baseY))
        return;
    if (baselineInside)
        painter->drawLine(QLineF(left, baseY, right, baseY));

    if (axis && steps.valid) {
        const QPen solid(Qt::black, 1, Qt::SolidLine);
        auto tick = [&](double v, double length) {
            const double y = mapY(v);
            if (drawable(y))
                painter->drawLine(QLineF(left - length, y, left, y));
        };
        const QVector<double> ticks = major_ticks(low, high, steps);
        for (const double t : ticks) {
            const double y = mapY(t);
            if (!drawable(y))
                continue;
            const QString text = QString::number(t, 'g', 6);
            draw_box(painter, left - 10 - w / 2, y, measure_text(painter, rect, text), text);
            if (grid() && y != top && y != bottom && y != baseY) {
                painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
                painter->drawLine(QLineF(left, y, right, y));
            }
            painter->setPen(solid);
            tick(t, 5);
            for (int k = 1; k <= steps.minorCount; ++k) {
                const double v = t + k * steps.minor;
                if (v > high)
                    break;
                tick(v, steps.minorCount == 3 && k == 2 ? 4 : 3);
            }
        }
        if (!ticks.isEmpty()) {
            painter->setPen(solid);
            for (int k = 1; k <= steps.minorCount; ++k) {
                const double v = ticks.first() - k * steps.minor;
                if (v < low)
                    break;
                tick(v, steps.minorCount == 3 && k == 2 ? 4 : 3);
            }
        }
    }

    const double *values = _data.doubleArray();
    double x = left + e / 2 * bw;
    for (unsigned g = 0; g < cols; ++g) {
        if (axis) {
            const QString text = _labels.isEmpty() || int(g) >= _labels.size() ? QString::number(g)
                                                                                : _labels.at(int(g));
            draw_box(painter, x + gw / 2, bottom + h, measure_text(painter, rect, text), text);
        }
        for (unsigned r = 0; r < rows; ++r) {
            const double y = mapY(values[r * cols + g]);
            if (drawable(y)) {
                painter->setBrush(graph_palette(int(r % GRAPH_PALETTE_SIZE)));
                painter->drawRect(QRectF(QPointF(x, baseY), QPointF(x + bw, y)).normalized());
            }
            if (r + 1 < rows) {
                x += 1.1 * bw;
                continue;
            }
            x += bw;
            if (axis && rows > 1 && g + 1 < cols) {
                // The separator between two groups; the bars keep their outline pen.
                const QPen pen = painter->pen();
                painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
                painter->drawLine(QLineF(x + f * bw / 2, top, x + f * bw / 2, bottom));
                painter->setPen(pen);
            }
        }
        x += f * bw;
    }

    if (axis) {
        painter->setPen(Qt::black);
        painter->drawLine(QLineF(left, bottom, right, bottom));
        painter->drawLine(QLineF(right, bottom, right, top));
        painter->drawLine(QLineF(right, top, left, top));
        painter->drawLine(QLineF(left, top, left, bottom));
        painter->drawLine(QLineF(left, baseY, right, baseY));
    }
}
