// Pie painting checked at computed pixels: slices clockwise from twelve o'clock in the palette's
// colours, label boxes outside the pie on the side away from the centre, the title moving the
// pie down, the palette wrapping after 20 slices, and pies with nothing to share.
#include "pie_graph.h"
#include "painting_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QColor palette[] = {QColor(128, 0, 0), QColor(175, 0, 0), QColor(223, 0, 0)};
const double pi = 3.14159265358979323846;

struct PieLayout
{
    int cx, cy, r;
};

PieLayout layout(const Canvas &canvas, const PieGraph &graph)
{
    const QRect rect = canvas.image.rect();
    int margin = 30;
    if (!graph.labels().isEmpty())
        margin += canvas.measure("TEXT").height();
    if (!graph.title().isEmpty())
        margin += 20;
    PieLayout l{(rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2,
                qMin(rect.width(), rect.height()) / 2 - margin};
    if (!graph.title().isEmpty())
        l.cy += 20;
    return l;
}

// The pixel at `fraction` of the radius in the direction `angle` (screen orientation, clockwise
// from the right).
QPoint at(const PieLayout &l, double angle, double fraction)
{
    return QPoint(int(l.cx + fraction * l.r * std::cos(angle)), int(l.cy + fraction * l.r * std::sin(angle)));
}

class PiePainting : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensure_gui_application(); }
};

TEST_F(PiePainting, SlicesRunClockwiseFromTwelveWithTheirLabelsOutside)
{
    PieGraph graph;
    ASSERT_TRUE(graph.setData(doubles({1, 1, 2})));
    // Wider than high: the labels left and right of the pie fit.
    Canvas canvas(600, 400);
    canvas.paint(graph);
    const PieLayout l = layout(canvas, graph);
    EXPECT_EQ(canvas.at(at(l, -pi / 4, 0.5).x(), at(l, -pi / 4, 0.5).y()), palette[0]);
    EXPECT_EQ(canvas.at(at(l, pi / 4, 0.5).x(), at(l, pi / 4, 0.5).y()), palette[1]);
    EXPECT_EQ(canvas.at(at(l, pi, 0.5).x(), at(l, pi, 0.5).y()), palette[2]);
    EXPECT_EQ(canvas.at(at(l, -pi / 2, 1.1).x(), at(l, -pi / 2, 1.1).y()), Canvas::background());

    // The half's label "50%" sits left of the pie: its box ends at the anchor r + 10 left of the
    // centre and is centred on the centre's row.
    const QSize text = canvas.measure("50%");
    const int W = text.width() + 5;
    const int H = text.height() + 2;
    const double anchorX = l.cx - (l.r + 10.0);
    EXPECT_TRUE(canvas.near(anchorX, l.cy, Qt::black));                 // right border
    EXPECT_TRUE(canvas.near(anchorX - W, l.cy, Qt::black));             // left border
    EXPECT_TRUE(canvas.near(anchorX - W / 2.0, l.cy - H / 2, Qt::black)); // top border
    EXPECT_TRUE(canvas.is(int(anchorX) - W + 2, l.cy - H / 2 + 2, Qt::white));
    EXPECT_TRUE(canvas.is(int(anchorX) - W - 3, l.cy, Canvas::background()));

    // The first quarter's label is up and right of its slice: the box's bottom-left corner at
    // the anchor.
    const double ax = l.cx + (l.r + 10) * std::cos(-pi / 4);
    const double ay = l.cy + (l.r + 10) * std::sin(-pi / 4);
    const QSize quarter = canvas.measure("25%");
    EXPECT_TRUE(canvas.near(ax, ay - 1, Qt::black));
    EXPECT_TRUE(canvas.is(int(ax) + 2, int(ay) - quarter.height(), Qt::white));
    EXPECT_TRUE(canvas.is(int(ax) - 3, int(ay) - quarter.height(), Canvas::background()));
}

TEST_F(PiePainting, LabelsStandOverTheirPercentagesAndEmptyOnesAreLeftOut)
{
    PieGraph graph;
    ASSERT_TRUE(graph.setData(doubles({1, 1, 2})));
    graph.setLabels({"first", "", "third"});
    Canvas canvas(600, 400);
    canvas.paint(graph);
    const PieLayout l = layout(canvas, graph);
    // The first slice's box (up and right of its anchor) holds two lines.
    const QSize two = canvas.measure("first\n25%");
    const QSize one = canvas.measure("25%");
    ASSERT_GT(two.height(), one.height());
    const double ax = l.cx + (l.r + 10) * std::cos(-pi / 4);
    const double ay = l.cy + (l.r + 10) * std::sin(-pi / 4);
    EXPECT_TRUE(canvas.near(ax + (two.width() + 5) / 2.0, ay - (two.height() + 2), Qt::black));
    EXPECT_TRUE(canvas.is(int(ax) + (two.width() + 5) / 2, int(ay) - two.height() - 6, Canvas::background()));
    // The second slice's box (down and right) holds "25%" alone.
    const double bx = l.cx + (l.r + 10) * std::cos(pi / 4);
    const double by = l.cy + (l.r + 10) * std::sin(pi / 4);
    EXPECT_TRUE(canvas.near(bx + (one.width() + 5) / 2.0, by + one.height() + 2, Qt::black));
    EXPECT_TRUE(canvas.is(int(bx) + (one.width() + 5) / 2, int(by) + one.height() + 6, Canvas::background()));
}

TEST_F(PiePainting, OneValueIsAFullCircleWithItsLabelBelowAndATitleMovesItDown)
{
    PieGraph graph;
    ASSERT_TRUE(graph.setData(doubles({5})));
    Canvas canvas(300, 300);
    canvas.paint(graph);
    PieLayout l = layout(canvas, graph);
    // (The slice's straight edges meet at twelve o'clock.)
    for (double angle : {-pi / 4, 0.0, pi / 2, pi})
        EXPECT_EQ(canvas.at(at(l, angle, 0.8).x(), at(l, angle, 0.8).y()), palette[0]) << angle;
    // "100%" below the pie, centred.
    const QSize text = canvas.measure("100%");
    const int W = text.width() + 5;
    EXPECT_TRUE(canvas.near(l.cx, l.cy + l.r + 10, Qt::black));
    EXPECT_TRUE(canvas.is(l.cx - W / 2 + 2, l.cy + l.r + 12, Qt::white));
    EXPECT_TRUE(canvas.near(l.cx - W / 2, l.cy + l.r + 14, Qt::black));

    graph.setTitle("Share");
    Canvas titled(300, 300);
    titled.paint(graph);
    const PieLayout t = layout(titled, graph);
    EXPECT_EQ(t.cy, l.cy + 20);
    EXPECT_EQ(t.r, l.r - 20);
    EXPECT_EQ(titled.at(t.cx + 6, t.cy - t.r + 3), palette[0]);
    EXPECT_EQ(titled.at(t.cx + 6, t.cy - t.r - 3), Canvas::background());
}

TEST_F(PiePainting, ThePaletteWrapsAfterTwentySlices)
{
    PieGraph graph;
    ASSERT_TRUE(graph.setData(doubles(std::vector<double>(21, 1.0))));
    Canvas canvas(500, 500);
    canvas.paint(graph);
    const PieLayout l = layout(canvas, graph);
    const double slice = 2 * pi / 21;
    auto middle = [&](int i) { return at(l, -pi / 2 + (i + 0.5) * slice, 0.7); };
    EXPECT_EQ(canvas.at(middle(19).x(), middle(19).y()), QColor(0, 0, 143));
    EXPECT_EQ(canvas.at(middle(20).x(), middle(20).y()), palette[0]);
    EXPECT_EQ(canvas.at(middle(0).x(), middle(0).y()), palette[0]);
}

TEST_F(PiePainting, NothingToShareDrawsOnlyTheTitle)
{
    for (const std::vector<double> &values : {std::vector<double>{}, std::vector<double>{0, 0, 0}}) {
        PieGraph graph;
        ASSERT_TRUE(graph.setData(doubles(values)));
        graph.setTitle("Empty");
        Canvas canvas(300, 300);
        canvas.paint(graph);
        EXPECT_EQ(canvas.count(canvas.image.rect(), palette[0]), 0);
        EXPECT_EQ(canvas.count(canvas.image.rect(), Qt::white), 0);
        // The title's ink lies in its band at the top.
        int ink = 0;
        for (int y = 0; y < canvas.image.height(); ++y)
            for (int x = 0; x < canvas.image.width(); ++x)
                ink += canvas.inked(x, y) ? (y < 40 ? 1 : 1000) : 0;
        EXPECT_GT(ink, 0);
        EXPECT_LT(ink, 1000);
    }
}

} // namespace
