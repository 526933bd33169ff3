#pragma once

#include <QString>

// What built-ins ask of their host while a run is active, on the worker thread: running a
// script file (`run`), the tee copy and its page layout (`tee`, `set_tee_rc`, ...), the error
// states. Built-ins reach it through the running Machine (Machine::services), never through a
// global. The VirtualMachine implements it, keeping the layout through its SessionServices
// (session_services.h), which the shared start-up installs. What needs no host (writing a file
// from the running table, as `save` and `save_csv` do) is no part of it.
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
};
