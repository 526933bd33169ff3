#include "graph_pages.h"

#include "main_tab_widget.h"

#include "graph.h"
#include "graph_widget.h"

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

GraphWidget *GraphPages::makePage(Graph *graph)
{
    auto *page = new GraphWidget;
    page->setGraph(graph);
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
    _tabs->addTab(page, tr("Graph: #%1").arg(_count++));
    _pages.insert(graph, page);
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
                front = makePage(request.graph);
                added = true;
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
