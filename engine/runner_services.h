#pragma once

#include "host_requests.h"

class Graph;
class VirtualMachine;

// What console_runner starts besides the engine, as qrl's main window would: the operator
// table, the registry of built-ins and the path watcher, as far as those libraries are part of
// the build. Compiled into console_runner only.

// Before the VirtualMachine is made: operators, built-ins, path watcher.
void start_engine_services();
// After it is made: hands it to the services that report through it.
void connect_engine_services(VirtualMachine *vm);
// At the end, after the VirtualMachine is gone.
void stop_engine_services();

// The runner's answers to after-run requests that need those services.
void update_function_list();
void discard_graph(Graph *graph);
void clear_workspace(VirtualMachine *vm);

// The after-run answers of a program without a window (console_runner, the command-text fuzz
// target): requests that need widgets are dropped, graphs are discarded, the function list and
// the workspace go through the services above. The lines of the input are typed, not pasted, so
// the end of every command (fed or not) types the next line.
class HeadlessHost : public HostRequests
{
public:
    explicit HeadlessHost(VirtualMachine *vm) : _vm(vm) {}

    void clearConsole() override {}
    void feedQueuedInput() override { typeNextLine(); }
    void clearQueuedInput() override { typeNextLine(); }
    bool quit() override
    {
        _quit = true;
        return true;
    }
    void edit(const QString &) override {}
    void view(const QString &) override {}
    void addGraph(Graph *graph) override { discard_graph(graph); }
    void updateGraph(Graph *) override {}
    void showPreferences() override {}
    void clearHistory() override {}
    void teeStateChanged() override {}
    void updateFunctionList() override { update_function_list(); }
    void updateVariable(int) override {}
    void removeVariable(int) override {}
    void clearVariables() override { clear_workspace(_vm); }
    void loadWorkspace(const QString &) override {}
    void mergeWorkspace(const QString &) override {}
    bool choosePrintPage(int *, int *) override { return false; }
    void printText(const QString &) override {}

protected:
    virtual void typeNextLine() = 0;

    VirtualMachine *_vm;
    bool _quit = false;
};
