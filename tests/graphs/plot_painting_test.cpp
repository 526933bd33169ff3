// Plot painting checked at the pixels that the layout computes: the plot area after the title
// and the axis labels, the ticks and their lengths, the grid, curve colours in the automatic
// sequence, gaps at non-finite values with markers on their neighbours, and both axis modes.
#include "painting_support.h"
#include "plot_graph.h"
#include "support/special_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

PlotSeriesData *series(const std::vector<double> &x, const std::vector<double> &y, unsigned yRows = 1)
{
    auto *s = new PlotSeriesData;
    EXPECT_TRUE(s->setXData(doubles(x)));
    EXPECT_TRUE(s->setYData(doubles(y, yRows)));
    return s;
}

PlotStyle style(int lineStyle, int marker, int color)
{
    PlotStyle s;
    s.isDefault = false;
    s.lineStyle = lineStyle;
    s.marker = marker;
    s.color = color;
    return s;
}

// The plot area as the layout computes it in normal mode.
struct Area
{
    double left, top, width, height;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
    int l() const { return int(std::floor(left)); }
    int t() const { return int(std::floor(top)); }
    int r() const { return int(std::floor(right())); }
    int b() const { return int(std::floor(bottom())); }
};

Area normal_area(const Canvas &canvas, const QString &probe, const PlotGraph &graph)
{
    const QSize number = canvas.measure(probe);
    const int hText = canvas.measure("TEXT").height();
    Area a{number.width() + 20.0, 20.0, canvas.image.width() - number.width() - 40.0,
           canvas.image.height() - hText - 40.0};
    if (!graph.title().isEmpty()) {
        const int th = canvas.measure(graph.title(), true).height() + 2;
        a.top += th;
        a.height -= th;
    }
    if (!graph.xLabel().isEmpty())
        a.height -= 1.25 * canvas.measure(graph.xLabel()).height();
    if (!graph.yLabel().isEmpty()) {
        const double yh = canvas.measure(graph.yLabel()).height();
        a.left += 1.45 * yh;
        a.width -= 1.45 * yh;
    }
    return a;
}

// The inked pixels of row y in the columns left of the plot area, next to it.
int tick_length(const Canvas &canvas, const Area &a, double y)
{
    return canvas.count(QRect(a.l() - 8, int(std::floor(y)), 8, 1), Qt::black);
}

class PlotPainting : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ensure_gui_application(); }

    // Paints `graph` on `canvas` with an invisible series (no line, no marker) that keeps the
    // points off the frame: x from -1 to 7, y from 0 to 3. The plot area, as the layout puts it
    // for tick labels of the major y step.
    static Area paintInRoom(PlotGraph &graph, Canvas &canvas)
    {
        PlotSeriesData *room = series({-1, 7}, {0, 3});
        room->style = style(0, 0, 8);
        graph.addSeries(room);
        canvas.paint(graph);
        return stepArea(canvas, graph);
    }

    // The plot area of a painted graph whose widest y label is its major step.
    static Area stepArea(const Canvas &canvas, const PlotGraph &graph)
    {
        const TickSteps steps = tick_steps(graph.yMax() - graph.yMin());
        return normal_area(canvas, QString::number(steps.major, 'g', 6), graph);
    }

    // The outline of a black circle marker around (x, y): in the box from x - 4 to x + 3 (the
    // outline may reach one pixel further), left, right and top.
    static bool circleAround(const Canvas &canvas, int x, int y)
    {
        return canvas.count(QRect(x - 4, y - 1, 1, 3), Qt::black) > 0
               && canvas.count(QRect(x + 3, y - 1, 2, 3), Qt::black) > 0
               && canvas.count(QRect(x - 1, y - 4, 3, 1), Qt::black) > 0;
    }
};

TEST_F(PlotPainting, AreaFrameTicksAndCurveSitWhereTheLayoutPutsThem)
{
    PlotGraph graph;
    graph.setTitle("Growth");
    graph.setXLabel("time");
    graph.setYLabel("size");
    graph.addSeries(series({0, 7}, {0, 7}));
    Canvas canvas(480, 360);
    canvas.paint(graph);

    // y 0 to 7: step 1, so the probe label is "1".
    const Area a = normal_area(canvas, "1", graph);
    // A row between the minor ticks at 6.25 and 6.5.
    const int midY = int(a.bottom() - 6.37 * a.height / 7);
    EXPECT_TRUE(canvas.is(a.l(), midY, Qt::black));
    EXPECT_TRUE(canvas.is(a.r(), midY, Qt::black));
    EXPECT_TRUE(canvas.is(a.l() + 2, midY, Qt::white));
    EXPECT_TRUE(canvas.is(a.l() - 2, midY, Canvas::background()));
    const int midX = int(a.left + a.width / 4);
    EXPECT_TRUE(canvas.is(midX, a.t(), Qt::black));
    EXPECT_TRUE(canvas.is(midX, a.b(), Qt::black));
    EXPECT_TRUE(canvas.is(midX, a.t() - 2, Canvas::background()));
    EXPECT_TRUE(canvas.is(midX, a.b() - 2, Qt::white));

    // The curve from (0, 0) to (7, 7) is the diagonal of the area, in the first automatic colour.
    EXPECT_TRUE(canvas.near(a.left + a.width / 2, a.top + a.height / 2, Qt::blue));
    EXPECT_TRUE(canvas.near(a.left + a.width * 0.25, a.top + a.height * 0.75, Qt::blue));

    // Major ticks at every integer, minor ones at quarters: the half 4 pixels, the others 3.
    const double sy = a.height / 7;
    for (int v = 1; v <= 6; ++v) {
        const double y = a.bottom() - v * sy;
        const int major = tick_length(canvas, a, y);
        const int half = tick_length(canvas, a, y - 0.5 * sy);
        const int quarter = tick_length(canvas, a, y - 0.25 * sy);
        EXPECT_EQ(major, half + 1) << v;
        EXPECT_EQ(half, quarter + 1) << v;
        EXPECT_GE(quarter, 3) << v;
    }
    // No grid: the row of an interior tick is white inside the area.
    EXPECT_TRUE(canvas.is(midX, int(a.bottom() - 2 * sy), Qt::white));
}

TEST_F(PlotPainting, GridIsDottedAndTheAxisOffDrawsNoAreaTicksOrGrid)
{
    PlotGraph graph;
    graph.setGrid(true);
    graph.addSeries(series({0, 7}, {0, 0.5}));
    graph.addSeries(series({0, 7}, {7, 7.5}));
    Canvas canvas(400, 300);
    canvas.paint(graph);
    const Area a = normal_area(canvas, "1", graph);
    const double sy = a.height / 7.5;
    const int row = int(std::floor(a.bottom() - 3 * sy));
    const int dots = canvas.count(QRect(a.l() + 1, row, a.r() - a.l() - 1, 1), Qt::black);
    EXPECT_GT(dots, (a.r() - a.l()) / 4);
    EXPECT_LT(dots, (a.r() - a.l()) * 3 / 4);
    // A grid line at x = 3 too.
    const int column = int(std::floor(a.left + 3 * a.width / 7));
    EXPECT_GT(canvas.count(QRect(column, a.t() + 1, 1, a.b() - a.t() - 1), Qt::black), 0);

    graph.setAxisVisible(false);
    Canvas bare(400, 300);
    bare.paint(graph);
    EXPECT_EQ(bare.count(bare.image.rect(), Qt::white), 0);
    EXPECT_EQ(bare.count(bare.image.rect(), Qt::black), 0);
    EXPECT_GT(bare.count(bare.image.rect(), Qt::blue), 0);
}

TEST_F(PlotPainting, CurvesTakeTheAutomaticColoursInOrder)
{
    // A default series (blue), a red dashed one (no automatic colour), then three default rows:
    // dark green, red, the 191-level cyan.
    PlotGraph graph;
    graph.addSeries(series({0, 10}, {1, 1}));
    PlotSeriesData *red = series({0, 10}, {3, 3});
    red->style = style(2, 0, 3);
    graph.addSeries(red);
    graph.addSeries(series({0, 10}, {5, 5, 7, 7, 9, 9}, 3));
    graph.addSeries(series({0, 10}, {0, 10}));
    Canvas canvas(400, 300);
    canvas.paint(graph);
    const Area a = normal_area(canvas, "1", graph);
    const double sy = a.height / 10;
    auto rowAt = [&](double v) { return a.bottom() - v * sy; };
    const double x = a.left + 3;
    EXPECT_TRUE(canvas.near(x, rowAt(1), Qt::blue));
    EXPECT_TRUE(canvas.near(x, rowAt(3), Qt::red));
    EXPECT_TRUE(canvas.near(x, rowAt(5), Qt::darkGreen));
    EXPECT_TRUE(canvas.near(x, rowAt(7), Qt::red));
    EXPECT_TRUE(canvas.near(x, rowAt(9), QColor(0, 191, 191)));
    // The last series is the fifth automatic colour.
    EXPECT_TRUE(canvas.near(a.left + 0.4 * a.width, rowAt(4), QColor(191, 0, 191)));
    // The dashed series has gaps: along its row some pixels are red, some white.
    const int row = int(std::floor(rowAt(3)));
    const int reds = canvas.count(QRect(a.l() + 1, row, a.r() - a.l() - 1, 1), Qt::red);
    EXPECT_GT(reds, (a.r() - a.l()) / 3);
    EXPECT_LT(reds, (a.r() - a.l()) * 3 / 4);
}

TEST_F(PlotPainting, NonFiniteValuesLeaveGapsWithMarkersOnTheirNeighbours)
{
    PlotGraph graph;
    PlotSeriesData *s = series({0, 1, 2, 3, 4, 5, 6}, {1, 2, nan, 2, 1, nan, 1});
    s->style = style(1, 4, 8); // circles joined by a solid black line
    graph.addSeries(s);
    Canvas canvas(400, 300);
    const Area a = paintInRoom(graph, canvas);
    const double sx = a.width / 8;
    const double sy = a.height / 3;
    auto px = [&](double x) { return int(a.left + (x + 1) * sx); };
    auto py = [&](double y) { return int(a.bottom() - (y - graph.yMin()) * sy); };
    // Segment 0-1 is drawn, the two touching the NaN at x = 2 are not.
    EXPECT_TRUE(canvas.near((px(0) + px(1)) / 2.0, (py(1) + py(2)) / 2.0, Qt::black));
    EXPECT_FALSE(canvas.near(px(2), py(2), Qt::black, 3));
    EXPECT_TRUE(canvas.near((px(3) + px(4)) / 2.0, (py(2) + py(1)) / 2.0, Qt::black));
    // Circles on both neighbours of the gap, on the last point of the finite run and on the
    // point at x = 6, alone between a gap and the end.
    for (int i : {1, 3, 4, 6}) {
        const int x = px(i);
        const int y = py(i == 1 || i == 3 ? 2 : 1);
        EXPECT_TRUE(circleAround(canvas, x, y)) << i;
        EXPECT_EQ(canvas.count(QRect(x - 6, y - 6, 1, 13), Qt::black), 0) << i;
    }
}

// Points with gaps on both sides have no line but keep their markers, in a curve that has no
// finite segment at all as in one that has some; the gaps stay empty.
TEST_F(PlotPainting, EveryFinitePointBetweenGapsShowsItsMarker)
{
    struct Case
    {
        const char *name;
        std::vector<double> x;
        std::vector<double> y;
        int marker;
    };
    const Case cases[] = {
        // plot([1, 2, 3, 4, 5, 6], [1, nan, 3, nan, 2, 2.5], "ko"), within the room's y range
        {"circles", {1, 2, 3, 4, 5, 6}, {1, nan, 2.5, nan, 2, 2.5}, 4},
        // plot([1, nan, 3, nan, 2], "kd"): no two neighbours are finite
        {"diamonds", {1, 2, 3, 4, 5}, {1, nan, 2.5, nan, 2}, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PlotGraph graph;
        PlotSeriesData *s = series(c.x, c.y);
        s->style = style(0, c.marker, 8); // black markers, no line
        graph.addSeries(s);
        Canvas canvas(400, 300);
        const Area a = paintInRoom(graph, canvas);
        const double sx = a.width / 8;
        const double sy = a.height / 3;
        for (size_t i = 0; i < c.x.size(); ++i) {
            SCOPED_TRACE(i);
            const int x = int(a.left + (c.x[i] + 1) * sx);
            if (std::isnan(c.y[i])) {
                EXPECT_EQ(canvas.count(QRect(x - 6, a.t() + 1, 13, a.b() - a.t() - 1), Qt::black), 0);
                continue;
            }
            const int y = int(a.bottom() - c.y[i] * sy);
            if (c.marker == 4) {
                EXPECT_TRUE(circleAround(canvas, x, y));
            } else {
                // The diamond's four corners, six pixels from its centre.
                EXPECT_TRUE(canvas.is(x, y - 6, Qt::black));
                EXPECT_TRUE(canvas.is(x + 6, y, Qt::black));
                EXPECT_TRUE(canvas.is(x, y + 6, Qt::black));
                EXPECT_TRUE(canvas.is(x - 6, y, Qt::black));
            }
            EXPECT_FALSE(canvas.is(x, y, Qt::black)); // hollow
        }
    }
}

// A curve of one point has no line to draw: with a marker, the marker shows it where the scale
// puts it, beside other series or alone.
TEST_F(PlotPainting, ALonePointShowsItsMarker)
{
    PlotGraph graph;
    PlotSeriesData *point = series({2}, {1});
    point->style = style(1, 4, 8); // a black circle, and a line that has nowhere to go
    graph.addSeries(point);
    Canvas canvas(400, 300);
    const Area a = paintInRoom(graph, canvas);
    const int x = int(a.left + 3 * a.width / 8);
    const int y = int(a.bottom() - 1 * a.height / 3);
    EXPECT_TRUE(circleAround(canvas, x, y));
    EXPECT_EQ(canvas.count(QRect(x - 2, y - 2, 4, 4), Qt::black), 0); // a ring, empty inside

    // The point alone: the series gives it a range of 2 around it each way.
    PlotGraph alone;
    PlotSeriesData *only = series({5}, {7});
    only->style = style(0, 4, 8);
    alone.addSeries(only);
    ASSERT_EQ(alone.xMax() - alone.xMin(), 2);
    Canvas centre(400, 300);
    centre.paint(alone);
    const Area b = stepArea(centre, alone);
    const int cx = int(b.left + (5 - alone.xMin()) * b.width / 2);
    const int cy = int(b.bottom() - (7 - alone.yMin()) * b.height / 2);
    EXPECT_TRUE(circleAround(centre, cx, cy));
    PlotGraph unmarked;
    unmarked.addSeries(series({5}, {7}));
    Canvas plain(400, 300);
    plain.paint(unmarked);
    EXPECT_EQ(plain.count(QRect(cx - 5, cy - 5, 11, 11), Qt::black), 0);
    EXPECT_EQ(plain.count(QRect(cx - 5, cy - 5, 11, 11), Qt::blue), 0);
}

// An x range of 0 (every x alike) scales as a range of 10, as a y range of 0 does: a vertical
// line is drawn on the area's left edge instead of nowhere.
TEST_F(PlotPainting, AZeroXRangeDrawsOnTheLeftEdge)
{
    PlotGraph graph;
    auto *s = new PlotSeriesData;
    s->x = doubles({3, 3});
    s->y = doubles({0, 7});
    s->xMin = s->xMax = 3;
    s->yMin = 0;
    s->yMax = 7;
    graph.addSeries(s);
    graph.setAxisVisible(false);
    Canvas canvas(400, 300);
    canvas.paint(graph);
    const Area a = normal_area(canvas, "1", graph);
    EXPECT_GT(canvas.count(QRect(a.l(), a.t() + 1, 1, a.b() - a.t() - 1), Qt::blue), (a.b() - a.t()) / 2);
}

// Values far from 0 over a small range: the labels take the digits they need to differ, and
// the left margin is as wide as the widest of them.
TEST_F(PlotPainting, CloseTickLabelsGetTheDigitsToDiffer)
{
    PlotGraph graph;
    graph.addSeries(series({0, 1}, {100000, 100000.2}));
    Canvas canvas(400, 300);
    canvas.paint(graph);
    const QVector<double> ticks = major_ticks(graph.yMin(), graph.yMax(), tick_steps(graph.yMax() - graph.yMin()));
    const int digits = tick_label_digits(ticks);
    QStringList labels;
    for (double v : ticks)
        labels.append(QString::number(v, 'g', digits));
    EXPECT_EQ(labels, QStringList({"100000", "100000.02", "100000.04", "100000.06", "100000.08", "100000.1",
                                   "100000.12", "100000.14", "100000.16", "100000.18"}));
    // The frame's left edge sits 20 pixels right of the widest label.
    int widest = 0;
    for (const QString &label : labels)
        widest = std::max(widest, canvas.measure(label).width());
    const double left = widest + 20.0;
    const int hText = canvas.measure("TEXT").height();
    const int midY = int(20 + (300 - hText - 40) / 2.0);
    EXPECT_TRUE(canvas.is(int(std::floor(left)), midY, Qt::black));
    EXPECT_TRUE(canvas.is(int(std::floor(left)) + 2, midY, Qt::white));
    EXPECT_TRUE(canvas.is(int(std::floor(left)) - 2, midY, Canvas::background()));

    // The digits: 6 unless neighbours would read alike, then as many as it takes.
    const struct
    {
        QVector<double> ticks;
        int digits;
    } cases[] = {
        {{0, 1, 2}, 6},
        {{0.1, 0.2, 0.3}, 6},
        {{1234567, 1234568}, 7},
        {{100000, 100000.05, 100000.1}, 8},
        {{1, 1 + 1e-12}, 13},
        {{1, std::nextafter(1.0, 2.0)}, 17},
        {{5}, 6},
        {{}, 6},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tick_label_digits(c.ticks), c.digits) << c.ticks.value(0);
}

TEST_F(PlotPainting, EqualAxesShrinkTheAreaToOneScale)
{
    // y 0 to 1: step 0.1.
    const QSize probe = Canvas(1, 1).measure("0.1");
    {
        // Tall canvas: the width decides and the area is centred vertically.
        PlotGraph graph;
        graph.setAxisMode(AXIS_EQUAL);
        graph.addSeries(series({0, 2}, {0, 1}));
        Canvas canvas(300, 500);
        canvas.paint(graph);
        const int hText = canvas.measure("TEXT").height();
        const double width = 300 - probe.width() - 40.0;
        const double fullHeight = 500 - hText - 40.0;
        const double sx = width / 2;
        const double top = 20 + (fullHeight - sx) / 2;
        const int midX = int(probe.width() + 20 + width / 3);
        EXPECT_TRUE(canvas.near(midX, top, Qt::black));
        EXPECT_TRUE(canvas.near(midX, top + sx, Qt::black));
        EXPECT_TRUE(canvas.is(midX, int(std::floor(top)) - 3, Canvas::background()));
    }
    {
        // Wide canvas: the height decides and the area is centred horizontally.
        PlotGraph graph;
        graph.setAxisMode(AXIS_EQUAL);
        graph.addSeries(series({0, 2}, {0, 1}));
        Canvas canvas(700, 200);
        canvas.paint(graph);
        const int hText = canvas.measure("TEXT").height();
        const double height = 200 - hText - 40.0;
        const double width = 700 - probe.width() - 40.0;
        const double left = probe.width() + 20 + (width - 2 * height) / 2;
        const int midY = int(20 + height / 3);
        EXPECT_TRUE(canvas.near(left, midY, Qt::black));
        EXPECT_TRUE(canvas.near(left + 2 * height, midY, Qt::black));
        EXPECT_TRUE(canvas.is(int(std::floor(left)) - 2, midY, Canvas::background()));
    }
}

TEST_F(PlotPainting, AnEqualAxesTitleOnlyMovesWhenTheWidthDecides)
{
    // Tall canvas: the width decides; a title is drawn above the centred area, which stays.
    PlotGraph plain;
    plain.setAxisMode(AXIS_EQUAL);
    plain.addSeries(series({0, 2}, {0, 1}));
    PlotGraph titled;
    titled.setAxisMode(AXIS_EQUAL);
    titled.addSeries(series({0, 2}, {0, 1}));
    titled.setTitle("Equal");
    Canvas a(300, 500);
    a.paint(plain);
    Canvas b(300, 500);
    b.paint(titled);
    const QSize probe = a.measure("0.1");
    const int hText = a.measure("TEXT").height();
    const double width = 300 - probe.width() - 40.0;
    const double height = 500 - hText - 40.0;
    const double top = 20 + (height - width / 2) / 2;
    const QRect area(int(probe.width() + 20), int(top) - 1, int(width), int(width / 2) + 3);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ASSERT_EQ(a.image.pixel(x, y), b.image.pixel(x, y)) << x << "," << y;
    // The title's box is centred on ((H - area height) / 2 - its height - 5).
    const int th = b.measure("Equal", true).height() + 2;
    const int centre = int(float((500 - width / 2) / 2 - th - 5));
    int ink = 0;
    for (int x = 0; x < 300; ++x)
        ink += b.inked(x, centre) ? 1 : 0;
    EXPECT_GT(ink, 0);
    for (int x = 0; x < 300; ++x)
        EXPECT_FALSE(b.inked(x, centre - th)) << x;
}

TEST_F(PlotPainting, AZeroYRangeHasNoTicksAndTheCurveOnTheBottomEdge)
{
    PlotGraph graph;
    auto *s = new PlotSeriesData;
    s->x = doubles({0, 1, 2});
    s->y = doubles({5, 5, 5});
    s->xMin = 0;
    s->xMax = 2;
    s->yMin = s->yMax = 5;
    graph.addSeries(s);
    Canvas canvas(400, 300);
    canvas.paint(graph);
    // The probe label is the text of a NaN step.
    const Area a = normal_area(canvas, QString::number(std::nan(""), 'g', 6), graph);
    EXPECT_TRUE(canvas.is(a.l(), int(a.top + a.height / 2), Qt::black));
    EXPECT_EQ(canvas.count(QRect(a.l() - 6, a.t() + 1, 5, a.b() - a.t() - 1), Qt::black), 0);
    // The frame covers the curve on the bottom edge; without the axis the curve shows there.
    EXPECT_EQ(canvas.count(canvas.image.rect(), Qt::blue), 0);
    graph.setAxisVisible(false);
    Canvas bare(400, 300);
    bare.paint(graph);
    EXPECT_GT(bare.count(QRect(a.l() + 1, a.b(), a.r() - a.l() - 1, 1), Qt::blue), (a.r() - a.l()) / 2);

    // A plot graph without series paints its empty frame.
    PlotGraph empty;
    Canvas blank(200, 150);
    blank.paint(empty);
    EXPECT_GT(blank.count(blank.image.rect(), Qt::white), 0);
}

TEST(PlotTicks, StepsAndValuesOfTheAxes)
{
    struct Case { double lo, hi, major, minor; int minorCount; int ticks; };
    const Case cases[] = {
        {0, 7, 1, 0.25, 3, 8},
        {0, 3, 0.5, 0.1, 4, 7},
        {0, 5, 0.5, 0.1, 4, 11},
        {0, 1, 0.1, 0.025, 3, 11},
        {0, 10, 1, 0.25, 3, 11},
        {-1, 1, 0.2, 0.05, 3, 11},
    };
    for (const Case &c : cases) {
        const TickSteps steps = tick_steps(c.hi - c.lo);
        ASSERT_TRUE(steps.valid) << c.hi;
        EXPECT_DOUBLE_EQ(steps.major, c.major) << c.hi;
        EXPECT_DOUBLE_EQ(steps.minor, c.minor) << c.hi;
        EXPECT_EQ(steps.minorCount, c.minorCount) << c.hi;
        EXPECT_EQ(major_ticks(c.lo, c.hi, steps).size(), c.ticks) << c.lo << " " << c.hi;
    }
    // From -1 by 0.2 the sixth value comes out near 0 and is made exactly 0; later ones count
    // on from there.
    const QVector<double> ticks = major_ticks(-1, 1, tick_steps(2));
    EXPECT_EQ(ticks.at(5), 0.0);
    EXPECT_EQ(QString::number(ticks.at(5), 'g', 6), "0");
    EXPECT_DOUBLE_EQ(ticks.at(6), 0.2);
    for (double range : {0.0, std::numeric_limits<double>::infinity(), nan})
        EXPECT_FALSE(tick_steps(range).valid) << range;
    // Values so large that the step cannot move them end the sequence.
    const double big = 1e17;
    const QVector<double> stuck = major_ticks(big, big + 32, tick_steps(32));
    EXPECT_GE(stuck.size(), 1);
    EXPECT_LE(stuck.size(), 8);
}

} // namespace
