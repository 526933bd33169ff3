#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

// A scripted HTTP server for the tests: listens on 127.0.0.1 at an ephemeral port, serves one
// connection at a time on its own thread, records every request byte for byte and answers each
// with what the test's handler returns. Every wait is bounded, and the thread ends at the latest
// when the server is destroyed or its time limit runs out.
class FakeHttpServer
{
public:
    struct Reply {
        QList<QByteArray> pieces;  // sent one by one, with pauseMs between them
        int pauseMs = 0;
        bool closeAfter = false;   // close the connection after this reply
        bool stall = false;        // after the pieces, keep the connection open and send nothing
    };
    using Handler = std::function<Reply(int index, const QByteArray &request)>;

    explicit FakeHttpServer(Handler handler, int timeLimitMs = 30000);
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
    bool waitReadable(int fd, int ms);

    Handler _handler;
    int _listenFd = -1;
    quint16 _port = 0;
    int _timeLimitMs;
    std::atomic<bool> _stop{false};
    std::atomic<int> _connections{0};
    mutable std::mutex _mutex;
    QList<QByteArray> _requests;
    std::thread _thread;
};
