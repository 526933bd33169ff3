#pragma once

// Helpers shared by the three kinds of graph painting: text measured as the graphs measure it,
// the title, and the major and minor steps of a value axis.

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

class QPainter;

// The size of `text` laid out centred in `rect` (width right + 1 - left, height bottom + 1 - top
// of the bounding rectangle).
QSize measure_text(QPainter *painter, const QRect &rect, const QString &text);

// The title font: `base` with its point size raised by `sizeDiff` and demi-bold weight.
QFont graph_title_font(const QFont &base, int sizeDiff);

// Draws `title` in the title font, in black and centred in a box of its measured size plus 5 by
// 2 around (centreX, centreY); the painter's font is restored. Returns the box's height.
int draw_graph_title(QPainter *painter, const QRect &rect, const QString &title, int sizeDiff, double centreX,
                     double centreY);

// Major and minor steps of an axis over a range of values: the decade of the range picks a step
// of 0.1, 0.2, 0.5 or 1 decade with 3, 3, 4 or 3 minor ticks between two major ones.
struct TickSteps
{
    bool valid = false; // false for a range of 0, an infinite or a NaN range: no ticks at all
    double major = 0;
    double minor = 0;
    int minorCount = 0;
};
TickSteps tick_steps(double range);

// The major tick values from the first multiple of the step at or above `lo` to the last at or
// below `hi`, each the previous one plus the step; a value within 2^-52 of 0 becomes exactly 0
// (the following ones counting on from there) unless `lo` itself is that small. A step too small
// to move a value ends the sequence, so huge values with a tiny range cannot loop for ever.
// The significant digits of the tick labels: 6, or as many more (up to 17) as it takes for
// neighbouring labels of `ticks` to read differently.
int tick_label_digits(const QVector<double> &ticks);

QVector<double> major_ticks(double lo, double hi, const TickSteps &steps);
