// Commands that run out of memory half way through a result: the string-making built-ins (one
// new block per element), the worker's last guard, a worker that gets no thread, and workspace
// files read after a run. This executable counts and limits its allocations
// (support/allocation_budget.h).
#include "builtin_test_support.h"

#include "argument_list.h"

#include "engine/recording_host.h"

#include "engine_services.h"
#include "error_codes.h"
#include "error_sink.h"
#include "function.h"
#include "function_map.h"
#include "machine.h"
#include "output.h"
#include "process_thread.h"
#include "script.h"
#include "variable.h"
#include "virtual_machine.h"
#include "working_directory.h"
#include "workspace_file.h"
#include "support/allocation_budget.h"
#include "support/application.h"
#include "support/console_pages.h"
#include "support/recording_notifier.h"
#include "support/hang_guard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

namespace {

// A built-in that fails to get memory outside every string-making loop: the worker's last guard
// is all that stands between it and the end of the program.
bool builtin_no_memory(CallContext *)
{
    throw std::bad_alloc();
}

// Presses Stop (as the user would) at the call that uses up `passesLeft`: the bound of a loop
// that would never end by itself.
std::atomic<long> passesLeft{0};
bool builtin_pass(CallContext *context)
{
    ArgumentList args(context);
    if (passesLeft.fetch_sub(1) == 1)
        context->machine->terminate();
    args.result.setDouble(0);
    return true;
}

class OutOfMemory : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qrl_test::ensure_application<QCoreApplication>("builtins_out_of_memory_tests");
        start_builtins_once();
        static const bool registered = [] {
            set_builtin_function("no_memory", Function::createNative(&builtin_no_memory));
            set_builtin_function("pass", Function::createNative(&builtin_pass));
            return true;
        }();
        (void)registered;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedDirectory = workingDirectory;
        workingDirectory = QDir(dir.path());
        consoleOutput.clear();
        startEngine();
    }

    // A new engine (the one before, if any, goes first).
    virtual void startEngine()
    {
        vm.reset();
        vm = std::make_unique<VirtualMachine>();
        vm->setHost(&host);
        // Pages that don't fit into the budget of a command are not shown (pagesLost).
        QObject::connect(vm.get(), &VirtualMachine::printResults, [this] {
            try {
                console += qrl_test::take_console_pages(80, 1000);
            } catch (const std::bad_alloc &) {
                consoleOutput.clear();
                pagesLost = true;
            }
        });
    }

    void TearDown() override
    {
        qrl_test::set_allocation_budget(qrl_test::unlimitedBytes);
        ProcessThread::setStartRefusal(nullptr);
        vm.reset();
        consoleOutput.clear();
        workingDirectory = savedDirectory;
    }

    // Submits one command and waits until the host has finished with it. With a budget, the
    // command (its compilation, its run and the report after it) may take that many bytes more
    // than were in use when it was typed. While `lastingBudget` is set, the budget the test set
    // holds for every command instead.
    void command(const QString &text, long long budget = qrl_test::unlimitedBytes)
    {
        console.clear();
        const QByteArray bytes = text.toUtf8();
        const int before = ends();
        if (!lastingBudget)
            qrl_test::set_allocation_budget(budget);
        vm->executeCommand(bytes);
        QElapsedTimer timer;
        timer.start();
        // A plain loop: nothing in it allocates while the budget holds.
        while (ends() == before && timer.elapsed() < qrl_test::hang_guard_ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!lastingBudget)
            qrl_test::set_allocation_budget(qrl_test::unlimitedBytes);
        ASSERT_GT(ends(), before) << "the command did not end: " << text.toStdString();
    }

    // Runs `text` with its n-th block refused; whether it asked for that many.
    bool refusingCommand(const QString &text, long long n)
    {
        qrl_test::refuse_allocation(n);
        command(text);
        const bool refused = qrl_test::allocation_refused();
        qrl_test::refuse_allocation(0);
        return refused;
    }

    // Commands the host has seen to their end.
    virtual int ends() const { return host.feeds + host.clears; }

    int exitCode() const { return vm->processThread()->exitCode(); }

    QString text(const char *name)
    {
        const IndexHash<Variable> &table = vm->mainScript()->symbolTable();
        const int index = table.indexOf(String(name));
        if (index < 0 || table.valueAt(index).type() != STRING_TYPE)
            return QStringLiteral("<no text>");
        return QString::fromLatin1(table.valueAt(index).getString().str());
    }

    double number(const char *name) const
    {
        const IndexHash<Variable> &table = vm->mainScript()->symbolTable();
        const int index = table.indexOf(String(name));
        if (index < 0 || table.valueAt(index).type() != DOUBLE_TYPE)
            return -1;
        return table.valueAt(index).getDouble();
    }

    bool present(const char *name) const
    {
        const IndexHash<Variable> &table = vm->mainScript()->symbolTable();
        const int index = table.indexOf(String(name));
        return index >= 0 && is_workspace_variable(table.valueAt(index));
    }

    QTemporaryDir dir;
    QDir savedDirectory;
    bool lastingBudget = false;
    bool pagesLost = false;
    RecordingHost host;
    std::unique_ptr<VirtualMachine> vm;
    QString console;
};

const QString notEnoughMemory = QStringLiteral("Code: 774)\n\n   Not enough memory");

// Every built-in that makes a new text per element, over a matrix of 200,000 elements: the
// budget holds the result's element block but not all of its texts, so the refusal comes half
// way through the elements. The run fails with "Not enough memory", the variable keeps its value,
// the texts made so far are freed (the leak check at exit sees any that are not), and the next
// command runs as usual.
TEST_F(OutOfMemory, StringMakingBuiltinsEndTheRunAndKeepTheWorkspace)
{
    command("n = 200000; z = zeros(1, n); o = ones(1, n); h = dec2hex(10 * o); t = \" \" + h;");
    ASSERT_EQ(exitCode(), 0) << console.toStdString();
    const long long elementBlock = 200000 * (long long)sizeof(String);
    const char *const commands[] = {
        "a = num2str(z);",  "a = dec2bin(o);",   "a = dec2oct(8 * o);", "a = hex2bin(h);",
        "a = toupper(h);",  "a = tolower(toupper(h));", "a = trimmed(t);", "a = left(t, 1);",
        "a = right(t, 1);",
    };
    for (const char *cmd : commands) {
        SCOPED_TRACE(cmd);
        command("a = \"before\";");
        const long before = qrl_test::allocation_refusals();
        command(cmd, elementBlock + 400000);
        EXPECT_GT(qrl_test::allocation_refusals(), before);
        EXPECT_EQ(exitCode(), -1);
        EXPECT_TRUE(console.contains(notEnoughMemory)) << console.toStdString();
        EXPECT_EQ(text("a"), QStringLiteral("before"));
        command("b = left(h[1], 1) + \"ok\";");
        EXPECT_EQ(exitCode(), 0) << console.toStdString();
        EXPECT_EQ(text("b"), QStringLiteral("aok"));
    }
}

// One long text (a megabyte) whose changed copy does not fit: the same for a text argument.
TEST_F(OutOfMemory, OneTextThatDoesNotFit)
{
    command("s = \"ab\"; i = 0; while (i < 19) { i += 1; s = s + s; } u = \" \" + s; a = \"before\";");
    ASSERT_EQ(exitCode(), 0) << console.toStdString();
    for (const char *cmd : {"a = toupper(s);", "a = trimmed(u);", "a = left(s, 1000000);"}) {
        SCOPED_TRACE(cmd);
        const long before = qrl_test::allocation_refusals();
        command(cmd, 600000);
        EXPECT_GT(qrl_test::allocation_refusals(), before);
        EXPECT_EQ(exitCode(), -1);
        EXPECT_TRUE(console.contains(notEnoughMemory)) << console.toStdString();
        EXPECT_EQ(text("a"), QStringLiteral("before"));
    }
}

// Memory that runs out where no built-in expects it ends only the run, inside a user function
// too: the caller's variables come back and the next command runs.
TEST_F(OutOfMemory, TheWorkerEndsTheRunWhereverMemoryRunsOut)
{
    command("function f(x) { y = x + 1; return no_memory(); }");
    command("x = 5; y = \"kept\";");
    ASSERT_EQ(exitCode(), 0) << console.toStdString();
    for (const char *cmd : {"no_memory()", "x = 7; z = f(2);"}) {
        SCOPED_TRACE(cmd);
        command(cmd);
        EXPECT_EQ(exitCode(), -1);
        EXPECT_TRUE(console.contains(notEnoughMemory)) << console.toStdString();
        EXPECT_EQ(text("y"), QStringLiteral("kept"));
        command("w = y + \"!\";");
        EXPECT_EQ(exitCode(), 0) << console.toStdString();
        EXPECT_EQ(text("w"), QStringLiteral("kept!"));
    }
}

// An engine that gets no worker thread from the system when it starts (memory nearly full)
// fails every command as a run that ran out of memory, instead of leaving the console busy for
// good, for as long as the system refuses; the first command after that gets the thread and
// runs.
TEST_F(OutOfMemory, AnEngineWithoutAWorkerFailsItsCommandsUntilOneStarts)
{
    ProcessThread::setStartRefusal([] { return true; });
    startEngine();
    for (const char *cmd : {"a = \"first\";", "a = \"second\";"}) {
        SCOPED_TRACE(cmd);
        command(cmd);
        EXPECT_EQ(exitCode(), -1);
        EXPECT_FALSE(vm->isRunning());
        EXPECT_TRUE(console.contains(notEnoughMemory)) << console.toStdString();
        EXPECT_FALSE(present("a"));
    }
    ProcessThread::setStartRefusal(nullptr);
    command("a = \"after\";");
    EXPECT_EQ(exitCode(), 0) << console.toStdString();
    EXPECT_EQ(text("a"), QStringLiteral("after"));
}

// A command compiles however full the heap is: the engine's reserve gives the compile its room
// (a matrix literal of 1,000 numbers is among the longest commands). Under every budget too
// small for its run it fails at run time, alone, instead of ending the program; it is never
// dropped as a command that did not compile, the variable is not assigned, and the next command
// runs.
TEST_F(OutOfMemory, ACommandCompilesHoweverFullTheHeap)
{
    QStringList numbers;
    for (int i = 0; i < 1000; ++i)
        numbers << QString::number(i);
    const QString literal = "t = [" + numbers.join(", ") + "];";
    int runFailures = 0;
    bool ran = false;
    for (long long budget = 0; !ran && budget < 4000000; budget += 1000) {
        SCOPED_TRACE(budget);
        const int dropped = host.clears;
        command(literal, budget);
        ran = present("t");
        EXPECT_EQ(host.clears, dropped);
        if (!ran) {
            ++runFailures;
            EXPECT_EQ(exitCode(), -1);
        }
        command("n = 1;");
        ASSERT_EQ(exitCode(), 0) << console.toStdString();
    }
    EXPECT_TRUE(ran);
    EXPECT_GT(runFailures, 5);
    const IndexHash<Variable> &table = vm->mainScript()->symbolTable();
    ASSERT_EQ(table.valueAt(table.indexOf(String("t"))).type(), VECTOR_TYPE);
    EXPECT_EQ(table.valueAt(table.indexOf(String("t"))).getVector().count(), 1000u);
}

// A function definition that runs out at any one of its blocks (the body, the table of its
// locals, the record of a new name, the list of defined names) leaves the functions as they
// were: the call after it finds the earlier body or the new one, each with its whole table, or,
// for a new name, the new function or none ("Function not found"), never a record without a body.
// One block of the definition's command is refused in turn, every one of them.
TEST_F(OutOfMemory, AFunctionDefinitionThatRunsOutLeavesTheEarlierOne)
{
    for (const bool redefined : {true, false}) {
        SCOPED_TRACE(redefined ? "redefined" : "a new name");
        long long n = 1;
        for (;; ++n) {
            SCOPED_TRACE(n);
            const QString name = redefined ? QStringLiteral("f") : QStringLiteral("g%1").arg(n);
            if (redefined)
                command("function f(a, b) { return a + b; }");
            const bool refused = refusingCommand(
                QStringLiteral("function %1(a, b) { c = a * b; d = c + 1; return d - 1; }").arg(name), n);
            command(QStringLiteral("r = 0; r = %1(2, 3);").arg(name));
            const double r = number("r");
            if (redefined) {
                ASSERT_EQ(exitCode(), 0) << console.toStdString();
                EXPECT_TRUE(r == 5 || r == 6) << r;
            } else if (exitCode() == 0) {
                EXPECT_EQ(r, 6);
            } else {
                EXPECT_TRUE(console.contains("Function not found")) << console.toStdString();
            }
            if (!refused)
                break;
        }
        EXPECT_GT(n, 10);
        EXPECT_EQ(number("r"), 6);
    }
}

// A script file's variables go back into the workspace only when its run reached its end; a run
// that runs out at any one of its blocks, the copy back among them, leaves the workspace as it
// was or with the file's variable added, never without one of its own.
TEST_F(OutOfMemory, AScriptFileThatRunsOutLeavesTheWorkspace)
{
    {
        QFile file(dir.filePath("s.l"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("fresh = keep + 1;\n");
    }
    command("keep = 7; other = \"kept\";");
    long long n = 1;
    int failed = 0;
    for (;; ++n) {
        SCOPED_TRACE(n);
        command("clear fresh");
        const bool refused = refusingCommand("run(\"s.l\")", n);
        failed += exitCode() != 0;
        EXPECT_EQ(number("keep"), 7);
        EXPECT_EQ(text("other"), QStringLiteral("kept"));
        if (exitCode() == 0) {
            EXPECT_EQ(number("fresh"), 8);
        }
        if (!refused)
            break;
    }
    EXPECT_GT(failed, 10);
    EXPECT_EQ(number("fresh"), 8);
}

// The system gives no thread while the budget leaves less room than a worker's stack takes.
bool no_room_for_a_thread()
{
    const long long room = qrl_test::allocation_room();
    return room != qrl_test::unlimitedBytes && room < (long long)Machine::workerStackSize;
}

// A session whose memory stays full (the session under a limit of its address space):
// a large matrix takes most of what is left, more matrices that don't fit fail, and from then
// on the system would give no thread. The worker kept since the engine started runs every
// command all the same: `save` writes the file, `clear` frees the matrix, the other variable
// still shows, and the freed memory serves the next command.
TEST_F(OutOfMemory, EveryCommandRunsWhileMemoryStaysFull)
{
    command("keep = 7;");
    ASSERT_EQ(exitCode(), 0) << console.toStdString();
    ProcessThread::setStartRefusal(&no_room_for_a_thread);
    qrl_test::set_allocation_budget(48 * 1024 * 1024);
    lastingBudget = true;
    command("b0 = zeros(1, 5e6);");  // 40 MB of the 48
    EXPECT_EQ(exitCode(), 0) << console.toStdString();
    for (int i = 0; i < 3; ++i) {
        for (const char *cmd : {"zeros(1, 2e6);", "b1 = zeros(1, 1.5e6);", "b2 = ones(1, 2e6) + 1;"}) {
            SCOPED_TRACE(cmd);
            command(cmd);
            EXPECT_EQ(exitCode(), -1);
            EXPECT_TRUE(console.contains(notEnoughMemory)) << console.toStdString();
        }
    }
    const long before = qrl_test::allocation_refusals();
    EXPECT_TRUE(no_room_for_a_thread());
    command("save(\"w\");");
    EXPECT_EQ(exitCode(), 0) << console.toStdString();
    command("clear b0");
    EXPECT_EQ(exitCode(), 0) << console.toStdString();
    EXPECT_FALSE(present("b0"));
    command("keep");
    EXPECT_EQ(exitCode(), 0) << console.toStdString();
    EXPECT_TRUE(console.contains(" keep = \n\n   7.")) << console.toStdString();
    command("b1 = zeros(1, 4e6);");
    EXPECT_EQ(exitCode(), 0) << console.toStdString();
    EXPECT_TRUE(no_room_for_a_thread());
    EXPECT_EQ(qrl_test::allocation_refusals(), before);
    lastingBudget = false;
    qrl_test::set_allocation_budget(qrl_test::unlimitedBytes);

    WorkspaceEntries entries;
    ASSERT_EQ(read_workspace_file(dir.filePath("w.qwk"), entries), WorkspaceStatus::Ok);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, String("keep"));
    EXPECT_EQ(entries[1].name, String("b0"));
    ASSERT_EQ(entries[1].value.type(), VECTOR_TYPE);
    EXPECT_EQ(entries[1].value.getVector().count(), 5000000u);
}

// The steps of a command's end that grow with its output (the tee's copy of the pages, the pages
// of a print, both rendered on the host's thread after the run) may find memory full when the
// run itself got through: the command says so, and the engine is ready for the next command,
// the console's page and queue as they were.
TEST_F(OutOfMemory, TheEndOfACommandLivesThroughMemoryRunningOut)
{
    command("keep = 7; m = ones(200, 200);");
    command("tee(\"t.txt\")");
    ASSERT_EQ(exitCode(), 0) << console.toStdString();
    int endsReported = 0;
    for (long long budget = 16 * 1024; budget <= 32LL * 1024 * 1024; budget *= 2) {
        SCOPED_TRACE(budget);
        pagesLost = false;
        command("printer m; m", budget);
        if (exitCode() == 0 && console.contains(notEnoughMemory))
            ++endsReported;
        command("keep");
        ASSERT_EQ(exitCode(), 0) << console.toStdString();
        EXPECT_TRUE(console.startsWith("\n\n keep = \n\n   7.")) << console.toStdString();
        EXPECT_FALSE(console.contains(" m = ")) << console.toStdString();
    }
    EXPECT_GT(endsReported, 0);
    host.printed.clear();
    command("printer m; m");
    EXPECT_EQ(exitCode(), 0) << console.toStdString();
    ASSERT_EQ(host.printed.size(), 1);
    EXPECT_TRUE(host.printed[0].startsWith("\n\n m = \n")) << host.printed[0].left(80).toStdString();
    EXPECT_TRUE(console.startsWith("\n\n m = \n")) << console.left(80).toStdString();
}

// A console page whose whole block can't be had (a console runner's is 8 MB) is rendered into
// what can be; an item whose text does not fit into memory gives way to a "Not enough memory"
// report, and the items after it, errors among them, are still shown.
TEST_F(OutOfMemory, PagesRenderIntoWhatCanBeHad)
{
    const std::string text(4 << 20, 'a');
    consoleOutput.addVariable(QStringLiteral("big"), Variable(String(text.data(), unsigned(text.size()))));
    ErrorRecord after(ERR_UNDEFINED_VARIABLE, 2);
    after.text = QStringLiteral("after");
    consoleOutput.addError(after);
    consoleOutput.setWidth(80);
    consoleOutput.setHeight(100000);
    std::string pages;
    pages.reserve(1 << 16);
    qrl_test::set_allocation_budget(2 << 20);
    while (consoleOutput.hasItems()) {
        consoleOutput.renderPage(pages.empty() ? 1 : 0);
        pages.append(consoleOutput.text(), consoleOutput.textLength());
    }
    qrl_test::set_allocation_budget(qrl_test::unlimitedBytes);
    EXPECT_EQ(pages.find("aaaa"), std::string::npos);
    const size_t report = pages.find(notEnoughMemory.toStdString());
    const size_t error = pages.find("Undefined variable: \"after\"");
    ASSERT_NE(report, std::string::npos) << pages;
    ASSERT_NE(error, std::string::npos) << pages;
    EXPECT_LT(report, error);
}

// The host without a window, which reads workspace files after the run; its reports are kept.
class LoadingHost : public HeadlessHost
{
public:
    using HeadlessHost::HeadlessHost;
    int ends = 0;

protected:
    void typeNextLine() override { ++ends; }
};

class WorkspaceOutOfMemory : public OutOfMemory
{
protected:
    void SetUp() override
    {
        OutOfMemory::SetUp();
        loading = std::make_unique<LoadingHost>(vm.get());
        vm->setHost(loading.get());
        notifier = std::make_unique<qrl_test::RecordingNotifier>();
    }
    void TearDown() override
    {
        notifier.reset();
        OutOfMemory::TearDown();
        loading.reset();
    }
    int ends() const override { return loading->ends; }

    std::unique_ptr<LoadingHost> loading;
    std::unique_ptr<qrl_test::RecordingNotifier> notifier;
};

// A file of 200,000 short strings whose texts do not all fit: `load` and `merge` report "Can't
// allocate memory" and leave the workspace as it was (the file's name is not added, the old
// variables keep their values); the next command runs, and with memory enough the file loads.
TEST_F(WorkspaceOutOfMemory, LoadAndMergePastMemoryKeepTheWorkspace)
{
    command("h = dec2hex(1 : 200000);");
    ASSERT_EQ(exitCode(), 0) << console.toStdString();
    {
        const IndexHash<Variable> &workspace = vm->mainScript()->symbolTable();
        IndexHash<Variable> file;
        file.insert(String("many"), workspace.valueAt(workspace.indexOf(String("h"))));
        ASSERT_EQ(write_workspace_file(dir.filePath("many.qwk"), file, {0}), WorkspaceStatus::Ok);
    }
    command("h = 0; keep = \"kept\";");
    const long long elementBlock = 200000 * (long long)sizeof(String);
    for (const char *cmd : {"load many", "merge many"}) {
        SCOPED_TRACE(cmd);
        notifier->reports.clear();
        const long before = qrl_test::allocation_refusals();
        command(cmd, elementBlock + 1000000);
        EXPECT_GT(qrl_test::allocation_refusals(), before);
        EXPECT_EQ(notifier->reports, QStringList({"critical: Can't allocate memory"}));
        EXPECT_EQ(text("keep"), QStringLiteral("kept"));
        EXPECT_FALSE(present("many"));
        command("next = keep + \"!\";");
        EXPECT_EQ(exitCode(), 0) << console.toStdString();
        EXPECT_EQ(text("next"), QStringLiteral("kept!"));
    }
    notifier->reports.clear();
    command("load many");
    EXPECT_TRUE(notifier->reports.isEmpty()) << notifier->reports.join('\n').toStdString();
    EXPECT_TRUE(present("many"));
    EXPECT_FALSE(present("keep"));
}

// Files of 20,000 names (one number each) loaded and merged under budgets from far too little
// to enough, in steps: each command either brings the file's variables or reports "Can't
// allocate memory" and leaves the workspace as it was; a valid file is never said to be
// corrupted, wherever in the reading memory runs out (the list of records, a name, a value).
// Some budgets let the whole file be read and run out while its names are reserved in the
// workspace's table: the names reserved so far stay without a value, which shows nowhere.
TEST_F(WorkspaceOutOfMemory, LoadAndMergeOfManyNamesUnderEveryBudget)
{
    const int names = 20000;
    struct Case
    {
        const char *command;
        const char *prefix;
    };
    for (const Case &c : {Case{"load names_l", "loaded"}, Case{"merge names_m", "merged"}}) {
        SCOPED_TRACE(c.command);
        {
            IndexHash<Variable> file;
            QVector<int> indexes;
            for (int i = 0; i < names; ++i) {
                const QByteArray name = QByteArray(c.prefix) + "_name_" + QByteArray::number(i);
                indexes << file.insert(String(name.constData()), Variable(double(i)));
            }
            const QString path = dir.filePath(QString(c.command).section(' ', 1) + ".qwk");
            ASSERT_EQ(write_workspace_file(path, file, indexes), WorkspaceStatus::Ok);
        }
        const QByteArray first = QByteArray(c.prefix) + "_name_0";
        const QByteArray last = QByteArray(c.prefix) + "_name_" + QByteArray::number(names - 1);
        command("keep = \"kept\";");
        int readingFailed = 0;
        int reservingFailed = 0;
        bool loaded = false;
        for (long long budget = 100000; !loaded && budget < 16 * 1024 * 1024; budget += 20000) {
            SCOPED_TRACE(budget);
            notifier->reports.clear();
            const int tableSize = vm->mainScript()->symbolTable().size();
            command(c.command, budget);
            loaded = notifier->reports.isEmpty();
            if (loaded)
                break;
            ASSERT_EQ(notifier->reports, QStringList({"critical: Can't allocate memory"}));
            EXPECT_EQ(text("keep"), QStringLiteral("kept"));
            EXPECT_FALSE(present(first.constData()));
            EXPECT_FALSE(present(last.constData()));
            if (vm->mainScript()->symbolTable().size() > tableSize)
                ++reservingFailed;
            else
                ++readingFailed;
        }
        ASSERT_TRUE(loaded);
        EXPECT_GT(readingFailed, 10);
        EXPECT_GT(reservingFailed, 0);
        EXPECT_TRUE(present(first.constData()));
        EXPECT_TRUE(present(last.constData()));
        // A load replaces the workspace; a merge adds to it.
        EXPECT_EQ(present("keep"), QByteArray(c.prefix) == "merged");
    }
}

// The session of a host without a window (console_runner's), whose requests take no memory: it
// is what stands at the heap's very edge here. The pages go into room made before the heap
// filled.
class HeapEdge : public OutOfMemory
{
protected:
    void SetUp() override
    {
        pages.reserve(4 << 20);
        OutOfMemory::SetUp();
    }
    void startEngine() override
    {
        vm.reset();
        vm = std::make_unique<VirtualMachine>();
        headless = std::make_unique<LoadingHost>(vm.get());
        vm->setHost(headless.get());
        QObject::connect(vm.get(), &VirtualMachine::printResults, [this] {
            Output &output = consoleOutput;
            output.setWidth(80);
            output.setHeight(1000);
            bool first = true;
            while (output.hasItems()) {
                output.renderPage(first ? 1 : 0);
                first = false;
                pages.append(output.text(), output.textLength());
            }
            output.clear();
        });
    }
    void TearDown() override
    {
        OutOfMemory::TearDown();
        headless.reset();
    }
    int ends() const override { return headless ? headless->ends : 0; }
    // The heap fills here: from now on `room` bytes are left to the engine, for every command
    // that edgeCommand runs (what the test itself takes in between does not count).
    void fillHeapTo(long long room) { heapEnd = qrl_test::live_bytes() + room; }
    // Runs `command`, typed as its bytes, with the heap filled (nothing here allocates while it
    // waits); gives what it printed.
    std::string edgeCommand(const QByteArray &command)
    {
        pages.clear();
        const int before = ends();
        qrl_test::set_allocation_budget(std::max(0LL, heapEnd - qrl_test::live_bytes()));
        vm->executeCommand(command);
        QElapsedTimer timer;
        timer.start();
        while (ends() == before && timer.elapsed() < qrl_test::hang_guard_ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        qrl_test::set_allocation_budget(qrl_test::unlimitedBytes);
        EXPECT_GT(ends(), before) << "the command did not end: " << command.toStdString();
        return pages;
    }

    std::unique_ptr<LoadingHost> headless;
    std::string pages;
    long long heapEnd = 0;
};

// Where a long fill ends, at the heap's very edge (a few hundred bytes left, or none), every
// command still ends with its result or its error, and the session can free memory and save: the
// worker decodes a command into the room kept from the last one, and the engine's reserve gives
// the compile, `clear`, `save` and the report of a failed run their room. The memory that
// `clear` frees serves the next command.
TEST_F(HeapEdge, EveryCommandEndsAndTheSessionFreesAndSaves)
{
    struct Step
    {
        QByteArray command;
        const char *shows;  // a text of its output, or none
    };
    const Step steps[] = {
        {"\"DONE\"", "\"DONE\""},
        {"who", "\"keep\""},
        {"keep", " keep = \n\n   7."},
        {"r = \"name5999\" ~ p", " r = \n\n   true"},
        {"save(\"w\");", nullptr},
        {"clear b0", nullptr},
        {"b1 = zeros(1, 1e4);", nullptr},
    };
    for (const long long room : {0LL, 16LL, 64LL, 128LL, 256LL, 384LL, 512LL, 768LL, 1024LL, 4096LL}) {
        SCOPED_TRACE(room);
        command("keep = 7; p = \"^name[0-9]+$\"; b0 = zeros(1, 1e5); b1 = 0; clear b1");
        ASSERT_EQ(exitCode(), 0) << pages;
        fillHeapTo(room);
        for (const Step &step : steps) {
            SCOPED_TRACE(step.command.toStdString());
            const std::string printed = edgeCommand(step.command);
            EXPECT_EQ(exitCode(), 0) << printed;
            if (step.shows) {
                EXPECT_NE(printed.find(step.shows), std::string::npos) << printed;
            }
        }
        EXPECT_FALSE(present("b0"));
        EXPECT_TRUE(present("b1"));

        WorkspaceEntries entries;
        ASSERT_EQ(read_workspace_file(dir.filePath("w.qwk"), entries), WorkspaceStatus::Ok);
        bool saved = false;
        for (const WorkspaceEntry &entry : entries) {
            if (entry.name == String("b0")) {
                ASSERT_EQ(entry.value.type(), VECTOR_TYPE);
                saved = entry.value.getVector().count() == 100000u;
            }
        }
        EXPECT_TRUE(saved);
    }
}

// Counts `what` in `text`.
size_t occurrences(const std::string &text, const char *what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// A loop that warns at every pass takes no more memory for its warnings than one pass does (the
// record counts them): ten thousand passes run with a quarter of a megabyte left, where as many
// records would take megabytes, and every warning is printed.
TEST_F(HeapEdge, AWarningAtEveryPassTakesTheMemoryOfOne)
{
    command("t = -1 / 0; k = 0;");
    ASSERT_EQ(exitCode(), 0) << pages;
    fillHeapTo(256 * 1024);
    const std::string printed = edgeCommand("while (k < 10000) { t += 3; k += 1; } k");
    EXPECT_EQ(exitCode(), 0) << printed.substr(0, 300);
    EXPECT_EQ(occurrences(printed, "Result is Inf"), 10000u);
    EXPECT_NE(printed.find(" k = \n\n   10000."), std::string::npos) << printed.substr(printed.size() - 300);
}

// The loop that warns at every pass and never ends by itself (t stays Inf) runs in the memory
// of one warning however long it runs: stopped after twenty thousand passes, with a quarter of
// a megabyte left, it prints every warning and the stop, and the next command runs.
TEST_F(HeapEdge, AnEndlessLoopThatWarnsAtEveryPassStaysInItsMemory)
{
    command("t = -1 / 0;");
    ASSERT_EQ(exitCode(), 0) << pages;
    fillHeapTo(256 * 1024);
    passesLeft = 20000;
    const std::string printed = edgeCommand("while (t < 10) { t += 3; pass(); }");
    EXPECT_EQ(exitCode(), -1);
    EXPECT_EQ(passesLeft.load(), 0);
    EXPECT_EQ(occurrences(printed, "Result is Inf"), 20000u);
    EXPECT_EQ(occurrences(printed, "Code: 774)"), 0u);
    EXPECT_NE(printed.find("Process terminated"), std::string::npos)
        << printed.substr(printed.size() > 300 ? printed.size() - 300 : 0);
    const std::string done = edgeCommand("\"DONE\"");
    EXPECT_NE(done.find("\"DONE\""), std::string::npos) << done;
}

// A heap that stays full however much a command gives back: each command has the same few bytes
// (none, or 16, 152 or 176 of them) and the reserve, which leaves each run its allowance, is
// given away a step at every command until none is left. Every command still ends with its
// result or with "Not enough memory" on its page, never with nothing printed.
TEST_F(HeapEdge, EveryCommandSaysItRanOutWhileTheHeapStaysFull)
{
    command("keep = 7; p = \"^name[0-9]+$\";");
    ASSERT_EQ(exitCode(), 0) << pages;
    const std::string report = notEnoughMemory.toStdString();
    struct Step
    {
        const char *command;
        const char *shows;  // what it prints when it has the memory ("": nothing)
    };
    const Step steps[] = {{"\"DONE\"", "\"DONE\""}, {"keep", " keep = \n\n   7."}, {"x = 1", " x = \n\n   1."},
                          {"r = \"name5\" ~ p", " r = \n\n   true"}, {"save(\"w\");", ""}, {"clear x", ""}};
    int ranOut = 0;
    for (const long long room : {0LL, 16LL, 152LL, 176LL, 0LL, 16LL, 152LL, 176LL, 1024LL}) {
        for (const Step &step : steps) {
            SCOPED_TRACE(std::to_string(room) + " " + step.command);
            fillHeapTo(room);
            const std::string printed = edgeCommand(step.command);
            if (printed.find(report) != std::string::npos) {
                ++ranOut;
            } else {
                EXPECT_EQ(exitCode(), 0) << printed;
                if (*step.shows)
                    EXPECT_NE(printed.find(step.shows), std::string::npos) << "[" << printed << "]";
                else
                    EXPECT_EQ(printed, "") << "[" << printed << "]";
            }
        }
    }
    EXPECT_EQ(vm->machine()->reserve().held(), 0u);
    EXPECT_GT(ranOut, 0);
}

// The report that memory ran out is written into the page's own block where its text can't be
// made, and reads as it would have: with its file, its function, its cause and its label.
TEST(MemoryReportOnAFullHeap, ReadsAsTheReportMadeAsUsual)
{
    ErrorSink modes;
    ErrorRecord plain(ERR_NOT_ENOUGH_MEMORY, 1);
    ErrorRecord inFile(ERR_NOT_ENOUGH_MEMORY, 4321);
    inFile.fileName = QStringLiteral("/tmp/d\u00e9j\u00e0/fr.l");
    inFile.functionName = QStringLiteral("fr");
    ErrorRecord wide = inFile;
    wide.fileName = QStringLiteral("/tmp/\u540d.l");
    ErrorRecord withCause = plain;
    withCause.cause = QStringLiteral("the block of 8 MB");
    withCause.text = QStringLiteral("v");
    struct Case
    {
        ErrorRecord record;
        int mode;
    };
    const Case cases[] = {{plain, 3}, {inFile, 3}, {wide, 3}, {withCause, 3}, {plain, 2}, {inFile, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.record.fileName.toStdString() + " " + std::to_string(c.mode));
        modes.setErrorMode(ERR_NOT_ENOUGH_MEMORY, c.mode);
        Output out;
        out.setMachine(&modes);
        out.setWidth(80);
        out.setHeight(1000);
        out.addError(c.record);
        out.renderPage(1);
        const std::string usual(out.text(), out.textLength());
        ASSERT_NE(usual.find("Code: 774)"), std::string::npos) << usual;
        out.addError(c.record);
        out.addError(c.record);
        qrl_test::set_allocation_budget(0);
        out.renderPage(1);
        qrl_test::set_allocation_budget(qrl_test::unlimitedBytes);
        EXPECT_EQ(std::string(out.text(), out.textLength()), usual + usual.substr(1));
        EXPECT_FALSE(out.hasItems());
        EXPECT_EQ(out.droppedItems(), 0u);
    }
}

// Output that fills memory (a value shown at every pass) ends the run like any other block that
// can't be had: with "Not enough memory", after the values shown before it, and the next command
// runs.
TEST_F(HeapEdge, OutputThatFillsMemoryEndsTheRun)
{
    command("k = 0;");
    fillHeapTo(256 * 1024);
    const std::string printed = edgeCommand("while (k < 1e6) {\nk += 1\n}\n");
    EXPECT_EQ(exitCode(), -1);
    EXPECT_NE(printed.find(" k = \n\n   1.  "), std::string::npos) << printed.substr(0, 300);
    EXPECT_NE(printed.find(notEnoughMemory.toStdString()), std::string::npos)
        << printed.substr(printed.size() > 300 ? printed.size() - 300 : 0);
    EXPECT_LT(number("k"), 1e6);
    command("k = 0;");
    EXPECT_EQ(exitCode(), 0) << pages;
}

// A command that runs out of memory at the heap's edge says so: however little was left when it
// started, it ends with its result or with "Not enough memory", never without a word.
TEST_F(HeapEdge, ACommandThatRunsOutSaysSo)
{
    command("p = \"^name[0-9]+$\"; v = 1;");
    ASSERT_EQ(exitCode(), 0) << pages;
    const std::string report = notEnoughMemory.toStdString();
    const QByteArray grow = "r = \"name5999\" ~ p; v = [v, zeros(1, 3000)]; r";
    int ranOut = 0;
    for (long long room = 0; room <= 64 * 1024; room += 1024) {
        SCOPED_TRACE(room);
        fillHeapTo(room);
        const std::string printed = edgeCommand(grow);
        if (exitCode() == 0) {
            EXPECT_NE(printed.find(" r = \n\n   true"), std::string::npos) << printed;
        } else {
            ++ranOut;
            EXPECT_EQ(exitCode(), -1);
            EXPECT_NE(printed.find(report), std::string::npos) << printed;
        }
    }
    EXPECT_GT(ranOut, 0);
}

} // namespace
