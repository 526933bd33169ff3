#pragma once

#include "engine_services.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <string>

class VirtualMachine;

// The console of console_runner: types the lines of a script one by one into the engine, as
// commands at the console are typed, continues open statements, and writes the output pages
// to a file (standard output).
//
// Memory that runs out anywhere on a line's way ends that line's command with "Not enough
// memory", never the program, and the next line is typed all the same: a line whose command
// text can't be made fails as a command that ran out of memory; a page that can't be rendered
// gives way to the report; the end of a command that can't post the next line types it at once.
// Nothing of it lets std::bad_alloc out of a slot.
class ConsoleHost : public QObject, public HeadlessHost
{
public:
    struct Pages
    {
        int width = 80;
        // Tall enough that no pager prompt appears for any output the tests and benchmarks make.
        int height = 100000;
        bool pagerLines = false; // keep the pager prompt lines
        int stopAfter = -1;      // milliseconds after which Stop is pressed; -1: never
    };

    // The pages go to `out`.
    ConsoleHost(VirtualMachine *vm, const Pages &pages, const QStringList &lines, std::FILE *out);

    // Whether a line of the script ended in an error, or the script ended inside an open
    // statement.
    bool failed() const { return _failed; }
    // Whether the lines are done (or a command quit): the event loop has been asked to end.
    bool done() const { return _done; }

    // Types the next line, as Return in the console does.
    void submitNext() noexcept;
    // Renders the queued output page by page, answering every pager prompt with "continue".
    void printPages() noexcept;

private:
    void typeNextLine() override;
    void typeNextLineNow() noexcept override;
    // One page, written straight from the page text (a copy of an 8 MB page may not fit).
    void writePage(bool first);
    // A line that could not be handed to the engine for want of memory.
    void lineOutOfMemory() noexcept;
    void finish(int status) noexcept;
    void startStopTimer() noexcept;

    Pages _pages;
    QStringList _lines;
    std::FILE *_out;
    int _next = 0;
    bool _multiline = false;
    bool _submitted = false;  // a line was submitted and its command has not ended
    bool _failed = false;     // a command ended in an error
    bool _done = false;
    QStringList _statement;
    QTimer _stopTimer;
    // The report of a command that ran out of memory, rendered while there was memory: printed
    // where not even the report's item can be queued.
    std::string _outOfMemoryPage;
};
