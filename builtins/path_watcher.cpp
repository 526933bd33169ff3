#include "path_watcher.h"

#include "registry.h"

#include "function_map.h"

PathWatcher *pathWatcher = nullptr;

PathWatcher::PathWatcher()
{
    register_builtin_functions();
}

// Shutdown: nothing calls a function after this, so the global map forgets the built-ins and
// their records are freed.
PathWatcher::~PathWatcher()
{
    globalFunctionMap.clear();
    delete_function_entries();
}

void PathWatcher::setMachine(Machine *machine)
{
    _machine = machine;
}

void PathWatcher::setVirtualMachine(VirtualMachine *virtualMachine)
{
    _virtualMachine = virtualMachine;
}

void PathWatcher::update()
{
}

void PathWatcher::fileSaved(const QString &)
{
}

void PathWatcher::fileRemoved(const QString &)
{
}
