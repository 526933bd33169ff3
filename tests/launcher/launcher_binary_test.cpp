// Runs the real launcher program in a temporary program directory against the fake server.
#include "fake_http_server.h"
#include "test_archives.h"

#include "support/temp_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegExp>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class LauncherBinaryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        program = dir.path() + "/Quadrel";
        home = dir.path() + "/home";
        QDir().mkpath(program);
        QDir().mkpath(home + "/.config");
        write_file(program + "/version.ini", "Version: 1.0.5\n");
        // The main program stand-in records each start with its arguments.
        write_file(program + "/qrl", "#!/bin/sh\necho \"started $#\" >> started.txt\n");
        QFile::setPermissions(program + "/qrl", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString settingsPath() const { return home + "/.config/Veltrane/Quadrel.conf"; }

    int runLauncher(const QStringList &arguments, const QString &extraPath = QString())
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (!extraPath.isEmpty())
            env.insert("PATH", extraPath + ":" + env.value("PATH"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(program);
        process.start(QStringLiteral(LAUNCHER_BINARY), arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().constData();
        return process.exitCode();
    }

    static QByteArray waitForFile(const QString &path)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000 && QFileInfo(path).size() == 0)
            QThread::msleep(20);
        QThread::msleep(50);
        return read_file(path);
    }

    QTemporaryDir dir;
    QString program;
    QString home;
};

TEST_F(LauncherBinaryTest, ChecksTheServerStoresTheIdentifierAndStartsTheMainProgram)
{
    FakeHttpServer server([](int, const QByteArray &) {
        return FakeHttpServer::ok("Version: 1.0.5");
    });
    {
        QDir().mkpath(QFileInfo(settingsPath()).path());
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue("update_server", QStringLiteral("127.0.0.1:%1").arg(server.port()));
    }
    EXPECT_EQ(runLauncher({}), 0);
    EXPECT_EQ(waitForFile(program + "/started.txt"), "started 0\n");

    QSettings settings(settingsPath(), QSettings::IniFormat);
    const QString guid = settings.value("guid").toString();
    EXPECT_TRUE(QRegExp("[0-9a-f]{32}").exactMatch(guid)) << guid.toStdString();
    EXPECT_EQ(settings.value("updates_enabled").toUInt(), 1u);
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
        QDir().mkpath(QFileInfo(settingsPath()).path());
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue("update_server", "updates.example.invalid:8080");
        settings.setValue("guid", "00112233445566778899aabbccddeeff");
    }
    EXPECT_EQ(runLauncher({"--uninstall"}, bin.path()), 0);
    const QByteArray opened = waitForFile(bin.path() + "/opened");
    EXPECT_TRUE(opened.startsWith("http://updates.example.invalid:8080/version_checker?guid="
                                  "00112233445566778899aabbccddeeff&version=1%2E0%2E5&action=1&tz="))
        << opened.constData();
    QThread::msleep(200);
    EXPECT_FALSE(QFile::exists(program + "/started.txt"));
}

} // namespace
