#pragma once

#include <QByteArray>

#include <cstddef>
#include <mutex>

// One blocking IPv4 TCP connection with time-outs on connect and on every receive. Another
// thread may call `abort` at any time to make a pending or later send or receive fail at once.
class TcpSocket
{
public:
    enum Result {
        OK,
        CREATE_FAILED,   // no socket could be made
        RESOLVE_FAILED,  // host is neither a resolvable name nor a dotted IPv4 address
        CONNECT_FAILED,  // refused, unreachable or not answered within the time-out
        MODE_FAILED,     // the socket could not be switched between blocking modes
        SEND_FAILED,
        RECEIVE_FAILED,
        TIMED_OUT,       // nothing arrived within the receive time-out
        CLOSED,          // the peer closed or reset the connection
        ABORTED,         // `abort` was called
    };

    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket &) = delete;
    TcpSocket &operator=(const TcpSocket &) = delete;

    // Closes any open connection and connects to host:port, waiting at most timeoutMs.
    Result connectTo(const QByteArray &host, quint16 port, int timeoutMs);
    // Sends every byte of data.
    Result sendAll(const char *data, size_t size);
    // Waits at most timeoutMs for data and stores up to capacity bytes; *received > 0 on OK.
    Result receive(char *buffer, size_t capacity, size_t *received, int timeoutMs);
    void close();
    bool isOpen() const;
    // Takes over fd, an already connected stream or packet socket, closing any open connection.
    // The tests and fuzz targets feed a scripted server answer through it.
    void adopt(int fd);

    // Shuts the connection down so that the thread using it returns with ABORTED; the flag
    // stays set until `clearAbort`. Safe from any thread.
    void abort();
    void clearAbort();
    bool aborted() const;

private:
    mutable std::mutex _mutex;
    int _fd = -1;
    bool _aborted = false;
};
