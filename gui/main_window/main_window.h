#pragma once

#include "window_host.h"

#include <QFont>
#include <QMainWindow>
#include <QStringList>

#include <memory>

class Console;
class EventFilter;
class FileBrowserWidget;
class HistoryTree;
class MainTabWidget;
class Notifier;
class QAction;
class QDockWidget;
class QMenu;
class QStatusBar;
class QToolBar;
class VariableModel;
class VariableWidget;
class VirtualMachine;

// The program's one top-level window: the console as page 0 of the central tab widget, the
// "Workspace", "File Browser" and "History" docks, the menus, tool bar and status bar. It owns
// the engine's host (VirtualMachine) and answers its after-run requests through one adapter
// (WindowHost). The engine services (built-ins, path watcher, error messages) must have been
// started before the window is made (start_engine_services) and are stopped after it is gone.
//
// Threads: the worker never touches the window; while a run is active the window leaves the
// engine alone (input is locked, other work waits for the end of the run).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MainWindow() override;

    VirtualMachine *virtualMachine() const { return _vm.get(); }
    VariableModel *variableModel() const { return _variableModel; }
    const QFont &consoleFont() const { return _consoleFont; }
    Console *consoleWidget() const { return console; }
    HistoryTree *historyView() const { return historyTree; }
    MainTabWidget *tabs() const { return tabWidget; }
    QDockWidget *dock(const QString &objectName) const;
    QAction *stopButton() const { return stopAction; }
    QAction *runButton() const { return runAction; }
    bool isIdle() const { return _idle; }

public slots:
    void clearConsole();
    void blockHistory();
    void processStarted();
    void processFinished();
    void watcherStarted();
    bool quit();
    void activateConsole();
    void updateStatusBarConsoleText();
    void tabChanged(int index);
    void dockVisibilityChanged();
    void showHideDockWidget();
    void statusBarMsgChanged(const QString &message);
    // Typed text goes to the engine as the UTF-8 bytes a script file holds.
    void executeTyped(const QString &text);
    // The program has written `path`: the path watcher is told now, or after the run.
    void fileWritten(const QString &path);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupMenus();
    void setupToolBar();
    void connectParts();
    void restoreSettings();
    void saveSettings();
    // Stops a run that is still going on and waits until the worker has ended.
    void stopRun();

    Console *console = nullptr;
    HistoryTree *historyTree = nullptr;
    VariableWidget *variableWidget = nullptr;
    FileBrowserWidget *fileBrowserWidget = nullptr;
    std::unique_ptr<VirtualMachine> _vm;
    QDockWidget *historyDock = nullptr;
    QDockWidget *workspaceDock = nullptr;
    QDockWidget *fileBrowserDock = nullptr;
    MainTabWidget *tabWidget = nullptr;
    QMenu *fileMenu = nullptr;
    QMenu *editMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QToolBar *toolBar = nullptr;
    QStatusBar *_statusBar = nullptr;
    QAction *runAction = nullptr;
    QAction *stopAction = nullptr;
    QAction *workspaceViewAction = nullptr;
    QAction *fileBrowserViewAction = nullptr;
    QAction *historyViewAction = nullptr;
    bool _idle = true;
    QFont _graphFont;
    QFont _consoleFont;
    bool _busy = false;
    EventFilter *eventFilter = nullptr;
    VariableModel *_variableModel = nullptr;
    WindowHost _host;
    std::unique_ptr<Notifier> _notifier;
    Notifier *_previousNotifier = nullptr;
    QStringList _writtenDuringRun;
    QString _teeText;

    friend class WindowHost;
};

// The one main window while it exists.
extern MainWindow *mainWindow;
