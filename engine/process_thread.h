#pragma once

#include <QEvent>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class Machine;

// The one worker thread of a session: runs the code of the Script bound to the machine. It is
// started once, with the engine (its stack is reserved then), and kept until the engine goes,
// waiting between runs; so a command never needs a thread of its own, and a session whose memory
// is full can still run `clear` and `save`. The host hands it one run at a time (begin) and
// reads the exit code when the run's end (an event of type runEndEvent) has come.
class ProcessThread : public QThread
{
    Q_OBJECT

public:
    ProcessThread() = default;
    // Ends the thread (a run in progress must have ended first).
    ~ProcessThread() override;

    void setVm(Machine *vm);
    // 0 when the last run reached the end of its code, -1 when an error or a stop ended it;
    // 1 until the first run (or what the start-up script set).
    int exitCode() const { return _exitCode; }
    void setExitCode(int code) { _exitCode = code; }
    // The next run runs this script file (through the machine's services) instead of the bound
    // code; its exit code is then 0 when the file ran to its end and 1 otherwise. Taken by that
    // one run.
    void setScriptFile(const QString &path) { _scriptFile = path; }

    // Starts the thread, which then waits for runs; true when it is there. Called with the
    // engine; begin() tries again while the system gives no thread.
    bool launch();
    // Hands the next run to the thread. False when there is no thread for it (the system gave
    // none, memory or threads exhausted): the run then failed as one that ran out of memory (its
    // error recorded, its script file dropped), and no end comes for it.
    bool begin();
    // True from begin() until the run has ended (its end follows).
    bool isBusy() const;
    // Where the end of every run is posted, as an event of type runEndEvent; null: nowhere. A
    // posted event that can't be had leaves nothing behind, where a queued signal's call would
    // keep its slot for good.
    void setEndReceiver(QObject *receiver) { _endReceiver.store(receiver); }
    static const QEvent::Type runEndEvent;
    // Waits until no run is in progress, at most `milliseconds` (negative: for as long as it
    // takes); true when none is.
    bool waitForRun(int milliseconds = -1);

    // Tests stand in for a system that refuses threads: while `refuse` returns true, no thread
    // is started. Null for the system alone.
    static void setStartRefusal(bool (*refuse)());

protected:
    void run() override;

private:
    void runOnce();
    void announceEnd();
    void takePostReserve() noexcept;
    void failRun(bool scriptFile) noexcept;

    Machine *_vm = nullptr;
    int _exitCode = 1;
    QString _scriptFile;
    std::unique_ptr<char[]> _postReserve;  // room for posting a run's end (announceEnd)
    std::atomic<QObject *> _endReceiver{nullptr};

    mutable std::mutex _mutex;
    std::condition_variable _wake;   // a run was handed over, or the thread is to end
    std::condition_variable _ended;  // a run has ended
    bool _pending = false;           // handed over, not yet taken by the thread
    bool _busy = false;              // handed over, not yet ended
    bool _quit = false;
    bool _ready = false;             // the thread is set up and waits for runs
};
