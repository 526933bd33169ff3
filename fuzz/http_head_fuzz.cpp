// The parser of an answer's head, on bytes as the server sent them.
#include "fuzz_support.h"
#include "http_client.h"

using qrl_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    HttpResponse response;
    const int error = response.parseHead(text);
    check(error == response.error, "parseHead returns its stored error");
    if (error == HTTP_NO_ERROR) {
        // The lower bound of 4 must hold before the next check, which steps back four bytes from
        // the body: with a bodyOffset of 19 it compares bytes 15 to 18.
        check(response.bodyOffset >= 4 && response.bodyOffset <= text.size(),
              "body offset inside the answer");
        check(text.mid(response.bodyOffset - 4, 4) == "\r\n\r\n",
              "the head ends with a blank line");
        check(response.contentLength >= -1, "content length is -1 or a size");
        if (response.status == 200 && response.hasContentLength())
            check(response.contentLength >= 0, "a 200 with Content-Length has its length");
    }
    // Runs after a failed parse too, and starts below the first index; the results are dropped, so
    // only a crash or a sanitizer report counts here.
    for (int i = -1; i <= 10; ++i)
        response.header(i);
    return 0;
}
