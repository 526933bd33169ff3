#pragma once

#include "file_append.h"

#include "run_requests.h"
#include "run_services.h"
#include "session_services.h"
#include "statement_type.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class HostRequests;
class Machine;
class ProcessThread;
class Script;

// The host of the engine on the GUI thread. For every console command it fills the scanner's
// input, parses on the GUI thread and then hands the run to the worker (one thread kept for the
// session), asks the console for the rest of an open statement, or reports the syntax error.
// When the run ends it serves, in a fixed order, everything the run asked of the GUI (through
// HostRequests) and resets the engine for the next command. It also runs the start-up script and script files, and holds the tee state.
//
// Memory that runs out anywhere on a command's way ends that command, never the program: every
// step of the host that may find memory full (a host's answer, the slots of a signal, a page of
// output) runs as a memory step, one that fails is left out and the command reports "Not enough
// memory" at its end, and the engine is reset and the next line fed whatever failed. Nothing
// lets std::bad_alloc out of executeCommand or threadFinished.
//
// Exactly one exists at a time.
class VirtualMachine : public QObject, public RunServices
{
    Q_OBJECT

public:
    VirtualMachine();
    ~VirtualMachine() override;

    Machine *machine() const { return _machine; }
    Script *mainScript() const { return _mainScript; }
    ProcessThread *processThread() const { return _thread; }

    // The GUI side that serves the after-run requests. Not owned; null means nobody listens
    // (requests are then dropped).
    void setHost(HostRequests *host);
    HostRequests *host() const;
    // The start-up's services: the tee layout and web site kept between sessions, the rescan of
    // the search path. Not owned; null means the engine's own in memory (MemorySession).
    void setSessionServices(SessionServices *services);

    void setErrorMode(int code, int mode) override;

    static bool isInteractive();
    static void setInteractive(bool interactive);

    void startProcess() noexcept;
    // Never fails: what may find memory full (the tee's state shown, a scanner buffer) is a
    // memory step.
    void resetAfterRun() noexcept;
    void returnToInteractive() noexcept;

    // Start-up: banner (unless `banner` is false), start-up errors, the ".rc" script of the
    // program data directory, then the after-run sequence. Called once, on the GUI thread.
    // Memory that runs out on the way fails the script as it would a command.
    void runStartupFile(bool banner = true);
    // The same, but the start-up script runs on the worker thread, where Stop ends it: returns
    // at once when there is a script, framed by processStarted and processFinished as a command
    // is, and the after-run sequence follows when the worker has finished. The window uses it,
    // so that a start-up script that never ends cannot hang the program at every launch.
    void startStartupFile(bool banner = true);
    // Parses and runs one script file on a copy of the variables of the unit that runs it; the
    // copy goes back only when the run reached its end. True on success.
    bool runScriptFile(const QString &path) override;
    // The banner line block with the version and the host's web address filled in.
    QString bannerText() const;

    // Tee copy of the console output (set by the `tee` built-in on the worker).
    void startTee(const QString &path) override;
    void requestTeeOff() override;
    void suspendTee() override;
    void resumeTee() override;
    bool isTeeActive() const override { return _teeActive; }
    bool isTeeSuspended() const override { return _teeSuspended; }
    QString teeFileName() const override { return _teeFileName; }
    // The tee page layout is kept by the session's services.
    int teeRows() const override;
    int teeColumns() const override;
    void setTeeRows(int rows) override;
    void setTeeColumns(int columns) override;
    bool typedAtConsole() const override { return isInteractive(); }

    // Tee copy of the output queue, then printResults. Does nothing off the GUI thread: output
    // queued during a run is flushed after it.
    void flushOutput();

    // True while a command runs on the worker.
    bool isRunning() const;
    // Waits until no command runs on the worker, at most `milliseconds` (negative: for as long
    // as it takes); true when none does.
    bool waitForRun(int milliseconds = -1);
    // True from the start of a run on the worker until its after-run sequence has begun. A host
    // that stopped a run and goes away before the worker's end reached it serves it itself
    // (threadFinished); the late end then finds nothing left to do.
    bool finishPending() const { return _finishPending; }

    static const int maxCommandLength = 8194;

signals:
    void processStarted();
    void processFinished();
    void printResults();
    // A rescan of the search path between commands queued output; it takes the place of the
    // prompt line that the end of the run printed. Followed by printResults when the output is
    // still queued after it.
    void printBetweenCommands();
    void startMultiline(StatementType kind);
    // A command (or the start-up script) has ended, after its output was printed: `succeeded`
    // is false when it ended in an error (it was refused, did not compile, its run failed or was
    // stopped, or a step of its end found memory full). A command that leaves a statement open
    // has not ended.
    void commandEnded(bool succeeded);

public slots:
    // `command` is the typed text as the bytes a script file would hold (UTF-8 from the window).
    void executeCommand(const QByteArray &command) noexcept;
    void terminateProcess();
    void threadFinished() noexcept;

protected:
    bool event(QEvent *event) override;

private:
    void checkIdle() const;
    void endCommand();
    // The last steps of every command's end: the report of a step that found memory full,
    // commandEnded, the next line (the host's `next`, which never fails) and the reserve.
    void finishCommand(bool succeeded, void (HostRequests::*next)() noexcept) noexcept;
    void retakeReserve() noexcept;
    // Runs a step of the host that may find memory full; one that does is left out and the
    // command reports it at its end.
    template <typename Step>
    void hostStep(Step &&step) noexcept;
    void resetScanner();
    AppendFailure appendToTee(int *error);
    // Renders the values that a run asked to print (taken over) and hands them to the host's
    // printer.
    void printRequests(std::vector<std::unique_ptr<NamedValue>> &values);
    void reportOutOfMemory() noexcept;
    // The start-up's common beginning: the banner (unless `banner` is false) and the start-up
    // errors go before what is queued; when the ".rc" script exists, its header is queued and
    // its path goes into `path`. False when there is no script to run.
    bool beginStartup(bool banner, QString &path);

    Script *_mainScript = nullptr;
    Machine *_machine = nullptr;
    ProcessThread *_thread = nullptr;
    HostRequests *_host = nullptr;
    MemorySession _memorySession;
    SessionServices *_session = &_memorySession;
    std::vector<Script *> _scriptStack;
    bool _teeActive = false;
    bool _teeSuspended = false;
    bool _teeOffPending = false;
    QString _teeFileName;
    // Items queued up to the start-up file's header line while the file runs on the worker;
    // -1 otherwise. The header goes again when the file queued nothing.
    int _startupHeaderItems = -1;
    bool _finishPending = false;
    // A step of the host for the command in progress found memory full (hostStep).
    bool _stepFailed = false;

    static VirtualMachine *_ptr;  // the one that exists, so that a second one is caught
};
