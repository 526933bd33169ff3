#pragma once

#include <QFont>
#include <QHash>
#include <QObject>
#include <QVector>

class Graph;
class GraphWidget;
class MainTabWidget;

// The graph pages of the central tab widget: the page of each graph, the pages that the last run
// asked for, and the graphs of closed pages until they can be deleted.
//
// A run may hand over thousands of graphs at its end: their pages are made together once the
// end of the run has been served (show), so that the tab bar is laid out, a page made current
// and painted once for all of them rather than once per graph.
class GraphPages : public QObject
{
    Q_OBJECT

public:
    explicit GraphPages(MainTabWidget *tabs, QObject *parent = nullptr);

    // A graph of the finished run gets its page; a changed graph's page is brought forward.
    // Both wait for show, which a queued call makes once the event loop runs.
    void add(Graph *graph);
    void update(Graph *graph);
    // Makes the pages asked for since the last call and brings the last one forward.
    void show();
    // The page of `graph` goes: the graph is taken from it at once (no script can reach it any
    // more) and kept until deleteRemoved, which the window calls when no run is active.
    void remove(Graph *graph);
    void deleteRemoved();

    GraphWidget *page(Graph *graph) const { return _pages.value(graph); }
    GraphWidget *lastPage() const { return _lastPage; }
    // The font of the graph texts, for new pages and every open one.
    const QFont &font() const { return _font; }
    void setFont(const QFont &font);

signals:
    // The user chose another font on a page.
    void fontChanged(const QFont &font);
    // A page could not be made, or not whole, for want of memory.
    void outOfMemory();

private:
    void queue(Graph *graph, bool added);
    GraphWidget *makePage(Graph *graph);
    GraphWidget *placePage(GraphWidget *page, Graph *graph);
    // The graph of a page that could not be made waits with those of closed pages.
    void giveUp(Graph *graph);

    MainTabWidget *_tabs;
    QHash<Graph *, GraphWidget *> _pages;
    GraphWidget *_lastPage = nullptr;
    int _count = 1;
    QFont _font;
    // Graphs of the last run waiting for their pages (added) or to be brought forward.
    struct Request
    {
        Graph *graph;
        bool added;
    };
    QVector<Request> _requests;
    // Graphs of closed pages, deleted once no run is active.
    QVector<Graph *> _removed;
};
