#pragma once

#include <QItemSelection>
#include <QWidget>

class QAction;
class SettingsFile;
class QGridLayout;
class QToolBar;
class VariableModel;
class VariableView;

// The content of the "Workspace" dock: a toolbar of the workspace operations over the table of
// variables. The dock asks the questions (file names, merge conflicts, message boxes) and the
// model holds the data. The main window sets it busy while a run is active; then nothing that
// touches the engine's table can be started here (copying the shown texts stays possible).
class VariableWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VariableWidget(QWidget *parent = nullptr);
    ~VariableWidget() override;

    void setModel(VariableModel *model);
    VariableModel *model() const { return _model; }
    void setReady(bool ready);
    bool isReady() const { return _ready; }
    // A text file picked elsewhere (file browser, editor tab) loaded as one variable under a
    // name the user chooses; true when one was stored.
    bool loadFromText(const QString &fileName);
    // Workspace files (the dock's own buttons, and `load` and `merge` after a run). Load
    // replaces the workspace by the file's variables; merge adds them and asks about every name
    // that the workspace holds with another value. False after a reading failure (shown in a
    // box); a merge cancelled by the user is true and changes nothing.
    bool loadWorkspace(const QString &fileName);
    bool mergeWorkspace(const QString &fileName);

    VariableView *view() const { return _view; }
    QToolBar *toolBar() const { return _toolBar; }
    QAction *loadAction() const { return _load; }
    QAction *mergeAction() const { return _merge; }
    QAction *loadFromTextAction() const { return _loadFromText; }
    QAction *saveSelectedAction() const { return _saveSelected; }
    QAction *saveWorkspaceAction() const { return _saveWorkspace; }
    QAction *saveAsTextAction() const { return _saveAsText; }
    QAction *removeAction() const { return _remove; }
    QAction *clearAction() const { return _clear; }
    // The column widths, under "VariableView/c0" and "c1" in the settings, written with the
    // window's other settings (the slot saveGeometry writes them at once).
    void saveGeometry(SettingsFile &settings);

public slots:
    void updateItem(int row);
    void loadSlot();
    void mergeSlot();
    void loadFromCSVSlot();
    void saveSlot();
    void saveAllSlot();
    void saveAsCSVSlot();
    void removeSlot();
    void clearSlot();
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void updateActions();
    void saveGeometry();
    void restoreGeometry();

private:
    bool readText(const QString &fileName);
    void saveAsText(const QModelIndex &index);
    void saveSelected(QModelIndexList indexes);

    VariableView *_view;
    QToolBar *_toolBar;
    QGridLayout *_layout;
    QAction *_load;
    QAction *_merge;
    QAction *_loadFromText;
    QAction *_saveSelected;
    QAction *_saveWorkspace;
    QAction *_saveAsText;
    QAction *_remove;
    QAction *_clear;
    VariableModel *_model = nullptr;
    bool _ready = true;
};
