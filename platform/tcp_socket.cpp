/*
 * Runs one IPv4 TCP connection over a descriptor that is -1 while none is open. connectTo resolves
 * the host, connects in non-blocking mode so that poll can bound the wait, and stores the
 * descriptor only once it is connected and blocking again; sendAll and receive then work on it.
 * abort sets a flag that outlives the connection and wakes a blocked thread by shutting the socket
 * down. After it, clearAbort has to come before connectTo can succeed again.
 */
#include "tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

bool set_blocking(int fd, bool blocking)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    // Changes O_NONBLOCK alone, so that the other status flags survive.
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, wanted) == 0;
}

bool resolve(const QByteArray &host, in_addr *address)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.constData(), nullptr, &hints, &found) == 0 && found) {
        *address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
        return true;
    }
    return inet_pton(AF_INET, host.constData(), address) == 1;
}

} // namespace

TcpSocket::~TcpSocket()
{
    close();
}

TcpSocket::Result TcpSocket::connectTo(const QByteArray &host, quint16 port, int timeoutMs)
{
    close();
    in_addr address;
    if (host.isEmpty() || !resolve(host, &address))
        return RESOLVE_FAILED;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return CREATE_FAILED;
    sockaddr_in target;
    std::memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr = address;

    if (!set_blocking(fd, false)) {
        ::close(fd);
        return MODE_FAILED;
    }
    // EINPROGRESS is the normal answer of a non-blocking connect: the handshake goes on while poll
    // waits.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0
        && errno != EINPROGRESS) {
        ::close(fd);
        return CONNECT_FAILED;
    }
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // Writable means only that the attempt has ended; SO_ERROR tells how, 0 for connected. A
    // time-out makes poll return 0, which fails here too.
    if (poll(&p, 1, timeoutMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0
        || error != 0) {
        ::close(fd);
        return CONNECT_FAILED;
    }
    if (!set_blocking(fd, true)) {
        ::close(fd);
        return MODE_FAILED;
    }
    // Flag and descriptor are handled under one lock: an abort is either seen here or comes later
    // and finds _fd to shut down.
    std::lock_guard<std::mutex> lock(_mutex);
    if (_aborted) {
        ::close(fd);
        return ABORTED;
    }
    _fd = fd;
    return OK;
}

TcpSocket::Result TcpSocket::sendAll(const char *data, size_t size)
{
    const int fd = _fd;
    if (fd < 0)
        return aborted() ? ABORTED : SEND_FAILED;
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, where SIGPIPE would by
        // default end the process.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (aborted())
                return ABORTED;
            return (errno == EPIPE || errno == ECONNRESET || errno == ECONNABORTED) ? CLOSED
                                                                                     : SEND_FAILED;
        }
        // send may take only part: 400 of 1000 bytes accepted leaves 600 for the next round.
        data += sent;
        size -= size_t(sent);
    }
    return OK;
}

TcpSocket::Result TcpSocket::receive(char *buffer, size_t capacity, size_t *received,
                                     int timeoutMs)
{
    *received = 0;
    const int fd = _fd;
    if (fd < 0)
        return aborted() ? ABORTED : RECEIVE_FAILED;
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // The shutdown in abort also ends the poll, so the flag is checked before `ready` is
    // interpreted.
    if (aborted())
        return ABORTED;
    if (ready == 0)
        return TIMED_OUT;
    if (ready < 0)
        return RECEIVE_FAILED;
    ssize_t got;
    do {
        got = ::recv(fd, buffer, capacity, 0);
    } while (got < 0 && errno == EINTR);
    // After a shutdown recv returns 0, which would otherwise pass for the peer's CLOSED.
    if (aborted())
        return ABORTED;
    if (got == 0)
        return CLOSED;
    if (got < 0)
        return (errno == ECONNRESET || errno == ECONNABORTED) ? CLOSED : RECEIVE_FAILED;
    *received = size_t(got);
    return OK;
}

void TcpSocket::close()
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

void TcpSocket::adopt(int fd)
{
    std::lock_guard<std::mutex> lock(_mutex);
    if (_fd >= 0)
        ::close(_fd);
    _fd = fd;
}

bool TcpSocket::isOpen() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _fd >= 0;
}

void TcpSocket::abort()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _aborted = true;
    // Shutting down without closing keeps the descriptor number taken, so the woken thread can't
    // hit another file that reuses it.
    if (_fd >= 0)
        ::shutdown(_fd, SHUT_RDWR);
}

void TcpSocket::clearAbort()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _aborted = false;
}

bool TcpSocket::aborted() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _aborted;
}
