/*
 * Turns menu choices and key presses on the selected cells into calls on the model or signals to
 * the dock. Copying and removing go to the model directly, while saves are only requested by
 * signal. The keys reach the slots without passing through updateMenuActions, so each slot repeats
 * the checks of the model, the selection and, except for copying, the ready flag.
 */
#include "variable_view.h"

#include "variable_model.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

VariableView::VariableView(QWidget *parent)
    : QTableView(parent)
{
    _menu = new QMenu(this);
    _copy = _menu->addAction(QIcon(QStringLiteral(":/icons/copy_small.png")), tr("Copy text"), this,
                             &VariableView::copySlot);
    _remove = _menu->addAction(QIcon(QStringLiteral(":/icons/delete_small.png")), tr("Remove selected"), this,
                               &VariableView::removeSlot);
    _save = _menu->addAction(QIcon(QStringLiteral(":/icons/save_small.png")), tr("Save selected"), this,
                             &VariableView::saveSlot);
    _saveAsText = _menu->addAction(tr("Save selected as text"), this, &VariableView::saveAsCSVSlot);
}

VariableView::~VariableView() = default;

// Use this instead of setModel(): without _model the slots do nothing, even though the table would
// show its rows.
void VariableView::setVariableModel(VariableModel *model)
{
    _model = model;
    QTableView::setModel(model);
}

void VariableView::copySlot()
{
    const QModelIndexList selected = selectedIndexes();
    if (_model && !selected.isEmpty())
        _model->copyToClipboard(selected);
}

void VariableView::removeSlot()
{
    const QModelIndexList selected = selectedIndexes();
    if (_model && _ready && !selected.isEmpty())
        _model->removeSelected(selected);
}

// Saving reads the engine's table, which a run may be changing: only between runs. The dock
// asks for the file and writes it.
void VariableView::saveSlot()
{
    const QModelIndexList selected = selectedIndexes();
    if (_model && _ready && !selected.isEmpty())
        emit saveSelectedRequested(selected);
}

void VariableView::saveAsCSVSlot()
{
    // The count is of cells, not rows, so selecting both the name and the value of one variable
    // makes two and requests nothing.
    const QModelIndexList selected = selectedIndexes();
    if (_model && _ready && selected.size() == 1)
        emit saveAsTextRequested(selected.first());
}

void VariableView::updateMenuActions()
{
    const int count = selectedIndexes().size();
    _copy->setEnabled(count > 0);
    _remove->setEnabled(count > 0 && _ready);
    _save->setEnabled(count > 0 && _ready);
    _saveAsText->setEnabled(count == 1 && _ready);
}

void VariableView::contextMenuEvent(QContextMenuEvent *event)
{
    updateMenuActions();
    // The menu runs its own event loop, so the ready flag can change while it is open; the slots
    // test it again.
    _menu->exec(event->globalPos());
}

void VariableView::keyPressEvent(QKeyEvent *event)
{
    // Handled before the base class, whose own copy takes just the current cell. The modifiers
    // must match exactly, so Ctrl+Shift+C goes on to the base class.
    if (event->key() == Qt::Key_C && event->modifiers() == Qt::ControlModifier) {
        copySlot();
        event->accept();
        return;
    }
    // Delete is consumed even when removeSlot does nothing because a run is active.
    if (event->key() == Qt::Key_Delete) {
        removeSlot();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
