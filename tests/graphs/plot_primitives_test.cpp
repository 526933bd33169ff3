// The drawing primitives of plot curves, checked at the pixels they set: the pen colours, the
// dash walker's pattern across segment joins, markers at truncated positions.
#include "plot_graph.h"
#include "support/application.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

class PlotPrimitives : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qrl_test::ensure_application<QGuiApplication>("graphs_tests");
    }

    PlotPrimitives() : image(64, 16, QImage::Format_RGB32) { image.fill(Qt::white); }

    bool inked(int x, int y) const { return image.pixel(x, y) != QColor(Qt::white).rgb(); }

    // The inked columns of row y as a string of '#' and '.'.
    std::string row(int y, int width) const
    {
        std::string text;
        for (int x = 0; x < width; ++x)
            text += inked(x, y) ? '#' : '.';
        return text;
    }

    // Draws the polyline in `style` through the walker, as a curve is drawn.
    void curve(int lineStyle, const std::vector<QLineF> &segments)
    {
        QPainter painter(&image);
        LineDashState state;
        PlotStyle style;
        style.isDefault = false;
        style.lineStyle = lineStyle;
        style.color = 8;
        int autoColor = 1;
        PlotGraph::setCurvePen(&painter, state, &autoColor, style);
        for (const QLineF &segment : segments)
            draw_dashed_line(state, &painter, segment);
    }

    QImage image;
};

TEST_F(PlotPrimitives, DashesRunOnAcrossSegmentJoins)
{
    curve(2, {QLineF(0, 2, 60, 2)});
    const std::string whole = row(2, 60);
    image.fill(Qt::white);
    curve(2, {QLineF(0, 2, 5, 2), QLineF(5, 2, 60, 2)});
    EXPECT_EQ(row(2, 60), whole);
    // Dash 12, gap 8, repeated from the first point.
    EXPECT_TRUE(inked(0, 2));
    EXPECT_TRUE(inked(11, 2));
    EXPECT_FALSE(inked(14, 2));
    EXPECT_FALSE(inked(18, 2));
    EXPECT_TRUE(inked(21, 2));
    EXPECT_FALSE(inked(34, 2));
    EXPECT_TRUE(inked(41, 2));
}

TEST_F(PlotPrimitives, DotsStartAtTheFirstPointAndDashDotsAlternate)
{
    curve(3, {QLineF(0, 2, 40, 2)});
    EXPECT_EQ(row(2, 40), "#.......#.......#.......#.......#.......");
    image.fill(Qt::white);
    curve(4, {QLineF(0, 5, 60, 5)});
    const std::string dashDot = row(5, 60);
    EXPECT_EQ(dashDot.substr(13, 7), ".......");   // gap after the first dash
    EXPECT_EQ(dashDot[20], '#');                   // the dot
    EXPECT_EQ(dashDot.substr(21, 7), ".......");   // the gap after the dot
    EXPECT_EQ(dashDot.substr(28, 12), "############"); // the next dash
}

TEST_F(PlotPrimitives, NoLineStyleDrawsNothingAndAZeroSegmentLeavesTheWalker)
{
    curve(0, {QLineF(0, 2, 60, 2)});
    EXPECT_EQ(row(2, 60), std::string(60, '.'));
    LineDashState state;
    state.reset(2);
    state.remaining = 3;
    QPainter painter(&image);
    draw_dashed_line(state, &painter, QLineF(5, 5, 5, 5));
    EXPECT_EQ(state.remaining, 3);
    EXPECT_EQ(state.phase, 0);
}

TEST_F(PlotPrimitives, CurveColoursAndTheAutomaticColour)
{
    struct Case { bool isDefault; int color; int autoColor; QColor expected; };
    const Case cases[] = {
        {true, 3, 2, Qt::darkGreen}, // the default style takes the automatic colour
        {false, 0, 3, Qt::red},      // colour 0 too
        {false, 4, 1, QColor(0, 191, 191)},
        {false, 6, 1, QColor(191, 191, 0)},
        {false, 8, 1, Qt::black},
        {false, 9, 1, Qt::blue},     // an unknown code draws blue
    };
    for (const Case &c : cases) {
        QPainter painter(&image);
        LineDashState state;
        PlotStyle style;
        style.isDefault = c.isDefault;
        style.color = c.color;
        style.lineStyle = 2;
        int autoColor = c.autoColor;
        PlotGraph::setCurvePen(&painter, state, &autoColor, style);
        EXPECT_EQ(painter.pen().color(), c.expected) << c.color;
        EXPECT_EQ(painter.pen().style(), Qt::SolidLine);
        EXPECT_EQ(state.style, c.isDefault ? 1 : 2);
    }
}

TEST_F(PlotPrimitives, MarkersSitAtTruncatedPixels)
{
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        draw_marker(&painter, QPointF(-0.7, 3.9), 1);
        draw_marker(&painter, QPointF(20.9, 8.2), 2);
    }
    EXPECT_TRUE(inked(0, 3));
    EXPECT_FALSE(inked(0, 4));
    // The plus of half-size 4 around (20, 8).
    EXPECT_TRUE(inked(16, 8));
    EXPECT_TRUE(inked(24, 8));
    EXPECT_TRUE(inked(20, 4));
    EXPECT_TRUE(inked(20, 12));
    EXPECT_FALSE(inked(25, 8));
    EXPECT_FALSE(inked(21, 9));
}

// Mapping the largest doubles can give coordinates of NaN, the infinities or far beyond any
// page: markers there draw nothing, and dashed segments reaching there end.
TEST_F(PlotPrimitives, FarAndUndefinedPointsAreSafe)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    {
        QPainter painter(&image);
        painter.setPen(Qt::black);
        for (const double far : {nan, inf, -inf, 1e300, -3e9}) {
            for (int marker = 1; marker <= 7; ++marker) {
                draw_marker(&painter, QPointF(far, 8), marker);
                draw_marker(&painter, QPointF(8, far), marker);
            }
        }
    }
    EXPECT_TRUE(image == [] {
        QImage blank(64, 16, QImage::Format_RGB32);
        blank.fill(Qt::white);
        return blank;
    }()) << "no marker drawn";

    // A dashed curve through a far point still ends; the segment that reaches out is drawn
    // whole, the undefined ones not at all.
    curve(2, {QLineF(0, 2, 1e20, 2), QLineF(0, 6, inf, 6), QLineF(0, 10, nan, 10), QLineF(nan, 12, 5, 12)});
    EXPECT_EQ(row(2, 64), std::string(64, '#'));
    EXPECT_EQ(row(6, 64), std::string(64, '.'));
    EXPECT_EQ(row(10, 64), std::string(64, '.'));
    EXPECT_EQ(row(12, 64), std::string(64, '.'));
}

} // namespace
