#include "process_thread.h"

#include "machine.h"

#include "assertion.h"

void ProcessThread::setVm(Machine *vm)
{
    QRL_ASSERT(vm != 0);
    _vm = vm;
}

void ProcessThread::run()
{
    _exitCode = _vm->run(nullptr);
}
