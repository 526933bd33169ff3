#pragma once

#include "engine_settings.h"
#include "host_requests.h"

class Graph;
class VirtualMachine;

// The start-up and shutdown that every host of the engine shares (the main window,
// console_runner, the command-text fuzz target), in this order:
//   start_engine_services();          error messages, operators, built-ins, path watcher,
//                                     the display precision from the settings (engine_settings.h)
//   VirtualMachine vm; vm.setHost(h);
//   connect_engine_services(&vm);     the path watcher reports through vm; first path scan; the
//                                     session services of vm (tee layout and web site from the
//                                     settings, the rescan by the path watcher)
//   ... runs ...
//   disconnect_engine_services();     before the VirtualMachine goes
//   stop_engine_services();           after it is gone; the display precision back to the
//                                     settings

void start_engine_services();
void connect_engine_services(VirtualMachine *vm);
void disconnect_engine_services();
void stop_engine_services();

// The answers to after-run requests that every host without widgets gives alike.
// A host without graph pages keeps the graphs it is handed until it disconnects, so that
// `hold on` and the setters work across commands.
void keep_graph(Graph *graph);
void clear_workspace(VirtualMachine *vm);

// The after-run answers of a program without a window (console_runner, the command-text fuzz
// target): requests that need widgets are dropped, graphs are kept without a page and the
// workspace goes through the services above. The lines of the input are typed, not pasted, so the end of every command (fed or
// not) types the next line.
//
// Workspace files: `load` replaces the workspace by a file's variables, and `merge` adds them to
// it, where a name that the workspace already holds with another value keeps its value and one
// line on standard error says so. A file that cannot be read changes nothing; its problem is
// reported on standard error (the window shows it in a message box). (`save` needs no host: it
// writes from the running table.)
class HeadlessHost : public NullHost
{
public:
    explicit HeadlessHost(VirtualMachine *vm) : _vm(vm) {}

    void feedQueuedInput() override { typeNextLine(); }
    void clearQueuedInput() override { typeNextLine(); }
    bool quit() override
    {
        _quit = true;
        return true;
    }
    void addGraph(Graph *graph) override { keep_graph(graph); }
    void clearVariables() override { clear_workspace(_vm); }
    void loadWorkspace(const QString &fileName) override;
    void mergeWorkspace(const QString &fileName) override;

protected:
    virtual void typeNextLine() = 0;

    VirtualMachine *_vm;
    bool _quit = false;
};
