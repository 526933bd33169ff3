#include "virtual_machine.h"

#include "host_requests.h"
#include "call_context.h"
#include "machine.h"
#include "memory_step.h"
#include "process_thread.h"

#include "assertion.h"
#include "constants.h"
#include "error_messages.h"
#include "error_record.h"
#include "file_append.h"
#include "file_reader.h"
#include "function_map.h"
#include "notifier.h"
#include "output.h"
#include "program_dir.h"
#include "script.h"
#include "invoke_id_stack.h"
#include "item_sets.h"
#include "compile_state.h"
#include "parser_interface.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <new>
#include <utility>
#include <unistd.h>

QList<Graph *> graphList;
QList<Graph *> updateGraphList;

VirtualMachine *VirtualMachine::_ptr = nullptr;

namespace {

// Stands in while no GUI side is attached: every request is dropped.
NullHost noHost;

const char startupErrorsHeader[] = "    *** Startup errors ***";
const char startupFileHeader[] = "    *** Startup file ***";

} // namespace

VirtualMachine::VirtualMachine()
    : _host(&noHost)
{
    QRL_ASSERT(_ptr == 0);
    _ptr = this;

    _mainScript = new Script;
    _mainScript->registerReservedNames();

    _machine = new Machine;
    // "Result is Inf", "Result is NaN", "Divide by zero", the two notices of a replaced
    // function, "Unrecognized escape sequence" and "User warning" record and go on.
    _machine->setDefaultErrorModes();
    _machine->setServices(this);

    // A host destroyed while a command ran (at program end) never reset the scanner: every
    // host starts from a clean one.
    resetScanner();
    returnToInteractive();

    // The worker of the whole session, started now, while there is room for its stack: later
    // commands need no thread of their own, so a session whose memory has run out can still
    // free it and save. Should the system give no thread now, the first command tries again.
    _thread = new ProcessThread;
    _thread->setStackSize(Machine::workerStackSize);
    _thread->setVm(_machine);
    _thread->setEndReceiver(this);
    _thread->launch();

    consoleOutput.setMachine(_machine);
    consoleOutput.keepMemoryReport();
}

VirtualMachine::~VirtualMachine()
{
    // A run still going on is stopped and waited for before its machine goes away. The flag is
    // set again while waiting: a run that was only just starting clears it when it begins.
    while (_thread->isBusy()) {
        _machine->terminate();
        _thread->waitForRun(20);
    }
    _thread->setEndReceiver(nullptr);
    delete _thread;  // ends the worker
    consoleOutput.setMachine(nullptr);
    for (Script *script : _scriptStack)
        delete script;
    _scriptStack.clear();
    delete _machine;
    set_current_script(nullptr);
    delete _mainScript;
    _ptr = nullptr;
}

void VirtualMachine::setHost(HostRequests *host)
{
    _host = host ? host : &noHost;
}

HostRequests *VirtualMachine::host() const
{
    return _host == &noHost ? nullptr : _host;
}

void VirtualMachine::setSessionServices(SessionServices *services)
{
    _session = services ? services : &_memorySession;
}

void VirtualMachine::setErrorMode(int code, int mode)
{
    _machine->setErrorMode(code, mode);
}

int VirtualMachine::teeRows() const
{
    return _session->teeRows();
}

int VirtualMachine::teeColumns() const
{
    return _session->teeColumns();
}

void VirtualMachine::setTeeRows(int rows)
{
    _session->setTeeRows(rows);
}

void VirtualMachine::setTeeColumns(int columns)
{
    _session->setTeeColumns(columns);
}

bool VirtualMachine::isInteractive()
{
    return ScannerInput::isInteractive();
}

void VirtualMachine::setInteractive(bool interactive)
{
    ScannerInput::setInteractive(interactive);
}

bool VirtualMachine::isRunning() const
{
    return _thread->isBusy();
}

bool VirtualMachine::waitForRun(int milliseconds)
{
    return _thread->waitForRun(milliseconds);
}

// The state between commands: every request of the last run has been served and emptied.
void VirtualMachine::checkIdle() const
{
    QRL_ASSERT(!_thread->isBusy());
    QRL_ASSERT(_scriptStack.empty());
    QRL_ASSERT(isInteractive());
    QRL_ASSERT(updateItemSet.empty());
    QRL_ASSERT(removeItemSet.empty());
    QRL_ASSERT(invokeIdStack.empty());
    QRL_ASSERT(graphList.isEmpty());
    QRL_ASSERT(updateGraphList.isEmpty());
    QRL_ASSERT(_machine->requests().editList.isEmpty());
    QRL_ASSERT(_machine->requests().viewList.isEmpty());
    QRL_ASSERT(_machine->requests().printList.empty());
}

template <typename Step>
void VirtualMachine::hostStep(Step &&step) noexcept
{
    if (!run_memory_step(std::forward<Step>(step)))
        _stepFailed = true;
}

// A command that did not run (refused, or its parse failed): print what it queued and make
// the engine ready again; the rest of a paste is dropped.
void VirtualMachine::endCommand()
{
    hostStep([this] { emit processFinished(); });
    hostStep([this] { flushOutput(); });
    resetAfterRun();
    returnToInteractive();
    finishCommand(false, &HostRequests::clearQueuedInput);
}

// The reserve is taken again last, once the host has had the room it gave for the report and
// for posting the next line (the next command starts from the event loop, which finds it held).
void VirtualMachine::finishCommand(bool succeeded, void (HostRequests::*next)() noexcept) noexcept
{
    const bool whole = !_stepFailed;
    if (!whole)
        reportOutOfMemory();
    run_memory_step([&] { emit commandEnded(succeeded && whole); });
    (_host->*next)();
    retakeReserve();
}

// A host that could not post its next line types it at once, from inside the end of the command
// before: a run it started has the reserve's allowance and the worker's own use of the reserve,
// so the reserve is left to it.
void VirtualMachine::retakeReserve() noexcept
{
    if (!_thread->isBusy()) {
        consoleOutput.keepMemoryReport();
        _machine->reserve().retake();
    }
}

// A step of the command's end found memory full: the command reports it after its own output.
// Should not even the report fit, it is left out.
void VirtualMachine::reportOutOfMemory() noexcept
{
    _stepFailed = false;
    _machine->releaseReserve();
    if (run_memory_step([] { consoleOutput.addError(ErrorRecord(ERR_NOT_ENOUGH_MEMORY, 1)); }))
        run_memory_step([this] { emit printResults(); });
}

void VirtualMachine::executeCommand(const QByteArray &command) noexcept
{
    checkIdle();

    if (command.length() > maxCommandLength) {
        hostStep([] {
            ErrorRecord error(ERR_SYNTAX_ERROR, 1);
            error.text = ErrorMessages::message(ERR_COMMAND_TOO_LONG);
            consoleOutput.addError(error);
        });
        endCommand();
        return;
    }

    // The command is compiled here, on the GUI thread: memory that runs out meanwhile fails the
    // command as a run that ran out of memory, and the session goes on.
    enum { Failed, Compiled, Open } outcome = Failed;
    StatementType kind = NO_STATEMENT;
    // The reserve gives the compile room however full the heap is, so that `clear` and `save`
    // compile; the run gets no more of it than its allowance.
    _machine->releaseReserve();
    try {
        ScannerInput::setCommand(command);
        CompileState compilation(*_mainScript);
        if (compilation.parse() == 0) {
            outcome = Compiled;
        } else if (compilation.isOk() && compilation.statementOpen()) {
            outcome = Open;
            kind = compilation.openStatement();
        } else if (compilation.isOk()) {
            ErrorRecord error(ERR_SYNTAX_ERROR, static_cast<int>(compilation.currentLine()));
            error.token = compilation.sourceLine();
            consoleOutput.addError(error);
        }
    } catch (const std::bad_alloc &) {
        outcome = Failed;
        try {
            _machine->setLine(1);
            _machine->setError(ERR_NOT_ENOUGH_MEMORY);
        } catch (const std::bad_alloc &) {
            // Not even the report fits: the command still ends, unreported.
        }
    }
    consoleOutput.keepMemoryReport();
    _machine->reserve().retake(Machine::runAllowance);

    switch (outcome) {
    case Compiled:
        startProcess();
        return;
    case Open:
        // A host that misses the open statement would take its next line for a new command.
        hostStep([&] { emit startMultiline(kind); });
        consoleOutput.clear();
        resetAfterRun();
        returnToInteractive();
        _host->feedQueuedInput();
        retakeReserve();
        return;
    case Failed:
        break;
    }
    endCommand();
}

void VirtualMachine::startProcess() noexcept
{
    QRL_ASSERT(!_thread->isBusy());
    _machine->setLine(1);
    // Cleared here, before the worker starts: a stop pressed from now on reaches the run.
    _machine->clearStop();
    _finishPending = true;
    hostStep([this] { emit processStarted(); });
    if (_thread->begin())
        return;
    // No thread for the run: it failed as one that ran out of memory, and ends as every run
    // does, from the event loop. Should even that post not fit, it ends here.
    try {
        QMetaObject::invokeMethod(this, &VirtualMachine::threadFinished, Qt::QueuedConnection);
    } catch (const std::bad_alloc &) {
        threadFinished();
    }
}

void VirtualMachine::terminateProcess()
{
    _machine->terminate();
}

// The end of a run on the worker. A run is served once: by the worker's end, or by a host that
// served it first. An end that arrives while a run is in progress is that of a run served before
// (the host stopped it and served it itself, then started the next).
bool VirtualMachine::event(QEvent *event)
{
    if (event->type() != ProcessThread::runEndEvent)
        return QObject::event(event);
    if (_finishPending && !_thread->isBusy())
        threadFinished();
    return true;
}

// The steps of a command's end that may find memory full (every answer of the host, the slots
// of a signal, the tee's copy of the pages, the pages of a print, a rescan of the search path)
// run as host steps: one that does is left out, the steps after it still run, and the command
// reports it, so that the engine is always ready for the next command (one that frees memory or
// saves the workspace among them) and the next line is always fed.
void VirtualMachine::threadFinished() noexcept
{
    _finishPending = false;
    _thread->waitForRun();
    // Everything the run asked for, in one piece: what a host call below may run starts afresh.
    RunRequests requests = _machine->takeRequests();
    if (requests.clearConsole)
        hostStep([this] { _host->clearConsole(); });
    hostStep([this] { emit processFinished(); });

    const int exitCode = _thread->exitCode();
    if (_startupHeaderItems >= 0) {
        if (int(consoleOutput.itemCount()) == _startupHeaderItems)
            consoleOutput.removeLast();
        _startupHeaderItems = -1;
    }

    hostStep([this] { flushOutput(); });

    // Taken out of the lists first: a host that gives up a graph takes it out of them.
    const QList<Graph *> made = std::exchange(graphList, QList<Graph *>());
    const QList<Graph *> changed = std::exchange(updateGraphList, QList<Graph *>());
    for (Graph *graph : made)
        hostStep([&] { _host->addGraph(graph); });
    for (Graph *graph : changed)
        hostStep([&] { _host->updateGraph(graph); });

    // A failed run's variables, files to open and values to print are dropped.
    if (exitCode == 0) {
        for (int index : updateItemSet)
            hostStep([&] { _host->updateVariable(index); });
        for (int index : removeItemSet)
            hostStep([&] { _host->removeVariable(index); });
        // Read as constant lists: a list iterated for change makes a block of its own first.
        for (const QString &fileName : std::as_const(requests.editList))
            hostStep([&] { _host->edit(fileName); });
        for (const QString &fileName : std::as_const(requests.viewList))
            hostStep([&] { _host->view(fileName); });
        hostStep([&] { printRequests(requests.printList); });
    }

    resetAfterRun();
    returnToInteractive();

    if (requests.quit)
        hostStep([this] { _host->quit(); });
    if (requests.clearWorkspace)
        hostStep([this] { _host->clearVariables(); });
    if (requests.clearHistory)
        hostStep([this] { _host->clearHistory(); });
    if (!requests.loadWorkspaceFile.isEmpty())
        hostStep([&] { _host->loadWorkspace(requests.loadWorkspaceFile); });
    else if (!requests.mergeWorkspaceFile.isEmpty())
        hostStep([&] { _host->mergeWorkspace(requests.mergeWorkspaceFile); });
    if (requests.preferences)
        hostStep([this] { _host->showPreferences(); });
    if (requests.updateFunctionList) {
        hostStep([this] { _session->updateFunctionList(); });
        if (consoleOutput.hasItems())
            hostStep([this] { emit printBetweenCommands(); });
        if (consoleOutput.hasItems())
            hostStep([this] { emit printResults(); });
    }
    // Last: the next queued line starts a new command, which must find all of the above done.
    finishCommand(exitCode == 0, &HostRequests::feedQueuedInput);
}

void VirtualMachine::resetScanner()
{
    clear_state_stack();
    reset_scanner();
}

void VirtualMachine::resetAfterRun() noexcept
{
    clear_state_stack();
    updateItemSet.clear();
    removeItemSet.clear();
    invokeIdStack.clear();
    while (!_scriptStack.empty()) {
        delete _scriptStack.back();
        _scriptStack.pop_back();
    }
    _mainScript->reset();
    set_current_script(_mainScript);
    _mainScript->releaseConstants();
    // A scanner whose buffer could not be had makes a new one at the next compile.
    hostStep([] { reset_scanner(); });
    if (_teeOffPending) {
        _teeActive = false;
        hostStep([this] { _host->teeStateChanged(); });
    }
    _teeOffPending = false;
    _machine->clearStack();
    _machine->releaseOperands();
    // Functions and units that the run dropped while it might still execute them.
    release_dropped_units();
}

void VirtualMachine::returnToInteractive() noexcept
{
    set_current_script(_mainScript);
    _machine->setScript(_mainScript);
    _mainScript->reset();
    setInteractive(true);
}

QString VirtualMachine::bannerText() const
{
    return QString("    *** Quadrel v %1 ***\n\n  For information visit %2\n")
        .arg(applicationVersion, _session->webAddress());
}

bool VirtualMachine::beginStartup(bool banner, QString &path)
{
    if (consoleOutput.hasItems())
        consoleOutput.prependLine(QString::fromLatin1(startupErrorsHeader));
    if (banner)
        consoleOutput.prependLine(bannerText());
    if (!create_program_dir())
        return false;
    path = program_dir_path() + rcExtension;
    if (!QFileInfo::exists(path))
        return false;
    QString header = QString::fromLatin1(startupFileHeader);
    if (consoleOutput.hasItems())
        header.prepend('\n');
    consoleOutput.addLine(header);
    return true;
}

void VirtualMachine::startStartupFile(bool banner)
{
    QString path;
    bool script = false;
    hostStep([&] { script = beginStartup(banner, path); });
    if (script) {
        _startupHeaderItems = int(consoleOutput.itemCount());
        _thread->setScriptFile(path);
        startProcess();
        return;
    }
    threadFinished();
}

void VirtualMachine::runStartupFile(bool banner)
{
    QString path;
    bool script = false;
    hostStep([&] { script = beginStartup(banner, path); });
    if (script) {
        const unsigned queued = consoleOutput.itemCount();
        _machine->clearStop();
        bool ok = false;
        try {
            ok = runScriptFile(path);
        } catch (const std::bad_alloc &) {
            // Here, on the host's thread, the script failed as a run on the worker that ran out
            // of memory does.
            _machine->releaseReserve();
            run_memory_step([this] { _machine->setError(ERR_NOT_ENOUGH_MEMORY); });
        }
        _thread->setExitCode(ok ? 0 : 1);
        if (consoleOutput.itemCount() == queued)
            consoleOutput.removeLast();
    }
    threadFinished();
}

bool VirtualMachine::runScriptFile(const QString &path)
{
    resetScanner();

    const QFileInfo info(path);
    if (!info.exists()) {
        _machine->setErrorText(ERR_FILE_DOESNT_EXIST, path);
        return false;
    }
    if (!info.isFile()) {
        _machine->setErrorText(ERR_NOT_A_FILE, path);
        return false;
    }
    // Checked again as it is opened: a pipe put in its place would block the run for good.
    ReadStatus status;
    const int fd = open_regular_file_descriptor(path, status);
    FILE *file = fd < 0 ? nullptr : ::fdopen(fd, "r");
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        if (status == ReadStatus::NotAFile || status == ReadStatus::TooLarge) {
            _machine->setErrorText(status == ReadStatus::NotAFile ? ERR_NOT_A_FILE : ERR_FILE_TOO_LARGE, path);
            return false;
        }
        // A file that begins with a zero byte (a save in place that was cut off leaves one) is
        // never run as part new and part old.
        if (status == ReadStatus::Marked) {
            _machine->setFileError(path, read_error(status, 0, path));
            return false;
        }
        // The record's file is the one that can't be read.
        ErrorRecord error(ERR_CANT_OPEN_FILE_TO_READ, 0);
        error.fileName = path;
        _machine->raiseError(error);
        return false;
    }
    // The file is closed, and the scanner lets go of it, however the compile ends (memory may run
    // out in the middle of it).
    struct CloseInput
    {
        void operator()(FILE *input) const
        {
            std::fclose(input);
            yyin = nullptr;
        }
    };
    std::unique_ptr<FILE, CloseInput> input(file);

    // What was bound on entry: the console command, or the body of the user function that
    // called `run`, which must go on with its own tables after the file has run.
    Script *enteredScript = _machine->script();
    Script *enteredCurrent = current_script;

    auto unit = std::make_unique<Script>();
    unit->setFileName(path);

    // The scanner takes its input file when it is restarted, so restart it on the file.
    yyin = file;
    reset_scanner();
    setInteractive(false);

    Script *parent = _scriptStack.empty() ? _mainScript : _scriptStack.back();
    unit->symbolTable() = parent->symbolTable();
    _scriptStack.push_back(unit.get());
    Script *script = unit.release();

    set_current_script(script);
    _machine->setScript(script);

    CompileState compilation(*script);
    const int parsed = compilation.parse();
    input.reset();

    if (parsed == 0) {
        const int line = _machine->line();
        _machine->setLine(1);
        if (_machine->run(nullptr) == 0) {
            // The variables go back first: should that run out of memory, the file's unit stays
            // on the stack, which the reset after the run empties.
            const size_t depth = _scriptStack.size();
            Script *top = depth > 1 ? _scriptStack[depth - 2] : _mainScript;
            top->symbolTable() = script->symbolTable();
            _machine->setLine(line);
            _scriptStack.pop_back();
            if (!_scriptStack.empty()) {
                set_current_script(top);
                _machine->setScript(top);
            } else {
                // Back to interactive mode without resetting the main unit: the command that
                // called `run` may still be executing its code.
                set_current_script(enteredCurrent);
                _machine->setScript(enteredScript);
                setInteractive(true);
            }
            delete script;
            resetScanner();
            return true;
        }
        _machine->terminate();
        return false;
    }

    if (compilation.isOk()) {
        ErrorRecord error(ERR_SYNTAX_ERROR, static_cast<int>(compilation.currentLine()));
        error.fileName = path;
        error.token = compilation.sourceLine();
        consoleOutput.addError(error);
    }
    _machine->terminate();
    return false;
}

void VirtualMachine::startTee(const QString &path)
{
    _teeFileName = path;
    _teeActive = true;
    _teeSuspended = false;
}

void VirtualMachine::requestTeeOff()
{
    _teeOffPending = true;
}

void VirtualMachine::suspendTee()
{
    _teeSuspended = true;
}

void VirtualMachine::resumeTee()
{
    _teeSuspended = false;
}

// The tee file is a log: pages are appended to it. Pages that cannot be written whole (a full
// disk) are taken back, so the file keeps exactly what it held before.
AppendFailure VirtualMachine::appendToTee(int *error)
{
    AppendFailure failure;
    append_whole(_teeFileName, [this](QIODevice &file) {
        consoleOutput.writeToDevice(&file, teeRows(), teeColumns());
        return true;  // the device reports a failed write
    }, &failure, error);
    return failure;
}

void VirtualMachine::flushOutput()
{
    if (QThread::currentThread() != QObject::thread())
        return;

    if (_teeActive && !_teeSuspended) {
        int error = 0;
        switch (appendToTee(&error)) {
        case AppendFailure::None:
            break;
        case AppendFailure::CantOpen:
            notify_critical(QString("Can't open file for write \"%1\"").arg(_teeFileName));
            _teeActive = false;
            break;
        case AppendFailure::CantWrite:
            // The pages of this run are not in the file, which is as it was before them (or,
            // when only the close failed, may lack them); the run says so on the console with
            // the file's name and the cause, as a save does, and the tee goes off as for a file
            // that can't be opened.
            _machine->setFileError(_teeFileName, file_error(error, FileStep::Write));
            _teeActive = false;
            break;
        }
    }
    emit printResults();
}

void VirtualMachine::printRequests(std::vector<std::unique_ptr<NamedValue>> &values)
{
    if (values.empty())
        return;

    int rows = 0;
    int columns = 0;
    if (!_host->choosePrintPage(&rows, &columns))
        return;
    std::fprintf(stderr, "RC: %d\nCC: %d\nTRC: %d\nTCC: %d\n", rows, columns, teeRows(), teeColumns());

    // The pages are made in memory (they were read back whole from a temporary file before,
    // which only added a file that could fail or be replaced).
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The writer takes the values over.
    consoleOutput.writeToFile(&buffer, std::move(values), rows, columns);
    buffer.close();
    // Every byte of the pages is printed, by length: a string may hold a NUL byte (and
    // QString::fromLatin1 of a QByteArray would stop at it).
    _host->printText(QString::fromLatin1(bytes.constData(), bytes.size()));
}
