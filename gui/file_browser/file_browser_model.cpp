#include "file_browser_model.h"

#include "file_browser_view.h"

#include "constants.h"
#include "dialogs.h"
#include "file_name_codec.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>

FileBrowserModel::FileBrowserModel(QObject *parent)
    : QFileSystemModel(parent)
{
}

void FileBrowserModel::setView(FileBrowserView *view)
{
    _view = view;
    connect(view, &FileBrowserView::keyLeftPressed, this, &FileBrowserModel::moveUp);
    connect(view, &FileBrowserView::open, this, &FileBrowserModel::itemExpanded);
    connect(view, &FileBrowserView::removeItem, this, &FileBrowserModel::removeItemSlot);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    if (!setPath(QDir::homePath()))
        setPath(QDir::rootPath());
    updateMoveUpState();
}

QString FileBrowserModel::currentPath() const
{
    return rootDirectory().canonicalPath();
}

// The question before a deletion names exactly this path, and the deletion removes exactly it.
QString FileBrowserModel::itemPath(const QModelIndex &index) const
{
    if (!index.isValid())
        return QString();
    return filePath(index.sibling(index.row(), 0));
}

bool FileBrowserModel::canFetchMore(const QModelIndex &parent) const
{
    return parent.isValid() && filePath(parent) == rootPath() && QFileSystemModel::canFetchMore(parent);
}

QVariant FileBrowserModel::data(const QModelIndex &index, int role) const
{
    const QVariant value = QFileSystemModel::data(index, role);
    if ((role == Qt::DisplayRole || role == Qt::ToolTipRole) && index.column() == 0 && value.type() == QVariant::String)
        return shown_file_name(value.toString());
    return value;
}

bool FileBrowserModel::setPath(const QString &path)
{
    // A relative path is taken from the shown folder rather than from the process's current
    // folder, which the user never sees. The name is checked as given ("missing/.." is no
    // folder), and cleaned only for showing. A NUL would end the name early in the file system.
    QString absolute = path;
    if (QDir::isRelativePath(path) && !rootPath().isEmpty())
        absolute = rootDirectory().absoluteFilePath(path);
    const QFileInfo info(absolute);
    if (!path.isEmpty() && !path.contains(QChar(0)) && info.exists() && info.isDir()) {
        showFolder(QDir::cleanPath(info.absoluteFilePath()));
        selectFirstItem();
        updateMoveUpState();
        return true;
    }
    dialogs().critical(QApplication::activeWindow(), applicationName,
                       tr("Can't change path to \"%1\"").arg(path));
    updateMoveUpState();
    return false;
}

void FileBrowserModel::showFolder(const QString &path)
{
    setRootPath(path);
    if (_view)
        _view->setRootIndex(index(rootPath(), 0));
}

void FileBrowserModel::selectFirstItem()
{
    const QDir folder = rootDirectory();
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                                 QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
    selectItem(entries.isEmpty() ? QModelIndex() : index(folder.absoluteFilePath(entries.first()), 0));
    updateMoveUpState();
}

// An invalid current index alone would leave the selection of the folder shown before: keys
// and menu entries would then act on an item that is no longer listed.
void FileBrowserModel::selectItem(const QModelIndex &index)
{
    if (!_view)
        return;
    if (index.isValid() && index.parent() == _view->rootIndex())
        _view->setCurrentIndex(index);
    else if (_view->selectionModel())
        _view->selectionModel()->clear();
}

void FileBrowserModel::updateMoveUpState()
{
    QDir folder = rootDirectory();
    emit canMoveUp(folder.cdUp());
}

void FileBrowserModel::itemExpanded(const QModelIndex &index)
{
    if (index.isValid() && isDir(index)) {
        showFolder(filePath(index));
        selectFirstItem();
    }
    updateMoveUpState();
}

void FileBrowserModel::moveUp()
{
    QDir folder = rootDirectory();
    const QString left = folder.absolutePath();
    if (folder.cdUp()) {
        showFolder(folder.absolutePath());
        selectItem(index(left, 0));
    }
    updateMoveUpState();
}

void FileBrowserModel::removeItemSlot(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QString path = itemPath(index);
    const QMessageBox::StandardButton answer =
        dialogs().question(QApplication::activeWindow(), applicationName,
                           tr("Are you shure want to remove \"%1\"?").arg(path),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return;
    // The question ran an event loop, in which the model may have dropped or moved the item:
    // the item is looked up again by the path that was named. A link is removed, never what it
    // points to; a folder goes with everything in it.
    const QModelIndex target = this->index(path);
    if (!target.isValid() || filePath(target) != path || !remove(target)) {
        dialogs().critical(QApplication::activeWindow(), applicationName, tr("Can't remove \"%1\"").arg(path));
        return;
    }
    emit itemRemoved(path);
}
