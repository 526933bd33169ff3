#pragma once

#include <QFont>
#include <QWidget>

class Graph;
class GraphPainterWidget;
class QAction;
class QGridLayout;
class QToolBar;

// The page of one graph: a toolbar (save, print, grid, title, axis labels, font) over the
// graph's painter widget. The window creates one per new graph after a run, gives it the graph
// with setGraph and the graph font with setGraphFont, and connects fontChanged to the slot that
// applies a chosen font to every page.
//
// Ownership: the page owns its graph. When the window closes a page it calls takeGraph first,
// which takes the graph out of the registry at once (a running script can no longer reach it)
// and hands it back; the window deletes it once no run is active, since a running script may
// still share its data. A page destroyed while it still holds its graph deletes the graph with
// itself, which is safe only when no run is active.
class GraphWidget : public QWidget
{
    Q_OBJECT

public:
    explicit GraphWidget(QWidget *parent = nullptr);

    // Gives the graph to the page and sets the actions from its capabilities; no repaint.
    void setGraph(Graph *graph);
    Graph *getGraph() const;
    QString graphTitle() const;
    // Hands the graph back for deletion when no run is active (see above); null when none.
    Graph *takeGraph();
    // The Show Grid action follows the graph's grid flag (after a run changed it).
    void updateGridAction();
    // The font of all graph text on screen, on paper and in images; emits nothing.
    void setGraphFont(const QFont &font);
    void printGraph();
    void saveGraph();

    GraphPainterWidget *graphPainter() const { return _graphPainter; }

    // The window's tab widget asks every page its sizes whenever it is laid out, which for a
    // page never shown would polish and measure its whole toolbar: a hidden page answers with
    // the sizes the last page shown measured, all pages being alike.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void fontChanged(QFont font);

public slots:
    void saveSlot();
    void printSlot();
    void showGridSlot();
    void setTitleSlot();
    void setXlabelSlot();
    void setYlabelSlot();
    void setFontSlot();

private:
    QGridLayout *_layout;
    QToolBar *_toolBar;
    GraphPainterWidget *_graphPainter;
    QAction *_showGridAction;
    QAction *_xLabelAction;
    QAction *_yLabelAction;
};
