/*
 * Builds a graph's page and turns toolbar actions into calls on the painter widget, which reads
 * and changes the graph under the graph lock. The slots that change a text or the font follow one
 * path: read the current value, open a dialog, and apply the answer only if the page is still
 * open. Icons and measured sizes are shared by all pages through function-level statics. The grid
 * action mirrors the graph's own flag, so it is set when a graph arrives and again by
 * updateGridAction.
 */
#include "graph_widget.h"

#include "graph.h"
#include "graph_painter_widget.h"

#include "dialogs.h"
#include "page_dialogs.h"

#include <QAction>
#include <QGridLayout>
#include <QIcon>
#include <QKeySequence>
#include <QMutexLocker>
#include <QToolBar>

namespace {

// The toolbar's icons, read once for every page: reading them was most of what making a page
// cost.
struct ToolbarIcons
{
    QIcon save{QStringLiteral(":/icons/save.png")};
    QIcon print{QStringLiteral(":/icons/printer.png")};
    QIcon grid{QStringLiteral(":/icons/grid.png")};
    QIcon title{QStringLiteral(":/icons/title.png")};
    QIcon yLabel{QStringLiteral(":/icons/y_label.png")};
    QIcon xLabel{QStringLiteral(":/icons/x_label.png")};
    QIcon font{QStringLiteral(":/icons/font.png")};
};

// The icons are built on the first call, when the first page is made, and not at program start,
// because Qt needs its application object before it can load pixmaps.
const ToolbarIcons &toolbar_icons()
{
    static const ToolbarIcons icons;
    return icons;
}

// The sizes of the last page measured while shown (GUI thread only).
struct PageSizes
{
    QSize hint;
    QSize minimum;
};

PageSizes &page_sizes()
{
    static PageSizes sizes;
    return sizes;
}

} // namespace

GraphWidget::GraphWidget(QWidget *parent) : QWidget(parent)
{
    const ToolbarIcons &icons = toolbar_icons();
    _toolBar = new QToolBar(this);
    QAction *save = _toolBar->addAction(icons.save, tr("Save"), this, &GraphWidget::saveSlot);
    save->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_S));
    QAction *print = _toolBar->addAction(icons.print, tr("Print"), this, &GraphWidget::printSlot);
    print->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_P));
    _toolBar->addSeparator();
    // addAction connects the slot to triggered, which a click emits but setChecked does not. Code
    // can therefore set the check mark without running showGridSlot.
    _showGridAction = _toolBar->addAction(icons.grid, tr("Show Grid"), this, &GraphWidget::showGridSlot);
    _showGridAction->setCheckable(true);
    _toolBar->addAction(icons.title, tr("Title"), this, &GraphWidget::setTitleSlot);
    _toolBar->addSeparator();
    _yLabelAction = _toolBar->addAction(icons.yLabel, tr("Y label"), this, &GraphWidget::setYlabelSlot);
    _xLabelAction = _toolBar->addAction(icons.xLabel, tr("X label"), this, &GraphWidget::setXlabelSlot);
    _toolBar->addSeparator();
    _toolBar->addAction(icons.font, tr("Font"), this, &GraphWidget::setFontSlot);

    // The painter is a child of the page, so destroying the page also runs the painter's
    // destructor, which deletes a graph still held.
    _graphPainter = new GraphPainterWidget(this);
    _layout = new QGridLayout(this);
    // The layout keeps a menu bar widget above its cells, so the painter gets all the space below
    // the toolbar.
    _layout->setMenuBar(_toolBar);
    _layout->addWidget(_graphPainter);
}

// The reference points into the shared sizes, so a visible page refreshes the answer for the
// hidden ones. A hidden page measures itself only while no valid size is stored, as for the very
// first page.
QSize GraphWidget::sizeHint() const
{
    QSize &hint = page_sizes().hint;
    if (isVisible() || !hint.isValid())
        hint = QWidget::sizeHint();
    return hint;
}

QSize GraphWidget::minimumSizeHint() const
{
    QSize &minimum = page_sizes().minimum;
    if (isVisible() || !minimum.isValid())
        minimum = QWidget::minimumSizeHint();
    return minimum;
}

// A null graph is passed on to the painter, but the actions keep their former state.
void GraphWidget::setGraph(Graph *graph)
{
    _graphPainter->setGraph(graph);
    if (!graph)
        return;
    // The lock covers the direct reads of the graph below; the painter's setGraph takes no lock
    // itself.
    QMutexLocker lock(&graph_lock());
    if (graph->gridAvailable()) {
        _showGridAction->setEnabled(true);
        _showGridAction->setChecked(graph->grid());
    } else {
        _showGridAction->setEnabled(false);
    }
    _xLabelAction->setEnabled(graph->xLabelAvailable());
    _yLabelAction->setEnabled(graph->yLabelAvailable());
}

Graph *GraphWidget::getGraph() const
{
    return _graphPainter->graph();
}

QString GraphWidget::graphTitle() const
{
    return _graphPainter->title();
}

Graph *GraphWidget::takeGraph()
{
    return _graphPainter->takeGraph();
}

// Called with the lock free, as it takes it here. Setting the check mark does not trigger
// showGridSlot, whose call to setGrid would ask for the same lock again.
void GraphWidget::updateGridAction()
{
    QMutexLocker lock(&graph_lock());
    if (Graph *graph = _graphPainter->graph())
        _showGridAction->setChecked(graph->grid());
}

void GraphWidget::setGraphFont(const QFont &font)
{
    _graphPainter->setFont(font);
}

void GraphWidget::printGraph()
{
    printSlot();
}

void GraphWidget::saveGraph()
{
    saveSlot();
}

void GraphWidget::saveSlot()
{
    _graphPainter->saveImage();
}

void GraphWidget::printSlot()
{
    _graphPainter->print();
}

void GraphWidget::showGridSlot()
{
    Graph *graph = _graphPainter->graph();
    // A click has already flipped the check mark when this slot runs, so isChecked is the new
    // state wanted.
    if (graph && graph->gridAvailable())
        _graphPainter->setGrid(_showGridAction->isChecked());
}

// The title is copied out under the lock, which is free again before the dialog opens, so a run is
// not held up while the user types. The guard must exist before the dialog does, and pageClosed is
// asked only after it returns; cancelling leaves the title as it was.
void GraphWidget::setTitleSlot()
{
    QString text = _graphPainter->title();
    const PageDialogGuard open(this);
    if (dialogs().inputText(this, tr("Graph title"), tr("Title:"), &text) && !open.pageClosed())
        _graphPainter->setTitle(text);
}

void GraphWidget::setXlabelSlot()
{
    QString text = _graphPainter->xLabel();
    const PageDialogGuard open(this);
    if (dialogs().inputText(this, tr("X label"), tr("X label:"), &text) && !open.pageClosed())
        _graphPainter->setXLabel(text);
}

void GraphWidget::setYlabelSlot()
{
    QString text = _graphPainter->yLabel();
    const PageDialogGuard open(this);
    if (dialogs().inputText(this, tr("Y label"), tr("Y label:"), &text) && !open.pageClosed())
        _graphPainter->setYLabel(text);
}

// The font chooser is a dialog on the stack: its parent is the window, not the page, which a
// run's `quit` may close while it is open.
void GraphWidget::setFontSlot()
{
    QFont font = _graphPainter->font();
    const PageDialogGuard open(this);
    // A page that is its own top-level window gets no parent for the dialog, since the parent must
    // not be the page.
    if (dialogs().chooseFont(window() == this ? nullptr : window(), QString(), &font) && !open.pageClosed()) {
        _graphPainter->setFont(font);
        // This page already has the font when the signal goes out. Receivers can call setGraphFont
        // on every page without a loop, because that emits nothing.
        emit fontChanged(font);
    }
}
