#include "process_thread.h"

#include "machine.h"
#include "run_services.h"

#include "assertion.h"
#include "error_codes.h"

#include <new>

void ProcessThread::setVm(Machine *vm)
{
    QRL_ASSERT(vm != 0);
    _vm = vm;
}

void ProcessThread::run()
{
    // Running out of memory anywhere in a command ends that command as a failed run; the
    // program and its workspace stay.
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
        _exitCode = scriptFile ? 1 : -1;
        try {
            _vm->setError(ERR_NOT_ENOUGH_MEMORY);
        } catch (const std::bad_alloc &) {
            // Not even the report fits: the run still ends, unreported.
        }
    }
}
