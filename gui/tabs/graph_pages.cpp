#include "graph_pages.h"

#include "main_tab_widget.h"

#include "graph.h"
#include "graph_widget.h"
#include "memory_step.h"

#include <memory>
#include <optional>
#include <utility>

GraphPages::GraphPages(MainTabWidget *tabs, QObject *parent)
    : QObject(parent), _tabs(tabs)
{
}

void GraphPages::add(Graph *graph)
{
    queue(graph, true);
}

// A changed graph without a page (its page was closed while the graph lived on) is left alone.
void GraphPages::update(Graph *graph)
{
    queue(graph, false);
}

void GraphPages::queue(Graph *graph, bool added)
{
    if (_requests.isEmpty())
        QMetaObject::invokeMethod(this, &GraphPages::show, Qt::QueuedConnection);
    _requests.append({graph, added});
}

// Null when memory ran out before the page was among the tabs: the graph is then given up as
// one whose page was closed, and the command reports that memory ran out.
GraphWidget *GraphPages::makePage(Graph *graph)
{
    std::unique_ptr<GraphWidget> page;
    GraphWidget *placed = nullptr;
    const bool whole = run_memory_step([&] {
        page = std::make_unique<GraphWidget>();
        page->setGraph(graph);
        placed = placePage(page.get(), graph);
    });
    if (!whole && page && _tabs->indexOf(page.get()) < 0) {
        _pages.remove(graph);
        if (_lastPage == page.get())
            _lastPage = nullptr;
        page->takeGraph();
        page.reset();
        giveUp(graph);
        return nullptr;
    }
    if (!whole && !page) {
        giveUp(graph);
        return nullptr;
    }
    page.release();
    if (!whole)
        emit outOfMemory();
    return placed ? placed : _pages.value(graph);
}

GraphWidget *GraphPages::placePage(GraphWidget *page, Graph *graph)
{
    page->setGraphFont(_font);
    connect(page, &GraphWidget::fontChanged, this, &GraphPages::fontChanged);
    _lastPage = page;
    connect(page, &QObject::destroyed, this, [this, page, graph] {
        if (_lastPage == page)
            _lastPage = nullptr;
        const auto entry = _pages.constFind(graph);
        if (entry != _pages.constEnd() && entry.value() == page)
            _pages.erase(entry);
    });
    _pages.insert(graph, page);
    _tabs->addTab(page, tr("Graph: #%1").arg(_count++));
    return page;
}

// New graphs get their pages in the order the run made them; the page that the last request
// brings forward (the newest page, or a changed graph's page after it) becomes current, takes
// the focus when pages were added, and is painted.
void GraphPages::show()
{
    if (_requests.isEmpty())
        return;
    const QVector<Request> requests = std::exchange(_requests, {});
    GraphWidget *front = nullptr;
    bool added = false;
    {
        // Many pages come in one batch: the tab bar is laid out once, not once per page.
        std::optional<MainTabWidget::Batch> batch;
        if (requests.size() > 1)
            batch.emplace(_tabs);
        for (const Request &request : requests) {
            if (request.added) {
                if (GraphWidget *page = makePage(request.graph)) {
                    front = page;
                    added = true;
                }
                continue;
            }
            GraphWidget *page = _pages.value(request.graph);
            if (!page)
                continue;
            page->updateGridAction();
            page->update();
            if (_tabs->indexOf(page) > 0)
                front = page;
        }
    }
    if (!front)
        return;
    if (added)
        front->setFocus();
    _tabs->setCurrentWidget(front);
    front->repaint();
}

void GraphPages::giveUp(Graph *graph)
{
    if (!run_memory_step([&] { _removed.append(graph); }))
        delete graph;
    emit outOfMemory();
}

void GraphPages::remove(Graph *graph)
{
    GraphWidget *page = _pages.take(graph);
    if (!page)
        return;
    // A page with a dialog open goes later; it is not the last page any more.
    if (_lastPage == page)
        _lastPage = nullptr;
    if (Graph *taken = page->takeGraph())
        _removed.append(taken);
}

void GraphPages::deleteRemoved()
{
    qDeleteAll(_removed);
    _removed.clear();
}

void GraphPages::setFont(const QFont &font)
{
    _font = font;
    for (int i = 1; i < _tabs->count(); ++i) {
        if (auto *page = qobject_cast<GraphWidget *>(_tabs->widget(i)))
            page->setGraphFont(font);
    }
}
