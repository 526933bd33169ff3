// console_runner: runs a script file line by line through the engine the way the console does,
// without a window, and prints the console's output pages to standard output. A test and
// benchmark tool.
//
//   console_runner [--width N] [--height N] [--no-banner] [--pager-lines] [--stop-after MS] FILE
//
// FILE "-" reads standard input. Each line is submitted as a typed command; a line that leaves
// a statement open is kept, and the following lines are added to it until the statement is
// complete, as the console's continuation prompts do. The output of every command is rendered
// in pages of the given size, the pager answered with "continue" (the pager line is removed as
// the console removes it, unless --pager-lines is given). --stop-after presses "Stop" when a
// command has run for that many milliseconds (and again at that interval until it has ended). Exits 0 when every line was handled.

#include "engine_services.h"
#include "virtual_machine.h"

#include "error_codes.h"
#include "error_record.h"
#include "output.h"

#include "file_name_codec.h"
#include "file_reader.h"

#include <QCoreApplication>
#include <QFile>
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
    QString file;
};

void usage()
{
    std::fprintf(stderr, "usage: console_runner [--width N] [--height N] [--no-banner] [--pager-lines] "
                         "[--stop-after MS] FILE\n");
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
        } else if (argument.startsWith("--") || !options->file.isEmpty()) {
            return false;
        } else {
            options->file = argument;
        }
    }
    return !options->file.isEmpty();
}

// Lines of the input, 8-bit as typed into the console; a final line break ends the last line
// and "\r\n" counts as one line break.
bool read_lines(const QString &fileName, QStringList *lines)
{
    QByteArray data;
    if (fileName == "-") {
        // Standard input is a pipe or a terminal as the caller chose; it ends when they end it.
        QFile file;
        if (!file.open(stdin, QIODevice::ReadOnly))
            return false;
        data = file.readAll();
    } else if (read_regular_file(fileName, data) != ReadStatus::Ok) {
        return false;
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
            _vm->executeCommand(command.toLatin1());
            return;
        }
        if (_multiline) {
            std::fprintf(stderr, "console_runner: input ended inside an open statement\n");
            QCoreApplication::exit(1);
            return;
        }
        QCoreApplication::exit(0);
    }

    // Renders the queued output page by page, answering every pager prompt with "continue". A
    // page that does not fit in memory (a long string's text is placed whole) is dropped with
    // the rest of the queue, and the command reports that memory ran out, as the console does.
    void printPages()
    {
        try {
            writePages();
            return;
        } catch (const std::bad_alloc &) {
            consoleOutput.clear();
        }
        try {
            consoleOutput.addError(ErrorRecord(ERR_NOT_ENOUGH_MEMORY, 1));
            writePages();
        } catch (const std::bad_alloc &) {
            consoleOutput.clear();
        }
    }

    void writePages()
    {
        Output &output = consoleOutput;
        output.setHeight(_options.height);
        output.setWidth(_options.width);
        bool first = true;
        while (output.hasItems()) {
            output.renderPage(first ? 1 : 0);
            first = false;
            QByteArray page(output.text(), int(output.textLength()));
            if (output.hasItems() && !_options.pagerLines) {
                // The console removes the pager line when the user asks for the next page;
                // the line break before it stays.
                page.truncate(page.lastIndexOf('\n') + 1);
            }
            std::fwrite(page.constData(), 1, page.size(), stdout);
        }
        output.clear();
        std::fflush(stdout);
    }

private:
    void typeNextLine() override { QTimer::singleShot(0, this, &ConsoleRunner::submitNext); }

    Options _options;
    QStringList _lines;
    int _next = 0;
    bool _multiline = false;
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
    QStringList lines;
    if (!read_lines(options.file, &lines)) {
        std::fprintf(stderr, "console_runner: cannot read \"%s\"\n", qPrintable(options.file));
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
