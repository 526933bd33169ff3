#include "parser_interface.h"

#include "script.h"

#include <algorithm>
#include <cstring>

int qrl_yyparse();

// The generated parser's scanner and error hooks.
int qrl_yylex()
{
    return yylex();
}

void qrl_yyerror(const char*)
{
}

namespace {

bool interactive = true;
bool syntaxErrorAtToken = false;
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

void note_syntax_error(bool atToken)
{
    if (atToken)
        syntaxErrorAtToken = true;
}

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
    commandBuffer = text;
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

// The parser entry point. A full parser stack is a syntax error, and so is a syntax error met
// at a token of the text even when the text ends before the statement does (only the end of
// the text inside an open statement asks for more lines). A unit that recorded a compile error
// while its parse went on (a jump out of range) has failed. Definitions left open by a failed
// parse are dropped, and the unit the parse began with is current again, showing the innermost
// open statement.
int yyparse()
{
    Script* start = current_script;
    syntaxErrorAtToken = false;
    int result = qrl_yyparse();
    if (result == 2) {
        current_script->captureSourceLine();
        current_script->syntaxError();
        result = 1;
    }
    if (result == 1 && syntaxErrorAtToken && current_script->isOk())
        current_script->syntaxError();
    if (result == 0 && !start->isOk())
        result = 1;
    if (result != 0)
        start->abandonFunctionDefinitions();
    return result;
}
