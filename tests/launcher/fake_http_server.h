#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

// A scripted HTTP server for the tests: listens on 127.0.0.1 at an ephemeral port, serves each
// connection on its own thread, records every request byte for byte and answers each with what
// the test's handler returns (one handler call at a time). It answers for as long as it exists,
// however slowly the test goes; when it is destroyed it stops every connection and closes its
// socket, so that a client from then on is refused at once rather than left waiting.
class FakeHttpServer
{
public:
    struct Reply {
        QList<QByteArray> pieces;  // sent one by one, with pauseMs between them
        int pauseMs = 0;
        bool closeAfter = false;   // close the connection after this reply
        bool stall = false;        // after the pieces, keep the connection open and send nothing
        // After the pieces, send trickle (one byte at a time, pauseMs apart) until the client
        // goes or the server stops.
        QByteArray trickle;
    };
    using Handler = std::function<Reply(int index, const QByteArray &request)>;

    explicit FakeHttpServer(Handler handler);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer &) = delete;
    FakeHttpServer &operator=(const FakeHttpServer &) = delete;

    quint16 port() const { return _port; }
    QList<QByteArray> requests() const;
    int connections() const { return _connections; }

    // Common replies.
    static Reply ok(const QByteArray &body);
    static Reply status(int code, const QByteArray &reason);
    static Reply chunked(const QList<QByteArray> &chunks, int pauseMs = 0);
    static Reply raw(const QByteArray &text, bool closeAfter = false);

    // The request path of a recorded request ("GET /updates/files HTTP/1.1" gives
    // "/updates/files").
    static QByteArray requestPath(const QByteArray &request);

private:
    void run();
    void serve(int fd);
    bool readRequest(int fd, QByteArray *request);
    // Waits until fd is readable (true) or the server stops (false).
    bool waitReadable(int fd);
    // Waits ms, or less when the server stops; false when it stopped.
    bool pause(int ms);

    Handler _handler;
    int _listenFd = -1;
    quint16 _port = 0;
    std::atomic<bool> _stop{false};
    std::atomic<int> _connections{0};
    mutable std::mutex _mutex;
    std::mutex _handlerMutex;
    QList<QByteArray> _requests;
    std::thread _thread;
    std::mutex _connectionMutex;
    std::list<std::thread> _connectionThreads;
};
