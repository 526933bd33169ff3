#pragma once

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
