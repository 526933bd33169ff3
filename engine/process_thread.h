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

    // Starts the next run. False when the system gives no thread for it (memory or threads
    // exhausted): the run then failed as one that ran out of memory (its error recorded, its
    // script file dropped), and no `finished` comes for it.
    bool begin();
    // Tests stand in for a system that refuses threads: while `refuse` returns true, begin()
    // starts nothing. Null for the system alone.
    static void setStartRefusal(bool (*refuse)());

protected:
    void run() override;

private:
    void failRun(bool scriptFile) noexcept;

    Machine *_vm = nullptr;
    int _exitCode = 1;
    QString _scriptFile;
};
