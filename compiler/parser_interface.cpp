#include "parser_interface.h"

#include <algorithm>
#include <cstring>

namespace {

bool interactive = true;
QByteArray commandBuffer;
int commandPosition = 0;
int commandRemaining = 0;
// The script file whose final newline is still to be handed to the scanner.
FILE* finalNewlineOwed = nullptr;
// At most this many bytes of a file per call.
const int maxReadCount = 8192;

// Reads up to `count` bytes of a script file, dropping a carriage return before a line feed.
int readFile(char* buffer, int count)
{
    int n = 0;
    while (n < count) {
        int c = getc(yyin);
        if (c == EOF)
            break;
        if (c == '\r') {
            const int next = getc(yyin);
            if (next == '\n' || next == EOF)
                c = '\n'; // a line end written on Windows (also the file's last one)
            else
                ungetc(next, yyin);
        }
        buffer[n++] = char(c);
    }
    return n;
}

} // namespace

bool ScannerInput::isInteractive()
{
    return interactive;
}

void ScannerInput::setInteractive(bool on)
{
    interactive = on;
}

void ScannerInput::setCommand(const QByteArray& text)
{
    // A command ends in one line break: the hosts end a multi-line one with its own, which must
    // not count as a further (empty) line.
    commandBuffer = text;
    if (!commandBuffer.endsWith('\n'))
        commandBuffer.append('\n');
    commandBuffer.append(3, '\0');
    commandPosition = 0;
    commandRemaining = commandBuffer.size();
}

// Console commands come from the command buffer, each byte exactly once; a script file from
// yyin, always ending in a newline. The scanner asks for as many bytes as its buffer has room
// for, which is a single byte when a long token has filled it up to its end (it grows the
// buffer only when not one byte fits): no byte means the end of the input, so every call that
// can deliver one does, and the newline supplied at the end of a file that lacks one waits for
// the next call when there was no room for it beside the file's last byte.
int read_scanner_input(char* buffer, int maxCount)
{
    if (interactive) {
        if (commandRemaining <= 0)
            return 0;
        const int n = std::min(maxCount, commandRemaining);
        memcpy(buffer, commandBuffer.constData() + commandPosition, size_t(n));
        commandPosition += n;
        commandRemaining -= n;
        return n;
    }
    if (!yyin || maxCount <= 0)
        return 0;
    if (finalNewlineOwed == yyin) {
        finalNewlineOwed = nullptr;
        buffer[0] = '\n';
        return 1;
    }
    const int n = readFile(buffer, std::min(maxCount, maxReadCount));
    if (n > 0 && buffer[n - 1] != '\n') {
        const int next = getc(yyin);
        if (next != EOF) {
            ungetc(next, yyin);
        } else if (n < maxCount) {
            buffer[n] = '\n';
            return n + 1;
        } else {
            finalNewlineOwed = yyin;
        }
    }
    return n;
}

void drop_scanner_input()
{
    finalNewlineOwed = nullptr;
}
