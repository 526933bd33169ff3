// Painting holds the graph lock while it draws: a paint device whose engine, at every drawing
// call, asks from another thread whether the lock is free, as a built-in changing the graph
// would.
#include "bar_graph.h"
#include "painting_support.h"
#include "pie_graph.h"
#include "plot_graph.h"

#include <QPaintEngine>
#include <QPaintDevice>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Draws nothing: each drawing override only probes the lock, and the test reads the two counters
// afterwards.
class LockProbeEngine : public QPaintEngine
{
public:
    // Claiming every feature keeps QPainter from emulating some of them before the calls get here.
    LockProbeEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // Shows that probing took place; without it, 0 free calls could mean that nothing was drawn.
    int calls = 0;
    int lockFreeCalls = 0;

    // With false the painter would not become active and no drawing call would arrive.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { probe(); }
    void drawRects(const QRectF *, int) override { probe(); }
    void drawLines(const QLineF *, int) override { probe(); }
    void drawPoints(const QPointF *, int) override { probe(); }
    void drawEllipse(const QRectF &) override { probe(); }
    void drawPath(const QPainterPath &) override { probe(); }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override { probe(); }
    void drawTextItem(const QPointF &, const QTextItem &) override { probe(); }

private:
    // Asks from a second thread because a recursive lock would let its holder in again. If the try
    // succeeds, the same thread unlocks at once, so the probe leaves the lock as it found it.
    void probe()
    {
        ++calls;
        bool free = false;
        std::thread other([&free] {
            free = graph_lock().tryLock();
            if (free)
                graph_lock().unlock();
        });
        // Joined before `free` is read, as the thread writes to it by reference.
        other.join();
        lockFreeCalls += free ? 1 : 0;
    }
};

class LockProbeDevice : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &engine; }
    // Mutable because paintEngine() is const but must return a pointer to a non-const engine.
    mutable LockProbeEngine engine;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        // The sizes agree with each other: 400 pixels at 96 dpi are 400 / 96 x 25.4 = 105.8, so
        // 106 mm, and 300 pixels are 79 mm.
        switch (metric) {
        case PdmWidth: return 400;
        case PdmHeight: return 300;
        case PdmWidthMM: return 106;
        case PdmHeightMM: return 79;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }
};

TEST(PaintLock, EveryKindHoldsTheGraphLockWhileItDraws)
{
    // Text can't be measured or drawn without a GUI application.
    ensure_gui_application();
    PlotGraph plot;
    auto *series = new PlotSeriesData;
    series->setXData(doubles({0, 1, 2}));
    series->setYData(doubles({2, 0, 1}));
    plot.addSeries(series);
    plot.setTitle("plot");
    BarGraph bar;
    ASSERT_TRUE(bar.setData(doubles({1, 2})));
    PieGraph pie;
    ASSERT_TRUE(pie.setData(doubles({1, 2})));
    for (Graph *graph : {static_cast<Graph *>(&plot), static_cast<Graph *>(&bar), static_cast<Graph *>(&pie)}) {
        // A new device for each graph, so the counters start at 0.
        LockProbeDevice device;
        {
            // The scope ends the painter before the counters are read.
            QPainter painter(&device);
            graph->paint(&painter, QRect(0, 0, 400, 300));
        }
        EXPECT_GT(device.engine.calls, 5);
        EXPECT_EQ(device.engine.lockFreeCalls, 0);
        // Once the paint is over the lock is free again.
        std::thread other([] {
            EXPECT_TRUE(graph_lock().tryLock());
            graph_lock().unlock();
        });
        other.join();
    }
}

} // namespace
