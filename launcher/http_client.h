#pragma once

#include "tcp_socket.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QStringList>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>

// The client's result codes, as its callers and the tests see them.
enum HttpErrorCode {
    HTTP_NO_ERROR = 0,
    HTTP_SOCKET_FAILED = 2,       // no socket could be made
    HTTP_HOST_UNKNOWN = 3,        // host neither resolvable nor a dotted IPv4 address
    HTTP_CONNECT_FAILED = 4,
    HTTP_SEND_FAILED = 5,
    HTTP_RECEIVE_FAILED = 6,      // also a receive that timed out or was cancelled
    HTTP_NO_LINE_END = 8,         // no line end within the first 64 bytes of the answer
    HTTP_BAD_STATUS_LINE = 9,     // status line doesn't read "HTTP/%d.%d %d"
    HTTP_BAD_HEADER = 11,         // a header line is malformed or too long
    HTTP_STATUS_NOT_OK = 12,      // status is not 200 (the status stays readable)
    HTTP_CANT_CREATE_FILE = 15,
    HTTP_WRITE_FAILED = 16,
    HTTP_LENGTH_MISMATCH = 18,    // body length differs from Content-Length
    HTTP_CONNECTION_CLOSED = 20,  // the server closed or reset the connection
    HTTP_BAD_CHUNK_SIZE = 21,     // a chunk-size line isn't hexadecimal
    HTTP_SOCKET_MODE_FAILED = 24,
    HTTP_TOO_LARGE = 25,          // the body is longer than the caller allows
    HTTP_DEADLINE_PASSED = 26,    // the client's deadline ran out before the answer was whole
};

// Form and query values: letters, digits and ! ' ( ) * ~ stay, every other byte becomes "%XX".
QByteArray url_encode(const QByteArray &value);

// Known header names by number: 0 "Date" .. 9 "Content-Type"; null for other numbers.
const char *http_header_name(int number);

// One request to the update server: the server-relative name ("files", "a/b.dll.gz" ...), an
// optional base path that replaces the client's prefix, the method and the parameters, which
// keep the order in which they were first set.
class HttpRequest
{
public:
    enum Method { GET = 0, POST = 1 };

    explicit HttpRequest(const QString &name, Method method = GET);

    void setParameter(const QString &name, const QString &value);
    void setNumberParameter(const QString &name, quint32 value);
    void setPath(const QString &basePath);

    const QString &name() const { return _name; }
    Method method() const { return _method; }

    // Base path (own or the client's prefix) normalised to "/.../", then the name.
    QByteArray path(const QString &clientPrefix) const;
    // "" without parameters, else ("?" for GET) name=value pairs joined by "&".
    QByteArray queryString() const;
    // The whole request text; hostHeader is the "Host:" value.
    QByteArray formatRequest(const QString &clientPrefix, const QByteArray &hostHeader) const;

private:
    QString _name;
    QString _basePath;
    bool _hasBasePath = false;
    Method _method;
    QVector<QPair<QByteArray, QByteArray>> _parameters;
};

// The parsed head of an answer.
class HttpResponse
{
public:
    int status = 0;
    int major = 0;
    int minor = 0;
    int bodyOffset = 0;
    qint64 contentLength = -1;
    int error = HTTP_NO_ERROR;
    QHash<QByteArray, QByteArray> headers;  // names are case-sensitive

    // Parses a head that ends with "\r\n\r\n" somewhere in data (or data runs out first, which
    // is an error). Returns and stores the error code; on success sets bodyOffset.
    int parseHead(const QByteArray &data);

    QByteArray header(int number) const;
    const QByteArray *findHeader(const QByteArray &name) const;
    bool hasContentLength() const;
};

// The update server's HTTP/1.1 client: one connection kept alive between requests. It serves one
// thread at a time; `abort` alone may be called from another thread.
class HttpClient
{
public:
    static constexpr int receiveBlockSize = 65536;
    static constexpr int connectTimeoutMs = 3000;
    static constexpr int defaultReceiveTimeoutMs = 30000;

    HttpClient(const QByteArray &host, quint16 port);

    void setPathPrefix(const QString &prefix) { _prefix = prefix; }
    // Called with the number of body bytes just stored.
    void setProgressCallback(std::function<void(qint64)> callback) { _progress = std::move(callback); }
    void setReceiveTimeout(int ms) { _receiveTimeoutMs = ms; }
    // One deadline for every request from now on, however the server paces its answers:
    // connecting, sending and receiving fail with HTTP_DEADLINE_PASSED once ms have gone by.
    // A negative ms clears it.
    void setDeadline(qint64 ms);
    bool hasDeadline() const { return !_deadline.isForever(); }

    // Sends the request and stores the body in text. A body longer than limit bytes (when
    // limit >= 0) fails with HTTP_TOO_LARGE before more than limit bytes are stored. True on
    // success; else `lastError` says why and response.status keeps the status when one arrived.
    bool receiveToString(const HttpRequest &request, HttpResponse *response, QByteArray *text,
                         qint64 limit = -1);
    // The same into the file localPath: whatever stands at that name is removed first (a link
    // itself, not what it points to), the missing directories are made (each one made is added
    // to createdDirs when given) and the file is created exclusively; it is removed again on
    // failure. With expectedSize >= 0 the body must be exactly that long: a Content-Length that
    // differs fails at once with HTTP_LENGTH_MISMATCH, a longer body with HTTP_TOO_LARGE.
    bool receiveToFile(const HttpRequest &request, HttpResponse *response,
                       const QString &localPath, qint64 expectedSize = -1,
                       QStringList *createdDirs = nullptr);

    int lastError() const { return _lastError; }
    bool connected() const { return _socket.isOpen(); }
    void closeConnection();
    // Uses fd, already connected, as the kept connection (scripted answers in tests and fuzzing).
    void adoptConnection(int fd)
    {
        closeConnection();
        _socket.adopt(fd);
    }
    // Makes the running request fail at once and every later one until `resetAbort`.
    void abort() { _socket.abort(); }
    void resetAbort() { _socket.clearAbort(); }
    // The "Host:" value: the host, with ":port" when the port isn't 80.
    QByteArray hostHeader() const;

private:
    using Sink = std::function<bool(const char *, qint64)>;

    bool perform(const HttpRequest &request, HttpResponse *response, qint64 limit, bool exact,
                 const std::function<bool()> &prepareSink, const Sink &sink);
    int openConnection();
    // The receive time-out, shortened to what is left of the deadline (0 when it has passed).
    int receiveWait() const;
    int sendText(const QByteArray &text);
    int readHead(HttpResponse *response);
    int readBody(const HttpResponse &response, const Sink &sink, bool *closeAfter);
    int fill();
    int store(const Sink &sink, qint64 count);
    int readLine(QByteArray *line);

    TcpSocket _socket;
    QByteArray _host;
    quint16 _port;
    QString _prefix;
    std::function<void(qint64)> _progress;
    int _receiveTimeoutMs = defaultReceiveTimeoutMs;
    QDeadlineTimer _deadline{QDeadlineTimer::Forever};
    qint64 _limit = -1;   // most body bytes the running request may store
    qint64 _stored = 0;   // body bytes stored so far
    int _lastError = HTTP_NO_ERROR;
    QByteArray _pending;  // received bytes not consumed yet
};

// A GET of name into memory (at most limit bytes when limit >= 0); true on success.
bool download_to_string(HttpClient *client, const QString &name, HttpResponse *response,
                        QByteArray *text, qint64 limit = -1);

// A GET of name into the file of that relative name below baseDir ("index.html" when the name is
// empty or begins with a separator); expectedSize and createdDirs as for `receiveToFile`.
bool download_file(HttpClient *client, const QString &name, HttpResponse *response,
                   const QString &baseDir, qint64 expectedSize = -1,
                   QStringList *createdDirs = nullptr);
