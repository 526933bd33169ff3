#pragma once

#include <QString>

class Graph;

// Everything the host of the engine asks of the GUI after a run goes through this one narrow
// interface: the main window implements it (and forwards the workspace calls to its workspace
// model), the headless runner implements it for scripts and benchmarks (from NullHost, below),
// and tests use a recording fake. The engine itself never touches a widget.
//
// Every call is made on the GUI thread, by the host, while no run is active, in the order that
// the after-run sequence fixes (see VirtualMachine::threadFinished). A call may find memory full
// (std::bad_alloc): the host leaves its answer out and the command reports it. The two calls
// that end a command never fail, so that the console always takes the next line.
class HostRequests
{
public:
    virtual ~HostRequests() = default;

    // Console.
    // Ask the console to clear itself once it has left its running state.
    virtual void clearConsole() = 0;
    // Submit the next line queued from a paste, if any (a new VirtualMachine::executeCommand).
    // Called last, after everything else a command asked for has been served.
    virtual void feedQueuedInput() noexcept = 0;
    // Drop the lines still queued from a paste (after a syntax error or a refused command).
    virtual void clearQueuedInput() noexcept = 0;

    // Main window.
    // Close the other tabs and the window; false when a tab refused to close.
    virtual bool quit() = 0;
    virtual void edit(const QString &fileName) = 0;
    virtual void view(const QString &fileName) = 0;
    // A graph made by the run: the new graph tab takes it over.
    virtual void addGraph(Graph *graph) = 0;
    // A graph changed by the run: refresh its page and make its tab current.
    virtual void updateGraph(Graph *graph) = 0;
    virtual void showPreferences() = 0;
    virtual void clearHistory() = 0;
    // The tee state changed (the status bar shows it).
    virtual void teeStateChanged() = 0;

    // Workspace model. The indexes are those of the workspace variable table.
    virtual void updateVariable(int index) = 0;
    virtual void removeVariable(int index) = 0;
    // Remove every variable from the workspace and reset the view.
    virtual void clearVariables() = 0;
    virtual void loadWorkspace(const QString &fileName) = 0;
    virtual void mergeWorkspace(const QString &fileName) = 0;

    // Printing of the values handed to `printer`. choosePrintPage shows the print dialog and
    // gives the page size in rows and columns of the console font; false when the user cancelled
    // (or the page cannot be used, which it reports itself). printText prints the rendered pages
    // on the printer chosen by the last choosePrintPage.
    virtual bool choosePrintPage(int *rows, int *columns) = 0;
    virtual void printText(const QString &text) = 0;
};

// The answers of a host without widgets: every request is dropped, quitting is refused and no
// print page is chosen. The engine uses it while no host is attached; the headless hosts start
// from it and answer only what they serve.
class NullHost : public HostRequests
{
public:
    void clearConsole() override {}
    void feedQueuedInput() noexcept override {}
    void clearQueuedInput() noexcept override {}
    bool quit() override { return false; }
    void edit(const QString &) override {}
    void view(const QString &) override {}
    void addGraph(Graph *) override {}
    void updateGraph(Graph *) override {}
    void showPreferences() override {}
    void clearHistory() override {}
    void teeStateChanged() override {}
    void updateVariable(int) override {}
    void removeVariable(int) override {}
    void clearVariables() override {}
    void loadWorkspace(const QString &) override {}
    void mergeWorkspace(const QString &) override {}
    bool choosePrintPage(int *, int *) override { return false; }
    void printText(const QString &) override {}
};
