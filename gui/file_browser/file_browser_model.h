#pragma once

#include <QFileSystemModel>

class FileBrowserView;

// The file system as the file browser lists it: one folder at a time (the shown folder, which
// is the model's root path and the view's root index at once), entered, left upwards and
// changed only here. It also deletes items after asking. The view is not owned.
class FileBrowserModel : public QFileSystemModel
{
    Q_OBJECT

public:
    explicit FileBrowserModel(QObject *parent = nullptr);

    // Binds the view (once, right after the view took this model): shows the home folder, or
    // the file-system root when the home folder cannot be shown.
    void setView(FileBrowserView *view);
    FileBrowserView *view() const { return _view; }
    // The canonical path of the shown folder.
    QString currentPath() const;
    // The absolute path of the item in the row of `index` (any column); empty for no item.
    QString itemPath(const QModelIndex &index) const;
    // Only the shown folder is ever listed: the list is flat, and a walk over the model (a
    // view's, a test's) must not read the whole file system.
    bool canFetchMore(const QModelIndex &parent) const override;
    // A name's bytes that are no valid UTF-8 (listed at all thanks to keep_every_file_name) are
    // shown as the workspace dock shows such bytes; the name itself stays as it is for every
    // other use (FileNameRole, filePath).
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    // Whether the shown folder has a parent that can be entered.
    void canMoveUp(bool possible);
    // `path` (a file or a folder with everything in it) has just been deleted from the list.
    void itemRemoved(const QString &path);

public slots:
    void moveUp();
    // Enters the folder of `index`; a file does nothing.
    void itemExpanded(const QModelIndex &index);
    // Shows the folder `path`: false after a message when it is no existing folder. A relative
    // path is taken from the shown folder.
    bool setPath(const QString &path);
    // Asks, then deletes the item of `index`.
    void removeItemSlot(const QModelIndex &index);

private:
    // The model's root and the view's root index become `path` (absolute).
    void showFolder(const QString &path);
    // The first entry of the shown folder (folders first, then by name ignoring case) becomes
    // the current and selected item; nothing is selected in an empty folder.
    void selectFirstItem();
    // `index` becomes the current and only selected item; an invalid one clears both.
    void selectItem(const QModelIndex &index);
    void updateMoveUpState();

    FileBrowserView *_view = nullptr;
};
