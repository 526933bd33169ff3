/*
 * Checks the HTTP client from the text of its requests, through the parsing of response heads, to
 * whole exchanges over loopback with a fake server. In those exchanges a handler gets the
 * request's index and bytes and returns a Reply, which says how the answer is cut into pieces,
 * delayed, stalled or closed. The client turns it into a string or a file, and the tests compare
 * the result, lastError() and what the server recorded. A client keeps its connection between
 * requests, so the table-driven tests make a new server and client for each case. Handlers capture
 * by reference and run on the server's thread, so what they use is declared before the server.
 */
#include "fake_http_server.h"
#include "http_client.h"

#include "test_archives.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include <climits>

#include <chrono>

namespace {

using Reply = FakeHttpServer::Reply;

// The port is read here, so the server must exist before its client, and it has to stay alive for
// as long as requests are made.
HttpClient client_for(const FakeHttpServer &server)
{
    return HttpClient("127.0.0.1", server.port());
}

TEST(HttpRequest, RequestTextsAreExactForTheFourForms)
{
    // A GET carries its parameters in the query, in the order they were set. The comparison is
    // byte for byte: this form says "Keep-alive" where the other three say "Keep-Alive", and the
    // dots of 1.0.5 are encoded as %2E.
    HttpRequest getWith(QStringLiteral("version_checker"));
    getWith.setParameter(QStringLiteral("guid"), QStringLiteral("ab12"));
    getWith.setParameter(QStringLiteral("version"), QStringLiteral("1.0.5"));
    getWith.setNumberParameter(QStringLiteral("action"), 2);
    EXPECT_EQ(getWith.formatRequest(QString(), "upd.example:8080"),
              QByteArray("GET /version_checker?guid=ab12&version=1%2E0%2E5&action=2 HTTP/1.1\r\n"
                         "Host: upd.example:8080\r\nUser-Agent: Http-Agent\r\nAccept: */*\r\n"
                         "Connection: Keep-alive\r\n\r\n"));

    // A POST carries the same kind of parameters in its body. The length counts the encoded text:
    // "last_error=2" is 12 bytes, "&" 1 and "message=a%20b" 13, which makes 26. The path set to
    // "/" takes the place of the "updates" prefix.
    HttpRequest postWith(QStringLiteral("write-error"), HttpRequest::POST);
    postWith.setPath(QStringLiteral("/"));
    postWith.setNumberParameter(QStringLiteral("last_error"), 2);
    postWith.setParameter(QStringLiteral("message"), QStringLiteral("a b"));
    EXPECT_EQ(postWith.formatRequest(QStringLiteral("updates"), "h"),
              QByteArray("POST /write-error HTTP/1.1\r\nHost: h\r\nUser-Agent: Http-Agent\r\n"
                         "Content-Length: 26\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                         "Accept: */*\r\nConnection: Keep-Alive\r\n\r\n"
                         "last_error=2&message=a%20b"));

    EXPECT_EQ(HttpRequest(QStringLiteral("files")).formatRequest(QStringLiteral("updates"), "h"),
              QByteArray("GET /updates/files HTTP/1.1\r\nHost: h\r\nUser-Agent: Http-Agent\r\n"
                         "Accept: */*\r\nConnection: Keep-Alive\r\n\r\n"));
    // Without parameters a POST has no body and names neither a length nor a content type. An
    // empty name with no prefix still gives the path "/".
    EXPECT_EQ(HttpRequest(QString(), HttpRequest::POST).formatRequest(QString(), "h"),
              QByteArray("POST / HTTP/1.1\r\nHost: h\r\nUser-Agent: Http-Agent\r\n"
                         "Accept: */*\r\nConnection: Keep-Alive\r\n\r\n"));
}

TEST(HttpRequest, PathsJoinBaseAndName)
{
    // A base that was set replaces the prefix, even when it is empty; the prefix counts only where
    // none was set. Backslashes become slashes, and the parts are joined by a single slash however
    // many they bring along: "/updates/" and "/files" give "/updates/files".
    struct Case {
        const char *prefix;
        const char *base;  // null: none set
        const char *name;
        const char *path;
    } cases[] = {
        {"", nullptr, "version_checker", "/version_checker"},
        {"updates", nullptr, "files", "/updates/files"},
        {"updates", nullptr, "a\\b.dll.gz", "/updates/a/b.dll.gz"},
        {"/updates/", nullptr, "/files", "/updates/files"},
        {"up\\dates", nullptr, "", "/up/dates/"},
        {"updates", nullptr, "/", "/updates/"},
        {"updates", "/", "write-error", "/write-error"},
        {"updates", "", "x", "/x"},
    };
    for (const Case &c : cases) {
        HttpRequest request(QString::fromLatin1(c.name));
        // Null and "" are different cases: calling setPath with an empty string would already
        // switch the prefix off.
        if (c.base)
            request.setPath(QString::fromLatin1(c.base));
        EXPECT_EQ(request.path(QString::fromLatin1(c.prefix)), QByteArray(c.path)) << c.name;
    }
}

TEST(HttpRequest, UrlEncodingKeepsOnlyTheUnreservedSet)
{
    // Dot, hyphen and underscore are encoded here although many encoders leave them alone, so a
    // library routine can't simply take this one's place. Text beyond ASCII is encoded byte by
    // byte with upper-case digits.
    EXPECT_EQ(url_encode("1.0.5"), "1%2E0%2E5");
    EXPECT_EQ(url_encode("Az09!'()*~"), "Az09!'()*~");
    EXPECT_EQ(url_encode("a b/c&d=e\n-_"), "a%20b%2Fc%26d%3De%0A%2D%5F");
    EXPECT_EQ(url_encode("\xc3\xa9"), "%C3%A9");
}

TEST(HttpRequest, ALongRequestIsSentWhole)
{
    // The body alone is 5008 bytes, "message=" and 5000 letters. The server must see all of it
    // directly after the blank line, with nothing cut off or added.
    const QString message(5000, QLatin1Char('x'));
    FakeHttpServer server([](int, const QByteArray &) { return FakeHttpServer::ok("ok"); });
    HttpClient client = client_for(server);
    HttpRequest request(QStringLiteral("write-error"), HttpRequest::POST);
    request.setParameter(QStringLiteral("message"), message);
    HttpResponse response;
    QByteArray text;
    ASSERT_TRUE(client.receiveToString(request, &response, &text));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].endsWith("\r\n\r\nmessage=" + message.toLatin1()));
    EXPECT_EQ(text, "ok");
}

TEST(HttpResponse, HeadParserLimitsAndErrors)
{
    // The status column shows how far parsing got. A fault in the status line leaves 0, while a
    // fault in a later header comes after the status was stored, so 200 stays. The pairs of
    // lengths mark the limits: a value may have 512 characters and a name 64, and one more fails
    // the head. A head with no header at all, or without its closing blank line, is refused too.
    struct Case {
        QByteArray head;
        int error;
        int status;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", HTTP_NO_ERROR, 200},
        {"HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\n", HTTP_NO_ERROR, 404},
        // 62 characters of status line still fit the window; 63 don't.
        {"HTTP/1.1 200 " + QByteArray(49, 'x') + "\r\nA: b\r\n\r\n", HTTP_NO_ERROR, 200},
        {"HTTP/1.1 200 " + QByteArray(50, 'x') + "\r\nA: b\r\n\r\n", HTTP_NO_LINE_END, 0},
        {"HTTX/1.1 200 OK\r\nA: b\r\n\r\n", HTTP_BAD_STATUS_LINE, 0},
        {"HTTP/1.1 OK\r\nA: b\r\n\r\n", HTTP_BAD_STATUS_LINE, 0},
        {"HTTP/1.1 200 OK\r\n\r\n", HTTP_BAD_HEADER, 200},
        {"HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", HTTP_BAD_HEADER, 200},
        {"HTTP/1.1 200 OK\r\nA: " + QByteArray(512, 'v') + "\r\n\r\n", HTTP_NO_ERROR, 200},
        {"HTTP/1.1 200 OK\r\nA: " + QByteArray(513, 'v') + "\r\n\r\n", HTTP_BAD_HEADER, 200},
        {"HTTP/1.1 200 OK\r\n" + QByteArray(64, 'n') + ": v\r\n\r\n", HTTP_NO_ERROR, 200},
        {"HTTP/1.1 200 OK\r\n" + QByteArray(65, 'n') + ": v\r\n\r\n", HTTP_BAD_HEADER, 200},
        {"HTTP/1.1 200 OK\r\nA: b\r\n", HTTP_BAD_HEADER, 200},
        {"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n", HTTP_BAD_HEADER, 200},
    };
    for (const Case &c : cases) {
        HttpResponse response;
        EXPECT_EQ(response.parseHead(c.head), c.error) << c.head.constData();
        EXPECT_EQ(response.status, c.status) << c.head.constData();
    }

    HttpResponse response;
    // Of two equal headers the later one wins, so the length is 4 and not 3. No blank is needed
    // after the colon, as "Connection:close" shows.
    ASSERT_EQ(response.parseHead("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection:close\r\n"
                                 "Content-Length: 4\r\n\r\nabcd"),
              HTTP_NO_ERROR);
    EXPECT_EQ(response.contentLength, 4);
    // The body starts right after the blank line: 17 bytes of status line, 19, 18 and 19 of
    // headers and 2 for the blank line make 75.
    EXPECT_EQ(response.bodyOffset, 75);
    EXPECT_EQ(response.header(7), "close");
    EXPECT_TRUE(response.findHeader("Connection"));
    // Header names are looked up by exact case.
    EXPECT_FALSE(response.findHeader("connection"));
    EXPECT_STREQ(http_header_name(8), "Transfer-Encoding");
    // An index past the known names gives null, so a loop over them can stop there.
    EXPECT_EQ(http_header_name(10), nullptr);
}

// One body per way of sending it, each read into memory and into a file.
TEST(HttpClient, BodiesArriveWholeHoweverTheyAreSplit)
{
    const QByteArray big(200000, 'q');
    struct Case {
        const char *what;
        Reply reply;
        QByteArray body;
    };
    Reply headSplit;
    // The cuts fall inside a header name, inside the blank line that ends the head, and inside the
    // body. The pause lets the client read the pieces apart, so it has to find the end of the head
    // across reads.
    headSplit.pieces << "HTTP/1.1 200 OK\r\nCont" << "ent-Length: 5\r\n\r" << "\nhel" << "lo";
    headSplit.pauseMs = 30;
    Reply headAlone;
    headAlone.pieces << "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n" << "hello";
    headAlone.pauseMs = 30;
    Reply chunkSplit;
    // Here the cuts split the line end after a chunk size, the chunk's data, the line end after
    // the data, and the closing blank line. The second chunk also has an extension after its size,
    // which must be skipped: 5 and 3 bytes give "helloabc".
    chunkSplit.pieces << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r" << "\nhe"
                      << "llo\r\n" << "3;ext=1\r\nabc\r" << "\n0\r\n" << "\r\n";
    chunkSplit.pauseMs = 30;
    Reply toClose;
    // With neither a length nor chunks, only the closing of the connection ends this body, so
    // closeAfter is needed for the request to finish.
    toClose.pieces << "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nuntil" << " close";
    toClose.pauseMs = 30;
    toClose.closeAfter = true;
    Case cases[] = {
        {"content-length", FakeHttpServer::ok("hello"), "hello"},
        {"empty", FakeHttpServer::ok(""), ""},
        {"head split", headSplit, "hello"},
        {"head alone in its block", headAlone, "hello"},
        {"one chunk", FakeHttpServer::chunked({"hello"}), "hello"},
        {"chunks split", chunkSplit, "helloabc"},
        {"big chunked", FakeHttpServer::chunked({big, "tail"}, 10), big + "tail"},
        {"big sized", FakeHttpServer::ok(big), big},
        {"to close", toClose, "until close"},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        FakeHttpServer server([&c](int, const QByteArray &) { return c.reply; });
        HttpClient client = client_for(server);
        qint64 progress = 0;
        // The callback gets the count of newly received body bytes, not a running total, so the
        // sum must equal the body's size. Heads and chunk framing don't count. The sum is checked
        // before the second request adds to it.
        client.setProgressCallback([&progress](qint64 n) { progress += n; });
        HttpResponse response;
        QByteArray text;
        EXPECT_TRUE(client.receiveToString(HttpRequest(QStringLiteral("a")), &response, &text))
            << c.what << " error " << client.lastError();
        EXPECT_EQ(text, c.body) << c.what;
        EXPECT_EQ(progress, c.body.size()) << c.what;

        // The folders don't exist in the first round, so the download has to create them. Later
        // rounds write to the same name, and a short body after the 200000-byte one shows that
        // nothing of the old file remains.
        const QString local = dir.path() + "/sub/dir/file";
        EXPECT_TRUE(client.receiveToFile(HttpRequest(QStringLiteral("a")), &response, local))
            << c.what << " error " << client.lastError();
        EXPECT_EQ(read_file(local), c.body) << c.what;
        // One request per call: none was silently sent twice.
        EXPECT_EQ(server.requests().size(), 2) << c.what;
    }
}

TEST(HttpClient, FailuresGiveTheirCodes)
{
    // The server closes after 5 of the 10 bytes announced. Without the close the client would go
    // on waiting for the rest and fail by time-out instead.
    Reply shortBody = FakeHttpServer::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello",
                                          true);
    Reply longBody = FakeHttpServer::raw("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nhello");
    Reply badChunk = FakeHttpServer::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                         "zz\r\nhello\r\n0\r\n\r\n");
    Reply oversized = FakeHttpServer::raw("HTTP/1.1 200 OK\r\nX: " + QByteArray(513, 'v')
                                          + "\r\n\r\n");
    // The status line arrived whole before the close, so the status is 200 and the fault is the
    // header's. A close before the first byte has a code of its own and leaves the status 0.
    Reply closedMidHead = FakeHttpServer::raw("HTTP/1.1 200 OK\r\nContent-Le", true);
    Reply silentClose = FakeHttpServer::raw("", true);
    struct Case {
        const char *what;
        Reply reply;
        int error;
        int status;
    } cases[] = {
        {"404", FakeHttpServer::status(404, "Not Found"), HTTP_STATUS_NOT_OK, 404},
        {"bad status line", FakeHttpServer::raw("FTP 200\r\nA: b\r\n\r\n"), HTTP_BAD_STATUS_LINE, 0},
        {"oversized header", oversized, HTTP_BAD_HEADER, 200},
        {"short body", shortBody, HTTP_LENGTH_MISMATCH, 200},
        {"long body", longBody, HTTP_LENGTH_MISMATCH, 200},
        {"bad chunk size", badChunk, HTTP_BAD_CHUNK_SIZE, 200},
        {"closed mid head", closedMidHead, HTTP_BAD_HEADER, 200},
        {"closed without answer", silentClose, HTTP_CONNECTION_CLOSED, 0},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        FakeHttpServer server([&c](int, const QByteArray &) { return c.reply; });
        HttpClient client = client_for(server);
        HttpResponse response;
        // The old text shows that a failed request leaves the caller's string as it was.
        QByteArray text = "kept";
        EXPECT_FALSE(client.receiveToString(HttpRequest(QStringLiteral("a")), &response, &text))
            << c.what;
        EXPECT_EQ(client.lastError(), c.error) << c.what;
        EXPECT_EQ(response.status, c.status) << c.what;
        EXPECT_EQ(text, "kept") << c.what;
        // A failure has to drop the connection: with the long body, the surplus "lo" would
        // otherwise be read as the start of the next answer.
        EXPECT_FALSE(client.connected()) << c.what;

        const QString local = dir.path() + "/f";
        EXPECT_FALSE(client.receiveToFile(HttpRequest(QStringLiteral("a")), &response, local));
        EXPECT_EQ(client.lastError(), c.error) << c.what;
        // No partial file may stay behind, as a caller could take it for a finished download.
        EXPECT_FALSE(QFile::exists(local)) << c.what;
    }
}

TEST(HttpClient, ConnectionFailures)
{
    quint16 freePort;
    {
        // This server lives only to the end of the block; after that its port has no listener, and
        // connecting to it is refused.
        FakeHttpServer server([](int, const QByteArray &) { return FakeHttpServer::ok(""); });
        freePort = server.port();
    }
    HttpClient refused("127.0.0.1", freePort);
    HttpResponse response;
    QByteArray text;
    EXPECT_FALSE(refused.receiveToString(HttpRequest(QStringLiteral("a")), &response, &text));
    EXPECT_EQ(refused.lastError(), HTTP_CONNECT_FAILED);

    // The .invalid domain is reserved and never resolves, so the failure comes from the name
    // lookup and not from connecting.
    HttpClient unknown("no-such-host.invalid", 80);
    EXPECT_FALSE(unknown.receiveToString(HttpRequest(QStringLiteral("a")), &response, &text));
    EXPECT_EQ(unknown.lastError(), HTTP_HOST_UNKNOWN);
}

TEST(HttpClient, KeptConnectionIsReusedAndReopenedOnceWhenTheServerClosedIt)
{
    // The server closes after every second answer without saying so.
    FakeHttpServer server([](int index, const QByteArray &) {
        Reply reply = FakeHttpServer::ok("n" + QByteArray::number(index));
        // Answers 1 and 3 are followed by a close that no header announces, so the client finds
        // out only when it uses the connection again for requests 2 and 4.
        reply.closeAfter = index % 2 == 1;
        return reply;
    });
    HttpClient client = client_for(server);
    for (int i = 0; i < 5; ++i) {
        HttpResponse response;
        QByteArray text;
        ASSERT_TRUE(client.receiveToString(HttpRequest(QStringLiteral("a")), &response, &text))
            << i << " error " << client.lastError();
        EXPECT_EQ(text, "n" + QByteArray::number(i));
    }
    // Requests 0 and 1 share the first connection, 2 and 3 the second, and 4 has the third. The
    // five recorded requests show that the server answered none of them twice.
    EXPECT_EQ(server.connections(), 3);
    EXPECT_EQ(server.requests().size(), 5);
}

TEST(HttpClient, AStalledServerTimesOutAndAbortEndsAWaitAtOnce)
{
    // The first answer comes a byte every two seconds, well within the default time-out and far
    // beyond the one set: only the time-out set ends it (the default one would take it whole).
    Reply slow;
    slow.pieces << "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart";
    slow.trickle = "x";
    slow.pauseMs = 2000;
    // The default must be above 20 seconds, ten times the pause; otherwise the default could end
    // the wait and the test would pass without setReceiveTimeout having any effect.
    static_assert(HttpClient::defaultReceiveTimeoutMs > 10 * 2000, "the trickle fits the default time-out");
    Reply stall;
    stall.pieces << "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart";
    stall.stall = true;
    // The second request is aborted from the server's thread as soon as it has arrived, while
    // the client waits for the answer (or is about to).
    std::atomic<HttpClient *> abortOnRequest{nullptr};
    // The client needs the server's port and so is made later; the handler reaches it through the
    // atomic pointer, which stays null during the first request.
    FakeHttpServer server([&slow, &stall, &abortOnRequest](int index, const QByteArray &) {
        if (HttpClient *client = abortOnRequest.load())
            client->abort();
        return index == 0 ? slow : stall;
    });
    HttpClient client = client_for(server);
    // The time-out covers each wait for data, not the whole answer: 200 ms run out in the first
    // pause of 2000 ms.
    client.setReceiveTimeout(200);
    HttpResponse response;
    QByteArray text;
    EXPECT_FALSE(client.receiveToString(HttpRequest(QStringLiteral("a")), &response, &text));
    EXPECT_EQ(client.lastError(), HTTP_RECEIVE_FAILED);
    EXPECT_TRUE(text.isEmpty());

    // With a time-out longer than any test may take, only the abort from another thread ends
    // the wait.
    client.setReceiveTimeout(INT_MAX);
    // Set only after the first request has ended, so the abort hits the second. It may come just
    // before the client starts to wait and must still end that wait. A time-out and an abort give
    // the same error code.
    abortOnRequest = &client;
    EXPECT_FALSE(client.receiveToString(HttpRequest(QStringLiteral("a")), &response, &text));
    EXPECT_EQ(client.lastError(), HTTP_RECEIVE_FAILED);
}

TEST(HttpClient, DownloadFileLandsBelowTheBaseDirectory)
{
    FakeHttpServer server([](int, const QByteArray &) { return FakeHttpServer::ok("data"); });
    HttpClient client = client_for(server);
    client.setPathPrefix(QStringLiteral("updates"));
    QTemporaryDir dir;
    HttpResponse response;
    ASSERT_TRUE(download_file(&client, QStringLiteral("lib\\x.so.gz"), &response, dir.path()));
    EXPECT_EQ(read_file(dir.path() + "/lib/x.so.gz"), "data");
    // A name that begins with a slash isn't used as a local path; its data lands in index.html in
    // the base directory.
    ASSERT_TRUE(download_file(&client, QStringLiteral("/odd"), &response, dir.path()));
    EXPECT_EQ(read_file(dir.path() + "/index.html"), "data");
    EXPECT_EQ(FakeHttpServer::requestPath(server.requests()[0]), "/updates/lib/x.so.gz");
}

// A body longer than the caller allows fails before more than that is stored, whatever its
// framing; a file download must be exactly as long as expected.
TEST(HttpClient, BodiesAreHeldToTheirLimit)
{
    // Nothing announces the length. The first 6 bytes fit the limit of 10 and the next 6 pass it,
    // so the excess shows only while the body is being read.
    Reply unsized;
    unsized.pieces << "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" << QByteArray(6, 'u')
                   << QByteArray(6, 'u');
    unsized.pauseMs = 20;
    unsized.closeAfter = true;
    const Reply shortUnsized = FakeHttpServer::raw(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n123456789", true);
    // A limit of 10 applies throughout. For text it is a maximum, so 3 bytes are fine and an
    // announced 11 is too large. For a file it is the exact size, so an announced 9 or 11 is a
    // mismatch before any body counts, while unannounced excess is too large. The huge length,
    // 2500000000, is above the signed 32-bit maximum of 2147483647 and must not turn negative and
    // slip under the limit.
    struct Case {
        const char *what;
        Reply reply;
        bool toFile;
        int error;
    } cases[] = {
        {"exact length", FakeHttpServer::ok("0123456789"), false, HTTP_NO_ERROR},
        {"Content-Length above", FakeHttpServer::ok("0123456789A"), false, HTTP_TOO_LARGE},
        {"huge Content-Length",
         FakeHttpServer::raw("HTTP/1.1 200 OK\r\nContent-Length: 2500000000\r\n\r\nab"), false,
         HTTP_TOO_LARGE},
        {"chunked above", FakeHttpServer::chunked({"012345", "678901"}), false, HTTP_TOO_LARGE},
        {"unsized above", unsized, false, HTTP_TOO_LARGE},
        {"shorter text", FakeHttpServer::ok("012"), false, HTTP_NO_ERROR},
        {"file of the expected length", FakeHttpServer::ok("0123456789"), true, HTTP_NO_ERROR},
        {"file, Content-Length below", FakeHttpServer::ok("012345678"), true, HTTP_LENGTH_MISMATCH},
        {"file, Content-Length above", FakeHttpServer::ok("0123456789A"), true, HTTP_LENGTH_MISMATCH},
        {"file, chunked above", FakeHttpServer::chunked({"012345", "678901"}), true, HTTP_TOO_LARGE},
        {"file, unsized above", unsized, true, HTTP_TOO_LARGE},
        {"file, unsized below", shortUnsized, true, HTTP_LENGTH_MISMATCH},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        FakeHttpServer server([&c](int, const QByteArray &) { return c.reply; });
        HttpClient client = client_for(server);
        qint64 stored = 0;
        client.setProgressCallback([&stored](qint64 count) { stored += count; });
        HttpResponse response;
        bool ok;
        if (c.toFile) {
            ok = client.receiveToFile(HttpRequest(QStringLiteral("a")), &response,
                                      dir.path() + "/a.gz", 10);
            EXPECT_EQ(QFile::exists(dir.path() + "/a.gz"), ok) << c.what;
            // Removed so that the next case's check can't be met by this one's file.
            QFile::remove(dir.path() + "/a.gz");
        } else {
            QByteArray text;
            ok = client.receiveToString(HttpRequest(QStringLiteral("a")), &response, &text, 10);
            EXPECT_EQ(text.isEmpty(), !ok) << c.what;
        }
        EXPECT_EQ(ok, c.error == HTTP_NO_ERROR) << c.what;
        EXPECT_EQ(client.lastError(), c.error) << c.what;
        // Holds for failures too: with two chunks of 6 bytes, at most 4 of the second may be
        // stored.
        EXPECT_LE(stored, 10) << c.what;
    }
}

// One deadline over every request, however slowly the server answers each piece.
TEST(HttpClient, TheDeadlineEndsATrickledAnswer)
{
    // A byte every 50 ms without end, each well within the receive time-out (30 s, longer than
    // the deadline): only the deadline can end it.
    Reply trickle;
    // At 50 ms a byte the announced 100000 bytes would take about 83 minutes, so the body can't
    // end before the deadline does.
    trickle.pieces << "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    trickle.trickle = "t";
    trickle.pauseMs = 50;
    FakeHttpServer server([&trickle](int, const QByteArray &request) {
        return FakeHttpServer::requestPath(request) == "/b" ? trickle : FakeHttpServer::ok("quick");
    });
    HttpClient client = client_for(server);
    const std::chrono::milliseconds deadline(3000);
    // Taken before the deadline is set, so the deadline can't be due earlier than start plus 3
    // seconds, and the check that the failure didn't come too soon holds.
    const auto start = std::chrono::steady_clock::now();
    // The time is given in milliseconds from now and spans all requests that follow, not each one
    // anew.
    client.setDeadline(deadline.count());
    HttpResponse response;
    QByteArray text;
    const bool quick = client.receiveToString(HttpRequest(QStringLiteral("a")), &response, &text);
    // An answer that came before the deadline was due is taken; only a machine that held this
    // test up for the whole deadline may see the deadline end it.
    if (std::chrono::steady_clock::now() - start < deadline)
        EXPECT_TRUE(quick) << client.lastError();
    else
        EXPECT_TRUE(quick || client.lastError() == HTTP_DEADLINE_PASSED) << client.lastError();
    EXPECT_FALSE(client.receiveToString(HttpRequest(QStringLiteral("b")), &response, &text));
    EXPECT_EQ(client.lastError(), HTTP_DEADLINE_PASSED);
    EXPECT_GE(std::chrono::steady_clock::now() - start, deadline);
    // Once passed, nothing more is tried until the deadline is lifted.
    const int asked = server.requests().size();
    EXPECT_FALSE(client.receiveToString(HttpRequest(QStringLiteral("c")), &response, &text));
    EXPECT_EQ(client.lastError(), HTTP_DEADLINE_PASSED);
    // The server's count is unchanged, so the request was refused before anything was sent.
    EXPECT_EQ(server.requests().size(), asked);
    // A negative value lifts the deadline, and the same client can be used again.
    client.setDeadline(-1);
    // The first answer was "quick" as well; clearing the text makes sure the last check sees the
    // new one.
    text.clear();
    EXPECT_TRUE(client.receiveToString(HttpRequest(QStringLiteral("d")), &response, &text))
        << client.lastError();
    EXPECT_EQ(text, "quick");
}

} // namespace
