// The client's head and body readers on bytes as the server's answer, delivered in pieces.
//
// Input: one control byte, then the answer. The control byte gives the number of requests made
// on the kept connection (1 to 4) and how the answer is cut into the pieces that successive
// receives return. The answer goes through a packet socket pair, so every receive returns
// exactly one piece and a run repeats exactly. After the last piece the server side shuts down,
// so the client always sees the end; a reconnect can't reach any network (the host is empty).
//
// Every answer is read twice, into memory and into a file, and both must agree.
#include "fuzz_support.h"
#include "http_client.h"

#include <QFile>

#include <sys/socket.h>
#include <unistd.h>

using qrl_fuzz::check;

namespace {

// Big enough to show split heads and bodies, small enough that every piece fits the socket's
// buffer before the client reads any of it.
constexpr int maxAnswer = 32768;
constexpr int maxPieces = 48;

struct Outcome {
    bool ok = false;
    int error = 0;
    int status = 0;
    QByteArray body;
};

// Cuts the answer into pieces: stride 0 sends it whole, stride n sends pieces of n, 2n, 3n ...
// bytes (cycling), the rest of the answer in the last piece.
QList<QByteArray> cut(const QByteArray &answer, int stride)
{
    QList<QByteArray> pieces;
    int pos = 0;
    int step = 1;
    while (pos < answer.size()) {
        int length = answer.size() - pos;
        if (stride > 0 && pieces.size() < maxPieces - 1) {
            length = qMin(length, stride * step);
            step = step % 4 + 1;
        }
        pieces.append(answer.mid(pos, length));
        pos += length;
    }
    return pieces;
}

QList<Outcome> serve(const QList<QByteArray> &pieces, int requests, bool toFile)
{
    QList<Outcome> outcomes;
    int fds[2];
    check(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
    for (const QByteArray &piece : pieces)
        check(send(fds[1], piece.constData(), size_t(piece.size()), MSG_NOSIGNAL) == piece.size(),
              "piece fits the socket buffer");
    shutdown(fds[1], SHUT_WR);

    HttpClient client(QByteArray(), 80);
    client.setReceiveTimeout(2000);
    client.adoptConnection(fds[0]);
    const QString path = qrl_fuzz::scratch_dir() + QStringLiteral("/answer");
    qint64 progress = 0;
    client.setProgressCallback([&progress](qint64 count) {
        check(count > 0, "progress reports stored bytes");
        progress += count;
    });
    for (int i = 0; i < requests; ++i) {
        progress = 0;
        Outcome outcome;
        HttpResponse response;
        const HttpRequest request(QStringLiteral("files"));
        if (toFile) {
            outcome.ok = client.receiveToFile(request, &response, path);
            QFile file(path);
            if (outcome.ok) {
                check(file.open(QIODevice::ReadOnly), "a successful download leaves its file");
                outcome.body = file.readAll();
                file.close();
                file.remove();
            } else {
                check(!file.exists(), "a failed download leaves no file");
            }
        } else {
            outcome.ok = client.receiveToString(request, &response, &outcome.body);
            check(outcome.ok || outcome.body.isEmpty(), "a failed download stores no text");
        }
        outcome.error = client.lastError();
        outcome.status = response.status;
        check(outcome.ok == (outcome.error == HTTP_NO_ERROR), "success matches the error code");
        if (outcome.ok) {
            check(response.status == 200, "only a 200 succeeds");
            check(progress == outcome.body.size(), "progress adds up to the body");
            if (response.contentLength >= 0
                && response.headers.value("Transfer-Encoding").trimmed().toLower() != "chunked")
                check(outcome.body.size() == response.contentLength,
                      "a sized body has its size", outcome.body);
        }
        outcomes.append(outcome);
    }
    client.closeConnection();
    close(fds[1]);
    return outcomes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    qrl_fuzz::InputReader input(data, size);
    const uint8_t control = input.byte();
    const int requests = 1 + (control & 3);
    const int stride = control >> 2;
    const QByteArray answer = input.rest().left(maxAnswer);
    const QList<QByteArray> pieces = cut(answer, stride);

    const QList<Outcome> inMemory = serve(pieces, requests, false);
    const QList<Outcome> inFile = serve(pieces, requests, true);
    for (int i = 0; i < requests; ++i) {
        check(inMemory[i].ok == inFile[i].ok && inMemory[i].error == inFile[i].error
                  && inMemory[i].status == inFile[i].status,
              "memory and file downloads end alike");
        check(inMemory[i].body == inFile[i].body, "memory and file downloads store the same body");
    }
    return 0;
}
