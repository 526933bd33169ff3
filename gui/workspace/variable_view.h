#pragma once

#include <QTableView>

class QAction;
class QMenu;
class VariableModel;

// The table of the workspace dock: one row per variable, a context menu to copy, remove and
// save the selected cells, Ctrl+C to copy and Delete to remove. While a run is active (not
// ready) nothing that changes the workspace happens here.
class VariableView : public QTableView
{
    Q_OBJECT

public:
    explicit VariableView(QWidget *parent = nullptr);
    ~VariableView() override;

    void setVariableModel(VariableModel *model);
    void setReady(bool ready) { _ready = ready; }
    bool isReady() const { return _ready; }

    QMenu *contextMenu() const { return _menu; }
    QAction *copyAction() const { return _copy; }
    QAction *removeAction() const { return _remove; }
    QAction *saveAction() const { return _save; }
    QAction *saveAsTextAction() const { return _saveAsText; }
    // Sets the menu's actions for the current selection (done before the menu opens).
    void updateMenuActions();

public slots:
    void copySlot();
    void removeSlot();
    void saveSlot();
    void saveAsCSVSlot();

signals:
    // The menu's saves, for the dock to ask for a file name and write.
    void saveSelectedRequested(const QModelIndexList &indexes);
    void saveAsTextRequested(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QMenu *_menu;
    QAction *_copy;
    QAction *_remove;
    QAction *_save;
    QAction *_saveAsText;
    VariableModel *_model = nullptr;
    bool _ready = true;
};
