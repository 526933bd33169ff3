/*
 * Speaks HTTP/1.1 over one kept TCP connection and hands the body of a 200 answer to a string or a
 * file. HttpRequest builds the text to send; perform() sends it, has readHead() and parseHead()
 * take the head, then readBody() pass the body through store() to the caller's sink. Received
 * bytes wait in _pending, which fill() extends and the readers consume from the front, so it must
 * be emptied whenever the connection changes. Error numbers are passed up unchanged in most steps,
 * and HTTP_CONNECTION_CLOSED steers both the second attempt and the end of an unsized body.
 */
#include "http_client.h"

#include "file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cctype>

namespace {

// The line feed of the status line must be among this many first bytes; readHead() stops receiving
// by the same window that parseHead() searches.
constexpr int statusLineWindow = 64;
constexpr int maxHeaderName = 64;
constexpr int maxHeaderValue = 512;
// Checked before each further block is received, so a line may exceed this by what the last block
// brought.
constexpr int maxChunkLine = 1024;
const QByteArray headEnd("\r\n\r\n");

// The position in this table is the number that http_header_name() and HttpResponse::header()
// take: 1 is "Content-Length". Reordering it changes what callers get.
const char *const headerNames[] = {
    "Date",  "Content-Length", "Server",           "Cache-Control",     "Expires",
    "Vary",  "Keep-Alive",     "Connection",       "Transfer-Encoding", "Content-Type",
};

// "/" + base + "/" with "\\" turned into "/"; "/" alone for an empty base.
QByteArray normalise_base(const QString &base)
{
    QString b = base;
    b.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (b.isEmpty())
        return "/";
    // With both slashes added where they lack, "files\v2" becomes "/files/v2/", and path() can
    // append a name without looking at the base.
    if (!b.startsWith(QLatin1Char('/')))
        b.prepend(QLatin1Char('/'));
    if (!b.endsWith(QLatin1Char('/')))
        b.append(QLatin1Char('/'));
    return b.toUtf8();
}

// "%d" of scanf: white space, sign, digits.
bool scan_number(const QByteArray &s, int *pos, int *value)
{
    int i = *pos;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    const int first = i;
    long long v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        if (v < 1000000000LL)
            v = v * 10 + (s[i] - '0');
        ++i;
    }
    // Without a digit neither *pos nor *value is changed, even if white space or a sign was
    // passed.
    if (i == first)
        return false;
    *value = int(negative ? -v : v);
    *pos = i;
    return true;
}

// "HTTP/1.1 200 OK" gives major 1, minor 1 and status 200. What follows the status number isn't
// looked at, so the reason text may be anything or absent.
bool parse_status_line(const QByteArray &line, int *major, int *minor, int *status)
{
    if (!line.startsWith("HTTP/"))
        return false;
    int pos = 5;
    if (!scan_number(line, &pos, major) || pos >= line.size() || line[pos] != '.')
        return false;
    ++pos;
    if (!scan_number(line, &pos, minor))
        return false;
    // The space of the pattern matches any run of white space, none included.
    return scan_number(line, &pos, status);
}

// "%x" of a chunk-size line: white space, then at least one hexadecimal digit.
bool parse_chunk_size(const QByteArray &line, qint64 *size)
{
    int i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    const int first = i;
    qint64 v = 0;
    while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) {
        // Tested before the multiplication: v is at most 2^40 here, so the next value stays below
        // 2^45 and can't overflow.
        if (v > (qint64(1) << 40))
            return false;
        const char c = char(std::tolower(static_cast<unsigned char>(line[i])));
        v = v * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
        ++i;
    }
    // Only the digits count, and whatever follows them, such as a chunk extension, is ignored:
    // "1A;x=1" gives 1 * 16 + 10 = 26.
    if (i == first)
        return false;
    *size = v;
    return true;
}

// A close keeps its own number, since perform() may try again after it and readBody() may take it
// as the end of the body. A timeout becomes a receive failure here; fill() sorts out a passed
// deadline before it calls this. Results not listed become the caller's own error.
int socket_error(TcpSocket::Result result, int otherwise)
{
    switch (result) {
    case TcpSocket::OK:
        return HTTP_NO_ERROR;
    case TcpSocket::CLOSED:
        return HTTP_CONNECTION_CLOSED;
    case TcpSocket::TIMED_OUT:
    case TcpSocket::ABORTED:
    case TcpSocket::RECEIVE_FAILED:
        return HTTP_RECEIVE_FAILED;
    default:
        return otherwise;
    }
}

} // namespace

// Works on bytes, not characters, so a letter outside ASCII in UTF-8 becomes several escapes. "a
// b" gives "a%20b", and "-", "." and "_" are escaped too, as they aren't in the list below.
QByteArray url_encode(const QByteArray &value)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // The worst case is three bytes out for each byte in.
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        // A plain char may be negative, which isalnum() doesn't accept and which would give a
        // wrong index into hex.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '!' || c == '\'' || c == '(' || c == ')' || c == '*'
            || c == '~') {
            out.append(char(c));
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 15]);
        }
    }
    return out;
}

// Gives null for a number outside the table, which HttpResponse::header() turns into an empty
// value.
const char *http_header_name(int number)
{
    if (number < 0 || number >= int(sizeof headerNames / sizeof headerNames[0]))
        return nullptr;
    return headerNames[number];
}

// ---- HttpRequest ----

HttpRequest::HttpRequest(const QString &name, Method method) : _name(name), _method(method) {}

// A name that is already there keeps its place and gets the new value, so a name never appears
// twice in the query and the order is that of the first calls.
void HttpRequest::setParameter(const QString &name, const QString &value)
{
    const QByteArray key = name.toUtf8();
    for (auto &p : _parameters) {
        if (p.first == key) {
            p.second = value.toUtf8();
            return;
        }
    }
    _parameters.append({key, value.toUtf8()});
}

void HttpRequest::setNumberParameter(const QString &name, quint32 value)
{
    setParameter(name, QString::number(value));
}

void HttpRequest::setPath(const QString &basePath)
{
    _basePath = basePath;
    // Kept apart from the path itself, so that an empty base set here means "/" and doesn't fall
    // back to the client's prefix.
    _hasBasePath = true;
}

QByteArray HttpRequest::path(const QString &clientPrefix) const
{
    const QByteArray base = normalise_base(_hasBasePath ? _basePath : clientPrefix);
    QString name = _name;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name == QLatin1String("/"))
        return base;
    // The base already ends with a slash. With base "files" and name "\a\b.txt" the result is
    // "/files/a/b.txt".
    if (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return base + name.toUtf8();
}

// Serves both methods: a=1 and b="x y" give "?a=1&b=x%20y" for GET and the same without the "?"
// for POST, where it is the body. Only values are encoded; names go out as given.
QByteArray HttpRequest::queryString() const
{
    if (_parameters.isEmpty())
        return QByteArray();
    QByteArray out = _method == GET ? "?" : "";
    for (int i = 0; i < _parameters.size(); ++i) {
        if (i > 0)
            out += '&';
        out += _parameters[i].first + '=' + url_encode(_parameters[i].second);
    }
    return out;
}

QByteArray HttpRequest::formatRequest(const QString &clientPrefix,
                                      const QByteArray &hostHeader) const
{
    const QByteArray p = path(clientPrefix);
    const QByteArray query = queryString();
    QByteArray text;
    if (_method == GET && !query.isEmpty()) {
        text = "GET " + p + query + " HTTP/1.1\r\nHost: " + hostHeader
               + "\r\nUser-Agent: Http-Agent\r\nAccept: */*\r\nConnection: Keep-alive\r\n\r\n";
    } else if (_method == POST && !query.isEmpty()) {
        // The body is exactly the form text, as Content-Length says.
        text = "POST " + p + " HTTP/1.1\r\nHost: " + hostHeader
               + "\r\nUser-Agent: Http-Agent\r\nContent-Length: " + QByteArray::number(query.size())
               + "\r\nContent-Type: application/x-www-form-urlencoded\r\nAccept: */*\r\n"
                 "Connection: Keep-Alive\r\n\r\n"
               + query;
    } else {
        text = (_method == GET ? "GET " : "POST ") + p + " HTTP/1.1\r\nHost: " + hostHeader
               + "\r\nUser-Agent: Http-Agent\r\nAccept: */*\r\nConnection: Keep-Alive\r\n\r\n";
    }
    return text;
}

// ---- HttpResponse ----

int HttpResponse::parseHead(const QByteArray &data)
{
    // Takes the whole head, status line first, and stops at the first thing wrong. The error is
    // both returned and kept in the response; fields filled before it keep their values.
    error = HTTP_NO_ERROR;
    const int lineEnd = data.left(statusLineWindow).indexOf('\n');
    if (lineEnd < 0)
        return error = HTTP_NO_LINE_END;
    QByteArray statusLine = data.left(lineEnd);
    if (statusLine.endsWith('\r'))
        statusLine.chop(1);
    if (!parse_status_line(statusLine, &major, &minor, &status))
        return error = HTTP_BAD_STATUS_LINE;

    int pos = lineEnd + 1;
    for (;;) {
        // The name ends at its colon. Meeting a line end first, an empty name or one longer than
        // maxHeaderName is an error, so a head without a single header line is refused as well.
        int colon = pos;
        while (colon < data.size() && colon - pos <= maxHeaderName && data[colon] != ':'
               && data[colon] != '\r' && data[colon] != '\n')
            ++colon;
        if (colon >= data.size() || colon == pos || colon - pos > maxHeaderName
            || data[colon] != ':')
            return error = HTTP_BAD_HEADER;
        const QByteArray name = data.mid(pos, colon - pos);
        int valueStart = colon + 1;
        while (valueStart < data.size() && (data[valueStart] == ' ' || data[valueStart] == '\t'))
            ++valueStart;
        const int valueEnd = data.indexOf('\r', valueStart);
        if (valueEnd < 0 || valueEnd - valueStart > maxHeaderValue)
            return error = HTTP_BAD_HEADER;
        headers.insert(name, data.mid(valueStart, valueEnd - valueStart));
        // The four bytes after the value decide: two line ends close the head, one leads to the
        // next header, and a lone carriage return is an error.
        if (data.mid(valueEnd, 4) == headEnd) {
            bodyOffset = valueEnd + 4;
            break;
        }
        if (data.mid(valueEnd, 2) != "\r\n")
            return error = HTTP_BAD_HEADER;
        pos = valueEnd + 2;
    }

    // Here -1 means that no length was announced. The header is read only for status 200, as
    // perform() reads no body for another status; a length that isn't a number or is negative
    // spoils the whole head.
    contentLength = -1;
    if (status == 200 && hasContentLength()) {
        bool ok = false;
        const qint64 length = headers.value("Content-Length").trimmed().toLongLong(&ok);
        if (!ok || length < 0)
            return error = HTTP_BAD_HEADER;
        contentLength = length;
    }
    return error;
}

QByteArray HttpResponse::header(int number) const
{
    const char *name = http_header_name(number);
    return name ? headers.value(name) : QByteArray();
}

// Unlike header(), this tells a missing header from an empty one. The pointer is into the
// response's headers and must not be kept once they change.
const QByteArray *HttpResponse::findHeader(const QByteArray &name) const
{
    const auto it = headers.constFind(name);
    return it == headers.constEnd() ? nullptr : &it.value();
}

bool HttpResponse::hasContentLength() const
{
    return headers.contains("Content-Length");
}

// ---- HttpClient ----

HttpClient::HttpClient(const QByteArray &host, quint16 port) : _host(host), _port(port) {}

// The moment is fixed here, not at each request: connecting and receiving in later calls all draw
// on the same remaining time. A negative value removes the limit.
void HttpClient::setDeadline(qint64 ms)
{
    _deadline = ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(ms);
}

int HttpClient::receiveWait() const
{
    // An endless deadline reports a remaining time of -1, which would win the minimum below and
    // look like a passed one.
    if (_deadline.isForever())
        return _receiveTimeoutMs;
    return int(qMin<qint64>(_receiveTimeoutMs, _deadline.remainingTime()));
}

QByteArray HttpClient::hostHeader() const
{
    // Port 80 is HTTP's default and is left out of the header.
    return _port == 80 ? _host : _host + ':' + QByteArray::number(_port);
}

void HttpClient::closeConnection()
{
    _socket.close();
    // Bytes of the old connection would otherwise be read as the start of the next answer.
    _pending.clear();
}

int HttpClient::openConnection()
{
    closeConnection();
    const int wait = _deadline.isForever()
                         ? connectTimeoutMs
                         : int(qMin<qint64>(connectTimeoutMs, _deadline.remainingTime()));
    // The remaining time is 0 once the deadline has passed; no connection is tried then.
    if (wait <= 0)
        return HTTP_DEADLINE_PASSED;
    switch (_socket.connectTo(_host, _port, wait)) {
    case TcpSocket::OK:
        return HTTP_NO_ERROR;
    case TcpSocket::CREATE_FAILED:
        return HTTP_SOCKET_FAILED;
    case TcpSocket::RESOLVE_FAILED:
        return HTTP_HOST_UNKNOWN;
    case TcpSocket::MODE_FAILED:
        return HTTP_SOCKET_MODE_FAILED;
    default:
        return HTTP_CONNECT_FAILED;
    }
}

int HttpClient::sendText(const QByteArray &text)
{
    // If the peer has closed, this gives HTTP_CONNECTION_CLOSED rather than HTTP_SEND_FAILED, so
    // perform() can connect anew.
    return socket_error(_socket.sendAll(text.constData(), size_t(text.size())), HTTP_SEND_FAILED);
}

// Receives one more block and appends it to the pending bytes.
int HttpClient::fill()
{
    char buffer[receiveBlockSize];
    size_t got = 0;
    const int wait = receiveWait();
    if (wait <= 0)
        return HTTP_DEADLINE_PASSED;
    const TcpSocket::Result result = _socket.receive(buffer, sizeof buffer, &got, wait);
    // The wait may have been cut to the deadline's rest, so a timeout is reported as a passed
    // deadline if that is what ended it, and otherwise as a failed receive.
    if (result == TcpSocket::TIMED_OUT && _deadline.hasExpired())
        return HTTP_DEADLINE_PASSED;
    if (result != TcpSocket::OK)
        return socket_error(result, HTTP_RECEIVE_FAILED);
    _pending.append(buffer, int(got));
    return HTTP_NO_ERROR;
}

// Reads until the blank line that ends the head (which may come over several blocks), or until
// the status line is plainly too long, or the head outgrows one receive block.
int HttpClient::readHead(HttpResponse *response)
{
    while (!_pending.contains(headEnd) && _pending.size() < receiveBlockSize) {
        if (_pending.size() >= statusLineWindow && !_pending.left(statusLineWindow).contains('\n'))
            break;
        const int e = fill();
        if (e == HTTP_CONNECTION_CLOSED && !_pending.isEmpty())
            break;  // a head cut short: the parser says what is wrong with it
        // A close before the first byte goes back as HTTP_CONNECTION_CLOSED, the sign for
        // perform() to connect again.
        if (e != HTTP_NO_ERROR)
            return e;
    }
    const int e = response->parseHead(_pending);
    // Body bytes that came in the same block as the head stay in _pending for readBody().
    if (e == HTTP_NO_ERROR)
        _pending.remove(0, response->bodyOffset);
    return e;
}

// Passes the first count bytes of _pending to the sink and drops them; count must not exceed what
// is pending. The limit is tested before the sink sees anything: with a limit of 100 and 90
// stored, 10 more pass and 11 are refused whole. A negative limit allows any size.
int HttpClient::store(const Sink &sink, qint64 count)
{
    if (_limit >= 0 && count > _limit - _stored)
        return HTTP_TOO_LARGE;
    _stored += count;
    if (!sink(_pending.constData(), count))
        return HTTP_WRITE_FAILED;
    _pending.remove(0, int(count));
    if (_progress)
        _progress(count);
    return HTTP_NO_ERROR;
}

// Takes one line off _pending without its line end, which may be "\r\n" or "\n" alone. It serves
// chunk sizes, the line end after chunk data and trailers, which is why an overlong line counts as
// a bad chunk size.
int HttpClient::readLine(QByteArray *line)
{
    int end;
    while ((end = _pending.indexOf('\n')) < 0) {
        if (_pending.size() > maxChunkLine)
            return HTTP_BAD_CHUNK_SIZE;
        const int e = fill();
        if (e != HTTP_NO_ERROR)
            return e;
    }
    *line = _pending.left(end);
    if (line->endsWith('\r'))
        line->chop(1);
    _pending.remove(0, end + 1);
    return HTTP_NO_ERROR;
}

// Chooses how the body ends: by chunks, by the announced length, or by the close of the
// connection. Chunks come first, so a Content-Length sent beside them doesn't count here.
int HttpClient::readBody(const HttpResponse &response, const Sink &sink, bool *closeAfter)
{
    const QByteArray *encoding = response.findHeader("Transfer-Encoding");
    if (encoding && encoding->trimmed().toLower() == "chunked") {
        for (;;) {
            QByteArray line;
            int e = readLine(&line);
            if (e != HTTP_NO_ERROR)
                return e;
            qint64 size = 0;
            if (!parse_chunk_size(line, &size))
                return HTTP_BAD_CHUNK_SIZE;
            if (size == 0)
                break;
            // A chunk is passed on as it arrives: with a size of 5000 and 1200 bytes pending, 1200
            // are stored and 3800 are still awaited.
            while (size > 0) {
                if (_pending.isEmpty() && (e = fill()) != HTTP_NO_ERROR)
                    return e;
                const qint64 part = qMin<qint64>(size, _pending.size());
                if ((e = store(sink, part)) != HTTP_NO_ERROR)
                    return e;
                size -= part;
            }
            // The line end after the chunk data.
            if ((e = readLine(&line)) != HTTP_NO_ERROR)
                return e;
            // Anything left on this line means that the data didn't end where the size said.
            if (!line.isEmpty())
                return HTTP_BAD_CHUNK_SIZE;
        }
        // Trailer lines, up to the blank line that ends the message.
        for (;;) {
            // Trailers are read only to be dropped: left on a kept connection, they would be taken
            // for the next answer's head.
            QByteArray line;
            const int e = readLine(&line);
            if (e != HTTP_NO_ERROR)
                return e;
            if (line.isEmpty())
                break;
        }
        return HTTP_NO_ERROR;
    }

    if (response.contentLength >= 0) {
        qint64 left = response.contentLength;
        while (left > 0) {
            int e;
            // A close in the middle of a sized body is a wrong length, not an end.
            if (_pending.isEmpty() && (e = fill()) != HTTP_NO_ERROR)
                return e == HTTP_CONNECTION_CLOSED ? HTTP_LENGTH_MISMATCH : e;
            const qint64 part = qMin<qint64>(left, _pending.size());
            if ((e = store(sink, part)) != HTTP_NO_ERROR)
                return e;
            left -= part;
        }
        // More bytes than announced are an error too; perform() then closes the connection, so
        // they can't reach the next answer.
        if (!_pending.isEmpty())
            return HTTP_LENGTH_MISMATCH;
        return HTTP_NO_ERROR;
    }

    // Neither chunked nor sized: the body runs to the close of the connection.
    for (;;) {
        int e;
        // What came with the head is stored before more is received.
        if (!_pending.isEmpty() && (e = store(sink, _pending.size())) != HTTP_NO_ERROR)
            return e;
        e = fill();
        if (e == HTTP_CONNECTION_CLOSED)
            break;
        if (e != HTTP_NO_ERROR)
            return e;
    }
    *closeAfter = true;
    return HTTP_NO_ERROR;
}

// Runs one exchange. A negative limit means none; with exact, the body must be limit bytes long.
// prepareSink runs once, after status and announced length have been accepted, so a refused answer
// never touches an existing local file. True is returned only if the whole body reached the sink.
bool HttpClient::perform(const HttpRequest &request, HttpResponse *response, qint64 limit,
                         bool exact, const std::function<bool()> &prepareSink, const Sink &sink)
{
    *response = HttpResponse();
    _lastError = HTTP_NO_ERROR;
    _limit = limit;
    _stored = 0;
    const QByteArray text = request.formatRequest(_prefix, hostHeader());
    int e = HTTP_NO_ERROR;
    // A kept connection that the server has closed meanwhile is opened again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!_socket.isOpen() && (e = openConnection()) != HTTP_NO_ERROR)
            break;
        // Nothing left from an earlier answer may stand before this one's head.
        _pending.clear();
        e = sendText(text);
        if (e == HTTP_NO_ERROR)
            e = readHead(response);
        // Only a close is worth a second attempt, and not one after an abort. Success and other
        // errors leave the loop, and a second close leaves it with HTTP_CONNECTION_CLOSED.
        if (e != HTTP_CONNECTION_CLOSED || _socket.aborted())
            break;
        closeConnection();
        *response = HttpResponse();
    }
    if (e == HTTP_NO_ERROR && response->status != 200)
        e = HTTP_STATUS_NOT_OK;
    // A body announced longer than allowed is refused before any of it is read.
    if (e == HTTP_NO_ERROR && limit >= 0 && response->contentLength >= 0) {
        if (exact && response->contentLength != limit)
            e = HTTP_LENGTH_MISMATCH;
        else if (response->contentLength > limit)
            e = HTTP_TOO_LARGE;
    }
    if (e == HTTP_NO_ERROR && !prepareSink())
        e = HTTP_CANT_CREATE_FILE;
    bool closeAfter = false;
    if (e == HTTP_NO_ERROR)
        e = readBody(*response, sink, &closeAfter);
    // Chunked and unsized bodies can be counted only at their end: with limit 500, one of 480
    // bytes fails here, while one of 520 has already failed in store().
    if (e == HTTP_NO_ERROR && exact && _stored != limit)
        e = HTTP_LENGTH_MISMATCH;
    const QByteArray *connection = response->findHeader("Connection");
    if (connection && connection->trimmed().toLower() == "close")
        closeAfter = true;
    // After any failure the rest of that answer may still be on its way; start afresh.
    if (e != HTTP_NO_ERROR || closeAfter)
        closeConnection();
    _lastError = e;
    if (response->error == HTTP_NO_ERROR)
        response->error = e;
    return e == HTTP_NO_ERROR;
}

bool HttpClient::receiveToString(const HttpRequest &request, HttpResponse *response,
                                 QByteArray *text, qint64 limit)
{
    // Collected apart, so that the caller's text is unchanged on failure; on success the body is
    // added after what the text already holds.
    QByteArray body;
    const bool ok = perform(
        request, response, limit, false, [] { return true; },
        [&body](const char *data, qint64 count) {
            body.append(data, int(count));
            return true;
        });
    if (ok)
        text->append(body);
    return ok;
}

bool HttpClient::receiveToFile(const HttpRequest &request, HttpResponse *response,
                               const QString &localPath, qint64 expectedSize,
                               QStringList *createdDirs)
{
    fileops::NewFile file;
    const bool ok = perform(
        request, response, expectedSize, expectedSize >= 0,
        [&file, &localPath, createdDirs] {
            // Each step runs only if the one before it succeeded, and a failure of any becomes
            // HTTP_CANT_CREATE_FILE. The old file goes before the new one is created.
            return fileops::make_directories(QFileInfo(localPath).path(), createdDirs)
                   && fileops::remove(localPath) && file.create(localPath);
        },
        [&file](const char *data, qint64 count) { return file.write(data, count); });
    // The exchange ended before a file was created, so there is nothing to discard.
    if (!file.isOpen())
        return ok;
    if (!ok) {
        // Part of the body may already be in the file.
        file.discard();
        return false;
    }
    if (!file.finish(false)) {
        // perform() has already recorded success, so a failure to finish the file must replace it
        // in both places.
        _lastError = HTTP_WRITE_FAILED;
        response->error = HTTP_WRITE_FAILED;
        return false;
    }
    return true;
}

bool download_to_string(HttpClient *client, const QString &name, HttpResponse *response,
                        QByteArray *text, qint64 limit)
{
    return client->receiveToString(HttpRequest(name), response, text, limit);
}

bool download_file(HttpClient *client, const QString &name, HttpResponse *response,
                   const QString &baseDir, qint64 expectedSize, QStringList *createdDirs)
{
    QString local = name;
    local.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A name that can't serve as a relative path is stored as index.html, while the request still
    // asks for the name as given. "data\a.bin" is stored as data/a.bin under baseDir.
    if (local.isEmpty() || local.startsWith(QLatin1Char('/')))
        local = QStringLiteral("index.html");
    return client->receiveToFile(HttpRequest(name), response, baseDir + QLatin1Char('/') + local,
                                 expectedSize, createdDirs);
}
