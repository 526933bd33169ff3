/*
 * Runs a blocking-socket HTTP server on its own threads and answers with replies built from
 * literal bytes. The constructor binds the socket and starts run(), which accepts connections and
 * gives each a thread in serve(). That thread loops: read a request, log it, ask the handler, send
 * the reply's pieces. The threads share the stop flag, which their waits poll in short slices so
 * that the destructor can join them; separate mutexes guard the request log, the handler and the
 * thread list.
 */
#include "fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

FakeHttpServer::FakeHttpServer(Handler handler)
    : _handler(std::move(handler))
{
    // Close-on-exec keeps a program started by a test from inheriting the socket and holding the
    // port open after the server is gone.
    _listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listenFd < 0)
        throw std::runtime_error("socket");
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Port 0 lets the kernel choose a free port, so getsockname must read the real one back after
    // bind.
    if (bind(_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(_listenFd, 8) != 0
        || getsockname(_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(_listenFd);
        throw std::runtime_error("bind");
    }
    _port = ntohs(address.sin_port);
    _thread = std::thread([this] { run(); });
}

FakeHttpServer::~FakeHttpServer()
{
    _stop = true;
    // Once the accepting thread is joined, no connection thread can be added and nothing polls the
    // listening descriptor, so it can be closed and the list joined.
    _thread.join();
    ::close(_listenFd);
    std::lock_guard<std::mutex> lock(_connectionMutex);
    for (std::thread &thread : _connectionThreads)
        thread.join();
}

QList<QByteArray> FakeHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

bool FakeHttpServer::waitReadable(int fd)
{
    while (!_stop) {
        pollfd p{fd, POLLIN, 0};
        // A hang-up or error also makes poll return above 0; the caller's next recv or accept then
        // reports it.
        if (poll(&p, 1, 50) > 0)
            return true;
    }
    return false;
}

bool FakeHttpServer::pause(int ms)
{
    // Sleeps in slices, so pause(50) waits 20, 20 and 10 ms and checks for a stop between them.
    for (int left = ms; left > 0 && !_stop; left -= 20)
        poll(nullptr, 0, std::min(left, 20));
    return !_stop;
}

void FakeHttpServer::run()
{
    while (waitReadable(_listenFd)) {
        const int fd = accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++_connections;
        std::lock_guard<std::mutex> lock(_connectionMutex);
        _connectionThreads.emplace_back([this, fd] {
            serve(fd);
            ::close(fd);
        });
    }
}

bool FakeHttpServer::readRequest(int fd, QByteArray *request)
{
    request->clear();
    qint64 bodyLength = -1;
    int headLength = -1;
    char buffer[4096];
    for (;;) {
        if (headLength < 0) {
            const int end = request->indexOf("\r\n\r\n");
            if (end >= 0) {
                headLength = end + 4;
                bodyLength = 0;
                for (const QByteArray &line : request->left(end).split('\n')) {
                    // The name with its colon is 15 characters; trimmed() drops the space after it
                    // and the carriage return that splitting at line feeds leaves.
                    if (line.toLower().startsWith("content-length:"))
                        bodyLength = line.mid(15).trimmed().toLongLong();
                }
            }
        }
        // Tested before receiving more, as a client awaiting its answer sends nothing further. A
        // 38-byte head announcing 3 body bytes is complete at 41.
        if (headLength >= 0 && request->size() >= headLength + bodyLength)
            return true;
        if (!waitReadable(fd))
            return false;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        request->append(buffer, int(got));
    }
}

void FakeHttpServer::serve(int fd)
{
    char buffer[4096];
    for (;;) {
        QByteArray request;
        if (!readRequest(fd, &request))
            return;
        int index;
        {
            // One lock covers both steps, so the index matches the request's place in requests().
            // It is released before the handler runs, which may thus call requests() itself.
            std::lock_guard<std::mutex> lock(_mutex);
            index = _requests.size();
            _requests.append(request);
        }
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(_handlerMutex);
            reply = _handler(index, request);
        }
        for (int i = 0; i < reply.pieces.size(); ++i) {
            if (i > 0 && reply.pauseMs > 0 && !pause(reply.pauseMs))
                return;
            const QByteArray &piece = reply.pieces[i];
            // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise
            // SIGPIPE and end the test process.
            if (send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL) < 0)
                return;
        }
        // A trickle takes precedence over stall and closeAfter.
        if (!reply.trickle.isEmpty()) {
            // One byte at a time, round and round, while the client listens.
            for (int i = 0; pause(reply.pauseMs); i = (i + 1) % reply.trickle.size()) {
                if (send(fd, reply.trickle.constData() + i, 1, MSG_NOSIGNAL) < 0)
                    return;
            }
            return;
        }
        if (reply.stall) {
            // Send nothing more, until the client gives up or the server stops.
            while (waitReadable(fd)) {
                if (recv(fd, buffer, sizeof buffer, 0) <= 0)
                    return;
            }
            return;
        }
        if (reply.closeAfter)
            return;
    }
}

FakeHttpServer::Reply FakeHttpServer::ok(const QByteArray &body)
{
    return raw("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
               + "\r\nContent-Type: text/plain\r\n\r\n" + body);
}

FakeHttpServer::Reply FakeHttpServer::status(int code, const QByteArray &reason)
{
    const QByteArray body = reason;
    return raw("HTTP/1.1 " + QByteArray::number(code) + " " + reason
               + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

FakeHttpServer::Reply FakeHttpServer::chunked(const QList<QByteArray> &chunks, int pauseMs)
{
    Reply reply;
    reply.pauseMs = pauseMs;
    reply.pieces << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are hexadecimal: 50000 bytes are announced as "c350". An empty chunk would read
    // as the end of the body.
    for (const QByteArray &chunk : chunks)
        reply.pieces << QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    reply.pieces << "0\r\n\r\n";
    return reply;
}

FakeHttpServer::Reply FakeHttpServer::raw(const QByteArray &text, bool closeAfter)
{
    Reply reply;
    reply.pieces << text;
    reply.closeAfter = closeAfter;
    return reply;
}

QByteArray FakeHttpServer::requestPath(const QByteArray &request)
{
    const int first = request.indexOf(' ');
    const int second = request.indexOf(' ', first + 1);
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, giving "/a?x=1", then "/a" without the
    // query.
    QByteArray target = request.mid(first + 1, second - first - 1);
    const int query = target.indexOf('?');
    return query >= 0 ? target.left(query) : target;
}
