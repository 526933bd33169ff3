/*
 * Works out the numbers behind a value axis and draws the title for the graph painting code. A
 * range of values goes through tick_steps, whose result major_ticks turns into tick positions, and
 * tick_label_digits then finds how many digits those positions need to read apart. The title is
 * measured and drawn with one font, which draw_graph_title sets on the painter and takes off
 * again. Nothing is kept between calls.
 */
#include "graph_painting.h"

#include <QPainter>

#include <cmath>

namespace {

const double nearZero = 2.220446049250313e-16; // 2^-52
// Far more than the 101 ticks that the step table allows over one axis.
const int tickLimit = 1000;

} // namespace

QSize measure_text(QPainter *painter, const QRect &rect, const QString &text)
{
    return painter->boundingRect(rect, Qt::AlignCenter, text).size();
}

QFont graph_title_font(const QFont &base, int sizeDiff)
{
    QFont font(base);
    font.setPointSize(base.pointSize() + sizeDiff);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The title font must be on the painter before measure_text runs, since boundingRect measures with
// the painter's current font. The black pen stays set afterwards; only the font is put back.
int draw_graph_title(QPainter *painter, const QRect &rect, const QString &title, int sizeDiff, double centreX,
                     double centreY)
{
    const QFont saved = painter->font();
    painter->setFont(graph_title_font(saved, sizeDiff));
    const QSize size = measure_text(painter, rect, title);
    const int width = size.width() + 5;
    const int height = size.height() + 2;
    painter->setPen(Qt::black);
    painter->drawText(QRectF(centreX - width / 2.0, centreY - height / 2.0, width, height), Qt::AlignCenter, title);
    painter->setFont(saved);
    return height;
}

// A range of 30 has decade 10 and ratio 3, so major ticks are 5 apart with 4 minor ones at steps
// of 1. A range of 0 gives a decade of 0 and a NaN ratio, which matches no branch and stays
// invalid.
TickSteps tick_steps(double range)
{
    TickSteps steps;
    const double decade = std::pow(10.0, std::floor(std::log10(range)));
    const double ratio = range / decade;
    if (ratio >= 0 && ratio <= 1)
        steps = {true, 0.1 * decade, 0.025 * decade, 3};
    else if (ratio > 1 && ratio <= 2)
        steps = {true, 0.2 * decade, 0.05 * decade, 3};
    else if (ratio > 2 && ratio <= 5)
        steps = {true, 0.5 * decade, 0.1 * decade, 4};
    else if (ratio > 5 && ratio <= 10)
        steps = {true, decade, 0.25 * decade, 3};
    // For a range close to the smallest double, a tenth of the decade can round to 0, and
    // major_ticks would then divide by it.
    if (steps.valid && !(steps.major > 0 && std::isfinite(steps.major)))
        steps.valid = false;
    return steps;
}

QVector<double> major_ticks(double lo, double hi, const TickSteps &steps)
{
    QVector<double> ticks;
    if (!steps.valid)
        return ticks;
    const double first = std::ceil(lo / steps.major) * steps.major;
    // The extra half step keeps the last tick when repeated addition has drifted slightly above
    // it. From 0.3 to 3.3 with step 0.5, first is 0.5 and limit is 3.25, so the ticks run from 0.5
    // to 3.
    const double limit = std::floor(hi / steps.major) * steps.major + steps.major / 2;
    for (double v = first; v <= limit && ticks.size() < tickLimit;) {
        // Adding steps up from a negative start may miss 0 by a rounding error, which would be
        // labelled as something like 2.8e-17.
        if (std::fabs(lo) > nearZero && std::fabs(v) < nearZero)
            v = 0;
        ticks.append(v);
        const double next = v + steps.major;
        if (next == v)
            break;
        v = next;
    }
    return ticks;
}

int tick_label_digits(const QVector<double> &ticks)
{
    int digits = 6;
    // Ticks 1000000 and 1000001 both read 1e+06 with 6 digits and differ with 7, so 7 is returned.
    // 17 is not tried, as it tells any two doubles apart.
    for (; digits < 17; ++digits) {
        bool distinct = true;
        for (int i = 1; i < ticks.size() && distinct; ++i)
            distinct = QString::number(ticks.at(i - 1), 'g', digits) != QString::number(ticks.at(i), 'g', digits);
        if (distinct)
            break;
    }
    return digits;
}
