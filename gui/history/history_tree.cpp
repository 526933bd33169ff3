/*
 * Turns mouse, keyboard, scroll bar and context menu input into calls on the history object given
 * by setHistory; until then the commands find a null pointer and do nothing to the history. The
 * entries themselves come from the model, reached only by a cast when older ones are asked for.
 * Each command reads the selection anew when it is called, so the enabled states set before the
 * menu opens are a display and not the guard.
 */
#include "history_tree.h"

#include "history.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>

HistoryTree::HistoryTree(QWidget *parent)
    : QTreeView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHeaderHidden(true);
    setDragEnabled(true);
    setTextElideMode(Qt::ElideNone);

    _menu = new QMenu(this);
    _runAction = _menu->addAction(QIcon(":/icons/run_small.png"), tr("Run"), this, &HistoryTree::run);
    _menu->addSeparator();
    _copyAction = _menu->addAction(QIcon(":/icons/copy_small.png"), tr("Copy"), this, &HistoryTree::copy);
    _copyAllAction = _menu->addAction(tr("Copy all"), this, &HistoryTree::copyAll);
    _menu->addSeparator();
    _saveAction = _menu->addAction(QIcon(":/icons/save_small.png"), tr("Save"), this, &HistoryTree::save);
    _saveAllAction = _menu->addAction(tr("Save all"), this, &HistoryTree::saveAll);
    _menu->addSeparator();
    _clearAction = _menu->addAction(tr("Clear"), this, &HistoryTree::clear);

    QScrollBar *bar = verticalScrollBar();
    // Showing older entries scrolls back to the row that was on top, which moves the bar off its
    // minimum, so that the next scroll up signals again.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (value == bar->minimum())
            showOlderEntries();
    });
}

void HistoryTree::showOlderEntries()
{
    auto *history = qobject_cast<HistoryModel *>(model());
    if (!history || !history->canShowOlder())
        return;
    // Remembered by entry number, since the row of an index shifts when older rows come in before
    // it; -1 (no row there) leaves the scrolling out.
    const int top = history->entryOf(indexAt(QPoint(1, 1)));
    history->showOlder();
    expandAll();
    if (top >= 0)
        scrollTo(history->indexOfEntry(top), QAbstractItemView::PositionAtTop);
}

// One start row refuses the whole selection. An empty selection counts as plain, so callers test
// for that themselves.
bool HistoryTree::selectionIsPlain() const
{
    for (const QModelIndex &index : selectedIndexes()) {
        if (index.data(HistoryModel::StartRole).toBool())
            return false;
    }
    return true;
}

void HistoryTree::clearAll()
{
    if (_history)
        _history->clearHistory();
    expandAll();
}

void HistoryTree::run()
{
    const QModelIndexList selection = selectedIndexes();
    // Idle is tested here too, as Enter and a double click get here without the menu's action.
    if (_history && _idle && !selection.isEmpty() && selectionIsPlain())
        _history->runEntries(selection);
}

void HistoryTree::copy()
{
    const QModelIndexList selection = selectedIndexes();
    if (_history && !selection.isEmpty())
        _history->copyEntries(selection);
}

void HistoryTree::copyAll()
{
    if (_history)
        _history->copyAllToClipboard();
}

void HistoryTree::save()
{
    const QModelIndexList selection = selectedIndexes();
    if (_history && !selection.isEmpty())
        _history->saveSelectedHistory(selection);
}

void HistoryTree::saveAll()
{
    if (_history)
        _history->saveAllHistory();
}

void HistoryTree::clear()
{
    if (_history)
        _history->clearWithQuestion();
    expandAll();
}

// The view follows new commands only while the newest ones are in sight.
void HistoryTree::itemInserted()
{
    // When all rows fit, value and maximum are equal (0 and 0), which counts as being at the end.
    QScrollBar *bar = verticalScrollBar();
    if (bar->value() == bar->maximum())
        scrollToBottom();
}

void HistoryTree::updateActions()
{
    const bool selection = !selectedIndexes().isEmpty();
    _runAction->setEnabled(selection && _idle && selectionIsPlain());
    _copyAction->setEnabled(selection);
    _saveAction->setEnabled(selection);
    _copyAllAction->setEnabled(true);
    _saveAllAction->setEnabled(true);
    _clearAction->setEnabled(true);
}

void HistoryTree::contextMenuEvent(QContextMenuEvent *event)
{
    updateActions();
    _menu->exec(event->globalPos());
}

// The base class is not called, so a double click on a start row does not fold it.
void HistoryTree::mouseDoubleClickEvent(QMouseEvent *)
{
    run();
}

void HistoryTree::keyPressEvent(QKeyEvent *event)
{
    // Only copying looks at the modifiers: Ctrl+Shift+C goes on to the base class, while
    // Shift+Enter still runs.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        run();
        return;
    }
    if (event->key() == Qt::Key_C && modifiers == Qt::ControlModifier) {
        copy();
        return;
    }
    QTreeView::keyPressEvent(event);
}
