#pragma once

#include <QString>
#include <QThread>

class Machine;

// The one worker thread: runs the code of the Script bound to the machine. The host starts it
// for every console command and reads the exit code when it has finished.
class ProcessThread : public QThread
{
public:
    ProcessThread() = default;

    void setVm(Machine *vm);
    // 0 when the last run reached the end of its code, -1 when an error or a stop ended it;
    // 1 until the first run (or what the start-up script set).
    int exitCode() const { return _exitCode; }
    void setExitCode(int code) { _exitCode = code; }
    // The next run runs this script file (through the machine's services) instead of the bound
    // code; its exit code is then 0 when the file ran to its end and 1 otherwise. Taken by that
    // one run.
    void setScriptFile(const QString &path) { _scriptFile = path; }

protected:
    void run() override;

private:
    Machine *_vm = nullptr;
    int _exitCode = 1;
    QString _scriptFile;
};
