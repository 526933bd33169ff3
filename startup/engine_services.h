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
void disconnect_engine_services() noexcept;
// Memory that runs out here loses at most the setting being written (a line on the error stream
// says so), never the program.
void stop_engine_services() noexcept;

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

    void feedQueuedInput() noexcept override { typeNext(); }
    void clearQueuedInput() noexcept override { typeNext(); }
    bool quit() override
    {
        _quit = true;
        return true;
    }
    // A graph that can't be kept for want of memory is given up (deleted), as the window gives
    // up one whose page could not be made, and the failure passes on to the command.
    void addGraph(Graph *graph) override;
    void clearVariables() override { clear_workspace(_vm); }
    void loadWorkspace(const QString &fileName) override;
    void mergeWorkspace(const QString &fileName) override;

protected:
    // Has the next line typed from the event loop, not from inside the end of the command before
    // it (a script of many lines would nest one command inside the next). May find memory full.
    virtual void typeNextLine() = 0;
    // Types the next line at once, where not even typeNextLine's post fits into memory: the end
    // of the command before it is done by then. A host that can't do that tries its post again
    // once the engine's reserve has been given back.
    virtual void typeNextLineNow() noexcept;

    VirtualMachine *_vm;
    bool _quit = false;

private:
    void typeNext() noexcept;
};
