// console_runner's console in a process that caps its own address space once the engine stands,
// driven by console_address_space_test:
//
//   tools_address_space_child SCRIPT ROOM_KB
//
// The soft limit of the address space (RLIMIT_AS) becomes the process's size then plus ROOM_KB,
// as `ulimit -v` caps console_runner in a release build; under AddressSanitizer, whose own
// mappings take the address space of a machine many times over, the cap can only come after
// them, and its operator new, which would end the process where a block can't be had, gives way to
// the tests' (support/allocation_budget.cpp, without a budget), which throws as the C++ library's
// does. Then the lines of SCRIPT are typed as console_runner types them, the pages go to standard
// output, and the exit status is console_runner's. A crash or a hang is the test's to see.
#include "console_host.h"

#include "engine_services.h"
#include "virtual_machine.h"

#include "output.h"

#include "support/process_size.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/resource.h>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QFile script(QString::fromLocal8Bit(argv[1]));
    if (!script.open(QIODevice::ReadOnly))
        return 2;
    QStringList lines;
    for (const QByteArray &line : script.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QString::fromLatin1(line);
    const long long room = QByteArray(argv[2]).toLongLong() * 1024;

    start_engine_services();
    int status;
    {
        VirtualMachine vm;
        ConsoleHost console(&vm, ConsoleHost::Pages(), lines, stdout);
        vm.setHost(&console);
        connect_engine_services(&vm);
        rlimit limit;
        const long long size = qrl_test::process_size();
        if (size < 0 || getrlimit(RLIMIT_AS, &limit) != 0)
            return 2;
        limit.rlim_cur = rlim_t(size + room);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 2;
        vm.runStartupFile(false);
        status = console.done() ? (console.failed() ? 1 : 0) : app.exec();
        disconnect_engine_services();
        vm.setHost(nullptr);
    }
    stop_engine_services();
    return status;
}
