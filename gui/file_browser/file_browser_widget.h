#pragma once

#include <QString>
#include <QWidget>

class FileBrowserModel;
class FileBrowserView;
class FilePathEdit;
class QAction;
class SettingsFile;
class QGridLayout;
class QToolBar;

// The content of the "File Browser" dock: a tool bar with the path line and the Open, Up and New
// folder actions above the list of the shown folder. The browser has a folder of its own: it
// neither follows nor changes the script language's working directory. It hands the window
// absolute paths to run, edit, view or load as text, and tells it of every deletion.
class FileBrowserWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FileBrowserWidget(QWidget *parent = nullptr);
    ~FileBrowserWidget() override;

    // False after a message when `path` is no existing folder.
    bool setCurrentPath(const QString &path);
    // The canonical path of the shown folder.
    QString currentPath() const;
    // False while a command runs: files are not run then.
    void setReady(bool ready);
    bool isReady() const;
    // The column widths, under "FileBrowser/c<column>" in the settings: written at once, or into
    // `settings` along with the window's other settings.
    void saveGeometry();
    void saveGeometry(SettingsFile &settings);
    void restoreGeometry();

    FileBrowserModel *browserModel() const { return _model; }
    FileBrowserView *browserView() const { return _view; }
    FilePathEdit *pathEdit() const { return _pathEdit; }
    QToolBar *toolBar() const { return _toolBar; }
    QAction *openAction() const { return _openAction; }
    QAction *upAction() const { return _upAction; }

signals:
    void run(const QString &fileName);
    void edit(const QString &fileName);
    void view(const QString &fileName);
    void loadCSV(const QString &fileName);
    // The browser has deleted `path` (a file, or a folder with its contents).
    void fileRemoved(const QString &path);

public slots:
    void setPath(const QString &path);
    void pathChanged(const QString &path);
    void setMoveUpState(bool possible);
    void selectFolderSlot();
    void newFolderSlot();

private slots:
    // The model has loaded, or now shows, the folder `path`.
    void folderShown(const QString &path);

private:
    QToolBar *_toolBar;
    QGridLayout *_layout;
    QAction *_openAction;
    QAction *_upAction;
    QAction *_newAction;
    FileBrowserModel *_model;
    FileBrowserView *_view;
    FilePathEdit *_pathEdit;
};
