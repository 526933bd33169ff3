// Three graph pages (a plot, a bar chart and a pie) side by side on a real X server (Xvfb):
// the window is grabbed from the screen, checked to show the graphs' own colours, and saved for
// a person to look at (SCREENSHOT_PATH).
#include "bar_graph.h"
#include "graph_widget.h"
#include "pie_graph.h"
#include "plot_graph.h"
#include "support/hang_guard.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

Vector doubles(const std::vector<double> &values, unsigned rows = 1)
{
    Vector v(DOUBLE_TYPE);
    for (double value : values)
        v.appendDouble(value);
    v.setSize(rows, unsigned(values.size()) / rows);
    return v;
}

int count(const QImage &image, const QColor &color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == color.rgb();
    return n;
}

// The graphs' pages side by side in a shown window of `size`, grabbed from the screen.
QImage shot_of_pages(std::initializer_list<Graph *> graphs, QSize size)
{
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    for (Graph *graph : graphs) {
        auto *page = new GraphWidget;
        page->setGraph(graph);
        layout->addWidget(page);
    }
    window.resize(size);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, qrl_test::hang_guard_ms))
        return QImage();
    QApplication::processEvents();
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Saves `shot` under `path` for a person to look at.
void keep_shot(const QImage &shot, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(shot.save(path, "PNG"));
}

// Each test has an application of its own on the X display of xvfb-run.
class GraphPageScreenshot : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qgetenv("DISPLAY").isEmpty())
            GTEST_SKIP() << "needs an X display (the test runs under xvfb-run)";
        app = std::make_unique<QApplication>(argc, argv);
    }

    int argc = 1;
    char name[27] = "graph_page_screenshot_test";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};

TEST_F(GraphPageScreenshot, PlotBarAndPiePages)
{
    auto *plot = new PlotGraph;
    std::vector<double> x;
    std::vector<double> sine;
    std::vector<double> cosine;
    for (int i = 0; i <= 40; ++i) {
        x.push_back(i * 0.25);
        sine.push_back(std::sin(i * 0.25));
        cosine.push_back(std::cos(i * 0.25));
    }
    auto *first = new PlotSeriesData;
    first->setXData(doubles(x));
    first->setYData(doubles(sine));
    plot->addSeries(first);
    auto *second = new PlotSeriesData;
    second->setXData(doubles(x));
    second->setYData(doubles(cosine));
    parse_plot_format(String("--or"), second->style);
    plot->addSeries(second);
    plot->setGrid(true);
    plot->setTitle("sin and cos");
    plot->setXLabel("x");
    plot->setYLabel("value");

    auto *bar = new BarGraph;
    bar->setData(doubles({3, 5, 2, 4, 1, 2, 4, 3}, 2));
    bar->setLabels({"Q1", "Q2", "Q3", "Q4"});
    bar->setGrid(true);
    bar->setTitle("Quarters");
    bar->setYLabel("units");

    auto *pie = new PieGraph;
    pie->setData(doubles({4, 3, 2, 1, 2}));
    pie->setLabels({"north", "east", "", "west", "centre"});
    pie->setTitle("Shares");

    const QImage shot = shot_of_pages({plot, bar, pie}, QSize(1260, 460));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(count(shot, Qt::white), 50000);      // the plot and bar areas
    EXPECT_GT(count(shot, Qt::blue), 50);          // the sine
    EXPECT_GT(count(shot, Qt::red), 30);           // the dashed cosine with its circles
    EXPECT_GT(count(shot, QColor(128, 0, 0)), 500); // first bars, first slice
    EXPECT_GT(count(shot, QColor(175, 0, 0)), 500); // second bars, second slice

    keep_shot(shot, QStringLiteral(SCREENSHOT_PATH));
}

// A lone point with its marker beside a plot of values far from 0 over a small range, whose
// tick labels take the digits they need to differ: build*/screenshots/graph_details.png.
TEST_F(GraphPageScreenshot, ALonePointAndCloseTickLabels)
{
    auto *lone = new PlotGraph;
    auto *point = new PlotSeriesData;
    point->setXData(doubles({5}));
    point->setYData(doubles({7}));
    parse_plot_format(String("or"), point->style);
    lone->addSeries(point);
    lone->setTitle("one point");

    auto *close = new PlotGraph;
    auto *values = new PlotSeriesData;
    values->setXData(doubles({0, 1, 2, 3}));
    values->setYData(doubles({100000, 100000.1, 100000.05, 100000.2}));
    close->addSeries(values);
    close->setTitle("100000 and a little");

    const QImage shot = shot_of_pages({lone, close}, QSize(900, 420));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(count(shot, Qt::red), 8);   // the circle of the lone point
    EXPECT_GT(count(shot, Qt::blue), 50); // the curve near 100000

    QString path = QStringLiteral(SCREENSHOT_PATH);
    path.replace(QStringLiteral("graph_pages.png"), QStringLiteral("graph_details.png"));
    keep_shot(shot, path);
}

} // namespace
