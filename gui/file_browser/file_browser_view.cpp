/*
 * Turns keys, double clicks and the context menu into signals about the current item. Most of
 * these inputs pass through openOr, which sends a folder out by `open` and calls the member
 * function it was given for a file. The item is read afresh from the selection and the current
 * index for each action, so hasItem has to hold before isDirSelected or selectedFilePath is
 * called. `_ready` holds back running and loading as text, while entering folders, viewing,
 * editing and deleting go on without it.
 */
#include "file_browser_view.h"

#include "assertion.h"
#include "constants.h"
#include "dialogs.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QMenu>

FileBrowserView::FileBrowserView(QWidget *parent)
    : QTreeView(parent), _runIcon(QStringLiteral(":/icons/run_small.png"))
{
    _menu = new QMenu(this);
    // The keys after the tab are only shown: keyPressEvent handles them.
    const auto add = [this](const QIcon &icon, const QString &text, void (FileBrowserView::*slot)()) {
        QAction *action = _menu->addAction(icon, text, this, slot);
        action->setShortcut(QKeySequence());
        return action;
    };
    _runAction = add(_runIcon, tr("Run\tEnter"), &FileBrowserView::runSlot);
    _editAction = add(QIcon(), tr("Edit\tF4"), &FileBrowserView::editSlot);
    _viewAction = add(QIcon(), tr("View\tF3"), &FileBrowserView::viewSlot);
    _loadCSVAction = add(QIcon(), tr("Load as text"), &FileBrowserView::loadCSVSlot);
    _deleteAction = add(QIcon(QStringLiteral(":/icons/delete_small.png")), tr("Delete\tDel"),
                        &FileBrowserView::deleteSlot);
}

QFileSystemModel *FileBrowserView::fileModel() const
{
    return qobject_cast<QFileSystemModel *>(model());
}

// Qt keeps the current index apart from the selection, and either can be there without the other,
// so both are tested. selectionModel() is null until a model is set and is therefore tested first.
bool FileBrowserView::hasItem() const
{
    return selectionModel() && selectionModel()->hasSelection() && currentIndex().isValid() && fileModel();
}

bool FileBrowserView::isDirSelected() const
{
    QRL_ASSERT(selectionModel()->hasSelection());
    QFileSystemModel *model = fileModel();
    QRL_ASSERT(model != 0);
    return model->isDir(currentIndex());
}

QString FileBrowserView::selectedFilePath() const
{
    QRL_ASSERT(selectionModel()->hasSelection());
    QFileSystemModel *model = fileModel();
    QRL_ASSERT(model != 0);
    // The current index may lie in another column, such as the size, while the name is in column
    // 0. FileNameRole gives the name as it is on disk; the display text can differ from it and
    // would then lead to no file.
    const QModelIndex name = currentIndex().sibling(currentIndex().row(), 0);
    return model->rootDirectory().absoluteFilePath(name.data(QFileSystemModel::FileNameRole).toString());
}

void FileBrowserView::updateActions()
{
    const bool item = hasItem();
    const bool folder = item && isDirSelected();
    if (folder) {
        _runAction->setText(tr("Open\tEnter"));
        _runAction->setIcon(QIcon());
        _runAction->setEnabled(true);
    } else {
        _runAction->setText(tr("Run\tEnter"));
        _runAction->setIcon(_runIcon);
        // A folder's entry stays enabled while a command runs, since entering a folder runs
        // nothing.
        _runAction->setEnabled(_ready);
    }
    _editAction->setEnabled(item && !folder);
    // Enabled for folders too: viewSlot goes through openOr, which enters them.
    _viewAction->setEnabled(item);
    // Loading touches the workspace, which a run may be using: not while one is active.
    _loadCSVAction->setEnabled(item && !folder && _ready);
    _deleteAction->setEnabled(item);
}

// An editor page for a name that is not there would open empty, as a new file: an entry gone
// since it was listed is reported instead.
void FileBrowserView::emitEdit()
{
    const QString path = selectedFilePath();
    // exists() follows links, so a link whose target is gone is reported here as well.
    if (!QFileInfo::exists(path)) {
        dialogs().critical(QApplication::activeWindow(), applicationName, tr("File \"%1\" doesn't exists").arg(path));
        return;
    }
    emit editFile(path);
}

void FileBrowserView::runWhenReady()
{
    if (_ready)
        emit run(selectedFilePath());
}

// The early return meets the preconditions of isDirSelected and of the handlers that read the
// path. Passing `nothing` makes a key that enters folders and leaves files alone.
void FileBrowserView::openOr(void (FileBrowserView::*onFile)())
{
    if (!hasItem())
        return;
    if (isDirSelected())
        emit open(currentIndex());
    else
        (this->*onFile)();
}

void FileBrowserView::runSlot()
{
    openOr(&FileBrowserView::runWhenReady);
}

void FileBrowserView::viewSlot()
{
    openOr(&FileBrowserView::emitView);
}

void FileBrowserView::editSlot()
{
    if (hasItem() && !isDirSelected())
        emitEdit();
}

void FileBrowserView::loadCSVSlot()
{
    // `_ready` is tested again because the menu runs an event loop while it is open, in which the
    // state set by updateActions can grow old.
    if (hasItem() && _ready)
        emit loadCSV(selectedFilePath());
}

void FileBrowserView::deleteSlot()
{
    if (hasItem())
        emit removeItem(currentIndex());
}

void FileBrowserView::moveCurrent(int step)
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const QModelIndex first = selected.first();
    const int row = first.row() + step;
    // There is no wrapping: with 5 rows, a step of 1 from row 4 gives 5 and a step of -1 from row
    // 0 gives -1, and both leave the current item where it is.
    if (row < 0 || row >= model()->rowCount(first.parent()))
        return;
    setCurrentIndex(model()->index(row, 0, first.parent()));
}

void FileBrowserView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrlOnly = modifiers == Qt::ControlModifier;
    const bool item = hasItem();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openOr(&FileBrowserView::runWhenReady);
        break;
    case Qt::Key_Right:
        openOr(&FileBrowserView::nothing);
        break;
    case Qt::Key_Left:
    case Qt::Key_Backspace:
        emit keyLeftPressed();
        break;
    case Qt::Key_Delete:
        deleteSlot();
        break;
    case Qt::Key_F3:
        if (modifiers == Qt::NoModifier)
            openOr(&FileBrowserView::emitView);
        break;
    case Qt::Key_F4:
        if (modifiers == Qt::NoModifier)
            openOr(&FileBrowserView::emitEdit);
        break;
    case Qt::Key_M:
    case Qt::Key_L:
    case Qt::Key_H:
    case Qt::Key_J:
    case Qt::Key_K:
        // The modifiers must be exactly Ctrl; a plain letter goes to the base class, whose search
        // by typed name needs it.
        if (!ctrlOnly) {
            QTreeView::keyPressEvent(event);
            return;
        }
        // moveCurrent uses the selection model unchecked and relies on this test.
        if (!item)
            break;
        if (key == Qt::Key_M)
            openOr(&FileBrowserView::runWhenReady);
        else if (key == Qt::Key_L)
            openOr(&FileBrowserView::nothing);
        else if (key == Qt::Key_H)
            emit keyLeftPressed();
        else
            moveCurrent(key == Qt::Key_J ? 1 : -1);
        break;
    default:
        QTreeView::keyPressEvent(event);
        // Returns past accept(): the base class has already decided whether the event is taken or
        // goes on to the parent widget.
        return;
    }
    event->accept();
}

void FileBrowserView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    const QModelIndex current = currentIndex();
    // Worked out before the base class runs, which may move the current index to a neighbour. Both
    // ends count: removing rows 2 to 4 takes a current row 4 but not 5.
    const bool goes = current.isValid() && current.parent() == parent && current.row() >= start && current.row() <= end;
    QTreeView::rowsAboutToBeRemoved(parent, start, end);
    if (goes && selectionModel())
        selectionModel()->clear();
}

// Only a double click on an item acts (on the current item, which the click made current): one
// beside the entries runs nothing.
void FileBrowserView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (indexAt(event->pos()).isValid())
        openOr(&FileBrowserView::runWhenReady);
    // The base class is not called, so its own double-click handling, such as the doubleClicked
    // signal, does not take place.
    event->accept();
}

void FileBrowserView::contextMenuEvent(QContextMenuEvent *event)
{
    updateActions();
    _menu->exec(event->globalPos());
    event->accept();
}
