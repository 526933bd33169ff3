#include "unprivileged.h"

#include "hang_guard.h"
#include "temp_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qrl_test {

namespace {

uid_t handedUid = 0;
gid_t handedGid = 0;

int hand_over_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::lchown(path, handedUid, handedGid) == 0 ? 0 : -1;
}

// Gives everything in the temporary home to the id, root's later files included: root itself
// passes every check whoever owns them.
bool hand_over_temp_home(uid_t uid, gid_t gid)
{
    handedUid = uid;
    handedGid = gid;
    return ::nftw(QFile::encodeName(temp_home()).constData(), hand_over_entry, 16, FTW_PHYS) == 0;
}

int thread_count()
{
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The forked child: gives up root, then runs the body. Its exit status says whether every check
// held; the failures themselves have been printed as they happened.
[[noreturn]] void run_child(const std::function<void(const QString &)> &body, const QString &folder, uid_t uid,
                            gid_t gid)
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::setuid(0) == 0) {
        std::fprintf(stderr, "the child could not give up root: %s\n", std::strerror(errno));
        ::_exit(3);
    }
    // A change of ids makes the process undumpable, and the leak checker, which stops the
    // process's threads through ptrace, could then not attach to it.
    ::prctl(PR_SET_DUMPABLE, 1);
    const QByteArray home = QFile::encodeName(temp_home());
    if (::access(home.constData(), R_OK | W_OK | X_OK) != 0) {
        std::fprintf(stderr,
                     "the unprivileged child can't reach the temporary home %s (%s): every folder above it "
                     "must be searchable by uid %d (point TMPDIR at one that is)\n",
                     home.constData(), std::strerror(errno), int(uid));
        ::_exit(4);
    }
    // Root's runtime folder (which the window's platform may look at) is not the child's, and
    // the folder the tests were started in may be closed to it.
    const QByteArray runtime = home + "/.runtime-unprivileged";
    ::mkdir(runtime.constData(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    if (::chdir(QFile::encodeName(folder).constData()) != 0)
        ::_exit(5);

    body(folder);
    int status = testing::Test::HasFailure() ? 1 : 0;
#if defined(__SANITIZE_ADDRESS__)
    // The child ends without running the exit handlers (they belong to the parent's test run),
    // so its leaks are looked for here.
    if (__lsan_do_recoverable_leak_check() != 0)
        status = 2;
#endif
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace

void run_without_privileges(const std::function<void(const QString &)> &body)
{
    static int folders = 0;
    const QString folder = temp_home() + QStringLiteral("/unprivileged-%1").arg(++folders);
    ASSERT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
    if (::geteuid() != 0) {
        body(folder);
        return;
    }

    const passwd *user = ::getpwnam("nobody");
    if (!user || user->pw_uid == 0)
        GTEST_SKIP() << "running as root, and there is no unprivileged user id (nobody) to check permissions as";
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    ASSERT_TRUE(hand_over_temp_home(uid, gid)) << "can't hand " << temp_home().toStdString() << " over to uid " << uid;
    // A thread that was joined (a QThread's wait() returns as its run ends) may still be leaving
    // the system for a moment after: wait until this is the process's only thread.
    QElapsedTimer waited;
    waited.start();
    while (thread_count() > 1 && waited.elapsed() < qrl_test::hang_guard_ms)
        ::usleep(1000);
    ASSERT_EQ(thread_count(), 1) << "threads still run in the test: a forked child would miss them";

    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0)
        run_child(body, folder, uid, gid);

    int status = 0;
    pid_t ended;
    while ((ended = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    ASSERT_EQ(ended, child) << std::strerror(errno);
    if (WIFSIGNALED(status))
        ADD_FAILURE() << "the unprivileged child (uid " << uid << ") ended by signal " << WTERMSIG(status);
    else
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "the unprivileged child (uid " << uid << ") failed: see its report above "
            << "(1 a check, 2 leaks, 3 giving up root, 4 the temporary home out of its reach)";
}

} // namespace qrl_test
