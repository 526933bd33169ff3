#include "disk.h"
#include "process.h"
#include "shell.h"
#include "system_info.h"
#include "tcp_socket.h"
#include "support/file_wait.h"
#include "support/hang_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// A shell script at `path` that its owner may run; false where it could not be written whole.
bool write_program(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush())
        return false;
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A listening socket on 127.0.0.1 at an ephemeral port.
struct Listener {
    int fd = -1;
    quint16 port = 0;
    Listener()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(fd, 4);
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
};

TEST(TcpSocket, SendsAndReceivesOverLoopback)
{
    Listener listener;
    TcpSocket socket;
    ASSERT_EQ(socket.connectTo("127.0.0.1", listener.port, 3000), TcpSocket::OK);
    EXPECT_TRUE(socket.isOpen());
    const int peer = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(socket.sendAll("ping", 4), TcpSocket::OK);
    char buffer[16];
    ASSERT_EQ(recv(peer, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(send(peer, "pong", 4, 0), 4);
    size_t got = 0;
    ASSERT_EQ(socket.receive(buffer, sizeof buffer, &got, 3000), TcpSocket::OK);
    EXPECT_EQ(QByteArray(buffer, int(got)), "pong");
    EXPECT_EQ(socket.receive(buffer, sizeof buffer, &got, 50), TcpSocket::TIMED_OUT);
    ::close(peer);
    EXPECT_EQ(socket.receive(buffer, sizeof buffer, &got, 3000), TcpSocket::CLOSED);
    socket.close();
    EXPECT_FALSE(socket.isOpen());
}

TEST(TcpSocket, ConnectFailures)
{
    quint16 closedPort;
    {
        Listener gone;
        closedPort = gone.port;
    }
    TcpSocket socket;
    EXPECT_EQ(socket.connectTo("127.0.0.1", closedPort, 3000), TcpSocket::CONNECT_FAILED);
    EXPECT_EQ(socket.connectTo("host.invalid", 80, 3000), TcpSocket::RESOLVE_FAILED);
    EXPECT_EQ(socket.connectTo("", 80, 3000), TcpSocket::RESOLVE_FAILED);
    EXPECT_FALSE(socket.isOpen());
}

TEST(TcpSocket, AbortFromAnotherThreadEndsAWaitingReceive)
{
    Listener listener;
    TcpSocket socket;
    ASSERT_EQ(socket.connectTo("localhost", listener.port, 3000), TcpSocket::OK);
    std::thread aborter([&socket] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        socket.abort();
    });
    char buffer[4];
    size_t got = 0;
    // Only the abort can end this wait: the listener never sends, and the time-out is a hang guard.
    EXPECT_EQ(socket.receive(buffer, sizeof buffer, &got, qrl_test::hang_guard_ms), TcpSocket::ABORTED);
    aborter.join();
    EXPECT_EQ(socket.sendAll("x", 1), TcpSocket::ABORTED);
    socket.clearAbort();
    EXPECT_FALSE(socket.aborted());
}

TEST(Disk, FreeSpaceAndMountPoint)
{
    QTemporaryDir dir;
    EXPECT_GT(free_disk_space(dir.path()), 0);
    EXPECT_EQ(free_disk_space(dir.path() + "/no/such/dir"), -1);
    const QString mount = volume_mount_point(dir.path());
    EXPECT_TRUE(mount.startsWith('/'));
    EXPECT_TRUE(dir.path().startsWith(mount));
}

TEST(SystemInfo, NamesAndCountry)
{
    EXPECT_FALSE(os_product_name().isEmpty());
    const QString country = locale_country_code();
    EXPECT_TRUE(country.isEmpty() || (country.size() == 2 && country == country.toUpper()))
        << country.toStdString();
}

TEST(Process, StartsDetachedInTheGivenDirectory)
{
    QTemporaryDir dir;
    const QString script = dir.path() + "/prog";
    // Written aside and renamed, so that the file is whole once it is there.
    ASSERT_TRUE(write_program(script, "#!/bin/sh\n{ pwd; echo \"$#\"; } > started.part && mv started.part started\n"));
    ASSERT_TRUE(start_detached(script, {}, dir.path()));
    EXPECT_EQ(qrl_test::wait_for_written_file(dir.path() + "/started"),
              (QFileInfo(dir.path()).canonicalFilePath() + "\n0\n").toUtf8());
    EXPECT_FALSE(start_detached(dir.path() + "/missing", {}, dir.path()));
}

// The host's choice of Qt's own event dispatcher is the host's: a program it starts sees the
// environment as it was, a QT_NO_GLIB of the user's own included.
TEST(Process, StartedProgramsGetTheEnvironmentWithoutTheHostsDispatcherChoice)
{
    QTemporaryDir dir;
    const QString script = dir.path() + "/prog";
    ASSERT_TRUE(write_program(script, "#!/bin/sh\necho \"${QT_NO_GLIB-unset}\" > \"$1.part\" && mv \"$1.part\" \"$1\"\n"));
    const auto seen = [&](const QString &name) {
        if (!start_detached(script, {name}, dir.path()))
            return QByteArray("not started");
        return qrl_test::wait_for_written_file(dir.path() + "/" + name);
    };

    // Set by whoever started the host: kept, and passed on.
    qputenv("QT_NO_GLIB", "1");
    choose_qt_event_dispatcher();
    EXPECT_EQ(qgetenv("QT_NO_GLIB"), "1");
    EXPECT_EQ(seen("users"), "1\n");

    // Set by the host: the host's own, and left out for the programs it starts.
    qunsetenv("QT_NO_GLIB");
    choose_qt_event_dispatcher();
    EXPECT_EQ(qgetenv("QT_NO_GLIB"), "1");
    EXPECT_EQ(seen("hosts"), "unset\n");
    qunsetenv("QT_NO_GLIB");
}

TEST(Shell, OpensUrlsThroughTheDesktopOpener)
{
    // A stand-in opener first on the search path records what it was asked to open.
    QTemporaryDir dir;
    const QString opener = dir.path() + "/xdg-open";
    ASSERT_TRUE(write_program(opener, ("#!/bin/sh\necho \"$1\" > " + dir.path() + "/opened\n").toUtf8()));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8() + ":" + oldPath);
    const bool started = open_url("http://example.invalid/x?a=1&b=2");
    qputenv("PATH", oldPath);
    ASSERT_TRUE(started);
    EXPECT_EQ(qrl_test::wait_for_written_file(dir.path() + "/opened"), "http://example.invalid/x?a=1&b=2\n");
}

} // namespace
