#pragma once

#include <QByteArray>
#include <QDateTime>

#include <sys/types.h>

// Who a process is, as a lock file names its holder: the host, the system's boot, the process
// number and its start time. A process number alone is not enough: after a reboot, or once
// numbers wrap, another program may run under it, and a lock that names it would never be
// found released.

// This host's name; empty where the system gives none.
QByteArray host_name();

// The identifier of the system's current boot; empty where the system gives none.
QByteArray boot_id();

// The start time of process `pid` in clock ticks since the boot; false when no such process runs.
bool process_start_ticks(pid_t pid, quint64 *ticks);

// When process `pid` started, in local time; invalid when that can't be told.
QDateTime process_start_time(pid_t pid);
// The same in milliseconds since the epoch (to the second: the system keeps its boot time so);
// -1 when it can't be told.
qint64 process_start_msecs(pid_t pid);

// True while process `pid` runs: it is there and has not ended. A process that has ended (was
// killed, say) and that its parent has not yet waited for runs no more: it can do nothing, and
// the locks it held are free.
bool process_runs(pid_t pid);

// The full name of the executable that process `pid` runs (a program replaced or removed since
// it started keeps the name it was started from); empty when it can't be read (another user's
// process).
QByteArray process_executable(pid_t pid);

// The file name of the program that process `pid` runs: its executable's, or where that can't be
// read (another user's process), the name the system keeps for it (cut to 15 bytes), with
// `fromExecutable` saying which.
QByteArray process_program(pid_t pid, bool *fromExecutable);

// True when process `pid` runs the same program as this process: the same executable, by its full
// name (so that a program replaced on disk since it started still counts, and another program
// that only shares its file name does not). Where the other's executable can't be read (another
// user's process), the names the system keeps for both, cut to 15 bytes, are compared.
bool runs_this_program(pid_t pid);

// Up to `limit` bytes of a small file (one of /proc's, or a lock file), links not followed and
// never blocking on a pipe; false when it can't be opened or read.
bool read_small_file(const QByteArray &path, int limit, QByteArray *text);
