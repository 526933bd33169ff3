// Arbitrary bytes typed into the console: every line goes through VirtualMachine::executeCommand
// on a fresh engine, with the console's continuation of open statements, and the output of
// every command is rendered into pages at a width and height taken from the input (and written
// once more through the tee/print writer at another size).
//
// Every input runs twice, on two engines one after the other: once as the interpreter runs it,
// with the groups of steps that the scalar loops are made of and its own cases on scalars, and
// once with every instruction run on its own through the operators alone. The two runs must
// agree command by command: the pages printed, the whole output queue (error reports and their
// lines included) and every variable of the workspace, its flags and the bits of its numbers.
// A command that the watchdog stopped ends the comparison, since where a stop lands is a
// matter of time.
//
// Input: a width byte, a height byte, then the text, cut into lines at "\n" (a "\r" before it is
// dropped), 8-bit as the console takes it. At most maxCommands lines are typed.
//
// File commands run for real (as root in CI): every one of them is confined to the scratch home
// (a name resolving outside it fails with the command's own "can't" error), and each input
// starts from an empty home, the home as working directory and the start precision, so that a
// finding replays. Beside the home lies a folder with one file that no input may change, and
// the working directory never leaves the home: both are checked as properties.
//
// Programs that never end are valid input: a watchdog thread sets the machine's stop flag when a
// command has run for its budget, exactly as the Stop button does. Only what that stop cannot
// end is a hang, which the fuzzer's own time-out reports.
#include "fuzz_support.h"

#include "machine.h"
#include "engine_services.h"
#include "operator_table.h"
#include "steps.h"
#include "virtual_machine.h"

#include "random_numbers.h"

#include "file_reader.h"
#include "process.h"

#include "working_directory.h"

#include "error_codes.h"
#include "error_record.h"
#include "memory_step.h"
#include "output.h"
#include "script.h"
#include "variable.h"
#include "vector.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <new>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <unistd.h>

using qrl_fuzz::check;


// The engine takes every block whose size a script chooses with the nothrow operator new. Here
// those fail above 1 MB (131072 numbers), as on a small machine, and the engine must say
// "Not enough memory": filling and showing matrices of hundreds of megabytes taught the fuzzer
// nothing and cost most of its time. The blocks that fit come from the ordinary operator new,
// so the sanitizer still matches them with their delete.
namespace {
constexpr std::size_t largestBlock = std::size_t(1) << 20;
} // namespace

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    if (size > largestBlock)
        return nullptr;
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    if (size > largestBlock)
        return nullptr;
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// How long one command may run before the watchdog presses Stop, and how often it presses it
// again while the run goes on (a run that was only just starting clears the flag). Ordinary
// commands end well within it even under the sanitizers; loops that never end cost the budget.
#ifdef QRL_FUZZ_REPLAY
// The replays of the test run use the debug build, many times slower, on a few inputs.
constexpr auto commandBudget = std::chrono::milliseconds(250);
#else
constexpr auto commandBudget = std::chrono::milliseconds(10);
#endif
// Commands typed from one input; the lines after them are dropped.
constexpr int maxCommands = 8;
// Pages of one command's output that are rendered before the rest is dropped.
constexpr int maxPages = 64;

// Sets the running machine's stop flag once a command has run for its budget.
class Watchdog
{
public:
    Watchdog() : _thread([this] { watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _quit = true;
        }
        _wake.notify_one();
        _thread.join();
    }

    void arm(Machine *machine)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _machine = machine;
            _deadline = Clock::now() + commandBudget;
        }
        _wake.notify_one();
    }

    void disarm()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _machine = nullptr;
    }

    // How often it has pressed Stop so far.
    unsigned presses() const { return _presses.load(); }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        while (!_quit) {
            if (!_machine) {
                _wake.wait(lock);
                continue;
            }
            if (_wake.wait_until(lock, _deadline) == std::cv_status::timeout && _machine) {
                ++_presses;
                _machine->terminate();
                _deadline = Clock::now() + commandBudget;
            }
        }
    }

    std::atomic<unsigned> _presses{0};
    std::mutex _mutex;
    std::condition_variable _wake;
    Machine *_machine = nullptr;
    Clock::time_point _deadline;
    bool _quit = false;
    std::thread _thread;
};

// Where the tee/print writer's text goes: into a digest (one command can display a matrix
// of millions of elements, hundreds of megabytes as text).
class DigestDevice : public QIODevice
{
public:
    explicit DigestDevice(QCryptographicHash *digest) : _digest(digest)
    {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        _digest->addData(data, int(length));
        return length;
    }

private:
    QCryptographicHash *_digest;
};

// What one command of a run left: the pages it printed, a digest of its whole output queue as
// the tee writer gives it, and every variable of the workspace after it.
struct CommandRecord
{
    QByteArray printed;
    QByteArray queue;
    QByteArray variables;
    bool stopped = false;  // the watchdog pressed Stop while it ran
    // It reported memory running out: a block the other run had may have been refused here (the
    // engine's blocks of a script's choosing above 1 MB fail in both runs alike, which the
    // comparison then still holds).
    bool ranOut = false;
    // The console's side found no memory for a page or for the record itself: what the record
    // holds is not what the command left, and nothing from here on is compared.
    bool lost = false;
};

// A value as its kind, its flags and its contents to the bit: the numbers of a matrix of more
// than a few elements as a digest of their bytes.
void describe_value(const Variable &value, QByteArray &out)
{
    out += "type " + QByteArray::number(int(value.type())) + " flags "
           + QByteArray::number(value.flags()) + ": ";
    switch (value.type()) {
    case BOOLEAN_TYPE:
        out += value.getBoolean() ? "true" : "false";
        return;
    case DOUBLE_TYPE: {
        const double x = value.getDouble();
        uint64_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        out += QByteArray::number(x, 'g', 17) + " bits " + QByteArray::number(qulonglong(bits), 16);
        return;
    }
    case STRING_TYPE: {
        const String &text = value.getString();
        out += '"' + QByteArray(text.str(), int(text.length())).toPercentEncoding(" ") + '"';
        return;
    }
    case VECTOR_TYPE: {
        const Vector &matrix = value.getVector();
        out += "matrix of type " + QByteArray::number(int(matrix.type())) + ", "
               + QByteArray::number(matrix.rowCount()) + " x " + QByteArray::number(matrix.columnCount());
        QCryptographicHash digest(QCryptographicHash::Md5);
        for (unsigned k = 0; k < matrix.count(); ++k) {
            switch (matrix.type()) {
            case BOOLEAN_TYPE: {
                const char b = matrix.getBoolean(k) ? 1 : 0;
                digest.addData(&b, 1);
                break;
            }
            case DOUBLE_TYPE: {
                const double x = matrix.getDouble(k);
                digest.addData(reinterpret_cast<const char *>(&x), int(sizeof x));
                break;
            }
            case INTEGER_TYPE: {
                const int n = matrix.getInteger(k);
                digest.addData(reinterpret_cast<const char *>(&n), int(sizeof n));
                break;
            }
            case STRING_TYPE: {
                const String &text = matrix.getString(k);
                const uint32_t length = text.length();
                digest.addData(reinterpret_cast<const char *>(&length), int(sizeof length));
                digest.addData(text.str(), int(length));
                break;
            }
            default:
                break;
            }
        }
        out += ", elements " + digest.result().toHex();
        return;
    }
    case INTEGER_TYPE:
        out += QByteArray::number(value.getInteger());
        return;
    case UNDEFINED_TYPE:
        return;
    }
}

// Every variable of the workspace, one a line.
QByteArray describe_workspace(const Script &workspace)
{
    QByteArray out;
    const IndexHash<Variable> &table = workspace.symbolTable();
    for (int i = 0; i < table.size(); ++i) {
        out += QByteArray(table.nameAt(i).str()) + " ";
        describe_value(table.valueAt(i), out);
        out += '\n';
    }
    return out;
}

// The console side of one input: types the lines one by one, continues open statements,
// renders the output pages and ends the event loop when the lines are used up.
class FuzzConsole : public QObject, public HeadlessHost
{
public:
    FuzzConsole(VirtualMachine *vm, const QStringList &lines, unsigned width, unsigned height,
                Watchdog *watchdog, QEventLoop *loop)
        : HeadlessHost(vm), _lines(lines), _width(width), _height(height), _loop(loop)
    {
        connect(vm, &VirtualMachine::printResults, this, &FuzzConsole::printPages);
        connect(vm, &VirtualMachine::startMultiline, this, [this](StatementType) { _open = true; });
        Machine *machine = vm->machine();
        connect(vm, &VirtualMachine::processStarted, this, [this, watchdog, machine] {
            _pressesBefore = watchdog->presses();
            watchdog->arm(machine);
        });
        connect(vm, &VirtualMachine::processFinished, this, [this, watchdog] {
            watchdog->disarm();
            _stopped = _stopped || watchdog->presses() != _pressesBefore;
            _open = false;
            _statement.clear();
        });
        connect(vm, &VirtualMachine::commandEnded, this, [this](bool) { recordCommand(); });
        // The start-up and every command: a record is added in a slot without a block of its own.
        _records.reserve(maxCommands + 1);
    }

    // What each command left, in order (the start-up first).
    const std::vector<CommandRecord> &records() const { return _records; }

    void submitNext() noexcept
    {
        _scheduled = false;
        Machine *machine = _vm->machine();
        check(machine->isStackEmpty() && machine->loopDepth() == 0 && machine->callDepth() == 0
                  && !machine->isRunning(),
              "the machine is idle and empty between commands");
        // A look that needs memory of its own: where none is left, the look is left out.
        run_memory_step([] {
            check(file_name_allowed(workingDirectory.absolutePath()), "the working directory stays in the home",
                  QFile::encodeName(workingDirectory.absolutePath()));
        });
        while (!_quit && _next < _lines.size() && _commands < maxCommands) {
            const QString &line = _lines.at(_next++);
            QByteArray command;
            // The console's side of a line may find memory full too: the line then fails as a
            // command that ran out of memory, and the next one is typed.
            const bool made = run_memory_step([&] {
                if (line.trimmed().isEmpty()) {
                    if (_open)
                        _statement.append(QString());
                    return;
                }
                if (!_open)
                    _statement.clear();
                _statement.append(line);
                command = (_open ? _statement.join(QLatin1Char('\n')) + QLatin1Char('\n') : line).toLatin1();
            });
            if (!made) {
                ++_commands;
                _open = false;
                _statement.clear();
                if (run_memory_step([] { consoleOutput.addError(ErrorRecord(ERR_NOT_ENOUGH_MEMORY, 1)); }))
                    printPages();
                // A command of its own, which ran out of memory, as the other run's line was.
                _ranOut = true;
                recordCommand();
                continue;
            }
            if (command.isEmpty())
                continue;
            ++_commands;
            _vm->executeCommand(command);
            return;
        }
        _loop->quit();
    }

    // A slot: what finds memory full here is left out (a page that can't be rendered gives way
    // to the report, as on the console), never passed on to the event loop.
    void printPages() noexcept
    {
        Output &output = consoleOutput;
        // The tee file and printing take the whole queue at another size and leave it as it was,
        // also where memory runs out on the way.
        const unsigned items = output.itemCount();
        if (!run_memory_step([&] { output.writeToDevice(&_device, _height + 3, _width / 2 + 1); }))
            _lost = true;
        check(output.itemCount() == items, "writing to a device keeps the queue");

        // Memory that ran out: a report among the items, or an item whose text could not be had
        // on the page (dropped, the report in its place).
        for (const OutputRecord &item : output.items()) {
            if (item.kind() == OutputRecord::ERROR_ITEM && item.error().code == ERR_NOT_ENOUGH_MEMORY)
                _ranOut = true;
        }
        const unsigned long dropped = output.droppedItems();
        output.setHeight(_height);
        output.setWidth(_width);
        // QRL_FUZZ_ECHO=1 shows the pages, to look at what a finding printed.
        static const bool echo = qEnvironmentVariableIsSet("QRL_FUZZ_ECHO");
        bool first = true;
        // The user reads a few pages and leaves the pager (a huge matrix could fill millions).
        for (int pages = 0; output.hasItems() && pages < maxPages; ++pages) {
            if (!run_memory_step([&] { output.renderPage(first ? 1 : 0); })) {
                output.removeFirst();
                continue;
            }
            first = false;
            // Strings may hold NUL bytes, so a page is its text and length, not a C string.
            check(output.text()[output.textLength()] == '\0', "a page ends with a NUL");
            if (echo)
                std::fwrite(output.text(), 1, output.textLength(), stdout);
            if (!run_memory_step([&] { _printed.append(output.text(), int(output.textLength())); }))
                _lost = true;
        }
        if (output.droppedItems() != dropped)
            _ranOut = true;
        output.clear();
    }

    bool choosePrintPage(int *rows, int *columns) override
    {
        *rows = int(_height);
        *columns = int(_width);
        return true;
    }

private:
    void typeNextLine() override
    {
        if (!_scheduled)
            QTimer::singleShot(0, this, &FuzzConsole::submitNext);
        _scheduled = true;
    }
    // Not even the post fits: the end of the command before is done, the line is typed now.
    void typeNextLineNow() noexcept override { submitNext(); }

    // A slot: what finds memory full here marks the record lost (the comparison ends there), it
    // never leaves for the event loop.
    void recordCommand() noexcept
    {
        CommandRecord record;
        record.printed.swap(_printed);
        record.lost = !run_memory_step([&] {
            record.queue = _queue.result();
            record.variables = describe_workspace(*_vm->mainScript());
        }) || _lost;
        _queue.reset();
        record.stopped = _stopped;
        record.ranOut = _ranOut;
        _stopped = false;
        _ranOut = false;
        _lost = false;
        if (_records.size() < _records.capacity()) {
            _records.push_back(std::move(record));
        } else if (!run_memory_step([&] { _records.push_back(std::move(record)); }) && !_records.empty()) {
            _records.back().lost = true;
        }
    }

    QStringList _lines;
    unsigned _width;
    unsigned _height;
    QEventLoop *_loop;
    int _next = 0;
    int _commands = 0;
    bool _open = false;
    bool _scheduled = false;
    QStringList _statement;
    // The command that runs: the pages it printed, its output queue, whether it was stopped.
    QByteArray _printed;
    QCryptographicHash _queue{QCryptographicHash::Md5};
    // Where the tee/print writer's text goes, made once (a device made in the slot could find
    // memory full).
    DigestDevice _device{&_queue};
    unsigned _pressesBefore = 0;
    bool _stopped = false;
    bool _ranOut = false;
    bool _lost = false;
    std::vector<CommandRecord> _records;
};

QStringList split_lines(const QByteArray &text)
{
    QStringList lines;
    int start = 0;
    while (start < text.size()) {
        int end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        int stop = end;
        if (stop > start && text.at(stop - 1) == '\r')
            --stop;
        lines.append(QString::fromLatin1(text.constData() + start, stop - start));
        start = end + 1;
    }
    return lines;
}

// The scratch folders: the home (HOME, working directory and the only place file commands may
// change) and, beside it, a folder whose one file no input may touch.
struct Scratch
{
    QString home;
    QString outside;
    int precision = 0;
};

const QByteArray canaryText = QByteArrayLiteral("outside the home\n");

// Empties the home and recreates it.
void clear_home(const Scratch &scratch)
{
    QDir(scratch.home).removeRecursively();
    check(QDir().mkpath(scratch.home), "home directory");
}

// The names in `folder`, sorted, into `names`; false where the folder could not be listed for want
// of memory, which is no answer (a listing that Qt's classes make then comes back empty).
bool names_in(const QString &folder, QList<QByteArray> &names)
{
    names.clear();
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return errno != ENOMEM;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

// Nothing outside the home has changed: the scratch folder holds the home and the outside
// folder, which holds only its canary with its text. A look that memory running out leaves
// without an answer is left out.
void check_outside(const Scratch &scratch)
{
    QList<QByteArray> names;
    if (names_in(qrl_fuzz::scratch_dir(), names))
        check(names == QList<QByteArray>({"home", "outside"}), "nothing appears beside the home", names.join(' '));
    if (names_in(scratch.outside, names))
        check(names == QList<QByteArray>({"canary.txt"}), "the outside folder is unchanged", names.join(' '));
    QByteArray canary;
    const ReadStatus read = read_regular_file(scratch.outside + QStringLiteral("/canary.txt"), canary);
    if (read != ReadStatus::NoMemory)
        check(read == ReadStatus::Ok && canary == canaryText, "the canary file is unchanged");
}

// Once per process: the scratch folders, the application object, the engine's services and
// the confinement of the file commands.
const Scratch &start_up()
{
    static Scratch scratch;
    scratch.home = qrl_fuzz::scratch_dir() + QStringLiteral("/home");
    scratch.outside = qrl_fuzz::scratch_dir() + QStringLiteral("/outside");
    QDir().mkpath(scratch.home);
    QDir().mkpath(scratch.outside);
    QSaveFile canary(scratch.outside + QStringLiteral("/canary.txt"));
    check(canary.open(QIODevice::WriteOnly) && canary.write(canaryText) == canaryText.size() && canary.commit(),
          "canary file");
    qputenv("HOME", QFile::encodeName(scratch.home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch.home + QStringLiteral("/.config")));
    check(chdir(QFile::encodeName(scratch.home).constData()) == 0, "working directory");
    static int argc = 1;
    static char name[] = "fuzz_command_text";
    static char *argv[] = {name, nullptr};
    choose_qt_event_dispatcher();
    new QCoreApplication(argc, argv);
    start_engine_services();
    confine_file_names(scratch.home);
    scratch.precision = consoleOutput.precision();
    return scratch;
}

Watchdog &watchdog()
{
    static Watchdog watchdog;
    return watchdog;
}

// Runs the lines on a fresh engine, as the interpreter runs them (`fast`) or through the
// operators alone, and gives what each command left. Everything that an input could leave for
// the next run starts afresh: files in the home (the settings, the search path and the start-up
// script among them), the working directory, the precision and the random numbers.
std::vector<CommandRecord> run_lines(const Scratch &scratch, const QStringList &lines, unsigned width,
                                     unsigned height, bool fast)
{
    clear_home(scratch);
    workingDirectory = QDir(scratch.home);
    consoleOutput.setPrecision(unsigned(scratch.precision));
    set_random_counter(0);
    // The interpreter's modes of this run, set back however it ends, and the watchdog, which
    // never outlives the machine it watches.
    struct Modes
    {
        Modes(bool fast, Watchdog *dog) : dog(dog)
        {
            set_step_grouping(fast);
            call_every_operator(!fast);
        }
        ~Modes()
        {
            dog->disarm();
            call_every_operator(false);
            set_step_grouping(true);
            consoleOutput.clear();
        }
        Watchdog *dog;
    };

    Watchdog *const dog = &watchdog();
    std::vector<CommandRecord> records;
    {
        const Modes modes(fast, dog);
        QEventLoop loop;
        VirtualMachine vm;
        FuzzConsole console(&vm, lines, width, height, dog, &loop);
        vm.setHost(&console);
        connect_engine_services(&vm);
        // The start-up sequence ends by feeding queued input, which types the first line.
        vm.runStartupFile(false);
        loop.exec();
        disconnect_engine_services();
        vm.setHost(nullptr);
        dog->disarm();
        records = console.records();
    }
    check_outside(scratch);
    return records;
}

// The first few lines in which two texts differ, each as the fast run has it and as the plain
// run has it.
QByteArray differing_lines(const QByteArray &fast, const QByteArray &plain)
{
    const QList<QByteArray> a = fast.split('\n'), b = plain.split('\n');
    QByteArray out;
    int shown = 0;
    for (int i = 0; i < std::max(a.size(), b.size()) && shown < 4; ++i) {
        const QByteArray x = i < a.size() ? a.at(i) : QByteArray("(none)");
        const QByteArray y = i < b.size() ? b.at(i) : QByteArray("(none)");
        if (x == y)
            continue;
        out += "line " + QByteArray::number(i) + ", fast: " + x.left(200) + "; plain: "
               + y.left(200) + "; ";
        ++shown;
    }
    return out;
}

// The two runs agree on every command up to the first that a stop may have cut short or whose
// record the console could not make whole, or that differs where memory ran out in one of them.
void compare_runs(const std::vector<CommandRecord> &fast, const std::vector<CommandRecord> &plain)
{
    const size_t common = std::min(fast.size(), plain.size());
    for (size_t i = 0; i < common; ++i) {
        const CommandRecord &a = fast[i], &b = plain[i];
        if (a.stopped || b.stopped || a.lost || b.lost)
            return;
        if ((a.ranOut || b.ranOut)
            && (a.printed != b.printed || a.queue != b.queue || a.variables != b.variables))
            return;
        const QByteArray which = "command " + QByteArray::number(qulonglong(i)) + ": ";
        check(a.printed == b.printed, "fast and plain runs print the same",
              which + differing_lines(a.printed, b.printed));
        check(a.queue == b.queue, "fast and plain runs queue the same output", which);
        check(a.variables == b.variables, "fast and plain runs leave the same variables",
              which + differing_lines(a.variables, b.variables));
    }
    check(fast.size() == plain.size(), "fast and plain runs run as many commands");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Scratch &scratch = start_up();
    qrl_fuzz::InputReader input(data, size);
    const unsigned width = 1 + input.byte() % 160;
    const unsigned height = 2 + input.byte() % 60;
    const QStringList lines = split_lines(input.rest());

    // Memory that runs out in the harness's own steps (the home cleared, its looks at what a run
    // left, the records kept) leaves the input unchecked, never the process ended: the runs are
    // there for the engine's answer to memory running out, which is checked as it comes.
    try {
        const std::vector<CommandRecord> fast = run_lines(scratch, lines, width, height, true);
        const std::vector<CommandRecord> plain = run_lines(scratch, lines, width, height, false);
        compare_runs(fast, plain);
    } catch (const std::bad_alloc &) {
    }
    return 0;
}
