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

// The file name of the program that process `pid` runs: its executable's, or where that can't be
// read (another user's process), the name the system keeps for it (cut to 15 bytes), with
// `fromExecutable` saying which.
QByteArray process_program(pid_t pid, bool *fromExecutable);

// True when process `pid` runs the same program as this process (told by the executable's file
// name, so that a program replaced on disk since it started still counts).
bool runs_this_program(pid_t pid);

// Up to `limit` bytes of a small file (one of /proc's, or a lock file), links not followed and
// never blocking on a pipe; false when it can't be opened or read.
bool read_small_file(const QByteArray &path, int limit, QByteArray *text);
