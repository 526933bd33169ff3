#include "file_browser_widget.h"
#include "settings_file.h"

#include "file_browser_model.h"
#include "file_browser_view.h"
#include "file_path_edit.h"

#include "constants.h"
#include "dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QToolBar>

FileBrowserWidget::FileBrowserWidget(QWidget *parent)
    : QWidget(parent)
{
    _layout = new QGridLayout;
    _view = new FileBrowserView;
    _model = new FileBrowserModel;
    _pathEdit = new FilePathEdit(this);

    connect(_pathEdit, &FilePathEdit::pathChanged, this, &FileBrowserWidget::setPath);
    connect(_model, &QFileSystemModel::directoryLoaded, this, &FileBrowserWidget::folderShown);
    connect(_model, &QFileSystemModel::rootPathChanged, this, &FileBrowserWidget::folderShown);
    connect(_model, &FileBrowserModel::canMoveUp, this, &FileBrowserWidget::setMoveUpState);
    connect(_model, &FileBrowserModel::itemRemoved, this, &FileBrowserWidget::fileRemoved);
    connect(_view, &FileBrowserView::run, this, &FileBrowserWidget::run);
    connect(_view, &FileBrowserView::editFile, this, &FileBrowserWidget::edit);
    connect(_view, &FileBrowserView::view, this, &FileBrowserWidget::view);
    connect(_view, &FileBrowserView::loadCSV, this, &FileBrowserWidget::loadCSV);

    _toolBar = new QToolBar(this);
    _toolBar->setIconSize(QSize(16, 16));
    _toolBar->addWidget(_pathEdit);
    _openAction = _toolBar->addAction(QIcon(QStringLiteral(":/icons/open.png")), tr("Open"), this,
                                      &FileBrowserWidget::selectFolderSlot);
    _toolBar->addSeparator();
    _upAction = _toolBar->addAction(QIcon(QStringLiteral(":/icons/up_folder.png")), tr("Up"), _model,
                                    &FileBrowserModel::moveUp);
    _newAction = _toolBar->addAction(QIcon(QStringLiteral(":/icons/add_folder.png")), tr("New"), this,
                                     &FileBrowserWidget::newFolderSlot);
    _layout->setMenuBar(_toolBar);

    _view->setModel(_model);
    _model->setView(_view);
    // The dock may be made as small as its tool bar.
    _view->setMinimumSize(1, 1);

    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->addWidget(_view);
    setLayout(_layout);
}

// The model goes first: the view, a child, is destroyed after it by the base class.
FileBrowserWidget::~FileBrowserWidget()
{
    delete _model;
}

bool FileBrowserWidget::setCurrentPath(const QString &path)
{
    return _model->setPath(path);
}

QString FileBrowserWidget::currentPath() const
{
    return _model->currentPath();
}

void FileBrowserWidget::setReady(bool ready)
{
    _view->setReady(ready);
}

bool FileBrowserWidget::isReady() const
{
    return _view->isReady();
}

void FileBrowserWidget::setPath(const QString &path)
{
    if (_model->setPath(path)) {
        pathChanged(_model->rootPath());
        _view->setFocus(Qt::OtherFocusReason);
    } else {
        _pathEdit->selectAll();
    }
}

void FileBrowserWidget::pathChanged(const QString &path)
{
    _pathEdit->setText(path);
}

// The line shows the shown folder: a late report of a folder left meanwhile doesn't replace it,
// nor does a reload of the shown folder replace what the user is typing there.
void FileBrowserWidget::folderShown(const QString &path)
{
    if (QDir::cleanPath(path) != _model->rootPath())
        return;
    if (_pathEdit->hasFocus() && _pathEdit->isModified())
        return;
    pathChanged(path);
}

void FileBrowserWidget::setMoveUpState(bool possible)
{
    _upAction->setEnabled(possible);
}

void FileBrowserWidget::selectFolderSlot()
{
    const QString folder = dialogs().existingDirectory(this, tr("Select directory"), _model->rootPath());
    if (folder.isEmpty())
        return;
    if (_model->setPath(folder))
        _view->setFocus(Qt::OtherFocusReason);
}

void FileBrowserWidget::newFolderSlot()
{
    QString name;
    if (!dialogs().inputText(this, tr("Create new directory"), tr("Directory name"), &name) || name.isEmpty())
        return;
    const QString target = _model->rootDirectory().absoluteFilePath(name);
    // A NUL would end the name early in the file system, making a folder of another name.
    const bool nul = name.contains(QChar(0));
    if (!nul && QFileInfo(target).isDir()) {
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           tr("Directory \"%1\" already exists").arg(target));
        return;
    }
    if (nul || !QDir().mkdir(target)) {
        dialogs().critical(QApplication::activeWindow(), applicationName,
                           tr("Can't create directory \"%1\"").arg(target));
        return;
    }
    // A folder made elsewhere (a name with a folder part, an absolute path) is not in the list:
    // the selection stays.
    const QModelIndex made = _model->index(target, 0);
    if (made.isValid() && made.parent() == _view->rootIndex())
        _view->setCurrentIndex(made);
    _view->setFocus(Qt::OtherFocusReason);
}

void FileBrowserWidget::saveGeometry()
{
    SettingsFile settings(organizationName, applicationName);
    saveGeometry(settings);
}

void FileBrowserWidget::saveGeometry(SettingsFile &settings)
{
    for (int i = 0; i < _model->columnCount(); ++i)
        settings.setValue(QStringLiteral("FileBrowser/c%1").arg(i), _view->columnWidth(i));
}

void FileBrowserWidget::restoreGeometry()
{
    SettingsFile settings(organizationName, applicationName);
    for (int i = 0; i < _model->columnCount(); ++i) {
        const QString key = QStringLiteral("FileBrowser/c%1").arg(i);
        if (!settings.contains(key))
            continue;
        // A value that is no width (damaged settings) leaves the column as it is.
        bool ok = false;
        const uint width = settings.value(key).toString().toUInt(&ok);
        if (ok && width <= uint(QWIDGETSIZE_MAX))
            _view->setColumnWidth(i, int(width));
    }
}
