#pragma once

#include <QIcon>
#include <QTreeView>

class QAction;
class QFileSystemModel;
class QMenu;

// The list of the file browser: the shown folder's entries, flat. It never opens a file itself:
// it emits the item's absolute path (run, edit, view, load as text), or the item's index
// (enter the folder, delete), and `keyLeftPressed` to go up. The current index decides which
// item is meant. While not ready (a command runs) files are not run from here.
class FileBrowserView : public QTreeView
{
    Q_OBJECT

public:
    explicit FileBrowserView(QWidget *parent = nullptr);

    void setReady(bool ready) { _ready = ready; }
    bool isReady() const { return _ready; }
    // Whether the current item is a folder; needs a selection and a file-system model.
    bool isDirSelected() const;
    // The absolute path of the current item; needs a selection and a file-system model.
    QString selectedFilePath() const;
    // Sets the menu's entries for the current item (done before the menu shows).
    void updateActions();

    QMenu *contextMenu() const { return _menu; }
    QAction *runAction() const { return _runAction; }
    QAction *viewAction() const { return _viewAction; }

signals:
    void keyLeftPressed();
    void removeItem(const QModelIndex &index);
    void open(const QModelIndex &index);
    void run(const QString &fileName);
    void view(const QString &fileName);
    void editFile(const QString &fileName);
    void loadCSV(const QString &fileName);

public slots:
    void runSlot();
    void editSlot();
    void viewSlot();
    void loadCSVSlot();
    void deleteSlot();

protected:
    // When the current item's row goes (another program removed the file), the selection is
    // cleared rather than moved on to the next entry, which Delete or Return would then act on.
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // A selection and a valid current item to act on.
    bool hasItem() const;
    QFileSystemModel *fileModel() const;
    // Folder: enter it; file: `onFile`.
    void openOr(void (FileBrowserView::*onFile)());
    void emitView() { emit view(selectedFilePath()); }
    void emitEdit();
    void runWhenReady();
    void nothing() {}
    // The item `step` rows from the first selected one becomes current, when that row exists.
    void moveCurrent(int step);

    QMenu *_menu;
    QAction *_runAction;
    QAction *_editAction;
    QAction *_viewAction;
    QAction *_loadCSVAction;
    QAction *_deleteAction;
    bool _ready = true;
    QIcon _runIcon;
};
