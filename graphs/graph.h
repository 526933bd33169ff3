#pragma once

#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

class QPainter;
class QRect;
class PlotGraph;

// A chart made by a script: title, axis labels, grid and axis flags, and the capability
// questions through which the graph built-ins and the graph pages learn what a kind supports.
// Every live graph is in the registry from its construction until it is unregistered (its
// page closed) or destroyed.
//
// Threads: the worker's built-ins make and change graphs while the window may paint or close
// them. One lock (graph_lock) covers the registry, `heldPlot` and every graph's fields: a
// built-in holds it from looking the graph up to the end of its change, painting holds it while
// it paints, and a closing page unregisters its graph under it.
class Graph
{
public:
    Graph();
    virtual ~Graph();
    Graph(const Graph &) = delete;
    Graph &operator=(const Graph &) = delete;

    virtual bool gridAvailable() const = 0;
    virtual bool plotFeaturesAvailable() const = 0;
    virtual bool isPlotGraph() const { return false; }
    virtual void paint(QPainter *painter, const QRect &rect) = 0;
    virtual bool labelsAvailable() const { return false; }
    virtual void setLabels(const QStringList &) {}
    virtual unsigned dataCount() const { return 0; }
    virtual bool xLabelAvailable() const = 0;
    virtual bool yLabelAvailable() const = 0;
    virtual bool baselineAvailable() const { return false; }
    virtual bool setBaseline(double) { return false; }

    const QString &title() const { return _title; }
    void setTitle(const QString &title) { _title = title; }
    const QString &xLabel() const { return _xLabel; }
    void setXLabel(const QString &label) { _xLabel = label; }
    const QString &yLabel() const { return _yLabel; }
    void setYLabel(const QString &label) { _yLabel = label; }
    bool grid() const { return _grid; }
    // Only for kinds with a grid: callers ask gridAvailable first.
    void setGrid(bool grid);
    bool axisVisible() const { return _axisVisible; }
    void setAxisVisible(bool visible) { _axisVisible = visible; }
    int titleSizeDiff() const { return _titleSizeDiff; }

    // The compass direction (1 up-right, 2 right, ... 8 up, clockwise on screen) of the
    // 45-degree sector holding `angle` (radians, screen orientation: 0 points right, angles grow
    // clockwise); the sectors' boundaries are the odd multiples of pi/8. The angle must lie in
    // [-17 pi/8, 17 pi/8].
    static int angle_to_sector(long double angle);

private:
    QString _title;
    bool _grid = false;
    QString _xLabel;
    QString _yLabel;
    bool _axisVisible = true;
    int _titleSizeDiff = 1;
};

// The lock of the registry, `heldPlot` and the graphs' fields (recursive: a built-in that holds
// it may make a graph, which registers itself).
QRecursiveMutex &graph_lock();

// The registry of live graphs, oldest first.
bool hasGraphs();
bool containsGraph(const Graph *graph);
// The newest live graph; callers check hasGraphs first.
Graph *lastGraph();
// The newest live plot graph, or null.
PlotGraph *lastPlotGraph();
// The plot graph that `plot` adds its series to (set by `hold`); null: the next plot is new.
extern PlotGraph *heldPlot;

// A page is closing: the graph leaves the registry, the run's graph lists and `heldPlot` at
// once, so that the running script can no longer reach it. The caller deletes it once no run
// is active (its plot data may share blocks with the run's values).
void unregister_graph(Graph *graph);
