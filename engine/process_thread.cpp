#include "process_thread.h"

#include "machine.h"
#include "run_services.h"

#include "assertion.h"

void ProcessThread::setVm(Machine *vm)
{
    QRL_ASSERT(vm != 0);
    _vm = vm;
}

void ProcessThread::run()
{
    if (!_scriptFile.isEmpty()) {
        const QString path = _scriptFile;
        _scriptFile.clear();
        _exitCode = _vm->services()->runScriptFile(path) ? 0 : 1;
        return;
    }
    _exitCode = _vm->run(nullptr);
}
