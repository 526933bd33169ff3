#include "main_window.h"

#include "console.h"
#include "file_browser_widget.h"
#include "history.h"
#include "history_tree.h"
#include "main_tab_widget.h"
#include "staged_launcher.h"
#include "variable_model.h"
#include "variable_widget.h"

#include "dialogs.h"
#include "engine_services.h"
#include "path_watcher.h"
#include "virtual_machine.h"
#include "working_directory.h"

#include "constants.h"
#include "notifier.h"
#include "output.h"
#include "process_thread.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

MainWindow *mainWindow = nullptr;

// The application's event filter: when the program becomes active again, the clipboard may
// hold something new.
class EventFilter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ApplicationActivate && mainWindow)
            emit mainWindow->consoleWidget()->updateCopyPasteActionsState();
        return QObject::eventFilter(watched, event);
    }
};

namespace {

// Critical messages of the layers below the window, as message boxes over the active window.
class WindowNotifier : public Notifier
{
public:
    void critical(const QString &text) override
    {
        dialogs().critical(QApplication::activeWindow(), applicationName, text);
    }
};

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

    eventFilter = new EventFilter;
    QCoreApplication::instance()->installEventFilter(eventFilter);
    mainWindow = this;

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

    // The banner and the start-up script follow once the event loop runs, when the window has
    // been shown and the console knows how many rows and columns it shows. The script runs on
    // the worker, so Stop and Ctrl+C end one that does not end by itself.
    QTimer::singleShot(0, this, [this] { _vm->startStartupFile(); });
}

MainWindow::~MainWindow()
{
    stopRun();
    install_staged_launcher(QCoreApplication::applicationDirPath());
    // A stopped run whose end the event loop did not reach any more is served here, with no one
    // listening, so that the engine's shared state is left empty.
    disconnect(_vm.get(), nullptr, this, nullptr);
    disconnect(_vm.get(), nullptr, console, nullptr);
    _vm->setHost(nullptr);
    if (_vm->finishPending())
        _vm->threadFinished();
    consoleOutput.clear();
    disconnect_engine_services();
    QCoreApplication::instance()->removeEventFilter(eventFilter);
    delete eventFilter;
    eventFilter = nullptr;
    _vm.reset();
    set_notifier(_previousNotifier);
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

void MainWindow::setupMenus()
{
    fileMenu = menuBar()->addMenu(tr("File"));
    fileMenu->addAction(tr("Quit"), this, &MainWindow::quit);

    editMenu = menuBar()->addMenu(tr("Edit"));
    editMenu->addAction(tr("Clear Console\tCtrl+L"), console, &Console::clear);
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
}

void MainWindow::setupToolBar()
{
    toolBar = new QToolBar(tr("ToolBar"), this);
    runAction = toolBar->addAction(QIcon(":/icons/run.png"), tr("Run"));
    stopAction = toolBar->addAction(QIcon(":/icons/stop.png"), tr("Stop"), _vm.get(), &VirtualMachine::terminateProcess);
    runAction->setEnabled(false);
    stopAction->setEnabled(false);
    addToolBar(toolBar);
}

void MainWindow::connectParts()
{
    History *history = console->historyObject();
    connect(history, &History::itemInserted, historyTree, &HistoryTree::itemInserted);
    connect(history, &History::runSelected, console, &Console::pasteText);
    connect(history, &History::resizeView, historyTree, &HistoryTree::resizeColumnToContents);
    connect(history, &History::fileWritten, this, &MainWindow::fileWritten);
    connect(_variableModel, &VariableModel::itemUpdated, variableWidget, &VariableWidget::updateItem);
    connect(console, &Console::inputCommand, this, &MainWindow::executeTyped);
    connect(console, &Console::inputCommand, this, &MainWindow::activateConsole);
    connect(tabWidget, &QTabWidget::currentChanged, this, &MainWindow::tabChanged);
    connect(console, &Console::terminateProcess, _vm.get(), &VirtualMachine::terminateProcess);
    connect(_vm.get(), &VirtualMachine::processStarted, this, &MainWindow::processStarted);
    connect(_vm.get(), &VirtualMachine::processFinished, this, &MainWindow::processFinished);
    connect(console, &Console::switchToNextTab, tabWidget, &MainTabWidget::switchToNextTab);
    connect(console, &Console::switchToPreviousTab, tabWidget, &MainTabWidget::switchToPreviousTab);
    connect(_vm.get(), &VirtualMachine::printResults, console, &Console::printResults);
    connect(_vm.get(), &VirtualMachine::startMultiline, console, &Console::startMultiline);
    connect(viewMenu, &QMenu::aboutToShow, this, &MainWindow::dockVisibilityChanged);
}

void MainWindow::executeTyped(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    _vm->executeCommand(QString::fromLatin1(bytes.constData(), bytes.size()));
}

void MainWindow::fileWritten(const QString &path)
{
    if (!_idle) {
        _writtenDuringRun.append(path);
        return;
    }
    if (pathWatcher)
        pathWatcher->fileSaved(path);
}

void MainWindow::clearConsole()
{
    console->requestClear();
}

void MainWindow::blockHistory()
{
    console->blockHistory();
}

void MainWindow::processStarted()
{
    _idle = false;
    historyTree->setIdle(false);
    variableWidget->setReady(false);
    fileBrowserWidget->setReady(false);
    tabWidget->setRunEnabled(false);
    console->enterRunningState();
    stopAction->setEnabled(true);
    tabChanged(tabWidget->currentIndex());
    _busy = true;
    updateStatusBarConsoleText();
}

void MainWindow::processFinished()
{
    _idle = true;
    historyTree->setIdle(true);
    variableWidget->setReady(true);
    fileBrowserWidget->setReady(true);
    tabWidget->setRunEnabled(true);
    console->leaveRunningState();
    stopAction->setEnabled(false);
    tabChanged(tabWidget->currentIndex());
    console->afterRun();
    _busy = false;
    updateStatusBarConsoleText();
    // Files written while the worker ran are compiled now that the engine is free.
    const QStringList written = _writtenDuringRun;
    _writtenDuringRun.clear();
    if (!_vm->isRunning()) {
        for (const QString &path : written)
            fileWritten(path);
    }
}

void MainWindow::watcherStarted()
{
    processFinished();
    consoleOutput.setHeight(unsigned(std::max(console->visibleRowCount(), 2)));
    consoleOutput.setWidth(unsigned(std::max(console->visibleColumnCount(), 8)));
}

bool MainWindow::quit()
{
    while (tabWidget->count() > 1) {
        if (!tabWidget->closePage(1))
            return false;
    }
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
    runAction->setEnabled(false);
    if (index == 0)
        updateStatusBarConsoleText();
}

void MainWindow::statusBarMsgChanged(const QString &message)
{
    if (message.isEmpty() && tabWidget->currentIndex() == 0)
        updateStatusBarConsoleText();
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
    QSettings settings(organizationName, applicationName);
    restoreGeometry(settings.value("MainWindow/geometry").toByteArray());
    restoreState(settings.value("MainWindow/windowState").toByteArray(), 0);

    const QString pwd = settings.value("pwd").toString();
    if (!pwd.isEmpty() && QFileInfo(pwd).isDir())
        workingDirectory = QDir(pwd);

    const QString browsed = settings.value("FileBrowser/pwd").toString();
    if (!browsed.isEmpty() && QFileInfo(browsed).isDir())
        fileBrowserWidget->setCurrentPath(QFileInfo(browsed).canonicalFilePath());

    variableWidget->restoreGeometry();

    const QString graphFont = settings.value("GraphWidget/font").toString();
    if (!graphFont.isEmpty())
        _graphFont.fromString(graphFont);

    QString consoleFont = settings.value("Console/font").toString();
    if (consoleFont.isEmpty())
        consoleFont = QStringLiteral("Consolas,9");
    QFont font;
    if (font.fromString(consoleFont))
        console->setFont(font);
    // The console lines up columns of numbers: a font whose characters differ in width (or one
    // that the system replaced by such a font) gives way to a fixed-pitch one.
    if (!QFontInfo(console->font()).fixedPitch())
        console->setFont(fixed_pitch_font(9));
    _consoleFont = console->font();

    fileBrowserWidget->restoreGeometry();
}

void MainWindow::saveSettings()
{
    QSettings settings(organizationName, applicationName);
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
        _vm->processThread()->wait(20);
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    stopRun();
    saveSettings();
    QMainWindow::closeEvent(event);
}
