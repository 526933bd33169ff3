#include "parser_interface.h"

#include <algorithm>
#include <cstring>

namespace {

bool interactive = true;
QByteArray commandBuffer;
int commandPosition = 0;
int commandRemaining = 0;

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
// yyin, always ending in a newline.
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
    if (!yyin)
        return 0;
    const int wanted = std::min(maxCount, 8196) - 1;
    if (wanted <= 0)
        return 0;
    const int n = readFile(buffer, wanted);
    if (n > 0 && buffer[n - 1] != '\n') {
        const int next = getc(yyin);
        if (next == EOF) {
            buffer[n] = '\n';
            return n + 1;
        }
        ungetc(next, yyin);
    }
    return n;
}
