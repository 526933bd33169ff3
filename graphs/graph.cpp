/*
 * Keeps live graphs in creation order under one recursive lock, and sorts angles into eight
 * directions. Construction appends a graph, destruction or unregistering removes it, and lookups
 * for the newest read from the end.
 */
#include "graph.h"

#include "plot_graph.h"

#include "assertion.h"
#include "run_requests.h"

#include <QMutexLocker>

namespace {

QList<Graph *> &registry()
{
    static QList<Graph *> list;
    return list;
}

} // namespace

PlotGraph *heldPlot = nullptr;

QRecursiveMutex &graph_lock()
{
    static QRecursiveMutex mutex;
    return mutex;
}

Graph::Graph()
{
    QMutexLocker lock(&graph_lock());
    // The derived part is not built yet, so a creator must hold the lock until construction ends
    // to keep other threads from calling its virtual methods.
    registry().append(this);
}

// A graph that was unregistered when its page closed is no longer listed.
Graph::~Graph()
{
    QMutexLocker lock(&graph_lock());
    registry().removeAll(this);
}

void Graph::setGrid(bool grid)
{
    QRL_ASSERT(gridAvailable());
    _grid = grid;
}

int Graph::angle_to_sector(long double angle)
{
    const long double eighth = 3.14159265358979323846264338327950288L / 8;
    const long double units = angle / eighth;
    QRL_ASSERT(units >= -17 && units < 17 && "Internal error");
    // Sectors of two units each, from -1 (direction 2, right) round to 15; the ranges below -1
    // repeat the ones 16 units higher.
    long double shifted = units + 1;
    if (shifted < 0)
        shifted += 16;
    static const int directions[8] = {2, 3, 4, 5, 6, 7, 8, 1};
    // For -pi/2, units is -4, shifted goes from -3 to 13, and sector 6 gives direction 8, up.
    int sector = int(shifted / 2);
    // Units from 15 up give sector 8, which wraps to 0, right again.
    if (sector > 7)
        sector -= 8;
    return directions[sector];
}

bool hasGraphs()
{
    QMutexLocker lock(&graph_lock());
    return !registry().isEmpty();
}

bool containsGraph(const Graph *graph)
{
    QMutexLocker lock(&graph_lock());
    // Only addresses are compared, so the pointer may be to a graph already deleted.
    return registry().contains(const_cast<Graph *>(graph));
}

Graph *lastGraph()
{
    QMutexLocker lock(&graph_lock());
    QRL_ASSERT(!registry().isEmpty());
    return registry().last();
}

PlotGraph *lastPlotGraph()
{
    QMutexLocker lock(&graph_lock());
    const QList<Graph *> &list = registry();
    for (int i = list.size() - 1; i >= 0; --i)
        if (list.at(i)->isPlotGraph())
            return static_cast<PlotGraph *>(list.at(i));
    return nullptr;
}

void unregister_graph(Graph *graph)
{
    QMutexLocker lock(&graph_lock());
    registry().removeAll(graph);
    graphList.removeAll(graph);
    updateGraphList.removeAll(graph);
    // Cleared under the same lock, so no later plot adds series to the closed graph.
    if (heldPlot == graph)
        heldPlot = nullptr;
}
