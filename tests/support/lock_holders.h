#pragma once

// Processes and files for the tests of lock files: processes that a lock file may name (one that
// runs until the object goes, one that has ended, one that has ended and was not waited for),
// and a file's time set back or ahead.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qrl_test {

inline QByteArray this_host()
{
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return QByteArray(name);
}

// A process that runs until the object goes: this test program itself (forked, so that it runs
// the same executable as a launcher would), or another program reading its standard input.
class RunningProcess
{
public:
    explicit RunningProcess(const char *program = nullptr)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        if (program) {
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
            char *argv[] = {const_cast<char *>(program), nullptr};
            if (posix_spawnp(&_pid, program, &actions, nullptr, argv, environ) != 0)
                _pid = -1;
            posix_spawn_file_actions_destroy(&actions);
        } else {
            _pid = ::fork();
            if (_pid == 0) {
                ::close(fds[1]);
                char byte;
                while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
                }
                ::_exit(0);
            }
        }
        ::close(fds[0]);
        _stdin = fds[1];
    }
    ~RunningProcess()
    {
        ::close(_stdin);
        if (_pid > 0)
            ::waitpid(_pid, nullptr, 0);
    }
    RunningProcess(const RunningProcess &) = delete;
    RunningProcess &operator=(const RunningProcess &) = delete;
    pid_t pid() const { return _pid; }

private:
    pid_t _pid = -1;
    int _stdin = -1;
};

// A process that has ended and that its parent (this test) has not waited for until the object
// goes: as a holder killed and not yet reaped.
class EndedProcess
{
public:
    EndedProcess()
    {
        _pid = ::fork();
        if (_pid == 0)
            ::_exit(0);
        // Ended once it can be waited for; not taken away by the look.
        siginfo_t info;
        ::waitid(P_PID, id_t(_pid), &info, WEXITED | WNOWAIT);
    }
    ~EndedProcess() { ::waitpid(_pid, nullptr, 0); }
    EndedProcess(const EndedProcess &) = delete;
    EndedProcess &operator=(const EndedProcess &) = delete;
    pid_t pid() const { return _pid; }

private:
    pid_t _pid = -1;
};

// A process id that runs no process: a child that has ended and been waited for.
inline pid_t ended_process()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// The file's time set back by seconds (ahead for a negative number); true when it was set.
inline bool set_file_age(const QString &path, int seconds)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Every name in the folder, hidden ones too, sorted.
inline QStringList folder_listing(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

} // namespace qrl_test
