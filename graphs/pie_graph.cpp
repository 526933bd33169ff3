/*
 * Supplies the fill brushes, built once on first use, and checks the values of a pie before they
 * are drawn as shares of their total.
 */
#include "pie_graph.h"

#include "palette.h"

#include <QColor>

#include <cmath>

// The index must not be negative, since the remainder would be negative too; 23 gives brush 3.
const QBrush &graph_palette(int index)
{
    static const QBrush brushes[GRAPH_PALETTE_SIZE] = {
        QBrush(QColor(128, 0, 0)),     QBrush(QColor(175, 0, 0)),     QBrush(QColor(223, 0, 0)),
        QBrush(QColor(254, 31, 0)),    QBrush(QColor(255, 80, 0)),    QBrush(QColor(255, 128, 0)),
        QBrush(QColor(255, 191, 0)),   QBrush(QColor(255, 239, 0)),   QBrush(QColor(223, 255, 32)),
        QBrush(QColor(159, 255, 96)),  QBrush(QColor(112, 255, 143)), QBrush(QColor(48, 255, 207)),
        QBrush(QColor(0, 255, 255)),   QBrush(QColor(0, 207, 255)),   QBrush(QColor(0, 143, 255)),
        QBrush(QColor(0, 96, 255)),    QBrush(QColor(0, 48, 255)),    QBrush(QColor(0, 0, 239)),
        QBrush(QColor(0, 0, 190)),     QBrush(QColor(0, 0, 143)),
    };
    return brushes[index % GRAPH_PALETTE_SIZE];
}

// The values are stored before they are checked, so a false result leaves the refused vector in
// place.
bool PieGraph::setData(const Vector &data)
{
    _data = data;
    const unsigned n = data.count();
    if (n == 0)
        return true;
    if (data.type() != DOUBLE_TYPE)
        return false;
    const double *elements = data.doubleArray();
    // Written as a negated comparison so that NaN, which fails every comparison, is refused along
    // with negatives.
    for (unsigned i = 0; i < n; ++i)
        if (!(elements[i] >= 0) || std::isinf(elements[i]))
            return false;
    return true;
}
