#include "main_window.h"
#include "memory_step.h"
#include "settings_file.h"

#include "console.h"
#include "file_browser_widget.h"
#include "graph_pages.h"
#include "history.h"
#include "history_tree.h"
#include "main_tab_widget.h"
#include "staged_launcher.h"
#include "text_edit.h"
#include "text_pages.h"
#include "engine_settings.h"
#include "version_query.h"
#include "window_room.h"
#include "variable_model.h"
#include "variable_widget.h"
#include "workspace_dialogs.h"

#include "dialogs.h"
#include "engine_services.h"
#include "graph.h"
#include "graph_widget.h"
#include "path_watcher.h"
#include "virtual_machine.h"
#include "working_directory.h"

#include "constants.h"
#include "notifier.h"
#include "output.h"
#include "shell.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUrl>
#include <QToolBar>

#include <atomic>
#include <cstdio>


MainWindow *mainWindow = nullptr;

// The application's event filter: when the program becomes active again, the clipboard may
// hold something new. It is installed once the window is built.
class EventFilter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ApplicationActivate && mainWindow && mainWindow->consoleWidget())
            emit mainWindow->consoleWidget()->updateCopyPasteActionsState();
        return QObject::eventFilter(watched, event);
    }
};

namespace {

// The reports of the layers below the window (the workspace dock's files among them), as
// message boxes over the active window. Those of the window's construction are held (each one
// once) until the window stands.
class WindowNotifier : public Notifier
{
public:
    void report(ReportKind kind, const QString &text) override
    {
        if (_holding) {
            if (!_held.contains({kind, text}))
                _held.append({kind, text});
            return;
        }
        if (kind == ReportKind::Information)
            workspace_information(text);
        else
            workspace_critical(text);
    }
    void release()
    {
        _holding = false;
        const QList<QPair<ReportKind, QString>> held = _held;
        _held.clear();
        for (const auto &report : held)
            this->report(report.first, report.second);
    }

private:
    bool _holding = true;
    QList<QPair<ReportKind, QString>> _held;
};

// A settings problem of the session (a write that failed: a full disk, a lock that can't be
// had) is shown in the window once; later ones go to the error stream. It may come from the
// worker (the tee layout), so the box is opened on the GUI thread.
std::atomic<bool> settingsProblemShown{false};

void show_settings_problem(const QString &text)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || settingsProblemShown.exchange(true)) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    QMetaObject::invokeMethod(application, [text] { notify_critical(text); }, Qt::QueuedConnection);
}

// The system's fixed-pitch font at `pointSize`, or the first fixed-pitch family installed when
// the system names none that is.
QFont fixed_pitch_font(int pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(pointSize);
    if (QFontInfo(font).fixedPitch())
        return font;
    const QFontDatabase database;
    QStringList families = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                            QStringLiteral("Courier New")};
    families += database.families();
    for (const QString &family : qAsConst(families)) {
        if (database.hasFamily(family) && database.isFixedPitch(family)) {
            QFont fixed(family, pointSize);
            fixed.setStyleHint(QFont::TypeWriter);
            if (QFontInfo(fixed).fixedPitch())
                return fixed;
        }
    }
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

} // namespace

// The icons live in the library: its resources are registered once the window is first made.
static void init_resources()
{
    Q_INIT_RESOURCE(icons);
}

MainWindow::MainWindow(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), _vm(std::make_unique<VirtualMachine>()), _host(this)
{
    init_resources();
    _variableModel = new VariableModel(_vm.get(), this);
    _notifier = std::make_unique<WindowNotifier>();
    _previousNotifier = set_notifier(_notifier.get());
    settingsProblemShown = false;
    SettingsFile::setProblemHandler(show_settings_problem);

    mainWindow = this;
    _room = std::make_unique<WindowRoom>(this);

    console = new Console;
    historyTree = new HistoryTree(this);
    variableWidget = new VariableWidget(this);
    fileBrowserWidget = new FileBrowserWidget(this);

    const Qt::DockWidgetAreas sides = Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea;
    workspaceDock = new QDockWidget(tr("Workspace"), this);
    workspaceDock->setAllowedAreas(sides);
    workspaceDock->setWidget(variableWidget);
    fileBrowserDock = new QDockWidget(tr("File Browser"), this);
    fileBrowserDock->setAllowedAreas(sides);
    fileBrowserDock->setWidget(fileBrowserWidget);
    historyDock = new QDockWidget(tr("History"), this);
    historyDock->setAllowedAreas(sides);
    historyDock->setWidget(historyTree);

    tabWidget = new MainTabWidget(this);
    tabWidget->addTab(console, tr("Command Window"));
    _graphPages = new GraphPages(tabWidget, this);
    _textPages = new TextPages(tabWidget, this);

    addDockWidget(Qt::LeftDockWidgetArea, workspaceDock);
    addDockWidget(Qt::LeftDockWidgetArea, fileBrowserDock);
    addDockWidget(Qt::LeftDockWidgetArea, historyDock);
    tabifyDockWidget(workspaceDock, fileBrowserDock);
    workspaceDock->raise();

    setCentralWidget(tabWidget);
    setupMenus();

    variableWidget->setModel(_variableModel);

    History *history = console->historyObject();
    historyTree->setHistory(history);
    historyTree->setModel(history->model());
    historyTree->expandAll();
    historyTree->scrollToBottom();
    historyTree->resizeColumnToContents(0);

    connectParts();

    setupToolBar();

    _statusBar = new QStatusBar(this);
    setStatusBar(_statusBar);
    connect(_statusBar, &QStatusBar::messageChanged, this, &MainWindow::statusBarMsgChanged);

    _vm->setHost(&_host);

    // The first scan of the search path compiles the user functions while the window is busy.
    processStarted();
    stopAction->setEnabled(false);
    connect_engine_services(_vm.get());
    watcherStarted();

    historyDock->setObjectName(QStringLiteral("History"));
    workspaceDock->setObjectName(QStringLiteral("Workspace"));
    fileBrowserDock->setObjectName(QStringLiteral("FileBrowser"));
    toolBar->setObjectName(QStringLiteral("ToolBar"));

    // Before any geometry is stored: room for the docks and a console of useful size.
    resize(960, 680);
    restoreSettings();
    activateConsole();

    eventFilter = new EventFilter;
    QCoreApplication::instance()->installEventFilter(eventFilter);

    // The banner, the start-up script and the messages held while the window was built (a
    // history file that cannot be read or written, a program folder that cannot be made) follow
    // once the event loop runs, when the window has been shown and the console knows how many
    // rows and columns it shows. The script runs on the worker, so Stop and Ctrl+C end one that
    // does not end by itself.
    QTimer::singleShot(0, this, [this] {
        _vm->startStartupFile();
        static_cast<WindowNotifier *>(_notifier.get())->release();
        console->historyObject()->showHeldMessages();
    });
}

MainWindow::~MainWindow()
{
    stopRun();
    // Graphs handed over but not shown yet go with their pages, like every other.
    _graphPages->show();
    install_staged_launcher(QCoreApplication::applicationDirPath());
    // A stopped run whose end the event loop did not reach any more is served here, with no one
    // listening, so that the engine's shared state is left empty.
    disconnect(_vm.get(), nullptr, this, nullptr);
    disconnect(_vm.get(), nullptr, console, nullptr);
    // The pages go while the engine still stands: a graph page deletes the graph it holds.
    disconnect(tabWidget, nullptr, this, nullptr);
    // Hidden, the tab widget is not laid out again for every page that goes.
    tabWidget->hide();
    while (tabWidget->count() > 1) {
        QWidget *page = tabWidget->widget(1);
        tabWidget->removeTab(1);
        delete page;
    }
    _graphPages->deleteRemoved();
    _vm->setHost(nullptr);
    if (_vm->finishPending())
        _vm->threadFinished();
    consoleOutput.clear();
    disconnect_engine_services();
    QCoreApplication::instance()->removeEventFilter(eventFilter);
    delete eventFilter;
    eventFilter = nullptr;
    _vm.reset();
    SettingsFile::setProblemHandler(nullptr);
    set_notifier(_previousNotifier);
    _room.reset();
    mainWindow = nullptr;
}

QDockWidget *MainWindow::dock(const QString &objectName) const
{
    for (QDockWidget *dock : {historyDock, workspaceDock, fileBrowserDock}) {
        if (dock->objectName() == objectName)
            return dock;
    }
    return nullptr;
}

QMenu *MainWindow::menu(const QString &title) const
{
    for (QMenu *menu : {fileMenu, editMenu, viewMenu, helpMenu}) {
        if (menu->title() == title)
            return menu;
    }
    return nullptr;
}

void MainWindow::setupMenus()
{
    fileMenu = menuBar()->addMenu(tr("File"));
    fileMenu->addAction(QIcon(":/icons/new_small.png"), tr("New"), this, &MainWindow::newSlot);
    fileMenu->addAction(QIcon(":/icons/open_small.png"), tr("Open\tCtrl+O"), this, &MainWindow::openSlot,
                        QKeySequence(Qt::CTRL | Qt::Key_O));
    fileMenu->addAction(QIcon(":/icons/save_small.png"), tr("Save\tCtrl+S"), tabWidget, &MainTabWidget::saveSlot);
    fileMenu->addSeparator();
    fileMenu->addAction(QIcon(":/icons/open_small.png"), tr("Open Workspace"), variableWidget,
                        &VariableWidget::loadSlot);
    fileMenu->addAction(QIcon(":/icons/save_small.png"), tr("Save Workspace As"), variableWidget,
                        &VariableWidget::saveAllSlot);
    fileMenu->addSeparator();
    preferencesAction = fileMenu->addAction(tr("Preferences"), this, &MainWindow::showPreferences);
    fileMenu->addSeparator();
    printMenuAction = fileMenu->addAction(QIcon(":/icons/printer_small.png"), tr("Print"), this, &MainWindow::print);
    fileMenu->addSeparator();
    fileMenu->addAction(tr("Quit"), this, &MainWindow::quit);

    editMenu = menuBar()->addMenu(tr("Edit"));
    cutMenuAction = editMenu->addAction(QIcon(":/icons/cut_small.png"), tr("Cut\tCtrl+X"), this, &MainWindow::cutSlot);
    copyMenuAction = editMenu->addAction(QIcon(":/icons/copy_small.png"), tr("Copy\tCtrl+C"), this,
                                         &MainWindow::copySlot);
    pasteMenuAction = editMenu->addAction(QIcon(":/icons/paste_small.png"), tr("Paste\tCtrl+V"), this,
                                          &MainWindow::pasteSlot);
    editMenu->addSeparator();
    selectAllAction = editMenu->addAction(tr("Select All"), this, &MainWindow::selectAllSlot);
    editMenu->addSeparator();
    // Disabled while a run prints to the console, as the console's own Clear is.
    clearConsoleAction = editMenu->addAction(tr("Clear Console\tCtrl+L"), console, &Console::clear);
    editMenu->addAction(tr("Clear History"), historyTree, &HistoryTree::clear);
    editMenu->addAction(tr("Clear Workspace"), variableWidget, &VariableWidget::clearSlot);

    viewMenu = menuBar()->addMenu(tr("View"));
    workspaceViewAction = viewMenu->addAction(tr("Workspace"));
    fileBrowserViewAction = viewMenu->addAction(tr("File Browser"));
    historyViewAction = viewMenu->addAction(tr("History"));
    for (QAction *action : {workspaceViewAction, fileBrowserViewAction, historyViewAction}) {
        action->setCheckable(true);
        connect(action, &QAction::changed, this, &MainWindow::showHideDockWidget);
    }

    helpMenu = menuBar()->addMenu(tr("Help"));
    helpMenu->addAction(QIcon(":/icons/help_small.png"), tr("Product Documentation\tF1"), this,
                        &MainWindow::goToHelpWebPage, QKeySequence(Qt::Key_F1));
    helpMenu->addAction(tr("About"), this, &MainWindow::showAbout);
}

void MainWindow::goToHelpWebPage()
{
    QString address = web_address_setting();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    openUrl(address + version_query(3));
}

void MainWindow::openUrl(const QString &address)
{
    if (open_url(address))
        return;
    dialogs().critical(QApplication::activeWindow(), applicationName,
                       tr("Can't open browser. Please visit ") + QUrl(web_address_setting()).host());
}

void MainWindow::setupToolBar()
{
    toolBar = new QToolBar(tr("ToolBar"), this);
    toolBar->addAction(QIcon(":/icons/new.png"), tr("New"), this, &MainWindow::newSlot);
    toolBar->addAction(QIcon(":/icons/open.png"), tr("Open"), this, &MainWindow::openSlot);
    saveAction = toolBar->addAction(QIcon(":/icons/save.png"), tr("Save"), tabWidget, &MainTabWidget::saveSlot);
    toolBar->addSeparator();
    cutAction = toolBar->addAction(QIcon(":/icons/cut.png"), tr("Cut"), this, &MainWindow::cutSlot);
    copyAction = toolBar->addAction(QIcon(":/icons/copy.png"), tr("Copy"), this, &MainWindow::copySlot);
    pasteAction = toolBar->addAction(QIcon(":/icons/paste.png"), tr("Paste"), this, &MainWindow::pasteSlot);
    toolBar->addSeparator();
    printAction = toolBar->addAction(QIcon(":/icons/printer.png"), tr("Print"), this, &MainWindow::print);
    toolBar->addSeparator();
    runAction = toolBar->addAction(QIcon(":/icons/run.png"), tr("Run"), this, &MainWindow::runCurrent);
    stopAction = toolBar->addAction(QIcon(":/icons/stop.png"), tr("Stop"), _vm.get(), &VirtualMachine::terminateProcess);
    saveAction->setEnabled(false);
    runAction->setEnabled(false);
    stopAction->setEnabled(false);
    addToolBar(toolBar);
}

void MainWindow::connectParts()
{
    History *history = console->historyObject();
    connect(history, &History::itemInserted, historyTree, &HistoryTree::itemInserted);
    connect(history, &History::runSelected, console, &Console::runLines);
    connect(history, &History::resizeView, historyTree, &HistoryTree::resizeColumnToContents);
    connect(history, &History::fileWritten, this, &MainWindow::fileWritten);
    connect(_variableModel, &VariableModel::itemUpdated, variableWidget, &VariableWidget::updateItem);
    connect(console, &Console::inputCommand, this, &MainWindow::executeTyped);
    connect(console, &Console::inputCommand, this, &MainWindow::activateConsole);
    connect(tabWidget, &MainTabWidget::currentChanged, this, &MainWindow::tabChanged);
    connect(console, &Console::terminateProcess, _vm.get(), &VirtualMachine::terminateProcess);
    connect(_vm.get(), &VirtualMachine::processStarted, this, &MainWindow::processStarted);
    connect(_vm.get(), &VirtualMachine::processFinished, this, &MainWindow::processFinished);
    connect(console, &Console::switchToNextTab, tabWidget, &MainTabWidget::switchToNextTab);
    connect(console, &Console::switchToPreviousTab, tabWidget, &MainTabWidget::switchToPreviousTab);
    // A page that waits in the pager is printed on by the pager's keys alone: what comes after
    // a run's end (a rescan's report) follows the pages still queued.
    connect(_vm.get(), &VirtualMachine::printResults, console, [this] {
        if (console->state() != Console::PAGER_STATE)
            console->printResults();
    });
    connect(_vm.get(), &VirtualMachine::printBetweenCommands, console, &Console::printBetweenCommands);
    connect(_vm.get(), &VirtualMachine::startMultiline, console, [this](StatementType kind) {
        if (!run_memory_step([&] { console->startMultiline(kind); }))
            noteOutOfMemory();
    });
    connect(viewMenu, &QMenu::aboutToShow, this, &MainWindow::dockVisibilityChanged);
    connect(console, &QTextEdit::selectionChanged, this, &MainWindow::updateCopyPasteActionsState);
    connect(console, &Console::updateCopyPasteActionsState, this, &MainWindow::updateCopyPasteActionsState);

    connect(tabWidget, &MainTabWidget::loadCSV, this, &MainWindow::loadCSV);
    connect(_textPages, &TextPages::pageOpened, this, &MainWindow::textPageOpened);
    connect(_textPages, &TextPages::currentPageModified, this, [this] { saveAction->setEnabled(true); });
    connect(tabWidget, &MainTabWidget::run, this, &MainWindow::run);
    connect(tabWidget, &MainTabWidget::graphRemoved, this, &MainWindow::graphRemoved);
    connect(_graphPages, &GraphPages::fontChanged, this, &MainWindow::graphWidgetFontChanged);
    connect(_graphPages, &GraphPages::outOfMemory, this, &MainWindow::noteOutOfMemory);
    connect(tabWidget, &MainTabWidget::tabSaved, this, &MainWindow::tabChanged);
    connect(tabWidget, &MainTabWidget::fileSaved, this, &MainWindow::fileWritten);
    connect(tabWidget, &MainTabWidget::fileRemoved, this, &MainWindow::fileDeleted);

    connect(fileBrowserWidget, &FileBrowserWidget::run, this, &MainWindow::run);
    connect(fileBrowserWidget, &FileBrowserWidget::edit, this, &MainWindow::edit);
    connect(fileBrowserWidget, &FileBrowserWidget::view, this, &MainWindow::view);
    connect(fileBrowserWidget, &FileBrowserWidget::loadCSV, this, &MainWindow::loadCSV);
    connect(fileBrowserWidget, &FileBrowserWidget::fileRemoved, this, &MainWindow::fileDeleted);
}

void MainWindow::executeTyped(const QString &text)
{
    QByteArray command;
    if (run_memory_step([&] { command = text.toUtf8(); })) {
        _vm->executeCommand(command);
        return;
    }
    // Not even the command's bytes fit: it ends as a command that could not run, and the rest of
    // a paste with it.
    processFinished();
    run_memory_step([this] { console->clearQueuedInput(); });
    noteOutOfMemory();
    endOfCommand();
}

// While a run is active the worker may be using the function registry that the path watcher
// changes: the notices wait for the end of the run, in the order they came.
void MainWindow::noticeToPathWatcher(const QString &path, bool removed)
{
    if (!_idle || _vm->isRunning()) {
        _noticesDuringRun.append({path, removed});
        return;
    }
    if (!pathWatcher)
        return;
    if (removed)
        pathWatcher->fileRemoved(path);
    else
        pathWatcher->fileSaved(path);
}

void MainWindow::fileWritten(const QString &path)
{
    noticeToPathWatcher(path, false);
}

void MainWindow::fileDeleted(const QString &path)
{
    noticeToPathWatcher(path, true);
}

void MainWindow::clearConsole()
{
    console->requestClear();
}

void MainWindow::blockHistory()
{
    console->blockHistory();
}

// The busy state for a run that starts. Each step stands alone: one that finds memory full is
// left out (the command reports it) and the others still lock what a run must not meet.
void MainWindow::processStarted()
{
    _serving = true;
    _idle = false;
    _busy = true;
    bool whole = run_memory_step([this] {
        // The pages of the last run's graphs are there before the next run can touch them.
        _graphPages->show();
    });
    whole &= run_memory_step([this] { historyTree->setIdle(false); });
    whole &= run_memory_step([this] { variableWidget->setReady(false); });
    whole &= run_memory_step([this] { fileBrowserWidget->setReady(false); });
    whole &= run_memory_step([this] { tabWidget->setRunEnabled(false); });
    whole &= run_memory_step([this] {
        clearConsoleAction->setEnabled(false);
        console->enterRunningState();
        stopAction->setEnabled(true);
        preferencesAction->setEnabled(false);
    });
    whole &= run_memory_step([this] {
        tabChanged(tabWidget->currentIndex());
        updateStatusBarConsoleText();
    });
    if (!whole)
        noteOutOfMemory();
}

// The ready state after a run, step by step as the busy state: the dock, the file browser and
// the console are ready again even when another step found memory full.
void MainWindow::processFinished()
{
    _serving = true;
    _idle = true;
    _busy = false;
    bool whole = run_memory_step([this] { historyTree->setIdle(true); });
    whole &= run_memory_step([this] { variableWidget->setReady(true); });
    whole &= run_memory_step([this] { fileBrowserWidget->setReady(true); });
    whole &= run_memory_step([this] { tabWidget->setRunEnabled(true); });
    whole &= run_memory_step([this] {
        clearConsoleAction->setEnabled(true);
        console->leaveRunningState();
        stopAction->setEnabled(false);
        preferencesAction->setEnabled(true);
    });
    whole &= run_memory_step([this] { tabChanged(tabWidget->currentIndex()); });
    whole &= run_memory_step([this] { console->afterRun(); });
    whole &= run_memory_step([this] { updateStatusBarConsoleText(); });
    // Graphs of pages closed during the run are deleted now that the engine is free.
    if (!_vm->isRunning())
        _graphPages->deleteRemoved();
    if (!whole)
        noteOutOfMemory();
}

void MainWindow::noteOutOfMemory()
{
    _outOfMemory = true;
    if (!_serving)
        reportOutOfMemory();
}

void MainWindow::endOfCommand()
{
    _serving = false;
    reportOutOfMemory();
    printRefusals();
    // What the command freed (a `clear` of large values) is the system's again, and the
    // reserve for the dialogs is taken back when there is room for it.
    give_back_freed_memory();
    hold_window_reserve();
}

void MainWindow::dialogRefused(const QString &message)
{
    run_memory_step([&] {
        _statusBar->showMessage(message);
        _refusals.append(message);
    });
    if (!_serving && _idle && !_vm->isRunning())
        printRefusals();
}

// The console is told between commands, as a rescan's report is; while a run prints to it, the
// refusals wait for its end.
void MainWindow::printRefusals()
{
    if (_refusals.isEmpty() || _serving || !_idle || _vm->isRunning())
        return;
    const QStringList refusals = std::exchange(_refusals, {});
    bool whole = run_memory_step([&] {
        for (const QString &message : refusals)
            consoleOutput.addLine(message);
    });
    whole &= run_memory_step([this] { console->printBetweenCommands(); });
    if (!whole)
        noteOutOfMemory();
}

void MainWindow::reportOutOfMemory()
{
    if (!std::exchange(_outOfMemory, false))
        return;
    console->reportOutOfMemory();
}

// Files written or deleted while the worker ran are compiled or dropped once the end of the
// run has been served, its output printed with its prompt: what the compiling prints (its
// errors) follows with a prompt of its own, and nothing prints a second, empty one.
void MainWindow::deliverPathNotices()
{
    if (!_idle || _vm->isRunning())
        return;
    const QVector<QPair<QString, bool>> notices = std::exchange(_noticesDuringRun, {});
    for (const auto &notice : notices)
        noticeToPathWatcher(notice.first, notice.second);
}

void MainWindow::watcherStarted()
{
    processFinished();
    consoleOutput.setHeight(unsigned(std::max(console->visibleRowCount(), 2)));
    consoleOutput.setWidth(unsigned(std::max(console->visibleColumnCount(), 8)));
}

bool MainWindow::quit()
{
    if (!tabWidget->closeAllPages())
        return false;
    if (!close())
        return false;
    console->clearQueuedInput();
    return true;
}

void MainWindow::activateConsole()
{
    tabWidget->setFocus();
    tabWidget->setCurrentIndex(0);
    console->setFocus(Qt::OtherFocusReason);
}

// The tee state is read only between runs (the `tee` command changes it on the worker); while
// a command runs the text shown at its start stands.
void MainWindow::updateStatusBarConsoleText()
{
    if (!_vm->isRunning()) {
        QString tee;
        if (!_vm->isTeeActive())
            tee = tr("off");
        else if (_vm->isTeeSuspended())
            tee = tr("suspened");
        else
            tee = _vm->teeFileName();
        _teeText = tee;
    }
    _statusBar->showMessage(tr("%1 | Tee: %2").arg(_busy ? tr("Busy ") : tr("Ready"), _teeText));
}

void MainWindow::tabChanged(int index)
{
    if (index == 0) {
        saveAction->setEnabled(false);
        runAction->setEnabled(false);
        printAction->setEnabled(true);
        printMenuAction->setEnabled(false);
        updateStatusBarConsoleText();
    } else if (index > 0) {
        _textPages->checkModifiedOnDisk();
        printAction->setEnabled(true);
        printMenuAction->setEnabled(true);
        if (TextEdit *page = MainTabWidget::textPage(tabWidget->widget(index))) {
            runAction->setEnabled(_idle);
            saveAction->setEnabled(!page->property("read_only").toBool() && page->isModified());
            pageTitle(page);
        } else {
            runAction->setEnabled(false);
            updateStatusBarGraphText();
            saveAction->setEnabled(true);
        }
    }
    updateCopyPasteActionsState();
}

void MainWindow::updateStatusBarGraphText()
{
    _statusBar->clearMessage();
}

void MainWindow::pageTitle(TextEdit *page)
{
    const QString fileName = page->property("file_name").toString();
    _statusBar->showMessage(fileName.isEmpty() ? tr("New file") : fileName);
}

void MainWindow::statusBarMsgChanged(const QString &message)
{
    if (!message.isEmpty())
        return;
    const int index = tabWidget->currentIndex();
    if (index == 0)
        updateStatusBarConsoleText();
    else if (TextEdit *page = MainTabWidget::textPage(tabWidget->currentWidget()))
        pageTitle(page);
}

TextEdit *MainWindow::currentEditorPage() const
{
    return tabWidget->currentIndex() == 0 ? nullptr : MainTabWidget::textPage(tabWidget->currentWidget());
}

void MainWindow::updateCopyPasteActionsState()
{
    const bool onConsole = tabWidget->currentIndex() == 0;
    TextEdit *page = currentEditorPage();
    if (!onConsole && !page) {
        for (QAction *action : {cutAction, copyAction, pasteAction, cutMenuAction, copyMenuAction, pasteMenuAction,
                                selectAllAction})
            action->setEnabled(false);
        return;
    }
    const bool readOnly = page && (page->property("read_only").toBool() || page->isReadOnly());
    const bool selection = onConsole ? console->textCursor().hasSelection() : page->hasSelection();
    const bool canCut = selection && (onConsole ? console->selectionInInputArea() : !readOnly);
    // Whether there is text to paste, by its form only: a large copy is made when it is pasted.
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    const bool canPaste = clipboard && clipboard->hasText() && (onConsole || !readOnly);
    copyAction->setEnabled(selection);
    copyMenuAction->setEnabled(selection);
    cutAction->setEnabled(canCut);
    cutMenuAction->setEnabled(canCut);
    pasteAction->setEnabled(canPaste);
    pasteMenuAction->setEnabled(canPaste);
    selectAllAction->setEnabled(onConsole ? !console->document()->isEmpty() : !page->isEmpty());
}

void MainWindow::cutSlot()
{
    if (tabWidget->currentIndex() == 0) {
        QTextCursor cursor = console->textCursor();
        if (cursor.hasSelection() && console->selectionInInputArea()) {
            QApplication::clipboard()->setText(cursor.selection().toPlainText());
            cursor.removeSelectedText();
            console->setTextCursor(cursor);
        }
    } else if (TextEdit *page = currentEditorPage()) {
        if (!page->property("read_only").toBool())
            page->cut();
    }
    updateCopyPasteActionsState();
}

void MainWindow::copySlot()
{
    if (tabWidget->currentIndex() == 0) {
        const QTextCursor cursor = console->textCursor();
        if (cursor.hasSelection())
            QApplication::clipboard()->setText(cursor.selection().toPlainText());
    } else if (TextEdit *page = currentEditorPage()) {
        page->copy();
    }
    updateCopyPasteActionsState();
}

void MainWindow::pasteSlot()
{
    if (tabWidget->currentIndex() == 0)
        console->paste();
    else if (TextEdit *page = currentEditorPage())
        page->paste();
    updateCopyPasteActionsState();
}

void MainWindow::selectAllSlot()
{
    if (tabWidget->currentIndex() == 0)
        console->selectAll();
    else if (TextEdit *page = currentEditorPage())
        page->selectAll();
    updateCopyPasteActionsState();
}

void MainWindow::newSlot()
{
    edit(QString());
}

void MainWindow::openSlot()
{
    const QString fileName = dialogs().openFileName(this, tr("Open File"), QString(), QString());
    if (!fileName.isEmpty())
        edit(fileName);
}

void MainWindow::print()
{
    tabWidget->print();
}

void MainWindow::loadCSV(const QString &fileName)
{
    variableWidget->loadFromText(fileName);
}

namespace {

// `fileName` as the body of a string literal of the language: a quote or a backslash in a file
// name would otherwise end the literal early (and what follows would run as a command), a line
// break would split the command.
QString string_literal_body(const QString &fileName)
{
    QString body;
    body.reserve(fileName.size());
    for (const QChar c : fileName) {
        switch (c.unicode()) {
        case '"': body += QLatin1String("\\\""); break;
        case '\\': body += QLatin1String("\\\\"); break;
        case '\n': body += QLatin1String("\\n"); break;
        case '\r': body += QLatin1String("\\r"); break;
        default: body += c;
        }
    }
    return body;
}

} // namespace

void MainWindow::run(const QString &fileName)
{
    if (!_idle)
        return;
    console->runLines(QStringLiteral("run \"%1\";\n").arg(string_literal_body(fileName)));
}

void MainWindow::runCurrent()
{
    if (!_idle || tabWidget->currentIndex() == 0)
        return;
    TextEdit *page = MainTabWidget::textPage(tabWidget->currentWidget());
    if (!page || !tabWidget->savePage(tabWidget->currentIndex()))
        return;
    run(page->property("file_name").toString());
}

bool MainWindow::edit(const QString &fileName)
{
    return _textPages->edit(fileName);
}

void MainWindow::view(const QString &fileName)
{
    _textPages->view(fileName);
}

// A new text page: the window's actions and status bar follow it.
void MainWindow::textPageOpened(TextEdit *page)
{
    if (_idle)
        runAction->setEnabled(true);
    printAction->setEnabled(true);
    printMenuAction->setEnabled(true);
    connect(page, &TextEdit::selectionChanged, this, &MainWindow::updateCopyPasteActionsState);
    pageTitle(page);
}

// The closing page gives its graph up at once (no script can reach it any more); the graph is
// deleted when no run is active.
void MainWindow::graphRemoved(Graph *graph)
{
    _graphPages->remove(graph);
    if (_idle && !_vm->isRunning())
        _graphPages->deleteRemoved();
}

void MainWindow::graphWidgetFontChanged(const QFont &font)
{
    SettingsFile settings(organizationName, applicationName);
    settings.setValue("GraphWidget/font", font.toString());
    _graphPages->setFont(font);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    _textPages->checkModifiedOnDisk();
}

void MainWindow::dockVisibilityChanged()
{
    workspaceViewAction->setChecked(workspaceDock->isVisible());
    fileBrowserViewAction->setChecked(fileBrowserDock->isVisible());
    historyViewAction->setChecked(historyDock->isVisible());
}

void MainWindow::showHideDockWidget()
{
    QObject *from = sender();
    if (from == workspaceViewAction)
        workspaceDock->setVisible(workspaceViewAction->isChecked());
    else if (from == fileBrowserViewAction)
        fileBrowserDock->setVisible(fileBrowserViewAction->isChecked());
    else if (from == historyViewAction)
        historyDock->setVisible(historyViewAction->isChecked());
}

void MainWindow::restoreSettings()
{
    SettingsFile settings(organizationName, applicationName);
    restoreGeometry(settings.value("MainWindow/geometry").toByteArray());
    restoreState(settings.value("MainWindow/windowState").toByteArray(), 0);

    const QString pwd = settings.value("pwd").toString();
    if (!pwd.isEmpty() && QFileInfo(pwd).isDir())
        workingDirectory = QDir(pwd);

    const QString browsed = settings.value("FileBrowser/pwd").toString();
    if (!browsed.isEmpty() && QFileInfo(browsed).isDir())
        fileBrowserWidget->setCurrentPath(QFileInfo(browsed).canonicalFilePath());

    variableWidget->restoreGeometry();

    // A stored size that graph pages can't draw at (a size given in pixels, stored as -1
    // points, or one edited by hand to 0 or thousands) would make titles and tick labels
    // vanish: such a font is ignored. The size is taken from the text, since fromString keeps
    // the default size in place of one it can't take. The range spans the font chooser's sizes
    // with room on both sides.
    const QString graphFont = settings.value("GraphWidget/font").toString();
    bool sized = false;
    const double graphPoints = graphFont.section(',', 1, 1).toDouble(&sized);
    QFont font;
    if (!graphFont.isEmpty() && font.fromString(graphFont) && sized && graphPoints >= 4 && graphPoints <= 144)
        _graphPages->setFont(font);

    QString consoleFont = settings.value("Console/font").toString();
    if (consoleFont.isEmpty())
        consoleFont = QStringLiteral("Consolas,9");
    if (font.fromString(consoleFont))
        console->setFont(font);
    // The console lines up columns of numbers: a font whose characters differ in width (or one
    // that the system replaced by such a font) gives way to a fixed-pitch one.
    if (!QFontInfo(console->font()).fixedPitch())
        console->setFont(fixed_pitch_font(9));
    _consoleFont = console->font();
    _textPages->setFont(_consoleFont);

    fileBrowserWidget->restoreGeometry();
}

void MainWindow::saveSettings()
{
    SettingsFile settings(organizationName, applicationName);
    settings.setValue("MainWindow/geometry", saveGeometry());
    settings.setValue("MainWindow/windowState", saveState(0));
    variableWidget->saveGeometry();
    settings.setValue("pwd", workingDirectory.canonicalPath());
    settings.setValue("FileBrowser/pwd", fileBrowserWidget->currentPath());
    settings.setValue("Console/font", console->font().toString());
    fileBrowserWidget->saveGeometry();
}

void MainWindow::stopRun()
{
    if (!_vm || !_vm->isRunning())
        return;
    console->clearQueuedInput();
    // The flag is set again while waiting: a run that was only just starting clears it when it
    // begins.
    while (_vm->isRunning()) {
        _vm->terminateProcess();
        _vm->waitForRun(20);
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closed by its frame the window asks about modified pages as Quit does, so no edit is lost
    // without a question; a refusal keeps the window open.
    if (!tabWidget->closeAllPages()) {
        event->ignore();
        return;
    }
    stopRun();
    saveSettings();
    QMainWindow::closeEvent(event);
}
