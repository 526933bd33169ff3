#pragma once

#include <QTreeView>

class History;
class QAction;
class QMenu;

// The view of the "History" dock: one top-level row per program start (its time in dark green),
// one row per command under it. Runs the selected commands again in the console, copies and
// saves them, and clears the history. While a command runs it neither runs nor double-clicks.
// Scrolled to its top, it shows older entries than the model shows yet (HistoryModel::showOlder),
// the rows in sight staying where they are.
class HistoryTree : public QTreeView
{
    Q_OBJECT

public:
    explicit HistoryTree(QWidget *parent = nullptr);

    void setHistory(History *history) { _history = history; }
    void setIdle(bool idle) { _idle = idle; }
    bool isIdle() const { return _idle; }
    // Clears without asking (the engine's clear-history request).
    void clearAll();

    // The entries of the context menu, for the window's tests.
    QMenu *contextMenu() const { return _menu; }
    void updateActions();
    // Shows older entries, if there are any, keeping the row at the top in its place.
    void showOlderEntries();

public slots:
    void run();
    void copy();
    void copyAll();
    void save();
    void saveAll();
    void clear();
    void itemInserted();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool selectionIsPlain() const;

    QMenu *_menu = nullptr;
    QAction *_runAction = nullptr;
    QAction *_copyAction = nullptr;
    QAction *_copyAllAction = nullptr;
    QAction *_saveAction = nullptr;
    QAction *_saveAllAction = nullptr;
    QAction *_clearAction = nullptr;
    History *_history = nullptr;
    bool _idle = true;
};
