#pragma once

#include "window_host.h"

#include <QFont>
#include <QHash>
#include <QMainWindow>
#include <QStringList>
#include <QVector>

#include <memory>

class Console;
class EventFilter;
class FileBrowserWidget;
class Graph;
class GraphPages;
class GraphWidget;
class HistoryTree;
class MainTabWidget;
class Notifier;
class QAction;
class QDockWidget;
class QMenu;
class QStatusBar;
class QTextDocument;
class QTextEdit;
class QToolBar;
class TextEdit;
class TextPages;
class VariableModel;
class VariableWidget;
class VirtualMachine;
class WindowRoom;

// The program's one top-level window: the console as page 0 of the central tab widget, the
// "Workspace", "File Browser" and "History" docks, the menus, tool bar and status bar; the text
// pages (TextPages) and graph pages (GraphPages) of the tab widget keep their own books. It owns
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
    VariableWidget *workspaceWidget() const { return variableWidget; }
    const QFont &consoleFont() const { return _consoleFont; }
    Console *consoleWidget() const { return console; }
    HistoryTree *historyView() const { return historyTree; }
    MainTabWidget *tabs() const { return tabWidget; }
    QDockWidget *dock(const QString &objectName) const;
    QAction *stopButton() const { return stopAction; }
    QAction *runButton() const { return runAction; }
    QAction *saveButton() const { return saveAction; }
    QAction *printButton() const { return printAction; }
    QAction *printMenuItem() const { return printMenuAction; }
    QAction *cutButton() const { return cutAction; }
    QAction *copyButton() const { return copyAction; }
    QAction *pasteButton() const { return pasteAction; }
    QAction *selectAllMenuItem() const { return selectAllAction; }
    QAction *preferencesMenuItem() const { return preferencesAction; }
    QAction *clearConsoleMenuItem() const { return clearConsoleAction; }
    QMenu *menu(const QString &title) const;
    // The open text pages by file name, and the graph pages by their graphs.
    TextPages *textPages() const { return _textPages; }
    GraphPages *graphPages() const { return _graphPages; }
    // Hands the saves and deletions held back during the run to the path watcher (the last step
    // of serving the end of a command).
    void deliverPathNotices();
    // Saves and deletions held back from the path watcher until the run ends.
    int pendingPathNotices() const { return _noticesDuringRun.size(); }
    bool isIdle() const { return _idle; }
    // A step of the window for a command ran out of memory: the command reports it once the
    // engine has served its end (endOfCommand), or at once between commands.
    void noteOutOfMemory();
    // The engine has served everything of a command (the last step of its end): a report that
    // is due is printed, and what the command freed goes back to the system.
    void endOfCommand();
    // A dialog could not be opened for want of memory: `message` says so in the status bar at
    // once and in the console between commands.
    void dialogRefused(const QString &message);

public slots:
    void view(const QString &fileName);
    // Opens `fileName` on an editor page (a new unnamed page for an empty name); false when the
    // file exists but cannot be read.
    bool edit(const QString &fileName);
    void loadCSV(const QString &fileName);
    // Runs `fileName` by its run command when no command runs: alone, whatever is typed at the
    // console's prompt (Console::runLines).
    void run(const QString &fileName);
    void print();
    void clearConsole();
    void blockHistory();
    void processStarted();
    void processFinished();
    void watcherStarted();
    bool quit();
    void graphWidgetFontChanged(const QFont &font);
    void activateConsole();
    // The preferences dialog (only between runs); an accepted one sets the console font and the
    // output precision.
    void showPreferences();
    void updateStatusBarConsoleText();
    void updateStatusBarGraphText();
    void updateCopyPasteActionsState();
    void tabChanged(int index);
    void runCurrent();
    void graphRemoved(Graph *graph);
    void showAbout();
    void dockVisibilityChanged();
    void showHideDockWidget();
    void goToHelpWebPage();
    void cutSlot();
    void copySlot();
    void pasteSlot();
    void selectAllSlot();
    void newSlot();
    void openSlot();
    void statusBarMsgChanged(const QString &message);
    // Typed text goes to the engine as the UTF-8 bytes a script file holds.
    void executeTyped(const QString &text);
    // The program has written `path`: the path watcher is told now, or after the run.
    void fileWritten(const QString &path);
    // The program has deleted `path`: the path watcher is told now, or after the run.
    void fileDeleted(const QString &path);
    // Opens `address` in the web browser; a message tells where to go when none starts.
    void openUrl(const QString &address);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setupMenus();
    void setupToolBar();
    void connectParts();
    void restoreSettings();
    void saveSettings();
    // Stops a run that is still going on and waits until the worker has ended.
    void stopRun();
    // The page at the current index when it shows text (the console or a text page).
    // The editor or viewer page shown; null on the console or a graph page.
    TextEdit *currentEditorPage() const;
    void pageTitle(TextEdit *page);
    void textPageOpened(TextEdit *page);
    void noticeToPathWatcher(const QString &path, bool removed);
    void reportOutOfMemory();
    void printRefusals();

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
    QMenu *helpMenu = nullptr;
    QToolBar *toolBar = nullptr;
    QStatusBar *_statusBar = nullptr;
    QAction *saveAction = nullptr;
    QAction *runAction = nullptr;
    QAction *stopAction = nullptr;
    QAction *printAction = nullptr;
    QAction *printMenuAction = nullptr;
    QAction *preferencesAction = nullptr;
    QAction *clearConsoleAction = nullptr;
    QAction *workspaceViewAction = nullptr;
    QAction *fileBrowserViewAction = nullptr;
    QAction *historyViewAction = nullptr;
    bool _idle = true;
    QFont _consoleFont;
    GraphPages *_graphPages = nullptr;
    TextPages *_textPages = nullptr;
    bool _busy = false;
    QAction *cutAction = nullptr;
    QAction *copyAction = nullptr;
    QAction *pasteAction = nullptr;
    QAction *selectAllAction = nullptr;
    QAction *cutMenuAction = nullptr;
    QAction *copyMenuAction = nullptr;
    QAction *pasteMenuAction = nullptr;
    EventFilter *eventFilter = nullptr;
    VariableModel *_variableModel = nullptr;
    WindowHost _host;
    std::unique_ptr<Notifier> _notifier;
    Notifier *_previousNotifier = nullptr;
    // Saves (false) and deletions (true) of the program during a run, in order.
    QVector<QPair<QString, bool>> _noticesDuringRun;
    QString _teeText;
    // A step for the current command ran out of memory and has not been reported yet.
    bool _outOfMemory = false;
    // From the start of a command's busy or ready state until the engine has served its end.
    bool _serving = false;
    // Room for the dialogs once memory has run full.
    std::unique_ptr<WindowRoom> _room;
    // Dialogs refused for want of memory, to be told in the console.
    QStringList _refusals;
};

// The one main window while it exists.
extern MainWindow *mainWindow;
