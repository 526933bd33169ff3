// Bar painting checked at the pixels that the layout computes: bars rising from the bottom edge
// with 5 % of the height free above the tallest, groups and their separators, the baseline
// inside the frame when the data lie on both sides of it, bars hanging from the top edge, and
// what the axis switch leaves out.
#include "bar_graph.h"
#include "painting_support.h"

#include <gtest/gtest.h>

namespace {

const QColor brush0(128, 0, 0);
const QColor brush1(175, 0, 0);

// The frame of a bar chart without title and axis labels, and its vertical mapping.
struct BarLayout
{
    double left, top, width, height, m;
    double bottom() const { return top + height; }
    double right() const { return left + width; }
};

BarLayout layout(const Canvas &canvas, const BarGraph &graph)
{
    const int h = canvas.measure("TEXT").height();
    BarLayout l{20, 20, canvas.image.width() - 40.0, canvas.image.height() - 40.0 - h, 0};
    l.m = 0.05 * l.height;
    const double b = graph.baseline();
    double low;
    double high;
    if (b <= graph.minimum()) {
        low = b;
        high = b + (graph.maximum() - b) * l.height / (l.height - l.m);
    } else if (graph.maximum() <= b) {
        high = b;
        low = b - (b - graph.minimum()) * l.height / (l.height - l.m);
    } else {
        const double range = graph.maximum() - graph.minimum();
        const double d = (range * l.height / (l.height - 2 * l.m) - range) / 2;
        low = graph.minimum() - d;
        high = graph.maximum() + d;
    }
    const TickSteps steps = tick_steps(high - low);
    const double first = std::ceil(low / steps.major) * steps.major;
    const double w = canvas.measure(QString::number(first < 0 ? -steps.major : steps.major, 'g', 6)).width();
    l.left += w;
    l.width -= w;
    return l;
}

class BarPainting : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensure_gui_application(); }
};

TEST_F(BarPainting, OneRowMakesOneBarGroupsFromTheBottomEdge)
{
    BarGraph column;
    ASSERT_TRUE(column.setData(doubles({3, 1, 2}, 3)));
    BarGraph row;
    ASSERT_TRUE(row.setData(doubles({3, 1, 2})));
    Canvas a(420, 300);
    a.paint(column);
    Canvas b(420, 300);
    b.paint(row);
    EXPECT_EQ(a.image, b.image);

    const BarLayout l = layout(a, row);
    // One row: bars bw wide, groups half a bar apart, half a bar free at each end.
    const double bw = l.width / (3 * 0.5 + 1 - 0.5 + 3 * 1.1 - 0.3);
    const double upper = (l.height - l.m) / 3;
    const double values[] = {3, 1, 2};
    for (int g = 0; g < 3; ++g) {
        const double x = l.left + bw * (0.5 + 1.5 * g);
        const double top = l.bottom() - values[g] * upper;
        EXPECT_TRUE(a.is(int(x + bw / 2), int((top + l.bottom()) / 2), brush0)) << g;
        EXPECT_TRUE(a.is(int(x + bw / 2), int(top) - 3, Qt::white)) << g;
        EXPECT_TRUE(a.is(int(x + bw + 0.25 * bw), int(l.bottom()) - 3, Qt::white)) << g;
    }
    // The tallest bar leaves 5 % of the height free above it.
    EXPECT_TRUE(a.near(l.left + bw, l.top + l.m, Qt::black));
    EXPECT_TRUE(a.near(l.left, l.top + l.height / 2, Qt::black));
    EXPECT_TRUE(a.is(int(l.left) - 2 , int(l.top) + 2, Canvas::background()));
}

TEST_F(BarPainting, RowsMakeGroupsWithSeparatorsAndTheGridIsDotted)
{
    BarGraph graph;
    ASSERT_TRUE(graph.setData(doubles({1, 2, 3, 3, 2, 1}, 2)));
    graph.setGrid(true);
    Canvas canvas(500, 320);
    canvas.paint(graph);
    const BarLayout l = layout(canvas, graph);
    const double bw = l.width / (3 + 2 - 1 + 6 * 1.1 - 0.3);
    const double upper = (l.height - l.m) / 3;
    const int barY = int(l.bottom() - 0.5 * upper);
    for (int g = 0; g < 3; ++g) {
        const double start = l.left + bw + g * 3.1 * bw;
        EXPECT_TRUE(canvas.is(int(start + bw / 2), barY, brush0)) << g;
        EXPECT_TRUE(canvas.is(int(start + 1.6 * bw), barY, brush1)) << g;
        if (g < 2) {
            // The dotted separator in the middle of the gap to the next group.
            const int x = int(std::floor(start + 2.1 * bw + 0.5 * bw));
            const int dots = canvas.count(QRect(x, int(l.top) + 2, 1, int(l.height) - 4), Qt::black);
            EXPECT_GT(dots, int(l.height) / 4) << g;
            EXPECT_LT(dots, int(l.height) * 3 / 4) << g;
        }
    }
    // Grid lines run across the frame at the ticks (step 0.5): dotted, also behind the bars.
    const int gridRow = int(std::floor(l.bottom() - 2.5 * upper));
    const int dots = canvas.count(QRect(int(l.left) + 2, gridRow, int(bw) - 2, 1), Qt::black);
    EXPECT_GT(dots, 0);
    EXPECT_LT(dots, int(bw) - 2);
}

TEST_F(BarPainting, BaselineInsideTheDataOrAboveIt)
{
    {
        BarGraph graph;
        ASSERT_TRUE(graph.setData(doubles({-1, 2})));
        Canvas canvas(400, 300);
        canvas.paint(graph);
        const BarLayout l = layout(canvas, graph);
        const double baseY = (l.height - 2 * l.m) / 3 * 2 + l.m + l.top;
        const int row = int(std::floor(baseY));
        // The baseline runs across the whole frame, over the bars too.
        EXPECT_GE(canvas.count(QRect(int(l.left), row, int(l.width), 1), Qt::black) +
                      canvas.count(QRect(int(l.left), row + 1, int(l.width), 1), Qt::black),
                  int(l.width) - 2);
        const double bw = l.width / (2 * 0.5 + 1 - 0.5 + 2 * 1.1 - 0.2);
        const double lower = (l.bottom() - l.m - baseY) / 1;
        // The first bar hangs below the baseline, down to 5 % above the bottom edge.
        EXPECT_TRUE(canvas.is(int(l.left + bw), int(baseY + lower / 2), brush0));
        EXPECT_TRUE(canvas.is(int(l.left + bw), int(baseY - 10), Qt::white));
        EXPECT_TRUE(canvas.near(l.left + bw, l.bottom() - l.m, Qt::black));
    }
    {
        BarGraph graph;
        ASSERT_TRUE(graph.setData(doubles({-3, -1})));
        Canvas canvas(400, 300);
        canvas.paint(graph);
        const BarLayout l = layout(canvas, graph);
        const double bw = l.width / (2 * 0.5 + 1 - 0.5 + 2 * 1.1 - 0.2);
        const double lower = (l.height - l.m) / 3;
        // Bars hang from the top edge.
        EXPECT_TRUE(canvas.is(int(l.left + bw), int(l.top + 1.5 * lower), brush0));
        EXPECT_TRUE(canvas.is(int(l.left + bw), int(l.top + 3 * lower) + 3, Qt::white));
    }
}

TEST_F(BarPainting, AxisOffLeavesOnlyBarsAndAZeroRangeStillPaints)
{
    BarGraph graph;
    ASSERT_TRUE(graph.setData(doubles({3, 1, 2})));
    graph.setGrid(true);
    graph.setAxisVisible(false);
    Canvas canvas(400, 300);
    canvas.paint(graph);
    const BarLayout l = layout(canvas, graph);
    EXPECT_EQ(canvas.count(canvas.image.rect(), Qt::white), 0);
    // No group labels under the frame, no tick labels left of it.
    int ink = 0;
    for (int y = int(l.bottom()) + 2; y < canvas.image.height(); ++y)
        for (int x = 0; x < canvas.image.width(); ++x)
            ink += canvas.inked(x, y) ? 1 : 0;
    EXPECT_EQ(ink, 0);
    EXPECT_EQ(canvas.count(QRect(0, 0, int(l.left) - 1, canvas.image.height()), Qt::black), 0);
    EXPECT_GT(canvas.count(canvas.image.rect(), brush0), 0);

    // All data on the baseline: the range is widened and the empty bars stand on the frame.
    BarGraph zeros;
    ASSERT_TRUE(zeros.setData(doubles({0, 0})));
    EXPECT_GT(zeros.maximum(), 0);
    Canvas flat(300, 200);
    flat.paint(zeros);
    EXPECT_GT(flat.count(flat.image.rect(), Qt::white), 0);
}

} // namespace
