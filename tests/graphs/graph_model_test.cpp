// The chart model: plot formats, the automatic colours, series ranges, the plot graph's range,
// bar and pie data, capabilities, the registry and the label sectors.
#include "bar_graph.h"
#include "graph.h"
#include "palette.h"
#include "pie_graph.h"
#include "plot_format.h"
#include "plot_graph.h"
#include "support/special_values.h"

#include "error_codes.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Builds a DOUBLE_TYPE vector by appending the values and then reshaping it to `rows` rows. The
// number of values must be a multiple of `rows`, because the integer division drops a remainder:
// three values with rows = 3 give 3 x 1, with the default 1 x 3. An empty list skips the
// reshaping.
Vector doubles(const std::vector<double> &values, unsigned rows = 1)
{
    Vector v(DOUBLE_TYPE);
    for (double value : values)
        v.appendDouble(value);
    if (!values.empty())
        v.setSize(rows, unsigned(values.size()) / rows);
    return v;
}

// One format string with its expected outcome. The three style fields count only when `code` is 0;
// error rows fill them with zeros that are not compared.
struct FormatCase
{
    const char *format;
    int code;
    int lineStyle;
    int marker;
    int color;
};

TEST(PlotFormat, ParsesLineMarkerAndColourOrNamesTheFirstOffendingCharacter)
{
    // Two-character line styles are matched before single characters, so "-.k" is style 4 in
    // colour 8, whereas ".-" is marker 1 on a solid line. By the same rule "-.-" reads as "-."
    // followed by a second line style and fails as a duplicate.
    const FormatCase cases[] = {
        {"-", 0, 1, 0, 0},    {"--", 0, 2, 0, 0},   {":", 0, 3, 0, 0},   {"-.", 0, 4, 0, 0},
        {"r", 0, 1, 0, 3},    {"o", 0, 0, 4, 0},    {"-.k", 0, 4, 0, 8}, {".-", 0, 1, 1, 0},
        {"ro", 0, 0, 4, 3},   {"d:y", 0, 3, 7, 6},  {"+", 0, 0, 2, 0},   {"*w", 0, 0, 3, 7},
        {"x", 0, 0, 5, 0},    {"s", 0, 0, 6, 0},    {"bgr", ERR_DUPLICATE_COLOR, 0, 0, 0},
        {"--:", ERR_DUPLICATE_LINE_STYLE, 0, 0, 0}, {"-.-", ERR_DUPLICATE_LINE_STYLE, 0, 0, 0},
        {"oo", ERR_DUPLICATE_MARKER_STYLE, 0, 0, 0}, {"rg", ERR_DUPLICATE_COLOR, 0, 0, 0},
        {"R", ERR_UNRECOGNIZED_PLOT_FORMAT, 0, 0, 0}, {"1", ERR_UNRECOGNIZED_PLOT_FORMAT, 0, 0, 0},
        {"r ", ERR_UNRECOGNIZED_PLOT_FORMAT, 0, 0, 0},
        // the first offending character decides
        {"Zoo", ERR_UNRECOGNIZED_PLOT_FORMAT, 0, 0, 0}, {"ooZ", ERR_DUPLICATE_MARKER_STYLE, 0, 0, 0},
    };
    for (const FormatCase &c : cases) {
        PlotStyle style;
        EXPECT_EQ(parse_plot_format(String(c.format), style), c.code) << c.format;
        if (c.code != 0)
            continue;
        EXPECT_EQ(style.lineStyle, c.lineStyle) << c.format;
        EXPECT_EQ(style.marker, c.marker) << c.format;
        EXPECT_EQ(style.color, c.color) << c.format;
        EXPECT_FALSE(style.isDefault) << c.format;
    }
    PlotStyle empty;
    // A style left over from earlier use: the empty format must reset it to 0, not merely set
    // isDefault.
    empty.lineStyle = 3;
    EXPECT_EQ(parse_plot_format(String(""), empty), 0);
    EXPECT_TRUE(empty.isDefault);
    EXPECT_EQ(empty.lineStyle, 0);
    // A NUL byte inside the format is a character like any other.
    PlotStyle withNul;
    // The explicit length keeps the NUL and the "o" in the string; without it the literal would
    // end after "r" and parse as a valid colour.
    EXPECT_EQ(parse_plot_format(String("r\0o", 3), withNul), ERR_UNRECOGNIZED_PLOT_FORMAT);
}

TEST(PlotFormat, AutomaticColoursCycleWithoutWhiteOrBlack)
{
    int color = 1;
    std::vector<int> seen;
    for (int i = 0; i < 8; ++i) {
        // The colour is recorded before it advances, so the list begins with the starting value 1
        // and shows 6 wrapping back to 1.
        seen.push_back(color);
        next_plot_style(color);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 1, 2}));
    // 0 is what a format without a colour yields, 7 and 8 are the codes for "w" and "k"; from each
    // of them the cycle restarts at 1.
    for (int start : {0, 7, 8}) {
        int c = start;
        next_plot_style(c);
        EXPECT_EQ(c, 1) << start;
    }
}

TEST(PlotSeries, FiniteRangesSkipNanAndInfinitiesAndWidenASingleValue)
{
    PlotSeriesData series;
    // Equal values would give a range of zero width, so it is widened by 1 on both sides: 5
    // becomes 4 to 6.
    ASSERT_TRUE(series.setYData(doubles({5, 5, 5})));
    EXPECT_EQ(series.yMin, 4);
    EXPECT_EQ(series.yMax, 6);
    ASSERT_TRUE(series.setYData(doubles({1, nan, inf, 3})));
    EXPECT_EQ(series.yMin, 1);
    EXPECT_EQ(series.yMax, 3);
    // With no finite value there is nothing to take a range from, so the data are refused, as is
    // an empty vector.
    EXPECT_FALSE(series.setYData(doubles({nan, inf})));
    EXPECT_FALSE(series.setXData(Vector()));
    // 1e17 +- 1 is 1e17 again: the range moves to the neighbouring doubles.
    ASSERT_TRUE(series.setXData(doubles({1e17})));
    EXPECT_LT(series.xMin, 1e17);
    EXPECT_GT(series.xMax, 1e17);
    // Doubles near 1e17 lie 16 apart, so a step of 1 rounds away and only the neighbouring double
    // gives the range a width.
    EXPECT_EQ(series.xMin, std::nextafter(1e17, 0.0));
    // At the largest doubles the range never reaches an infinity.
    const double largest = std::numeric_limits<double>::max();
    // The infinity is skipped, which leaves a single value. Its upper neighbour would be infinite,
    // so the upper bound stays and only the lower one moves.
    ASSERT_TRUE(series.setYData(doubles({largest, inf})));
    EXPECT_EQ(series.yMax, largest);
    EXPECT_EQ(series.yMin, std::nextafter(largest, 0.0));
    ASSERT_TRUE(series.setYData(doubles({-largest})));
    EXPECT_EQ(series.yMin, -largest);
    EXPECT_EQ(series.yMax, std::nextafter(-largest, 0.0));
    // A column is stored as one row; a matrix keeps its shape.
    ASSERT_TRUE(series.setXData(doubles({1, 2, 3}, 3)));
    EXPECT_EQ(series.x.rowCount(), 1u);
    EXPECT_EQ(series.x.columnCount(), 3u);
    ASSERT_TRUE(series.setYData(doubles({1, 2, 3, 4, 5, 6, 7, 8}, 2)));
    EXPECT_EQ(series.y.rowCount(), 2u);
}

TEST(PlotGraphModel, FirstSeriesSetsTheRangeLaterOnesWidenIt)
{
    PlotGraph graph;
    // Sets the bounds directly instead of through setXData and setYData, so that a case can also
    // use NaN bounds, which those setters would refuse to derive.
    auto series = [](double xMin, double xMax, double yMin, double yMax) {
        auto *s = new PlotSeriesData;
        s->xMin = xMin;
        s->xMax = xMax;
        s->yMin = yMin;
        s->yMax = yMax;
        return s;
    };
    graph.addSeries(series(0, 2, 5, 6));
    EXPECT_EQ(graph.xMin(), 0);
    EXPECT_EQ(graph.yMax(), 6);
    // The result is the union of both ranges: x from 0..2 and -1..1 becomes -1..2, y from 5..6 and
    // 5.5..9 becomes 5..9.
    graph.addSeries(series(-1, 1, 5.5, 9));
    EXPECT_EQ(graph.xMin(), -1);
    EXPECT_EQ(graph.xMax(), 2);
    EXPECT_EQ(graph.yMin(), 5);
    EXPECT_EQ(graph.yMax(), 9);
    // A NaN lower bound replaces the graph's, a NaN upper bound never does.
    graph.addSeries(series(nan, nan, 0, 1));
    EXPECT_TRUE(std::isnan(graph.xMin()));
    EXPECT_EQ(graph.xMax(), 2);
    EXPECT_EQ(graph.seriesCount(), 3);
}

TEST(BarGraphModel, DataBaselineAndTheWideningRule)
{
    BarGraph bar;
    ASSERT_TRUE(bar.setData(doubles({3, 1, 2}, 3)));
    EXPECT_EQ(bar.dataCount(), 3u) << "a column makes one-bar groups";
    EXPECT_EQ(bar.minimum(), 1);
    EXPECT_EQ(bar.maximum(), 3);
    // Unlike a plot series, which skips non-finite values, bar data are refused as a whole if one
    // value is not finite.
    EXPECT_FALSE(bar.setData(doubles({1, inf})));
    EXPECT_FALSE(bar.setData(doubles({nan})));
    EXPECT_FALSE(bar.setData(Vector()));

    BarGraph zeros;
    ASSERT_TRUE(zeros.setData(doubles({0, 0})));
    EXPECT_DOUBLE_EQ(zeros.maximum(), 0.1);
    BarGraph fives;
    ASSERT_TRUE(fives.setData(doubles({5, 5})));
    // The data were set first, so it is the new baseline that makes them coincide with it;
    // setBaseline must therefore work out the range again, here widening 5 to 5.5.
    ASSERT_TRUE(fives.setBaseline(5));
    EXPECT_DOUBLE_EQ(fives.maximum(), 5.5);
    EXPECT_FALSE(fives.setBaseline(nan));
    EXPECT_FALSE(fives.setBaseline(-inf));
    EXPECT_EQ(fives.baseline(), 5);

    // Where the rule's step is lost to rounding or would pass the largest double, the range
    // still has a width and stays finite.
    const double largest = std::numeric_limits<double>::max();
    BarGraph far;
    ASSERT_TRUE(far.setData(doubles({-1e17})));
    ASSERT_TRUE(far.setBaseline(-1e17));
    EXPECT_EQ(far.minimum(), -1e17);
    EXPECT_EQ(far.maximum(), std::nextafter(-1e17, 0.0));
    BarGraph top;
    // There is no finite double above this value, so the minimum steps down instead of the maximum
    // going up.
    ASSERT_TRUE(top.setData(doubles({largest, largest})));
    ASSERT_TRUE(top.setBaseline(largest));
    EXPECT_EQ(top.maximum(), largest);
    EXPECT_EQ(top.minimum(), std::nextafter(largest, 0.0));
}

TEST(PieGraphModel, RefusesNegativeNanAndInfiniteValues)
{
    PieGraph pie;
    EXPECT_TRUE(pie.setData(doubles({0, 1, 2})));
    EXPECT_EQ(pie.dataCount(), 3u);
    // An empty vector is accepted here, although bar graphs and plot series refuse it.
    EXPECT_TRUE(pie.setData(Vector()));
    EXPECT_FALSE(pie.setData(doubles({1, -1})));
    EXPECT_FALSE(pie.setData(doubles({nan})));
    EXPECT_FALSE(pie.setData(doubles({inf})));
}

TEST(GraphModel, CapabilitiesOfTheThreeKinds)
{
    PlotGraph plot;
    BarGraph bar;
    PieGraph pie;
    const Graph *kinds[] = {&plot, &bar, &pie};
    // grid, x label, y label, labels, baseline, plot graph
    const bool expected[3][6] = {
        {true, true, true, false, false, true},
        {true, true, true, true, true, false},
        {false, false, false, true, false, false},
    };
    for (int k = 0; k < 3; ++k) {
        const Graph *g = kinds[k];
        const bool answers[6] = {g->gridAvailable(), g->xLabelAvailable(), g->yLabelAvailable(),
                                 g->labelsAvailable(), g->baselineAvailable(), g->isPlotGraph()};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(answers[i], expected[k][i]) << "kind " << k << " question " << i;
    }
    // The value is finite; it is refused because a plot graph has no baseline, in line with
    // baselineAvailable().
    EXPECT_FALSE(plot.setBaseline(1.0));
    EXPECT_EQ(plot.dataCount(), 0u);
    EXPECT_EQ(plot.titleSizeDiff(), 1);
    EXPECT_TRUE(plot.axisVisible());
}

TEST(GraphRegistry, NewestGraphAndNewestPlotGraph)
{
    // The registry is shared by the whole process, so this holds only if the graphs of earlier
    // tests have left it on destruction.
    EXPECT_FALSE(hasGraphs());
    EXPECT_EQ(lastPlotGraph(), nullptr);
    {
        // Graphs register on construction, so the order of these declarations decides which one is
        // newest. lastPlotGraph() has to pass over the two younger charts to find the plot.
        PlotGraph plot;
        auto bar = std::make_unique<BarGraph>();
        auto pie = std::make_unique<PieGraph>();
        EXPECT_EQ(lastGraph(), pie.get());
        EXPECT_EQ(lastPlotGraph(), &plot);
        pie.reset();
        EXPECT_EQ(lastGraph(), bar.get());
        // A closing page unregisters its graph at once, before it is deleted.
        heldPlot = &plot;
        unregister_graph(&plot);
        EXPECT_FALSE(containsGraph(&plot));
        EXPECT_EQ(heldPlot, nullptr);
        EXPECT_EQ(lastPlotGraph(), nullptr);
    }
    // The plot was already unregistered by hand when its destructor ran, so destruction must cope
    // with a graph that is no longer in the registry.
    EXPECT_FALSE(hasGraphs());
}

TEST(GraphModel, LabelSectorsAroundTheCompass)
{
    const double eighth = M_PI / 8;
    // Angles are in units of 22.5 degrees. Each sector spans two units centred on an even number,
    // so 0.999 still falls in sector 2 and 1.001 in sector 3. Sixteen units are a full turn: 16.9
    // acts like 0.9 and gives 2, and -2 acts like 14 and gives 1.
    struct { double units; int direction; } cases[] = {
        {0, 2}, {-1, 2}, {0.999, 2}, {1.001, 3}, {4, 4}, {6, 5}, {8, 6}, {10, 7}, {12, 8}, {14, 1},
        {15.001, 2}, {16.9, 2}, {-2, 1}, {-4, 8}, {-6, 7}, {-8, 6}, {-10, 5}, {-12, 4}, {-14, 3}, {-16, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Graph::angle_to_sector(c.units * eighth), c.direction) << c.units;
}

TEST(GraphModel, PaletteRunsFromDarkRedToDarkBlueAndWraps)
{
    EXPECT_EQ(graph_palette(0).color(), QColor(128, 0, 0));
    EXPECT_EQ(graph_palette(12).color(), QColor(0, 255, 255));
    EXPECT_EQ(graph_palette(19).color(), QColor(0, 0, 143));
    // The palette has 20 entries, so index 20 starts again at the first colour, and charts with
    // more bars or slices than that repeat colours.
    EXPECT_EQ(graph_palette(20).color(), graph_palette(0).color());
    EXPECT_EQ(graph_palette(0).style(), Qt::SolidPattern);
}

} // namespace
