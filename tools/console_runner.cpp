// console_runner: runs a script file line by line through the engine the way the console does,
// without a window, and prints the console's output pages to standard output. A test and
// benchmark tool, and the way to run a script from a shell or a CI job (see helpText below for
// its options and exit status).
//
// Each line is submitted as a typed command; a line that leaves a statement open is kept, and
// the following lines are added to it until the statement is complete, as the console's
// continuation prompts do. The output of every command is rendered in pages of the given size,
// the pager answered with "continue" (the pager line is removed as the console removes it,
// unless --pager-lines is given).

#include "engine_services.h"
#include "virtual_machine.h"

#include "error_codes.h"
#include "error_record.h"
#include "output.h"

#include "file_name_codec.h"
#include "file_messages.h"
#include "file_reader.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

struct Options
{
    int width = 80;
    // Tall enough that no pager prompt appears for any output the tests and benchmarks make.
    int height = 100000;
    bool banner = true;
    bool pagerLines = false;
    int stopAfter = -1;
    bool help = false;
    QString file;
};

const char usageText[] = "usage: console_runner [--width N] [--height N] [--no-banner] [--pager-lines] "
                         "[--stop-after MS] FILE\n";

const char helpText[] =
    "Runs the script FILE (\"-\": standard input) line by line as commands typed at the\n"
    "console, and prints the console's output to standard output.\n"
    "\n"
    "  --width N        page width in characters (default 80)\n"
    "  --height N       page height in lines (default 100000); the pager is answered with\n"
    "                   \"continue\"\n"
    "  --no-banner      leave out the banner\n"
    "  --pager-lines    keep the pager prompt lines in the output\n"
    "  --stop-after MS  press Stop when a command has run for MS milliseconds, and again at\n"
    "                   that interval until it has ended\n"
    "  --help           show this text\n"
    "\n"
    "Exit status: 0 when every command of FILE ran to its end; 1 when any of them ended in an\n"
    "error (a syntax error, an error that stops a run, such as an undefined variable, a stop,\n"
    "memory running out), the commands after it still run; 1 also when FILE ends inside an open\n"
    "statement; 2 for bad arguments or a FILE that cannot be read. Warnings, and errors of the\n"
    "start-up script, leave the status alone.\n";

void usage()
{
    std::fputs(usageText, stderr);
}

bool parse_number(const QString &text, int minimum, int *value)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < minimum)
        return false;
    *value = number;
    return true;
}

bool parse_options(const QStringList &arguments, Options *options)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--width") {
            if (!hasValue || !parse_number(arguments.at(++i), 1, &options->width))
                return false;
        } else if (argument == "--height") {
            if (!hasValue || !parse_number(arguments.at(++i), 2, &options->height))
                return false;
        } else if (argument == "--stop-after") {
            if (!hasValue || !parse_number(arguments.at(++i), 0, &options->stopAfter))
                return false;
        } else if (argument == "--no-banner") {
            options->banner = false;
        } else if (argument == "--pager-lines") {
            options->pagerLines = true;
        } else if (argument == "--help") {
            options->help = true;
        } else if (argument.startsWith("--") || !options->file.isEmpty()) {
            return false;
        } else {
            options->file = argument;
        }
    }
    return options->help || !options->file.isEmpty();
}

// Lines of the input, 8-bit as typed into the console; a final line break ends the last line
// and "\r\n" counts as one line break.
// Reads the script's lines; false with `problem` saying why (the file's name and the cause).
bool read_lines(const QString &fileName, QStringList *lines, QString *problem)
{
    QByteArray data;
    if (fileName == "-") {
        // Standard input is a pipe or a terminal as the caller chose; it ends when they end it.
        int error = 0;
        const ReadStatus status = read_standard_input(data, largest_file_read, &error);
        if (status != ReadStatus::Ok) {
            *problem = QStringLiteral("cannot read the standard input: %1").arg(read_error(status, error).cause);
            return false;
        }
    } else {
        int error = 0;
        const ReadStatus status = read_regular_file(fileName, data, largest_file_read, &error);
        if (status != ReadStatus::Ok) {
            *problem = file_read_failure(status, fileName, error, largest_file_read, QString());
            return false;
        }
        // A save in place that was cut off is not run as part new and part old.
        if (begins_with_in_place_mark(data)) {
            *problem = cut_save_failure(fileName);
            return false;
        }
    }
    int start = 0;
    while (start < data.size()) {
        int end = data.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = data.size();
        int stop = end;
        if (stop > start && data.at(stop - 1) == '\r')
            --stop;
        lines->append(QString::fromLatin1(data.constData() + start, stop - start));
        start = end + 1;
    }
    return true;
}

class ConsoleRunner : public QObject, public HeadlessHost
{
public:
    ConsoleRunner(VirtualMachine *vm, const Options &options, const QStringList &lines)
        : HeadlessHost(vm), _options(options), _lines(lines)
    {
        connect(vm, &VirtualMachine::printResults, this, &ConsoleRunner::printPages);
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
        if (options.stopAfter >= 0)
            connect(vm, &VirtualMachine::processStarted, this, [this] { _stopTimer.start(_options.stopAfter); });
    }

    // Submits the next line, as Return in the console does.
    void submitNext()
    {
        while (!_quit && _next < _lines.size()) {
            const QString line = _lines.at(_next++);
            if (line.trimmed().isEmpty()) {
                if (_multiline)
                    _statement.append(QString());
                continue;
            }
            QString command;
            if (_multiline) {
                _statement.append(line);
                for (const QString &part : _statement)
                    command += part + '\n';
            } else {
                _statement = QStringList(line);
                command = line;
            }
            _submitted = true;
            _vm->executeCommand(command.toLatin1());
            return;
        }
        if (_multiline) {
            std::fprintf(stderr, "console_runner: input ended inside an open statement\n");
            QCoreApplication::exit(1);
            return;
        }
        QCoreApplication::exit(_failed ? 1 : 0);
    }

    // Renders the queued output page by page, answering every pager prompt with "continue". An
    // item whose text does not fit into memory gives way to a "Not enough memory" report on the
    // page (Output::renderPage); should even a page's frame not fit, the item at the front of
    // the queue goes with the same report and the pages go on, so that no error after it is
    // lost. Every item that goes takes its memory with it, so this ends.
    void printPages()
    {
        Output &output = consoleOutput;
        output.setHeight(_options.height);
        output.setWidth(_options.width);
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
                if (!wasReport) {
                    try {
                        consoleOutput.prependError(ErrorRecord(ERR_NOT_ENOUGH_MEMORY, 1));
                    } catch (const std::bad_alloc &) {
                    }
                }
            }
        }
        if (_submitted && output.droppedItems() != dropped)
            _failed = true;
        output.clear();
        std::fflush(stdout);
    }

    // One page, written straight from the page text (a copy of an 8 MB page may not fit).
    void writePage(bool first)
    {
        Output &output = consoleOutput;
        output.renderPage(first ? 1 : 0);
        const char *text = output.text();
        size_t length = output.textLength();
        if (output.hasItems() && !_options.pagerLines) {
            // The console removes the pager line when the user asks for the next page; the line
            // break before it stays.
            while (length > 0 && text[length - 1] != '\n')
                --length;
        }
        std::fwrite(text, 1, length, stdout);
    }

private:
    void typeNextLine() override { QTimer::singleShot(0, this, &ConsoleRunner::submitNext); }

    Options _options;
    QStringList _lines;
    int _next = 0;
    bool _multiline = false;
    bool _submitted = false;  // a line of FILE was submitted and its command has not ended
    bool _failed = false;     // a command of FILE ended in an error
    QStringList _statement;
    QTimer _stopTimer;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A script's name, like every name it uses, is bytes.
    keep_every_file_name();
    Options options;
    if (!parse_options(app.arguments(), &options)) {
        usage();
        return 2;
    }
    if (options.help) {
        std::fputs(usageText, stdout);
        std::fputs(helpText, stdout);
        return 0;
    }
    QStringList lines;
    QString problem;
    if (!read_lines(options.file, &lines, &problem)) {
        std::fprintf(stderr, "console_runner: %s\n", qPrintable(problem));
        return 2;
    }

    start_engine_services();
    int rc;
    {
        VirtualMachine vm;
        ConsoleRunner runner(&vm, options, lines);
        vm.setHost(&runner);
        consoleOutput.setHeight(options.height);
        consoleOutput.setWidth(options.width);
        connect_engine_services(&vm);
        // The start-up sequence ends by feeding queued input, which submits the first line.
        vm.runStartupFile(options.banner);
        rc = app.exec();
        disconnect_engine_services();
        vm.setHost(nullptr);
    }
    stop_engine_services();
    return rc;
}
