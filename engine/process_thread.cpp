#include "process_thread.h"

#include "machine.h"
#include "run_services.h"

#include "assertion.h"
#include "error_codes.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>

namespace {

constexpr size_t reserveSize = 16 * 1024;
std::atomic<bool (*)()> startRefusal{nullptr};

} // namespace

const QEvent::Type ProcessThread::runEndEvent = QEvent::Type(QEvent::registerEventType());

ProcessThread::~ProcessThread()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        QRL_ASSERT(!_busy);
        _quit = true;
    }
    _wake.notify_one();
    wait();
}

void ProcessThread::setVm(Machine *vm)
{
    QRL_ASSERT(vm != 0);
    _vm = vm;
}

void ProcessThread::setStartRefusal(bool (*refuse)())
{
    startRefusal.store(refuse);
}

bool ProcessThread::launch()
{
    if (isRunning())
        return true;
    bool (*const refuse)() = startRefusal.load();
    if (refuse && refuse())
        return false;
    start(QThread::InheritPriority);
    // A thread that could not be made is not running (start() cleared the flag).
    if (!isRunning())
        return false;
    // The new thread sets itself up (its event dispatcher, the library's own records) before it
    // waits for runs: that is done before the first command, which may find memory full.
    std::unique_lock<std::mutex> lock(_mutex);
    _ended.wait(lock, [this] { return _ready; });
    return true;
}

bool ProcessThread::begin()
{
    if (launch()) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            QRL_ASSERT(!_busy);
            _pending = true;
            _busy = true;
        }
        _wake.notify_one();
        return true;
    }
    const bool scriptFile = !_scriptFile.isEmpty();
    _scriptFile.clear();
    failRun(scriptFile);
    return false;
}

bool ProcessThread::isBusy() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _busy;
}

bool ProcessThread::waitForRun(int milliseconds)
{
    std::unique_lock<std::mutex> lock(_mutex);
    const auto idle = [this] { return !_busy; };
    if (milliseconds < 0) {
        _ended.wait(lock, idle);
        return true;
    }
    return _ended.wait_for(lock, std::chrono::milliseconds(milliseconds), idle);
}

// A run that ran out of memory: its exit code and its one error record.
void ProcessThread::failRun(bool scriptFile) noexcept
{
    _exitCode = scriptFile ? 1 : -1;
    _vm->releaseReserve();  // room for the report
    try {
        _vm->setError(ERR_NOT_ENOUGH_MEMORY);
    } catch (const std::bad_alloc &) {
        // Not even the report fits: the run still ends, unreported.
    }
}

// Waits for runs and runs them, one at a time, until the thread is to end. Nothing here
// allocates: a session whose memory is full still gets its commands run.
void ProcessThread::run()
{
    std::unique_lock<std::mutex> lock(_mutex);
    takePostReserve();
    _ready = true;
    _ended.notify_all();
    for (;;) {
        _wake.wait(lock, [this] { return _pending || _quit; });
        if (_quit)
            return;
        _pending = false;
        lock.unlock();
        runOnce();
        lock.lock();
        _busy = false;
        _ended.notify_all();
        lock.unlock();
        announceEnd();
        lock.lock();
    }
}

// Taken on this thread, so that the allocator hands it back to this thread's own pool.
void ProcessThread::takePostReserve() noexcept
{
    if (!_postReserve)
        _postReserve.reset(new (std::nothrow) char[reserveSize]);
}

void ProcessThread::runOnce()
{
    // Running out of memory anywhere in a command ends that command as a failed run; the
    // program and its workspace stay. The machine's reserve is given back for the report of such
    // a run, and the thread's own for the post of the run's end (announceEnd).
    takePostReserve();
    const bool scriptFile = !_scriptFile.isEmpty();
    try {
        if (scriptFile) {
            const QString path = _scriptFile;
            _scriptFile.clear();
            _exitCode = _vm->services()->runScriptFile(path) ? 0 : 1;
            return;
        }
        _exitCode = _vm->run(nullptr);
    } catch (const std::bad_alloc &) {
        failRun(scriptFile);
    }
}

// Posts the end of the run to the host. Should the post find no room, the thread's reserve is
// given back for it; should it still find none, it is tried again until it does (or the thread
// is to end), since a host that never hears of the end would wait for good.
void ProcessThread::announceEnd()
{
    for (;;) {
        QObject *const receiver = _endReceiver.load();
        if (!receiver)
            return;
        if (QEvent *end = new (std::nothrow) QEvent(runEndEvent)) {
            try {
                // Takes the event over, and deletes it when it can't be queued.
                QCoreApplication::postEvent(receiver, end);
                return;
            } catch (const std::bad_alloc &) {
            }
        }
        if (_postReserve) {
            _postReserve.reset();
            continue;
        }
        std::unique_lock<std::mutex> lock(_mutex);
        if (_wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return _quit; }))
            return;
    }
}
