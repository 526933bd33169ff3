// The graph built-ins through the engine: what reaches the host after a run (new graphs once,
// changed graphs per change), `hold` across commands, a failed plot on a held graph adding
// nothing, and a page closed while a run keeps changing its graph.
#include "engine_services.h"

#include "bar_graph.h"
#include "graph.h"
#include "pie_graph.h"
#include "plot_graph.h"

#include "output.h"
#include "virtual_machine.h"
#include "support/application.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutexLocker>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Keeps every graph it is handed as an open page would, and records the after-run calls.
class PageHost : public HeadlessHost
{
public:
    explicit PageHost(VirtualMachine *vm) : HeadlessHost(vm) {}
    ~PageHost() override { qDeleteAll(pages); }

    void addGraph(Graph *graph) override
    {
        pages.append(graph);
        log << "add " + QString::number(pages.indexOf(graph));
    }
    void updateGraph(Graph *graph) override { log << "update " + QString::number(pages.indexOf(graph)); }

    // The page of `graph` closes: unregistered at once, deleted once no run is active.
    void closePage(Graph *graph)
    {
        unregister_graph(graph);
        pages.removeAll(graph);
        closed.append(graph);
    }

    QList<Graph *> pages;
    QList<Graph *> closed;
    QStringList log;

protected:
    void typeNextLine() override {}
};

class GraphBuiltins : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qrl_test::ensure_application<QCoreApplication>("graph_builtins_tests");
        static const bool started = [] {
            start_engine_services();
            return true;
        }();
        (void)started;
    }

    void SetUp() override
    {
        vm = std::make_unique<VirtualMachine>();
        host = std::make_unique<PageHost>(vm.get());
        vm->setHost(host.get());
    }

    void TearDown() override
    {
        vm->setHost(nullptr);
        qDeleteAll(host->closed);
        host.reset();
        vm.reset();
        heldPlot = nullptr;
        consoleOutput.clear();
    }

    // Runs one command to its end; the error codes it queued.
    std::vector<int> command(const QString &text)
    {
        consoleOutput.clear();
        // The after-run sequence hands the graphs over in the same slot that emits
        // processFinished, so leaving the loop after that slot has returned sees all of it; a
        // command refused before it ran emits the signal at once.
        QEventLoop loop;
        bool finished = false;
        const QMetaObject::Connection connection =
            QObject::connect(vm.get(), &VirtualMachine::processFinished, [&] {
                finished = true;
                loop.quit();
            });
        vm->executeCommand(text.toLatin1());
        if (!finished)
            loop.exec();
        QObject::disconnect(connection);
        std::vector<int> codes;
        for (const OutputRecord &item : consoleOutput.items())
            if (item.kind() == OutputRecord::ERROR_ITEM)
                codes.push_back(item.error().code);
        consoleOutput.clear();
        return codes;
    }

    std::unique_ptr<VirtualMachine> vm;
    std::unique_ptr<PageHost> host;
};

TEST_F(GraphBuiltins, HeldPlotCollectsSeriesAndIsHandedOnOncePerChange)
{
    EXPECT_TRUE(command("plot([1, 2, 3]); hold on; plot([1, 2], [3, 4], \"r\"); plot([5, 6]);").empty());
    ASSERT_EQ(host->pages.size(), 1);
    auto *plot = dynamic_cast<PlotGraph *>(host->pages.first());
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->seriesCount(), 3);
    EXPECT_EQ(host->log, QStringList({"add 0", "update 0", "update 0"}));

    // hold lasts across commands; the held graph is changed, not made again.
    host->log.clear();
    EXPECT_TRUE(command("plot([7, 8, 9]);").empty());
    EXPECT_EQ(host->pages.size(), 1);
    EXPECT_EQ(plot->seriesCount(), 4);
    EXPECT_EQ(host->log, QStringList({"update 0"}));

    // A plot that fails adds nothing to the held graph and is not handed on.
    host->log.clear();
    EXPECT_EQ(command("plot([1, 2], [3, 4], \"--:\");"), std::vector<int>{0x711});
    EXPECT_EQ(plot->seriesCount(), 4);
    EXPECT_TRUE(host->log.isEmpty());

    EXPECT_TRUE(command("hold off; plot([1, 2]);").empty());
    EXPECT_EQ(host->pages.size(), 2);
}

TEST_F(GraphBuiltins, FailedChartsLeaveNoGraphBehind)
{
    EXPECT_EQ(command("plot([1, 2], [1, 2, 3]);"), std::vector<int>{0xb02});
    EXPECT_EQ(command("pie([1, 2; 3, 4]);"), std::vector<int>{0x311});
    EXPECT_EQ(command("bar([1, 2], [\"a\"]);"), std::vector<int>{0xb02});
    EXPECT_EQ(command("bar([1, 2], [\"a\", \"b\"], \"t\", 1 / 0);"), (std::vector<int>{0x305, 0x704}));
    EXPECT_FALSE(hasGraphs());
    EXPECT_TRUE(host->pages.isEmpty());
    EXPECT_EQ(command("title(\"t\");"), std::vector<int>{0x70a});
}

TEST_F(GraphBuiltins, ChartLabelsAndSettersReachTheNewestGraph)
{
    EXPECT_TRUE(command("pie([1, 1, 2], [10, 0.1 + 0.2, 30], \"shares\");").empty());
    auto *pie = dynamic_cast<PieGraph *>(host->pages.value(0));
    ASSERT_NE(pie, nullptr);
    EXPECT_EQ(pie->labels(), QStringList({"10", "0.3", "30"}));
    EXPECT_EQ(pie->title(), QString("shares"));
    EXPECT_EQ(command("xlabel(\"x\");"), std::vector<int>{0x705});
    EXPECT_EQ(command("grid;"), std::vector<int>{0x708});

    EXPECT_TRUE(command("bar([3; 1; 2]); labels([\"a\", \"b\", \"c\"]); baseline(0.5); grid off;").empty());
    auto *bar = dynamic_cast<BarGraph *>(host->pages.value(1));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->labels(), QStringList({"a", "b", "c"}));
    EXPECT_EQ(bar->baseline(), 0.5);
    // The engine's strings hold the UTF-8 bytes that the window types and script files hold;
    // graph texts are shown as those characters.
    const QString accented = QString::fromUtf8("Gr\u00f6\u00dfe \u00e9t\u00e9");
    const QString typed = QStringLiteral("title(\"") + accented +
                          QString::fromUtf8("\"); xlabel(\"\u00b5m\"); labels([\"\u00e4\", \"b\", \"c\"]);");
    const QByteArray bytes = typed.toUtf8();
    EXPECT_TRUE(command(QString::fromLatin1(bytes.constData(), bytes.size())).empty());
    EXPECT_EQ(bar->title(), accented);
    EXPECT_EQ(bar->xLabel(), QString(QChar(0xb5)) + "m");
    EXPECT_EQ(bar->labels().first(), QString(QChar(0xe4)));
    EXPECT_FALSE(bar->grid());
    EXPECT_EQ(command("labels([\"a\", \"b\"]);"), std::vector<int>{0xb02});
    EXPECT_EQ(command("labels([1, 2, 3]);"), std::vector<int>{0x20d});
    EXPECT_TRUE(command("labels([]);").empty());
    EXPECT_TRUE(bar->labels().isEmpty());
    // axis equal needs a plot graph; axis off changes the newest graph of any kind.
    EXPECT_EQ(command("axis equal;"), std::vector<int>{0x70b});
    EXPECT_TRUE(command("axis off;").empty());
    EXPECT_FALSE(bar->axisVisible());
    EXPECT_EQ(command("hold off;"), std::vector<int>{0x70b});
}

// The user closes a page while a run keeps retitling its graph: the graph leaves the registry
// at once, the run goes on with the next older graph or fails cleanly, and the graph is freed
// only after the run.
TEST_F(GraphBuiltins, PageClosedWhileARunChangesItsGraph)
{
    EXPECT_TRUE(command("bar([1, 2]); plot([1, 2, 3]);").empty());
    ASSERT_EQ(host->pages.size(), 2);
    Graph *plot = host->pages.at(1);
    bool closedDuringRun = false;
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        closedDuringRun = vm->isRunning();
        host->closePage(plot);
    });
    QObject::connect(vm.get(), &VirtualMachine::processStarted, &closer, [&] { closer.start(20); });
    const std::vector<int> codes = command("for (i in 1:200000) { title(\"t\"); }");
    EXPECT_TRUE(closedDuringRun);
    EXPECT_TRUE(codes.empty());
    EXPECT_FALSE(containsGraph(plot));
    // Only the bar chart is still live and it took the later titles.
    ASSERT_TRUE(hasGraphs());
    EXPECT_EQ(lastGraph(), host->pages.at(0));
    EXPECT_EQ(host->pages.at(0)->title(), QString("t"));
}

} // namespace
