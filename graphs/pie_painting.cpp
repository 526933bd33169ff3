// Drawing a pie: slices clockwise from twelve o'clock in the palette's colours, then a white box
// outside every slice with its share in percent and its label.
#include "pie_graph.h"

#include "graph_painting.h"
#include "palette.h"

#include <QMutexLocker>
#include <QPainter>

#include <cmath>

namespace {

const QBrush &pieLabelBrush()
{
    static const QBrush brush(Qt::white, Qt::SolidPattern);
    return brush;
}

const long double pi = 3.14159265358979323846264338327950288L;

} // namespace

void PieGraph::paint(QPainter *painter, const QRect &rect)
{
    // Held to the end, so both loops see the same values and labels.
    QMutexLocker lock(&graph_lock());
    // Smooths the curved slices; it is switched off again before the straight-edged boxes.
    painter->setRenderHint(QPainter::Antialiasing, true);

    const int D = qMin(rect.width(), rect.height());
    const int h = measure_text(painter, rect, QStringLiteral("TEXT")).height();
    int margin = 30;
    if (!_labels.isEmpty())
        margin += h;
    if (!title().isEmpty())
        margin += 20;
    // The margin leaves room for the boxes outside the pie. A 400 by 300 rectangle without title
    // or labels gives r = 150 - 30 = 120; a title takes off 20 more, and labels one text height.
    const int r = D / 2 - margin;
    const int cx = (rect.left() + rect.right()) / 2;
    int cy = (rect.top() + rect.bottom()) / 2;

    if (!title().isEmpty()) {
        draw_graph_title(painter, rect, title(), titleSizeDiff(), qRound(rect.width() / 2.0), 20);
        cy += 20;
    }
    const QRect square(cx - r, cy - r, 2 * r, 2 * r);

    const unsigned n = _data.count();
    double total = 0;
    // setData accepts an empty vector of any type, so count and type are checked before the
    // doubles are read.
    if (n != 0 && _data.type() == DOUBLE_TYPE) {
        const double *values = _data.doubleArray();
        for (unsigned i = 0; i < n; ++i)
            total += values[i];
    }
    // No values, values that are all zero (no shares to draw) or no room for a pie: only the
    // title.
    if (!(total > 0) || r <= 0) {
        // Leaves the painter with the same pen, brush and rendering hint as a drawn pie does.
        painter->setPen(Qt::black);
        painter->setBrush(pieLabelBrush());
        painter->setRenderHint(QPainter::Antialiasing, false);
        return;
    }
    const double *values = _data.doubleArray();

    painter->setPen(Qt::black);
    double start = 1440; // twelve o'clock, in sixteenths of a degree
    for (unsigned i = 0; i < n; ++i) {
        // A full circle is 5760 sixteenths of a degree, and a negative span runs clockwise. Values
        // 1 and 3 give spans of -1440 and -4320. The unrounded span is added to start, so rounding
        // errors do not build up from slice to slice.
        const double span = -(5760 / total) * values[i];
        painter->setBrush(graph_palette(int(i % GRAPH_PALETTE_SIZE)));
        painter->drawPie(square, qRound(start), qRound(span));
        start += span;
    }

    painter->setPen(Qt::black);
    painter->setBrush(pieLabelBrush());
    painter->setRenderHint(QPainter::Antialiasing, false);
    const double labelRadius = r + 10;
    // Here angles are in radians and y grows downwards, so -pi / 2 is twelve o'clock and growing
    // angles run clockwise, in step with the slices.
    long double angle = -pi / 2;
    for (unsigned i = 0; i < n; ++i) {
        const double share = values[i] / total;
        QString text = QString::number(100 * share, 'g', 3) + QLatin1Char('%');
        // There may be fewer labels than slices; a missing or empty one leaves the percentage
        // alone.
        if (int(i) < _labels.size() && !_labels.at(int(i)).isEmpty())
            text = _labels.at(int(i)) + QLatin1Char('\n') + text;
        // Half the slice is share * pi. For values 1 and 3 the first box sits at -pi / 4, up and
        // to the right, and reads 25%.
        const long double middle = angle + share * pi;
        const double ax = cx + labelRadius * std::cos(double(middle));
        const double ay = cy + labelRadius * std::sin(double(middle));
        const QSize size = measure_text(painter, rect, text);
        const int W = size.width() + 5;
        const int H = size.height() + 2;
        double boxLeft = ax;
        double boxTop = ay;
        // Places the box so that the edge or corner nearest the pie touches the anchor point and
        // the box extends outwards.
        switch (Graph::angle_to_sector(middle)) {
        case 1: boxTop = ay - H; break;
        case 2: boxTop = ay - H / 2; break;
        case 3: break;
        case 4: boxLeft = ax - W / 2; break;
        case 5: boxLeft = ax - W; break;
        case 6: boxLeft = ax - W; boxTop = ay - H / 2; break;
        case 7: boxLeft = ax - W; boxTop = ay - H; break;
        default: boxLeft = ax - W / 2; boxTop = ay - H; break; // 8, up
        }
        const QRectF box(boxLeft, boxTop, W, H);
        painter->drawRect(box);
        painter->drawText(box, Qt::AlignCenter, text);
        angle += share * 2 * pi;
    }
}
