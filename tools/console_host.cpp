#include "console_host.h"

#include "machine.h"
#include "virtual_machine.h"

#include "error_codes.h"
#include "error_record.h"
#include "memory_step.h"
#include "output.h"

#include <QCoreApplication>

#include <new>

ConsoleHost::ConsoleHost(VirtualMachine *vm, const Pages &pages, const QStringList &lines, std::FILE *out)
    : HeadlessHost(vm), _pages(pages), _lines(lines), _out(out)
{
    connect(vm, &VirtualMachine::printResults, this, &ConsoleHost::printPages);
    connect(vm, &VirtualMachine::startMultiline, this, [this](StatementType) { _multiline = true; });
    connect(vm, &VirtualMachine::processFinished, this, [this] {
        _stopTimer.stop();
        _multiline = false;
        _statement.clear();
    });
    // The start-up script's command ends before the first line is submitted.
    connect(vm, &VirtualMachine::commandEnded, this, [this](bool succeeded) {
        if (_submitted && !succeeded)
            _failed = true;
        _submitted = false;
    });
    // "Stop" is pressed again at the same interval until the command has ended, as a user
    // would: a stop that arrives while the run is still starting up is not lost.
    connect(&_stopTimer, &QTimer::timeout, vm, &VirtualMachine::terminateProcess);
    if (pages.stopAfter >= 0)
        connect(vm, &VirtualMachine::processStarted, this, &ConsoleHost::startStopTimer);

    // A page of a few lines holds the report.
    Output report;
    report.setMachine(consoleOutput.machine());
    report.setWidth(unsigned(pages.width));
    report.setHeight(16);
    report.addError(ErrorRecord(ERR_NOT_ENOUGH_MEMORY, 1));
    report.renderPage(1);
    _outOfMemoryPage.assign(report.text(), report.textLength());
}

// A run that can't be timed for want of memory is stopped at once, rather than left to run for
// good.
void ConsoleHost::startStopTimer() noexcept
{
    if (!run_memory_step([this] { _stopTimer.start(_pages.stopAfter); }))
        _vm->terminateProcess();
}

void ConsoleHost::submitNext() noexcept
{
    while (!_quit && _next < _lines.size()) {
        const QString &line = _lines.at(_next++);
        QByteArray command;
        bool blank = false;
        const bool made = run_memory_step([&] {
            blank = line.trimmed().isEmpty();
            if (blank) {
                if (_multiline)
                    _statement.append(QString());
                return;
            }
            if (_multiline) {
                _statement.append(line);
                QString text;
                for (const QString &part : _statement)
                    text += part + '\n';
                command = text.toLatin1();
            } else {
                _statement = QStringList(line);
                command = line.toLatin1();
            }
        });
        if (!made) {
            lineOutOfMemory();
            continue;
        }
        if (blank)
            continue;
        _submitted = true;
        _vm->executeCommand(command);
        return;
    }
    if (_multiline) {
        std::fputs("console_runner: input ended inside an open statement\n", stderr);
        finish(1);
        return;
    }
    finish(_failed ? 1 : 0);
}

void ConsoleHost::finish(int status) noexcept
{
    if (status != 0)
        _failed = true;
    _done = true;
    QCoreApplication::exit(status);
}

// The line's command (with the open statement it continued) ends as one that ran out of memory,
// its report printed from the page kept for it where not even that can be queued, and the lines
// after it are typed as usual.
void ConsoleHost::lineOutOfMemory() noexcept
{
    _failed = true;
    _multiline = false;
    _statement.clear();
    _vm->machine()->releaseReserve();
    if (run_memory_step([] { consoleOutput.addError(ErrorRecord(ERR_NOT_ENOUGH_MEMORY, 1)); }))
        printPages();
    else
        std::fwrite(_outOfMemoryPage.data(), 1, _outOfMemoryPage.size(), _out);
    _vm->machine()->reserve().retake();
}

// An item whose text does not fit into memory gives way to a "Not enough memory" report on the
// page (Output::renderPage); should even a page's frame not fit, the item at the front of the
// queue goes with the same report and the pages go on, so that no error after it is lost. Every
// item that goes takes its memory with it, so this ends.
void ConsoleHost::printPages() noexcept
{
    Output &output = consoleOutput;
    output.setHeight(unsigned(_pages.height));
    output.setWidth(unsigned(_pages.width));
    const unsigned long dropped = output.droppedItems();
    bool first = true;
    while (output.hasItems()) {
        try {
            writePage(first);
            first = false;
        } catch (const std::bad_alloc &) {
            first = false;
            if (_submitted)
                _failed = true;
            const bool wasReport = output.items().front().kind() == OutputRecord::ERROR_ITEM
                                   && output.items().front().error().code == ERR_NOT_ENOUGH_MEMORY;
            output.removeFirst();
            if (!wasReport && !run_memory_step([] { consoleOutput.prependError(ErrorRecord(ERR_NOT_ENOUGH_MEMORY, 1)); }))
                std::fwrite(_outOfMemoryPage.data(), 1, _outOfMemoryPage.size(), _out);
        }
    }
    if (_submitted && output.droppedItems() != dropped)
        _failed = true;
    output.clear();
    std::fflush(_out);
}

void ConsoleHost::writePage(bool first)
{
    Output &output = consoleOutput;
    output.renderPage(first ? 1 : 0);
    const char *text = output.text();
    size_t length = output.textLength();
    if (output.hasItems() && !_pages.pagerLines) {
        // The console removes the pager line when the user asks for the next page; the line
        // break before it stays.
        while (length > 0 && text[length - 1] != '\n')
            --length;
    }
    std::fwrite(text, 1, length, _out);
}

void ConsoleHost::typeNextLine()
{
    QTimer::singleShot(0, this, &ConsoleHost::submitNext);
}

// Called from the end of the command before, which has done everything else by then.
void ConsoleHost::typeNextLineNow() noexcept
{
    submitNext();
}
