#pragma once

#include <QWidget>

class Graph;

// Shows one graph, prints it and saves it as an image, all through the graph's own paint, in
// this widget's font. The widget owns its graph: it deletes a graph it still holds when it is
// destroyed. A page that closes while a run may use its graph hands the graph back with
// takeGraph instead (see GraphWidget).
class GraphPainterWidget : public QWidget
{
    Q_OBJECT

public:
    explicit GraphPainterWidget(QWidget *parent = nullptr);
    ~GraphPainterWidget() override;

    // Stores the graph; no repaint.
    void setGraph(Graph *graph);
    Graph *graph() const { return _graph; }
    // Takes the graph out of the registry of live graphs and out of this widget, which then
    // shows nothing; the caller deletes it (once no run is active). Null when it holds none.
    Graph *takeGraph();

    // The graph's texts and grid; the setters repaint at once.
    QString title() const;
    void setTitle(const QString &title);
    QString xLabel() const;
    void setXLabel(const QString &label);
    QString yLabel() const;
    void setYLabel(const QString &label);
    // Only for graphs with a grid.
    void setGrid(bool grid);

    // Asks for a printer and prints the graph over the whole page.
    void print();
    // Asks for a size and a file name (jpg, jpeg, bmp or png) and writes the graph as an image
    // of that size; problems are reported in message boxes.
    void saveImage();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Graph *_graph = nullptr;
};
