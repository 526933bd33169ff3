#include "process_thread.h"

#include "machine.h"
#include "run_services.h"

#include "assertion.h"
#include "error_codes.h"

#include <atomic>
#include <memory>
#include <new>

namespace {

constexpr size_t reserveSize = 16 * 1024;
std::atomic<bool (*)()> startRefusal{nullptr};

} // namespace

void ProcessThread::setVm(Machine *vm)
{
    QRL_ASSERT(vm != 0);
    _vm = vm;
}

void ProcessThread::setStartRefusal(bool (*refuse)())
{
    startRefusal.store(refuse);
}

bool ProcessThread::begin()
{
    bool (*const refuse)() = startRefusal.load();
    if (!refuse || !refuse()) {
        start(QThread::InheritPriority);
        // A thread that could not be made is neither running nor finished (start() cleared
        // both).
        if (isRunning() || isFinished())
            return true;
    }
    const bool scriptFile = !_scriptFile.isEmpty();
    _scriptFile.clear();
    failRun(scriptFile);
    return false;
}

// A run that ran out of memory: its exit code and its one error record.
void ProcessThread::failRun(bool scriptFile) noexcept
{
    _exitCode = scriptFile ? 1 : -1;
    try {
        _vm->setError(ERR_NOT_ENOUGH_MEMORY);
    } catch (const std::bad_alloc &) {
        // Not even the report fits: the run still ends, unreported.
    }
}

void ProcessThread::run()
{
    // Running out of memory anywhere in a command ends that command as a failed run; the
    // program and its workspace stay. A little memory is set aside first and given back before
    // the report of such a run and before the thread ends, whose `finished` is posted with an
    // allocation of its own: both find room. (Taken on this thread, so that the allocator hands
    // it back to this thread's own pool.)
    std::unique_ptr<char[]> reserve(new (std::nothrow) char[reserveSize]);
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
        reserve.reset();
        failRun(scriptFile);
    }
}
