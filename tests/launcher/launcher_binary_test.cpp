// Runs the real launcher program in a temporary program directory against the fake server.
#include "constants.h"
#include "fake_http_server.h"
#include "release.h"
#include "settings_file.h"
#include "test_archives.h"

#include "support/file_wait.h"
#include "support/hang_guard.h"
#include "support/temp_home.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegExp>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

#include <csignal>
#include <fcntl.h>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class LauncherBinaryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        program = dir.path() + "/Quadrel";
        home = dir.path() + "/home";
        SettingsFile::setFolder(home + "/.config");
        ASSERT_EQ(settings().fileName(), settingsPath());
        QDir().mkpath(program);
        QDir().mkpath(home + "/.config");
        write_file(program + "/version.ini", "Version: 1.0.5\n");
        // The main program stand-in records each start with its arguments.
        write_file(program + "/qrl", "#!/bin/sh\necho \"started $#\" >> started.txt\n");
        QFile::setPermissions(program + "/qrl", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // What a launcher starts becomes a child of this process once the launcher has gone, so
        // that the test can wait until all of it has ended.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void TearDown() override { SettingsFile::setFolder(QString()); }

    // The launcher's settings file in its home, set and checked through the program's own reader
    // and writer (see support/user_settings.h: Qt's settings class may trust a copy it read
    // before the launcher rewrote the file).
    QString settingsPath() const { return home + "/.config/Veltrane/Quadrel.conf"; }
    SettingsFile settings() const { return SettingsFile(organizationName, applicationName); }

    int runLauncher(const QStringList &arguments, const QString &extraPath = QString())
    {
        QProcess::ExitStatus status;
        const int code = runProgram(QStringLiteral(LAUNCHER_BINARY), arguments, {}, &status, extraPath);
        EXPECT_EQ(status, QProcess::NormalExit) << errors();
        return code;
    }

    // Runs binary in the program directory with the test's home and the extra environment;
    // -1 when it doesn't end within the time limit (it is killed then). Its standard error is
    // kept for errors().
    int runProgram(const QString &binary, const QStringList &arguments,
                   const QMap<QString, QString> &extra, QProcess::ExitStatus *status,
                   const QString &extraPath = QString(), const QString &workingDirectory = QString())
    {
        QProcess process;
        start(&process, binary, arguments, extra, extraPath, workingDirectory);
        *status = QProcess::CrashExit;
        return finish(&process, binary, status);
    }

    void start(QProcess *process, const QString &binary, const QStringList &arguments,
               const QMap<QString, QString> &extra, const QString &extraPath = QString(),
               const QString &workingDirectory = QString())
    {
        pauseBetweenLaunches();
        ++launches;
        ++running;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (!extraPath.isEmpty())
            env.insert("PATH", extraPath + ":" + env.value("PATH"));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(workingDirectory.isEmpty() ? program : workingDirectory);
        process->start(binary, arguments);
    }

    // Waits for the program's end: its exit code, or -1 when it doesn't end in time (it is
    // killed then).
    int finish(QProcess *process, const QString &binary, QProcess::ExitStatus *status)
    {
        // Only a launcher that hangs for good meets this: ctest's own limit is what bounds a
        // slow machine.
        const bool ended = process->waitForFinished(qrl_test::hang_guard_ms);
        if (!ended) {
            process->kill();
            process->waitForFinished();
        }
        --running;
        lastErrors = process->readAllStandardError();
        if (!ended) {
            ADD_FAILURE() << binary.toStdString() << " did not end" << errors();
            return -1;
        }
        *status = process->exitStatus();
        return process->exitCode();
    }

    // QRL_TEST_LAUNCH_PAUSE=N (test-only, unset in the test command) makes every launch but the
    // first wait N seconds once no program of the test runs, as a machine that stalls between
    // two steps would: time that passes between launches, never inside one.
    void pauseBetweenLaunches()
    {
        const int seconds = qEnvironmentVariableIntValue("QRL_TEST_LAUNCH_PAUSE");
        if (seconds <= 0 || launches == 0 || running > 0)
            return;
        std::cerr << "launch " << launches + 1 << ": pausing " << seconds << " s" << std::endl;
        QThread::sleep(unsigned(seconds));
    }

    // The standard error of the last program run, for a failure's message.
    std::string errors() const
    {
        return lastErrors.isEmpty() ? std::string()
                                    : "\nits standard error:\n" + lastErrors.toStdString();
    }

    // The server, and no deadline of the launcher's but those that a test names: a loaded
    // machine, which may take any time, can't outlast one.
    void setServer(quint16 port, const QMap<QString, QVariant> &more = {})
    {
        SettingsFile file = settings();
        file.setValue("update_server", QStringLiteral("127.0.0.1:%1").arg(port));
        file.setValue("guid", "00112233445566778899aabbccddeeff");
        for (const char *deadline : {"update_check_deadline_ms", "update_report_deadline_ms",
                                     "update_download_deadline_ms"})
            file.setValue(deadline, 0);
        for (auto it = more.begin(); it != more.end(); ++it)
            file.setValue(it.key(), it.value());
    }

    // The lines that the main program's stand-in wrote (into file, by default the program
    // folder's started.txt), once every program that the launchers started has ended (no
    // launcher may run then: the wait is for every child of this process).
    QByteArray started(const QString &file = QString()) const
    {
        while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
        return read_file(file.isEmpty() ? program + "/started.txt" : file);
    }

    static QByteArray waitForFile(const QString &path, const QProcess *producer = nullptr)
    {
        return waitForLines(path, 1, producer);
    }

    // Waits until the file at path holds at least `lines` whole lines (written by programs that
    // append one line each), woken by the kernel's notices on its folder, and, when the program
    // that writes it is given, by that program's end, after which the file is read once more;
    // returns its contents.
    static QByteArray waitForLines(const QString &path, int lines, const QProcess *producer = nullptr)
    {
        const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd < 0)
            return QByteArray();
        inotify_add_watch(fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
        const int ended = producer ? int(::syscall(SYS_pidfd_open, pid_t(producer->processId()), 0)) : -1;
        const auto whole = [lines](const QByteArray &text) {
            return text.endsWith('\n') && text.count('\n') >= lines;
        };
        QByteArray contents = read_file(path);
        while (!whole(contents)) {
            pollfd wake[2] = {{fd, POLLIN, 0}, {ended, POLLIN, 0}};
            if (::poll(wake, ended >= 0 ? 2 : 1, qrl_test::hang_guard_ms) <= 0)
                break;
            char events[4096];
            while (::read(fd, events, sizeof events) > 0) {
            }
            contents = read_file(path);
            if (wake[1].revents != 0)
                break;  // the writer has ended: what it wrote is all there will be
        }
        ::close(fd);
        if (ended >= 0)
            ::close(ended);
        return whole(contents) ? contents : QByteArray();
    }

    QTemporaryDir dir;
    QString program;
    QString home;
    QByteArray lastErrors;
    int launches = 0;  // programs started so far
    int running = 0;   // of them, not yet seen to end
};

TEST_F(LauncherBinaryTest, ChecksTheServerStoresTheIdentifierAndStartsTheMainProgram)
{
    FakeHttpServer server([](int, const QByteArray &) {
        return FakeHttpServer::ok("Version: 1.0.5");
    });
    {
        SettingsFile file = settings();
        file.setValue("update_server", QStringLiteral("127.0.0.1:%1").arg(server.port()));
        file.setValue("update_check_deadline_ms", 0);
    }
    EXPECT_EQ(runLauncher({}), 0) << errors();
    EXPECT_EQ(started(), "started 0\n");

    SettingsFile file = settings();
    const QString guid = file.value("guid").toString();
    EXPECT_TRUE(QRegExp("[0-9a-f]{32}").exactMatch(guid)) << guid.toStdString();
    EXPECT_EQ(file.value("updates_enabled").toUInt(), 1u);
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray request = server.requests()[0];
    EXPECT_TRUE(request.startsWith("GET /version_checker?guid=" + guid.toLatin1()
                                   + "&version=1%2E0%2E5&action=0&tz="))
        << request.constData();
    EXPECT_TRUE(request.contains(" HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
                                 + "\r\nUser-Agent: Http-Agent\r\n"));
}

TEST_F(LauncherBinaryTest, UninstallOpensTheBrowserAndStartsNothing)
{
    QTemporaryDir bin;
    write_file(bin.path() + "/xdg-open", ("#!/bin/sh\necho \"$1\" > " + bin.path() + "/opened\n").toUtf8());
    QFile::setPermissions(bin.path() + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        SettingsFile file = settings();
        file.setValue("update_server", "updates.example.invalid:8080");
        file.setValue("guid", "00112233445566778899aabbccddeeff");
    }
    EXPECT_EQ(runLauncher({"--uninstall"}, bin.path()), 0) << errors();
    // Once nothing the launcher started runs any more, the browser has been given the address,
    // and a qrl it had started would have written its line.
    started();
    EXPECT_FALSE(QFile::exists(program + "/started.txt"));
    const QByteArray opened = read_file(bin.path() + "/opened");
    EXPECT_TRUE(opened.startsWith("http://updates.example.invalid:8080/version_checker?guid="
                                  "00112233445566778899aabbccddeeff&version=1%2E0%2E5&action=1&tz="))
        << opened.constData();
}

// The update of the real program, against a release of 1.1.0, stopped or failing at the swap.
class LauncherUpdateTest : public LauncherBinaryTest
{
protected:
    void SetUp() override
    {
        LauncherBinaryTest::SetUp();
        release.files = {
            {"qrl", "#!/bin/sh\necho \"started $#\" >> started.txt\n# 1.1.0\n"},
            {"version.ini", "Version: 1.1.0\n"},
            {"tool", "#!/bin/sh\necho tool\n"},
            {"lib/x.so", QByteArray(3000, 'x')},
        };
        server = std::make_unique<FakeHttpServer>([this](int, const QByteArray &request) {
            const QByteArray path = FakeHttpServer::requestPath(request);
            if (path == "/version_checker" && !offer)
                return FakeHttpServer::ok("Version: 1.0.5");
            return release.reply(path);
        });
        setServer(server->port());
        oldFiles = snapshot(program);
        pristine = dir.path() + "/pristine";
        copyFolder(program, pristine);
    }

    static void copyFolder(const QString &from, const QString &to)
    {
        QDir().mkpath(to);
        for (const QString &name : QDir(from).entryList(QDir::Files | QDir::Hidden))
            ASSERT_TRUE(QFile::copy(from + "/" + name, to + "/" + name)) << name.toStdString();
    }

    // The program folder as it was before the first update.
    void resetProgram()
    {
        ASSERT_TRUE(QDir(program).removeRecursively());
        copyFolder(pristine, program);
        ASSERT_TRUE(snapshot(program) == oldFiles);
    }

    // The launcher with its file operations logged, and faulted as fault says.
    QStringList runWithSeam(const QString &fault, QProcess::ExitStatus *status,
                            QStringList *dialogs, const QString &where = QString())
    {
        const QString log = dir.path() + "/operations.log";
        const QString dialogLog = dir.path() + "/dialogs.log";
        QFile::remove(log);
        QFile::remove(dialogLog);
        // Each run is offered the update afresh.
        settings().remove("last_checked_version");
        runProgram(QStringLiteral(LAUNCHER_WITH_SEAM), {},
                   {{"QRL_TEST_FILE_FAULT", fault},
                    {"QRL_TEST_FILE_LOG", log},
                    {"QRL_TEST_DIALOG_LOG", dialogLog}},
                   status, QString(), where);
        if (dialogs)
            *dialogs = QString::fromUtf8(read_file(dialogLog)).split('\n', Qt::SkipEmptyParts);
        return QString::fromUtf8(read_file(log)).split('\n', Qt::SkipEmptyParts);
    }

    // The next start of the real launcher, with nothing newer offered: qrl must start, and
    // the folder must hold the old release or the new one whole. The old one is put back for the
    // next run.
    void restartAndExpectWhole(const std::string &what)
    {
        offer = false;
        QFile::remove(program + "/started.txt");
        EXPECT_EQ(runLauncher({}), 0) << what << errors();
        EXPECT_EQ(started(), "started 0\n") << what;
        QFile::remove(program + "/started.txt");
        auto now = snapshot(program);
        auto withoutArchives = now;
        for (auto it = withoutArchives.begin(); it != withoutArchives.end();)
            it = QString::fromStdString(it->first).endsWith(".gz") ? withoutArchives.erase(it)
                                                                   : std::next(it);
        EXPECT_TRUE(now == newFiles || withoutArchives == oldFiles) << what;
        offer = true;
        // The archives that an undone update keeps would spare the next run its downloads, and
        // a finished update would leave nothing to offer.
        resetProgram();
    }

    Release release;
    std::atomic<bool> offer{true};
    std::unique_ptr<FakeHttpServer> server;
    std::map<std::string, std::string> oldFiles;
    std::map<std::string, std::string> newFiles;
    QString pristine;
};

TEST_F(LauncherUpdateTest, KilledAtEachStepOfTheSwapTheNextStartRepairs)
{
    // An undisturbed update in a copy of the folder shows the file operations and the result.
    const QString copy = dir.path() + "/copy";
    copyFolder(program, copy);
    QProcess::ExitStatus status;
    QStringList dialogs;
    const QStringList operations = runWithSeam("none", &status, &dialogs, copy);
    ASSERT_EQ(status, QProcess::NormalExit);
    ASSERT_EQ(dialogs, (QStringList{"offer", "Update Quadrel: Program successfully updated"}));
    EXPECT_EQ(started(copy + "/started.txt"), "started 0\n");
    QFile::remove(copy + "/started.txt");
    newFiles = snapshot(copy);
    ASSERT_EQ(read_file(copy + "/version.ini"), "Version: 1.1.0\n");

    // Stopped just before each rename of the swap, and just after the last one.
    QList<int> points;
    for (const QString &line : operations) {
        if (line.section(' ', 1, 1) == "rename")
            points << line.section(' ', 0, 0).toInt();
    }
    ASSERT_EQ(points.size(), 6);  // qrl and version.ini moved aside, four new files put in place
    points << points.last() + 1;
    for (const int point : points) {
        const std::string what = "killed before " + operations[point].toStdString();
        const QStringList done = runWithSeam(QStringLiteral("kill:%1").arg(point), &status, nullptr);
        EXPECT_EQ(status, QProcess::CrashExit) << what << errors();
        // The run went as the undisturbed one did, up to the operation it was stopped at.
        ASSERT_FALSE(done.isEmpty()) << what << errors();
        EXPECT_EQ(done.last().toStdString(),
                  QString(operations[point]).replace(copy, program).toStdString())
            << errors();
        EXPECT_FALSE(QFile::exists(program + "/started.txt")) << what;
        restartAndExpectWhole(what);
    }
}

// A second launcher, started while the first one is held in the middle of its swap (every new
// file in place, the folder not yet flushed), waits for it: it touches nothing meanwhile, says
// nothing, and starts qrl once the first one has ended its update, which ends as if
// undisturbed. The same where the folder's own lock fails with ENOLCK, as on a network mount
// without a lock service, and a lock file stands in for it.
TEST_F(LauncherUpdateTest, SecondLauncherWaitsForTheFirstOnesUpdate)
{
    for (const QString &lockError : {QString(), QString::number(ENOLCK)}) {
        const std::string what = lockError.isEmpty() ? "folder lock" : "lock file";
        QMap<QString, QString> env;
        if (!lockError.isEmpty())
            env["QRL_TEST_LOCK_ERROR"] = lockError;
        const QString copy = dir.path() + "/copy";
        QDir(copy).removeRecursively();
        copyFolder(program, copy);
        const QString log = dir.path() + "/operations.log";
        QFile::remove(log);
        settings().remove("last_checked_version");
        QMap<QString, QString> referenceEnv = env;
        referenceEnv["QRL_TEST_FILE_LOG"] = log;
        QProcess::ExitStatus status;
        runProgram(QStringLiteral(LAUNCHER_WITH_SEAM), {}, referenceEnv, &status, QString(), copy);
        ASSERT_EQ(status, QProcess::NormalExit) << what << errors();
        const QStringList operations =
            QString::fromUtf8(read_file(log)).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(started(copy + "/started.txt"), "started 0\n") << what;
        QFile::remove(copy + "/started.txt");
        newFiles = snapshot(copy);
        int lastRename = -1;
        for (int i = 0; i < operations.size(); ++i) {
            if (operations[i].section(' ', 1, 1) == "rename")
                lastRename = i;
        }
        ASSERT_GT(lastRename, 0) << what;
        ASSERT_EQ(operations.value(lastRename + 1).section(' ', 1, 1), "sync") << what;

        const QString holdFile = dir.path() + "/held";
        const QString waitFile = dir.path() + "/waiting";
        const QString firstDialogs = dir.path() + "/first-dialogs.log";
        const QString secondDialogs = dir.path() + "/second-dialogs.log";
        for (const QString &file : {holdFile, waitFile, firstDialogs, secondDialogs})
            QFile::remove(file);
        settings().remove("last_checked_version");
        QMap<QString, QString> firstEnv = env;
        firstEnv["QRL_TEST_FILE_FAULT"] = QStringLiteral("hold:%1").arg(lastRename + 1);
        firstEnv["QRL_TEST_HOLD_FILE"] = holdFile;
        firstEnv["QRL_TEST_DIALOG_LOG"] = firstDialogs;
        QProcess first;
        start(&first, QStringLiteral(LAUNCHER_WITH_SEAM), {}, firstEnv);
        ASSERT_EQ(waitForFile(holdFile, &first), "held\n") << what;
        const auto held = snapshot(program);

        offer = false;
        QMap<QString, QString> secondEnv = env;
        secondEnv["QRL_TEST_WAIT_FILE"] = waitFile;
        secondEnv["QRL_TEST_DIALOG_LOG"] = secondDialogs;
        QProcess second;
        start(&second, QStringLiteral(LAUNCHER_WITH_SEAM), {}, secondEnv);
        // The second one has found the folder locked and waits.
        ASSERT_EQ(waitForFile(waitFile, &second), "waiting\n") << what;
        EXPECT_FALSE(QFile::exists(program + "/started.txt")) << what;
        EXPECT_TRUE(snapshot(program) == held) << what;

        ::kill(pid_t(first.processId()), SIGCONT);
        EXPECT_EQ(finish(&first, QStringLiteral(LAUNCHER_WITH_SEAM), &status), 0) << what;
        EXPECT_EQ(status, QProcess::NormalExit) << what << errors();
        EXPECT_EQ(finish(&second, QStringLiteral(LAUNCHER_WITH_SEAM), &status), 0) << what;
        EXPECT_EQ(status, QProcess::NormalExit) << what << errors();
        EXPECT_EQ(read_file(firstDialogs).toStdString(),
                  "offer\nUpdate Quadrel: Program successfully updated\n")
            << what;
        EXPECT_FALSE(QFile::exists(secondDialogs)) << what << read_file(secondDialogs).constData();
        // qrl started twice, once by each, both times into the whole new release.
        EXPECT_EQ(started(), "started 0\nstarted 0\n") << what;
        QFile::remove(program + "/started.txt");
        EXPECT_TRUE(snapshot(program) == newFiles) << what;
        EXPECT_FALSE(QFile::exists(program + "/update.lock")) << what;
        offer = true;
        resetProgram();
    }
}

// A first launcher that only shows a box (its offer, before anything is fetched or changed, or
// its final "successfully updated") holds no lock: a second start meanwhile checks for itself
// and starts qrl, without a word and without waiting for the box. The same with the lock file.
TEST_F(LauncherUpdateTest, BoxLeftOpenByTheFirstLauncherHoldsUpNoStart)
{
    for (const QString &lockError : {QString(), QString::number(ENOLCK)}) {
        for (const QString &box :
             {QStringLiteral("offer"),
              QStringLiteral("Update Quadrel: Program successfully updated")}) {
            const std::string what = box.toStdString() + (lockError.isEmpty() ? ", folder lock"
                                                                               : ", lock file");
            QMap<QString, QString> env;
            if (!lockError.isEmpty())
                env["QRL_TEST_LOCK_ERROR"] = lockError;
            const QString holdFile = dir.path() + "/held";
            const QString releaseFile = dir.path() + "/release-the-box";
            const QString firstDialogs = dir.path() + "/first-dialogs.log";
            const QString secondDialogs = dir.path() + "/second-dialogs.log";
            for (const QString &file : {holdFile, releaseFile, firstDialogs, secondDialogs})
                QFile::remove(file);
            settings().remove("last_checked_version");
            QMap<QString, QString> firstEnv = env;
            firstEnv["QRL_TEST_KEEP_OPEN"] = box;
            firstEnv["QRL_TEST_HOLD_FILE"] = holdFile;
            firstEnv["QRL_TEST_RELEASE_FILE"] = releaseFile;
            firstEnv["QRL_TEST_DIALOG_LOG"] = firstDialogs;
            QProcess first;
            start(&first, QStringLiteral(LAUNCHER_WITH_SEAM), {}, firstEnv);
            ASSERT_EQ(waitForFile(holdFile, &first), box.toUtf8() + '\n') << what;

            // The server offers the second start nothing newer.
            offer = false;
            QMap<QString, QString> secondEnv = env;
            secondEnv["QRL_TEST_DIALOG_LOG"] = secondDialogs;
            QProcess::ExitStatus status;
            EXPECT_EQ(runProgram(QStringLiteral(LAUNCHER_WITH_SEAM), {}, secondEnv, &status), 0)
                << what;
            EXPECT_EQ(status, QProcess::NormalExit) << what << errors();
            EXPECT_EQ(waitForLines(program + "/started.txt", 1), "started 0\n") << what;
            EXPECT_FALSE(QFile::exists(secondDialogs)) << what << read_file(secondDialogs).constData();

            write_file(releaseFile, "go\n");
            EXPECT_EQ(finish(&first, QStringLiteral(LAUNCHER_WITH_SEAM), &status), 0) << what;
            EXPECT_EQ(status, QProcess::NormalExit) << what << errors();
            EXPECT_EQ(read_file(firstDialogs).toStdString(),
                      "offer\nUpdate Quadrel: Program successfully updated\n")
                << what;
            EXPECT_EQ(started(), "started 0\nstarted 0\n") << what;
            EXPECT_EQ(read_file(program + "/version.ini"), "Version: 1.1.0\n") << what;
            EXPECT_FALSE(QFileInfo::exists(program + "/update.lock")) << what;
            offer = true;
            resetProgram();
        }
    }
}

// Where flock fails, a lock file that names another host and a swap under way (an update stopped
// half-way) make a second start wait with a window that names the file, its process, its host
// and since when; it offers to start the program now while the program is whole, and while its
// files are being replaced says when the lock is taken over instead; without a swap under way
// qrl starts at once with that word; a folder at the lock file's name is named as what stands in
// the way.
TEST_F(LauncherUpdateTest, LockFilesThatHoldUpTheUpdateAreNamed)
{
    settings().setValue("last_checked_version", "1.1.0");
    const QString lockFile = program + "/update.lock";
    const QByteArray foreign = "77 other.invalid b 5 1700000000000\n";
    const QString since = QDateTime::fromMSecsSinceEpoch(1700000000000).toString("yyyy-MM-dd hh:mm:ss");
    const QString named =
        "\"" + lockFile + "\" (process 77 on host other.invalid, since " + since + ")";
    const QString waiting = "wait: Waiting for another update of the program to end ...  The "
                            "update is held up by " + named + ".  ";
    const QString startNow = "\"Start now\" starts the program without waiting for the update to "
                             "end.";
    // The lock file is written now: it is taken over 10 minutes on, if left as it is.
    const QString replaced = "The program's files are being replaced: it can be started once that "
                             "update has ended, or once its lock is taken over at * if it doesn't "
                             "go on. (Cancel: no Start now)";
    struct Case {
        const char *what;
        bool journal;       // an update stopped half-way is in the folder
        bool whole;         // its swap has not moved qrl aside
        bool folder;        // a folder at the lock file's name, not a lock file
        const char *answer; // in the waiting window
        QStringList dialogs;
        bool started;
    } cases[] = {
        {"swap under way, the program whole, start now", true, true, false, "start",
         {waiting + startNow}, true},
        {"swap under way, half replaced: no start now", true, false, false, "start",
         {waiting + replaced}, false},
        {"no swap under way", false, true, false, "", {"Update Quadrel: Another update of the program "
                                                       "is under way (" + named + "). The program was "
                                                       "started without a check for updates."}, true},
        {"a folder", true, false, true, "", {"Error: Can't lock the program folder: \"" + lockFile
                                             + "\" (a folder) is not a lock file of this program. "
                                               "Remove it to let the program be updated.",
                                             "Error: Can't start child process. An update of the "
                                             "program is not finished yet: start the program again "
                                             "to finish or undo it."}, false},
    };
    for (const Case &c : cases) {
        if (c.journal) {
            // Stopped with the old qrl saved and nothing in its place yet, or before that.
            if (!c.whole) {
                ASSERT_TRUE(QFile::rename(program + "/qrl", program + "/qrl.2"));
            }
            write_file(program + "/update.journal",
                       "qrl update journal 1\nfile 1 1 3 1 qrl\nend\n");
        }
        if (c.folder)
            QDir().mkpath(lockFile);
        else
            write_file(lockFile, foreign);
        const auto before = snapshot(program);
        const QString dialogLog = dir.path() + "/lock-dialogs.log";
        QFile::remove(dialogLog);
        QProcess::ExitStatus status;
        EXPECT_EQ(runProgram(QStringLiteral(LAUNCHER_WITH_SEAM), {},
                             {{"QRL_TEST_LOCK_ERROR", QString::number(ENOLCK)},
                              {"QRL_TEST_WAIT_ANSWER", c.answer},
                              {"QRL_TEST_DIALOG_LOG", dialogLog}},
                             &status),
                  0)
            << c.what;
        EXPECT_EQ(status, QProcess::NormalExit) << c.what << errors();
        // Once nothing that the launcher started runs any more, a qrl it started has written
        // its line, or failed to start (the journal's swap left no qrl).
        EXPECT_EQ(started() == "started 0\n", c.started) << c.what;
        const QStringList dialogs = QString::fromUtf8(read_file(dialogLog)).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(dialogs.size(), c.dialogs.size()) << c.what << "\n" << dialogs.join('\n').toStdString();
        for (int i = 0; i < dialogs.size(); ++i) {
            EXPECT_TRUE(QRegExp(c.dialogs[i], Qt::CaseSensitive, QRegExp::Wildcard).exactMatch(dialogs[i]))
                << c.what << "\n" << dialogs[i].toStdString() << "\n" << c.dialogs[i].toStdString();
        }
        QFile::remove(program + "/started.txt");
        EXPECT_TRUE(snapshot(program) == before) << c.what;
        resetProgram();
        QDir(lockFile).removeRecursively();
    }
}

// A launcher killed while it took the lock file (its line written, not yet linked to the lock
// file's name) holds up nothing: the next start takes the lock at once and updates, and the
// file it left goes.
TEST_F(LauncherUpdateTest, LauncherKilledWhileTakingTheLockHoldsUpNothing)
{
    const QString log = dir.path() + "/lock-operations.log";
    QProcess::ExitStatus status;
    settings().setValue("last_checked_version", "1.1.0");
    runProgram(QStringLiteral(LAUNCHER_WITH_SEAM), {},
               {{"QRL_TEST_LOCK_ERROR", QString::number(ENOLCK)}, {"QRL_TEST_FILE_LOG", log}},
               &status);
    ASSERT_EQ(status, QProcess::NormalExit) << errors();
    const QStringList operations = QString::fromUtf8(read_file(log)).split('\n', Qt::SkipEmptyParts);
    int link = -1;
    for (int i = 0; i < operations.size() && link < 0; ++i) {
        if (operations[i].section(' ', 1, 1) == "link")
            link = i;
    }
    ASSERT_GT(link, 0) << operations.join('\n').toStdString();
    QFile::remove(program + "/started.txt");
    runProgram(QStringLiteral(LAUNCHER_WITH_SEAM), {},
               {{"QRL_TEST_LOCK_ERROR", QString::number(ENOLCK)},
                {"QRL_TEST_FILE_FAULT", QStringLiteral("kill:%1").arg(link)}},
               &status);
    ASSERT_EQ(status, QProcess::CrashExit);
    const QStringList left = QDir(program).entryList({"update.lock*"}, QDir::Files);
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_NE(left[0], "update.lock");

    const QString dialogLog = dir.path() + "/after-kill-dialogs.log";
    settings().remove("last_checked_version");
    runProgram(QStringLiteral(LAUNCHER_WITH_SEAM), {},
               {{"QRL_TEST_LOCK_ERROR", QString::number(ENOLCK)}, {"QRL_TEST_DIALOG_LOG", dialogLog}},
               &status);
    EXPECT_EQ(status, QProcess::NormalExit) << errors();
    EXPECT_EQ(read_file(dialogLog).toStdString(), "offer\nUpdate Quadrel: Program successfully updated\n");
    EXPECT_EQ(started(), "started 0\n");
    EXPECT_TRUE(QDir(program).entryList({"update.lock*"}, QDir::Files).isEmpty());
}

// A program folder whose name holds a byte that is not UTF-8 (Latin-1 "é"): the update goes
// through and qrl starts, every name reaching the system as it is.
TEST_F(LauncherUpdateTest, FolderNamedInLatin1IsUpdatedAndStarts)
{
    const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/prog\xe9";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    auto put = [&folder](const char *name, const QByteArray &content, mode_t mode) {
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
    };
    const QString started = dir.path() + "/latin1-started.txt";
    const QByteArray qrl = "#!/bin/sh\necho \"started $#\" >> " + QFile::encodeName(started) + "\n";
    put("version.ini", "Version: 1.0.5\n", 0644);
    put("qrl", qrl, 0755);
    release.files[0].content = qrl + "# 1.1.0\n";
    const QString dialogLog = dir.path() + "/latin1-dialogs.log";
    settings().remove("last_checked_version");
    QProcess process;
    // The name can't pass through a QString: the shell makes it from its octal escape.
    start(&process, "/bin/sh",
          {"-c", "cd \"$(printf 'prog\\351')\" && exec \"$0\"", QStringLiteral(LAUNCHER_WITH_SEAM)},
          {{"QRL_TEST_DIALOG_LOG", dialogLog}}, QString(), dir.path());
    QProcess::ExitStatus status;
    EXPECT_EQ(finish(&process, "/bin/sh", &status), 0) << errors();
    EXPECT_EQ(status, QProcess::NormalExit);
    EXPECT_EQ(read_file(dialogLog).toStdString(),
              "offer\nUpdate Quadrel: Program successfully updated\n");
    EXPECT_EQ(this->started(started), "started 0\n");
    std::ifstream version(folder + "/version.ini");
    std::string line;
    std::getline(version, line);
    EXPECT_EQ(line, "Version: 1.1.0");
}

// Lists that reach the programs through folder links: one back to the program folder ("self")
// and one from a subfolder up to it ("share/top"). A "deleted" list naming every file that keeps
// the program and its updates going through them removes none: the update ends as usual, qrl
// starts, and so does the next start. A "files" list that names the launcher through a link is
// refused whole: nothing is fetched or changed. The same where flock fails and the lock file
// stands in the folder meanwhile.
TEST_F(LauncherUpdateTest, ListsThroughFolderLinksSpareTheProgram)
{
    const QStringList kept{"launcher", "qrl", "version.ini", "install.ini", "update.journal",
                           "update.lock"};
    write_file(program + "/launcher", "the running launcher");
    write_file(program + "/install.ini", "[General]\nDisplayVersion=1.0.5\n");
    ASSERT_TRUE(QFile::link(".", program + "/self"));
    QDir().mkpath(program + "/share");
    ASSERT_TRUE(QFile::link("..", program + "/share/top"));
    QByteArray deleted;
    for (const QString &name : kept)
        deleted += "self/" + name.toUtf8() + "\nshare/top/" + name.toUtf8() + '\n';
    const Release original = release;
    for (const QString &lockError : {QString(), QString::number(ENOLCK)}) {
        for (const bool viaFiles : {false, true}) {
            const std::string what = std::string(viaFiles ? "files list" : "deleted list")
                                     + (lockError.isEmpty() ? ", folder lock" : ", lock file");
            release = original;
            release.deleted = deleted;
            if (viaFiles)
                release.files << Release::File{"self/launcher", "a launcher through a link"};
            const auto before = snapshot(program);
            const int requests = server->requests().size();
            settings().remove("last_checked_version");
            const QString dialogLog = dir.path() + "/links-dialogs.log";
            QFile::remove(dialogLog);
            QFile::remove(program + "/started.txt");
            QMap<QString, QString> env{{"QRL_TEST_DIALOG_LOG", dialogLog}};
            if (!lockError.isEmpty())
                env["QRL_TEST_LOCK_ERROR"] = lockError;
            QProcess::ExitStatus status;
            EXPECT_EQ(runProgram(QStringLiteral(LAUNCHER_WITH_SEAM), {}, env, &status), 0) << what;
            EXPECT_EQ(status, QProcess::NormalExit) << what << errors();
            EXPECT_EQ(started(), "started 0\n") << what;
            if (viaFiles) {
                EXPECT_FALSE(QFile::exists(dialogLog)) << what;
                EXPECT_TRUE(snapshot(program) == before) << what;
                EXPECT_TRUE(server->requests().last().contains(
                    "message=Can't%20parse%20received%20%22files%22%20file"))
                    << what;
                EXPECT_EQ(server->requests().size(), requests + 5) << what;
                continue;
            }
            EXPECT_EQ(read_file(dialogLog).toStdString(),
                      "offer\nUpdate Quadrel: Program successfully updated\n")
                << what;
            EXPECT_EQ(read_file(program + "/launcher"), "the running launcher") << what;
            EXPECT_EQ(read_file(program + "/version.ini"), "Version: 1.1.0\n") << what;
            EXPECT_EQ(read_file(program + "/install.ini"),
                      "[General]\nDisplayName=Quadrel v1.1.0\nDisplayVersion=1.1.0\n")
                << what;
            for (const char *gone : {"update.journal", "update.lock"})
                EXPECT_FALSE(QFileInfo::exists(program + "/" + gone)) << what << gone;
            // The next start finds the program whole and starts it.
            QFile::remove(program + "/started.txt");
            offer = false;
            EXPECT_EQ(runLauncher({}), 0) << what << errors();
            EXPECT_EQ(started(), "started 0\n") << what;
            offer = true;
            for (const Release::File &file : original.files)
                QFile::remove(program + "/" + file.path);
            write_file(program + "/qrl", "#!/bin/sh\necho \"started $#\" >> started.txt\n");
            QFile::setPermissions(program + "/qrl",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            write_file(program + "/version.ini", "Version: 1.0.5\n");
            write_file(program + "/install.ini", "[General]\nDisplayVersion=1.0.5\n");
        }
    }
}

// Renames failing from the first new file put in place on, as on a volume gone read-only.
TEST_F(LauncherUpdateTest, FailedRollbackIsNamedAndRepairedAtTheNextStart)
{
    QProcess::ExitStatus status;
    const QString copy = dir.path() + "/copy";
    copyFolder(program, copy);
    const QStringList operations = runWithSeam("none", &status, nullptr, copy);
    int firstPlace = -1;
    for (const QString &line : operations) {
        if (firstPlace < 0 && line.section(' ', 1, 1) == "rename" && line.endsWith(".1"))
            firstPlace = line.section(' ', 0, 0).toInt();
    }
    ASSERT_GT(firstPlace, 0);
    QStringList dialogs;
    runWithSeam(QStringLiteral("failfrom:%1:30").arg(firstPlace), &status, &dialogs);
    EXPECT_EQ(status, QProcess::NormalExit) << errors();
    const QStringList expected{
        "offer",
        "Error: Can't rename file \"qrl.1\"  Can't restore \"qrl\", \"version.ini\". It will be "
        "restored at the next start.",
        "Error: Can't start child process. An update of the program is not finished yet: start "
        "the program again to finish or undo it."};
    EXPECT_EQ(dialogs.join("\n").toStdString(), expected.join("\n").toStdString());
    restartAndExpectWhole("after the failed rollback");
    EXPECT_EQ(read_file(program + "/version.ini"), "Version: 1.0.5\n");
}

// A server that trickles its answer without end, or announces one of 2.5 GB, holds nothing up:
// qrl starts.
TEST_F(LauncherBinaryTest, HostileAnswersEndInTheStartOfTheMainProgram)
{
    FakeHttpServer::Reply trickle;
    trickle.pieces << "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    trickle.trickle = "V";
    trickle.pauseMs = 300;
    const FakeHttpServer::Reply huge =
        FakeHttpServer::raw("HTTP/1.1 200 OK\r\nContent-Length: 2500000000\r\n\r\nqrl;1;2;3;4\n");
    for (const bool slow : {true, false}) {
        FakeHttpServer server([&](int, const QByteArray &request) {
            if (slow)
                return trickle;
            return FakeHttpServer::requestPath(request) == "/version_checker"
                       ? FakeHttpServer::ok("Version: 1.1.0")
                       : huge;
        });
        setServer(server.port(), {{"update_check_deadline_ms", 1000}});
        QFile::remove(program + "/started.txt");
        EXPECT_EQ(runLauncher({}), 0) << slow << errors();
        EXPECT_EQ(started(), "started 0\n") << slow;
    }
}

} // namespace
