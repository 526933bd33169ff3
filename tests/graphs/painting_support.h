#pragma once

// Offscreen pictures of graphs for the painting tests: a canvas of a known background, the
// graph painted into it with a known font, and texts measured exactly as the painting measures
// them, so that every expected pixel is computed from the geometry, never from text sizes
// written into a test.
#include "graph.h"
#include "graph_painting.h"

#include "vector.h"
#include "support/application.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

inline void ensure_gui_application()
{
    qrl_test::ensure_application<QGuiApplication>("graphs_tests");
}

inline Vector doubles(const std::vector<double> &values, unsigned rows = 1)
{
    Vector v(DOUBLE_TYPE);
    for (double value : values)
        v.appendDouble(value);
    if (!values.empty())
        v.setSize(rows, unsigned(values.size()) / rows);
    return v;
}

// A picture of a graph on a grey background (white is what the graphs paint).
class Canvas
{
public:
    static QColor background() { return QColor(200, 200, 200); }

    Canvas(int width, int height) : image(width, height, QImage::Format_RGB32)
    {
        image.fill(background());
        font = QFont(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
    }

    void paint(Graph &graph)
    {
        QPainter painter(&image);
        painter.setFont(font);
        graph.paint(&painter, image.rect());
        painter.end();
        // For a person looking into a failure: QRL_GRAPH_DUMP=<folder> keeps every picture.
        const QByteArray dump = qgetenv("QRL_GRAPH_DUMP");
        if (!dump.isEmpty()) {
            static int serial = 0;
            image.save(QString::fromLocal8Bit(dump) + QStringLiteral("/graph-%1.png").arg(++serial));
        }
    }

    // The size that the painting measures for `text` in the canvas font, or in the title font.
    QSize measure(const QString &text, bool titleFont = false, int titleSizeDiff = 1) const
    {
        QImage scratch(image.size(), QImage::Format_RGB32);
        QPainter painter(&scratch);
        painter.setFont(titleFont ? graph_title_font(font, titleSizeDiff) : font);
        return measure_text(&painter, scratch.rect(), text);
    }

    QColor at(int x, int y) const { return QColor(image.pixel(x, y)); }
    bool is(int x, int y, const QColor &color) const { return image.valid(x, y) && image.pixel(x, y) == color.rgb(); }
    bool inked(int x, int y) const
    {
        return image.valid(x, y) && image.pixel(x, y) != QColor(Qt::white).rgb()
               && image.pixel(x, y) != background().rgb();
    }

    // The number of pixels of `color` in the rectangle.
    int count(const QRect &area, const QColor &color) const
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += is(x, y, color) ? 1 : 0;
        return n;
    }

    // True when a pixel of `color` lies within `radius` of (x, y).
    bool near(double x, double y, const QColor &color, int radius = 1) const
    {
        const int cx = int(std::floor(x));
        const int cy = int(std::floor(y));
        return count(QRect(cx - radius, cy - radius, 2 * radius + 1, 2 * radius + 1), color) > 0;
    }

    QImage image;
    QFont font;
};
