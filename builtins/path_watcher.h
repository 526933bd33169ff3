#pragma once

#include <QString>

class Machine;
class VirtualMachine;

// Keeps the user functions of the search path compiled: a full rescan at start and whenever a
// run or the preferences ask for it, and one file at once when the program itself saves,
// copies, moves or deletes it. Constructing it registers the built-ins (before any other name
// gets a function identifier) and lists them in the function-info list.
class PathWatcher
{
public:
    PathWatcher();
    ~PathWatcher();
    PathWatcher(const PathWatcher &) = delete;
    PathWatcher &operator=(const PathWatcher &) = delete;

    // The error sink of every report, and the host that prints them.
    void setMachine(Machine *machine);
    void setVirtualMachine(VirtualMachine *virtualMachine);

    // Full rescan of the search path.
    void update();
    // The program has just written / deleted the file `path`.
    void fileSaved(const QString &path);
    void fileRemoved(const QString &path);

private:
    Machine *_machine = nullptr;
    VirtualMachine *_virtualMachine = nullptr;
};

// The one path watcher; null until the host made it.
extern PathWatcher *pathWatcher;
