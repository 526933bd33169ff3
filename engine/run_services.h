#pragma once

#include <QString>
#include <QVector>

struct CallContext;

// What built-ins ask of their host while a run is active, on the worker thread: running a
// script file (`run`), the tee copy and its page layout (`tee`, `set_tee_rc`, ...), the error
// states, and writing workspace files (`save`). Built-ins reach it through the running
// Machine (Machine::services), never through a global. The VirtualMachine implements it,
// forwarding the layout and the workspace to its HostRequests, which the window and the
// headless hosts implement.
class RunServices
{
public:
    virtual ~RunServices() = default;

    // True while the running code was typed at the console.
    virtual bool typedAtConsole() const = 0;

    // Parses, compiles and runs a script file on the calling thread; true when it ran to its end.
    virtual bool runScriptFile(const QString &path) = 0;

    virtual void startTee(const QString &path) = 0;
    virtual void requestTeeOff() = 0;
    virtual void suspendTee() = 0;
    virtual void resumeTee() = 0;
    virtual bool isTeeActive() const = 0;
    virtual bool isTeeSuspended() const = 0;
    virtual QString teeFileName() const = 0;
    virtual int teeRows() const = 0;
    virtual int teeColumns() const = 0;
    virtual void setTeeRows(int rows) = 0;
    virtual void setTeeColumns(int columns) = 0;

    virtual void setErrorMode(int code, int mode) = 0;

    // Write every defined workspace variable, or those of `ids`, to a workspace file; errors
    // are recorded through `context`. True on success.
    virtual bool saveWorkspace(const QString &path, CallContext *context) = 0;
    virtual bool saveVariables(const QString &path, const QVector<int> &ids, CallContext *context) = 0;
};
