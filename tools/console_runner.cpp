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

#include "console_host.h"
#include "engine_services.h"
#include "virtual_machine.h"

#include "output.h"
#include "process_end.h"

#include "file_name_codec.h"
#include "file_messages.h"
#include "file_reader.h"
#include "process.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

struct Options
{
    ConsoleHost::Pages pages;
    bool banner = true;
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

// Says what was wrong with the arguments, then how to give them.
void usage(const QString &problem)
{
    std::fprintf(stderr, "console_runner: %s\n", qPrintable(problem));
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

// False with `problem` naming the argument that is wrong and why.
bool parse_options(const QStringList &arguments, Options *options, QString *problem)
{
    const struct
    {
        const char *name;
        int minimum;
        int *value;
    } numbers[] = {
        {"--width", 1, &options->pages.width},
        {"--height", 2, &options->pages.height},
        {"--stop-after", 0, &options->pages.stopAfter},
    };
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        bool number = false;
        for (const auto &option : numbers) {
            if (argument != QLatin1String(option.name))
                continue;
            number = true;
            if (i + 1 >= arguments.size()) {
                *problem = QStringLiteral("%1 needs a number").arg(argument);
                return false;
            }
            const QString &value = arguments.at(++i);
            if (!parse_number(value, option.minimum, option.value)) {
                *problem = QStringLiteral("%1 needs a whole number of at least %2, not \"%3\"")
                               .arg(argument).arg(option.minimum).arg(value);
                return false;
            }
        }
        if (number)
            continue;
        if (argument == "--no-banner") {
            options->banner = false;
        } else if (argument == "--pager-lines") {
            options->pages.pagerLines = true;
        } else if (argument == "--help") {
            options->help = true;
        } else if (argument.startsWith("--")) {
            *problem = QStringLiteral("unknown option \"%1\"").arg(argument);
            return false;
        } else if (!options->file.isEmpty()) {
            *problem = QStringLiteral("one FILE only: \"%1\" after \"%2\"").arg(argument, options->file);
            return false;
        } else {
            options->file = argument;
        }
    }
    if (!options->help && options->file.isEmpty()) {
        *problem = QStringLiteral("no FILE given");
        return false;
    }
    return true;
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

} // namespace

int main(int argc, char **argv)
{
    choose_qt_event_dispatcher();
    QCoreApplication app(argc, argv);
    // A script's name, like every name it uses, is bytes.
    keep_every_file_name();
    Options options;
    QString problem;
    if (!parse_options(app.arguments(), &options, &problem)) {
        usage(problem);
        return 2;
    }
    if (options.help) {
        std::fputs(usageText, stdout);
        std::fputs(helpText, stdout);
        return 0;
    }
    QStringList lines;
    if (!read_lines(options.file, &lines, &problem)) {
        std::fprintf(stderr, "console_runner: %s\n", qPrintable(problem));
        return 2;
    }

    start_engine_services();
    int rc;
    {
        VirtualMachine vm;
        ConsoleHost console(&vm, options.pages, lines, stdout);
        vm.setHost(&console);
        consoleOutput.setHeight(unsigned(options.pages.height));
        consoleOutput.setWidth(unsigned(options.pages.width));
        connect_engine_services(&vm);
        // The start-up sequence ends by feeding queued input, which submits the first line.
        vm.runStartupFile(options.banner);
        rc = app.exec();
        begin_way_out();
        disconnect_engine_services();
        vm.setHost(nullptr);
    }
    stop_engine_services();
    end_process(rc);
}
