// How long a start of the launcher takes to start the main program, for each state of the
// program folder's lock, and what the user is shown meanwhile. The check for updates is
// switched off (updates_enabled=0), so that what is timed is the lock, the repair of an update
// stopped half-way where there is one, and the start; message boxes are answered at once, and
// the waiting window is tried at its interval until the wait is over, or for 15 seconds, after
// which the user is taken to press "Start now".
// Usage: qrl_bench_lock_starts
#include "file_ops.h"
#include "folder_lock.h"
#include "launcher_host.h"
#include "update_flow.h"
#include "update_journal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Settings in memory with the check switched off; what the desktop would show is collected.
class TimingHost : public LauncherHost
{
public:
    QStringList shown;
    QElapsedTimer clock;
    qint64 startedMs = -1;

    bool settingsExist() override { return true; }
    bool settingsWritable() override { return true; }
    QVariant setting(const QString &key) override
    {
        return key == QLatin1String("updates_enabled") ? QVariant(0u) : QVariant();
    }
    bool setSetting(const QString &, const QVariant &) override { return true; }
    void message(const QString &title, const QString &text, Icon) override
    {
        shown << title + QStringLiteral(": ") + text;
    }
    bool askRetry(const QString &, const QString &) override { return false; }
    bool startProgram(const QString &, const QString &) override
    {
        startedMs = clock.elapsed();
        return true;
    }
    bool openUrl(const QString &) override { return true; }
    qint64 freeSpace(const QString &) override { return -1; }
    QString mountPoint(const QString &) override { return QStringLiteral("/"); }
    QString osName() override { return QString(); }
    QString countryCode() override { return QString(); }
    bool offerUpdate(const UpdateOffer &) override { return false; }
    bool runDownload(DownloadJob &) override { return false; }
    void applyProgress(qint64, qint64) override {}
    WaitEnd waitForFolder(FolderWait &wait, int retryMs, int detailsAfterMs) override
    {
        QElapsedTimer waited;
        waited.start();
        bool named = false;
        for (;;) {
            QThread::msleep(ulong(retryMs));
            if (wait.retry()) {
                shown << QStringLiteral("the waiting window, for %1 ms").arg(waited.elapsed());
                return WAIT_OVER;
            }
            if (!named && waited.elapsed() >= detailsAfterMs) {
                named = true;
                shown << QStringLiteral("the waiting window, naming ") + wait.blocker();
            }
            if (waited.elapsed() >= 15000) {
                shown << QStringLiteral("(the user presses \"Start now\")");
                return START_NOW;
            }
        }
    }
};

QByteArray host_name()
{
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return QByteArray(name);
}

void write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}

// The file's time set back by seconds.
void age(const QString &path, int seconds)
{
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

} // namespace

int main()
{
    const QByteArray host = host_name();
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    struct Case {
        const char *what;
        bool flockWorks;
        bool otherHoldsFlock;
        QByteArray lockText;  // the lock file found; none when empty and ageSeconds < 0
        int ageSeconds;
        bool folder;          // a folder at the lock file's name
        bool journal;         // an update stopped half-way
    } cases[] = {
        {"folder lock free", true, false, "", -1, false, false},
        {"folder lock held, no swap under way", true, true, "", -1, false, false},
        {"folder lock held, swap under way", true, true, "", -1, false, true},
        {"lock file free", false, false, "", -1, false, false},
        {"lock file of a launcher gone", false, false, QByteArray::number(gone) + ' ' + host + '\n', 0, false, true},
        {"lock file of process 1", false, false, "1 " + host + '\n', 0, false, true},
        {"lock file without a line, 11 s old", false, false, "", 11, false, true},
        {"lock file without a line, fresh", false, false, "", 0, false, true},
        {"another host's, 11 minutes old", false, false, "77 other.invalid\n", 660, false, true},
        {"another host's, fresh, no swap under way", false, false, "77 other.invalid\n", 0, false, false},
        {"another host's, fresh, swap under way", false, false, "77 other.invalid\n", 0, false, true},
        {"a folder at update.lock", false, false, "", 0, true, true},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString root = dir.path();
        write(root + "/qrl", "#!/bin/sh\n");
        ::chmod(QFile::encodeName(root + "/qrl").constData(), 0755);
        if (c.journal) {
            // Stopped before its first swap: the repair only removes the new file beside qrl.
            write(root + "/qrl.1", "new");
            write(root + "/" + UpdateJournal::fileName,
                  "qrl update journal 1\nfile 1 1 3 1 qrl\nend\n");
        }
        const QString lockFile = root + "/" + FolderLock::fileName;
        if (c.folder)
            QDir().mkpath(lockFile);
        else if (c.ageSeconds >= 0) {
            write(lockFile, c.lockText);
            age(lockFile, c.ageSeconds);
        }
        fileops::set_hook([&c](fileops::Operation op, const QString &) {
            return op == fileops::LOCK && !c.flockWorks ? ENOLCK : 0;
        });
        FolderLock other;
        if (c.otherHoldsFlock)
            other.lock(root);
        TimingHost host;
        host.clock.start();
        {
            UpdateFlow flow(&host, root);
            flow.run({});
        }
        fileops::set_hook(nullptr);
        std::printf("%-42s qrl started after %6lld ms; shown: %s\n", c.what,
                    static_cast<long long>(host.startedMs),
                    host.shown.isEmpty() ? "nothing"
                                         : host.shown.join(QStringLiteral(" | ")).toUtf8().constData());
    }
    return 0;
}
