// The host of the engine in process: the after-run order with a recording GUI side, open
// statements, the command-length limit, stopping, the tee copy, print requests
// and start-up.
#include "recording_host.h"

#include "machine.h"
#include "process_thread.h"
#include "virtual_machine.h"

#include "error_messages.h"
#include "function.h"
#include "output.h"
#include "program_dir.h"
#include "script.h"
#include "variable.h"

#include "support/recording_notifier.h"
#include "support/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <thread>

#if __has_include("install_operators.h")
#include "install_operators.h"
#include "support/application.h"
#include "support/console_pages.h"
#include "support/hang_guard.h"
// Defined where the operators' header can be found. The fixture then installs the operators, and
// tests whose programs depend on them run instead of being skipped.
#define QRL_HAVE_OPERATORS 1
#endif

namespace {

// Test built-ins, registered once: `requests()` asks for everything a run can ask of the GUI.
bool builtin_requests(CallContext *context)
{
    // The fields are filled in another order than the one in which the host serves them; quit, for
    // instance, is set first but served after printing. The order seen in the log is therefore the
    // host's own.
    RunRequests &requests = context->machine->requests();
    requests.quit = true;
    requests.clearWorkspace = true;
    requests.clearHistory = true;
    requests.clearConsole = true;
    requests.preferences = true;
    requests.updateFunctionList = true;
    // Both a load and a merge are requested, while the expected logs contain the load alone.
    requests.loadWorkspaceFile = "load.qwk";
    requests.mergeWorkspaceFile = "merge.qwk";
    requests.editList << "e1.l" << "e2.l";
    requests.viewList << "v1.l";
    requests.printList.push_back(std::make_unique<NamedValue>(NamedValue{QString("p"), Variable(2.5)}));
    // Graph requests go through two shared lists and not through the machine's requests. The
    // addresses are mere tags, which the recording host turns back into numbers.
    graphList << RecordingHost::fakeGraph(1) << RecordingHost::fakeGraph(2);
    updateGraphList << RecordingHost::fakeGraph(3);
    context->stack->push(Variable(true));
    return true;
}

// `print_value(v)` asks to print v under the name "p".
bool builtin_print_value(CallContext *context)
{
    // The argument is the current stack value. It is copied into the request and left on the
    // stack, where requests() pushes its result.
    context->machine->requests().printList.push_back(
        std::make_unique<NamedValue>(NamedValue{QString("p"), context->stack->current()}));
    return true;
}

// Drives a VirtualMachine whose signals, GUI requests and function list rescans all land in
// host.log, so one list shows their relative order. command() submits text and waits until the log
// gains the entry that ends a command, while printed pages collect in `console`. A test usually
// clears the log or the console between commands to look at one command alone.
class HostTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qrl_test::ensure_application<QCoreApplication>("engine_host_tests");
        // Static because the global errorMessages pointer goes on using it after this function
        // returns.
        static ErrorMessages messages;
        errorMessages = &messages;
#ifdef QRL_HAVE_OPERATORS
        install_operators();
#endif
        // The built-ins belong to the whole suite, so they are registered once here and deleted in
        // TearDownTestSuite.
        set_builtin_function("requests", Function::createNative(&builtin_requests));
        set_builtin_function("print_value", Function::createNative(&builtin_print_value));
    }

    static void TearDownTestSuite() { delete_function_entries(); }

    void SetUp() override
    {
        // The queue is shared by the process; output left by an earlier test would show up among
        // this test's pages.
        consoleOutput.clear();
        vm = std::make_unique<VirtualMachine>();
        // The machine is given the addresses of fixture members, so these must outlive it.
        vm->setHost(&host);
        vm->setSessionServices(&session);
        QObject::connect(vm.get(), &VirtualMachine::processStarted, [this] { host.log << "processStarted"; });
        QObject::connect(vm.get(), &VirtualMachine::processFinished, [this] { host.log << "processFinished"; });
        QObject::connect(vm.get(), &VirtualMachine::startMultiline,
                         [this](StatementType kind) { host.log << QString("startMultiline %1").arg(kind); });
        // Pages are taken from the queue at the moment of the signal, as a console would do, so
        // `console` grows before the requests that follow are served.
        QObject::connect(vm.get(), &VirtualMachine::printResults, [this] {
            host.log << "printResults";
            printPages();
        });
    }

    void TearDown() override
    {
        // The machine goes first, while the host, the session and the notifier it may still use
        // exist.
        vm.reset();
        consoleOutput.clear();
    }

    // What the console shows: every page of the queue, 80 columns, no pager.
    void printPages()
    {
        console += qrl_test::take_console_pages(80, 1000);
    }

    // Submits one command and waits until the host has finished with it (the queue was fed
    // or dropped, which is always its last step).
    void command(const QString &text)
    {
        // Taken before the command is submitted, so that an end that comes quickly is still seen
        // as a change. Clearing the log between commands does no harm, because the count is read
        // afresh each time.
        const int before = endCount();
        vm->executeCommand(text.toLatin1());
        qrl_test::wait_for([&] { return endCount() != before; });
        // Reached also when the wait gave up. A failed assertion here leaves just this helper, and
        // the calling test goes on.
        ASSERT_GT(endCount(), before) << "the command did not end: " << text.toStdString();
    }

    // A command ends in one of two ways: the queued input is fed to go on, or it is dropped.
    // Counting both lets command() wait without knowing which to expect.
    int endCount() const { return host.log.count("feedQueuedInput") + host.log.count("clearQueuedInput"); }

    int variableIndex(const char *name)
    {
        return vm->mainScript()->symbolTable().indexOf(String(name));
    }

    const Variable *variable(const char *name)
    {
        // A name the symbol table does not know has a negative index, and the caller gets nullptr.
        // A known name may still hold an undefined value.
        const int index = variableIndex(name);
        return index < 0 ? nullptr : &vm->mainScript()->symbolTable().valueAt(index);
    }

    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Must be declared before the session, which is built with the address of this host's log.
    RecordingHost host;
    RecordingSession session{&host.log};
    qrl_test::RecordingNotifier notifier;
    std::unique_ptr<VirtualMachine> vm;
    QString console;
    QTemporaryDir dir;
};

TEST_F(HostTest, AfterRunServesRequestsInFixedOrder)
{
    command("x = 1; requests();");
    const int x = variableIndex("x");
    ASSERT_GE(x, 0);
    // clearConsole is served while the run is in progress, before processFinished; the rest waits
    // until the results are printed. An accepted quit does not cut the sequence short, and feeding
    // the queue comes last.
    const QStringList expected{
        "processStarted", "clearConsole", "processFinished", "printResults",
        "addGraph #1", "addGraph #2", "updateGraph #3",
        QString("updateVariable %1").arg(x),
        "edit e1.l", "edit e2.l", "view v1.l", "choosePrintPage", "printText",
        "quit", "clearVariables", "clearHistory", "loadWorkspace load.qwk",
        "showPreferences", "updateFunctionList", "feedQueuedInput"};
    EXPECT_EQ(host.log, expected);
    EXPECT_EQ(vm->processThread()->exitCode(), 0);
    // print_value's counterpart in requests() asked for 2.5 under the name p, which makes one
    // printed text.
    ASSERT_EQ(host.printed, QStringList("\n\n p = \n\n   2.5      \n"));
}

TEST_F(HostTest, FailedRunServesGraphsQuitAndLoadsButNotVariablesEditViewOrPrint)
{
    // The requests are all made before the undefined name fails the run, so what is absent below
    // was held back and not simply never asked for.
    command("x = 1; requests(); y = no_such_variable;");
    EXPECT_EQ(vm->processThread()->exitCode(), -1);
    const QStringList expected{
        "processStarted", "clearConsole", "processFinished", "printResults",
        "addGraph #1", "addGraph #2", "updateGraph #3",
        "quit", "clearVariables", "clearHistory", "loadWorkspace load.qwk",
        "showPreferences", "updateFunctionList", "feedQueuedInput"};
    EXPECT_EQ(host.log, expected);
    EXPECT_TRUE(console.contains("Undefined variable")) << console.toStdString();
    // The next command finds every request list empty again.
    host.log.clear();
    // This run succeeds, so any edit, view or print request kept from the failed run would be
    // served now and show in the log.
    command("z = 2;");
    EXPECT_EQ(host.log, (QStringList{"processStarted", "processFinished", "printResults",
                                      QString("updateVariable %1").arg(variableIndex("z")), "feedQueuedInput"}));
}

TEST_F(HostTest, RefusedQuitIsNotRepeatedAfterTheNextCommand)
{
    host.quitAccepted = false;
    command("requests();");
    EXPECT_EQ(host.log.count("quit"), 1);
    host.log.clear();
    command("a = 1;");
    // The refusal uses the request up; otherwise each later command would ask to quit again.
    EXPECT_EQ(host.log.count("quit"), 0);
}

TEST_F(HostTest, OpenStatementAsksForTheRestAndFeedsTheNextLine)
{
    command("v = [1, 2");
    // There is no processStarted: an incomplete statement is not run. The queue is fed all the
    // same, so that the next line can arrive.
    EXPECT_EQ(host.log, (QStringList{QString("startMultiline %1").arg(VECTOR_STATEMENT), "feedQueuedInput"}));
    // An open statement is no syntax error, so nothing may be queued or printed for it.
    EXPECT_FALSE(consoleOutput.hasItems());
    EXPECT_TRUE(console.isEmpty());

    host.log.clear();
    command("while (1)");
    EXPECT_EQ(host.log.first(), QString("startMultiline %1").arg(WHILE_STATEMENT));

    // The console sends the whole statement again once it is complete.
    host.log.clear();
    // The statement is submitted from its beginning, line break included, and not just its second
    // line. It now runs.
    command("v = [1, 2;\n3, 4]\n");
    EXPECT_EQ(host.log.first(), "processStarted");
    ASSERT_NE(variable("v"), nullptr);
    EXPECT_EQ(variable("v")->type(), VECTOR_TYPE);
}

TEST_F(HostTest, EachOpenStatementReportsItsKind)
{
    // The kind names the statement that is still open: after `else` it is the else part and not
    // the if, and a function with an open body is still reported as a function and not as a
    // compound statement.
    const struct
    {
        const char *text;
        StatementType kind;
    } cases[] = {
        {"v = [1, 2", VECTOR_STATEMENT},
        {"{", COMPOUND_STATEMENT},
        {"while (1)", WHILE_STATEMENT},
        {"for (i = 0; i < 1; i += 1)", FOR_STATEMENT},
        {"for (i in [1, 2])", FOR_STATEMENT},
        {"do", DO_STATEMENT},
        {"if (1)", IF_STATEMENT},
        {"if (1) x = 1; else", ELSE_STATEMENT},
        {"switch (1)", SWITCH_STATEMENT},
        {"function f(a)", FUNCTION_STATEMENT},
        {"function g(a) {", FUNCTION_STATEMENT},
    };
    for (const auto &c : cases) {
        host.log.clear();
        command(c.text);
        EXPECT_EQ(host.log, (QStringList{QString("startMultiline %1").arg(c.kind), "feedQueuedInput"})) << c.text;
        EXPECT_TRUE(console.isEmpty()) << c.text;
    }
    // Nothing of the abandoned statements is left behind for the next command.
    host.log.clear();
    command("done = 1;");
    EXPECT_EQ(host.log.first(), "processStarted");
    EXPECT_EQ(vm->processThread()->exitCode(), 0);
}

TEST_F(HostTest, SyntaxErrorIsReportedAndDropsQueuedInput)
{
    command("x = (1 + )");
    // processFinished comes without processStarted, since nothing was run. The queued input is
    // dropped, so lines waiting behind the faulty one are not run.
    EXPECT_EQ(host.log, (QStringList{"processFinished", "printResults", "clearQueuedInput"}));
    EXPECT_TRUE(console.contains("Syntax error near token \")\"")) << console.toStdString();
    EXPECT_TRUE(console.contains("Path: Interactive; Line: 1; Code: 786")) << console.toStdString();
}

TEST_F(HostTest, CommandOf8194CharactersRunsAnd8195IsRefused)
{
    const QString assignment = "n = 7;";
    // The assignment has 6 characters, so 8188 spaces bring the command to exactly 8194.
    const QString accepted = assignment + QString(8194 - assignment.size(), ' ');
    ASSERT_EQ(accepted.size(), 8194);
    command(accepted);
    EXPECT_EQ(host.log.first(), "processStarted");
    ASSERT_NE(variable("n"), nullptr);
    EXPECT_EQ(variable("n")->getDouble(), 7.0);

    host.log.clear();
    // 6 characters and 8189 spaces: one more than the accepted length. The assignment itself is
    // valid, so its length alone can cause the refusal.
    const QString refused = "m = 7;" + QString(8195 - 6, ' ');
    command(refused);
    EXPECT_EQ(host.log, (QStringList{"processFinished", "printResults", "clearQueuedInput"}));
    EXPECT_TRUE(console.contains("Syntax error: \"command too long\"")) << console.toStdString();
    EXPECT_TRUE(console.contains("Line: 1; Code: 786")) << console.toStdString();
    const Variable *m = variable("m");
    // The name may be missing from the symbol table or be there without a value; both show that
    // the assignment did not run.
    EXPECT_TRUE(m == nullptr || m->type() == UNDEFINED_TYPE);
}

TEST_F(HostTest, StopEndsAnEndlessLoopAndTheNextCommandRuns)
{
#ifndef QRL_HAVE_OPERATORS
    GTEST_SKIP() << "loop conditions need the operators";
#endif
    // A plain backward jump, a for loop whose steps run grouped (its jump back onto the line
    // of the test), and a do-while whose grouped test jumps back itself.
    for (const char *endless : {"while (1) {}", "for (i = 0; i >= 0; i += 1) { s = i; }",
                                "i = 1; do { i += 1; } while (i > 0)"}) {
        SCOPED_TRACE(endless);
        // command() keeps this thread waiting for the end of the run, so the stop has to come from
        // a timer that fires during that wait.
        QTimer stop;
        QObject::connect(&stop, &QTimer::timeout, vm.get(), &VirtualMachine::terminateProcess);
        stop.start(200);  // pressed again until the run has ended
        command(endless);
        stop.stop();
        EXPECT_EQ(vm->processThread()->exitCode(), -1);
        EXPECT_TRUE(console.contains("Process terminated")) << console.toStdString();

        // Emptied so that the next check can tell a fresh termination message from the one just
        // seen.
        console.clear();
        // A stop left pending from the loop would end this run too.
        command("after = 3");
        EXPECT_EQ(vm->processThread()->exitCode(), 0);
        EXPECT_FALSE(console.contains("Process terminated"));
        console.clear();
    }
}

// Element stores that the interpreter writes itself (v[i] = x, v[end + 1] = x, alone and in
// loops) reach the workspace view as every assignment does: the host is told of the variable.
TEST_F(HostTest, ElementStoresAreReportedToTheHost)
{
#ifndef QRL_HAVE_OPERATORS
    GTEST_SKIP() << "indexed stores need the operators";
#endif
    // Gives v three elements and b two. The cases below build on one another, so their order
    // matters.
    command("v = [0, 0, 0]; b = [true, false];");
    ASSERT_EQ(vm->processThread()->exitCode(), 0) << console.toStdString();
    // The counts follow from the case before. v keeps 3 elements through the first two, grows to
    // 4, then to 7 by three appends, and stays at 7 when existing elements are overwritten; b goes
    // from 2 to 4.
    const struct {
        const char *command;
        const char *name;
        unsigned count;  // of the row afterwards
    } cases[] = {
        {"v[1] = 5;", "v", 3},
        {"for (i in 0 : 2) v[i] = i;", "v", 3},
        {"v[end + 1] = 7;", "v", 4},
        {"for (i in 1 : 3) v[end + 1] = i;", "v", 7},
        {"k = 0; while (k < 3) { v[k] = 2 * k; k += 1; }", "v", 7},
        {"b[1] = true;", "b", 2},
        {"for (i in 1 : 2) b[end + 1] = false;", "b", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        host.log.clear();
        command(c.command);
        EXPECT_EQ(vm->processThread()->exitCode(), 0) << console.toStdString();
        // The log is searched and not compared whole, because some of the commands also change i
        // or k.
        EXPECT_TRUE(host.log.contains(QString("updateVariable %1").arg(variableIndex(c.name))))
            << host.log.join(", ").toStdString();
        ASSERT_NE(variable(c.name), nullptr);
        ASSERT_EQ(variable(c.name)->type(), VECTOR_TYPE);
        EXPECT_EQ(variable(c.name)->getVector().count(), c.count);
    }
    // The while loop wrote 0, 2 and 4 over the first three elements.
    EXPECT_EQ(variable("v")->getVector().getDouble(2), 4.0);
    // Index 6 is the last of the elements appended by the loop over 1 : 3, so it holds 3.
    EXPECT_EQ(variable("v")->getVector().getDouble(6), 3.0);
    EXPECT_TRUE(variable("b")->getVector().getBoolean(1));
}

// A call's result that goes straight into the variable it is stored in (`s = inc(s)`, where the
// body returns x OP K) reaches the workspace view as every store does, and keeps its type: a
// comparison stores true, not 1.
TEST_F(HostTest, CallResultsStoredIntoAVariableAreReportedToTheHost)
{
    command("function inc(x) { return x + 1; }");
    command("function big(x) { return x > 1; }");
    command("function add(x, y) { return x + y; }");
    // Each case starts from s = 0: three calls of inc give 3, and add(s, 2) gives 2. In the loop
    // over 2 : 3 the last comparison is 3 > 1, which is true.
    const struct {
        const char *command;
        const char *name;
        VariableType type;
        double value;  // a double's; a boolean's 0 or 1
    } cases[] = {
        {"s = inc(s);", "s", DOUBLE_TYPE, 1},
        {"for (i in 1 : 3) s = inc(s);", "s", DOUBLE_TYPE, 3},
        {"s = add(s, 2);", "s", DOUBLE_TYPE, 2},
        {"s = big(3);", "s", BOOLEAN_TYPE, 1},
        {"for (i in 2 : 3) s = big(i);", "s", BOOLEAN_TYPE, 1},
        {"s = big(0);", "s", BOOLEAN_TYPE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        // Resets value and type, since the case before may have left a boolean in s. The log is
        // cleared after this, so that this assignment's own report cannot satisfy the check below.
        command("s = 0;");
        host.log.clear();
        command(c.command);
        EXPECT_EQ(vm->processThread()->exitCode(), 0) << console.toStdString();
        EXPECT_TRUE(host.log.contains(QString("updateVariable %1").arg(variableIndex(c.name))))
            << host.log.join(", ").toStdString();
        const Variable *v = variable(c.name);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->type(), c.type);
        // ASSERT_EQ has settled the type, so the matching getter can be used. The expected 0 or 1
        // is turned into a boolean for the comparison.
        if (c.type == BOOLEAN_TYPE)
            EXPECT_EQ(v->getBoolean(), c.value != 0);
        else
            EXPECT_EQ(v->getDouble(), c.value);
    }
}

TEST_F(HostTest, StopPressedWhileTheWorkerStartsIsNotLost)
{
    // "Stop" arrives after the command was started and before the worker runs its code.
    const QMetaObject::Connection stopAtStart = QObject::connect(
        vm.get(), &VirtualMachine::processStarted, vm.get(), &VirtualMachine::terminateProcess);
    command("started = 1");
    QObject::disconnect(stopAtStart);
    EXPECT_EQ(vm->processThread()->exitCode(), -1);
    EXPECT_TRUE(console.contains("Process terminated")) << console.toStdString();
    const Variable *started = variable("started");
    // As the run ended early, s`tarted` may exist as a name but must not hold the number.
    EXPECT_TRUE(started == nullptr || started->type() != DOUBLE_TYPE);
}

TEST_F(HostTest, StopWhileIdleDoesNotAffectTheNextCommand)
{
    // There is no run to stop here. The request must not be kept and applied to the next one.
    vm->terminateProcess();
    command("k = 1; k = k;");
    EXPECT_EQ(vm->processThread()->exitCode(), 0);
    EXPECT_FALSE(console.contains("Process terminated"));
}

TEST_F(HostTest, DestroyingTheHostDuringARunStopsAndWaits)
{
#ifndef QRL_HAVE_OPERATORS
    GTEST_SKIP() << "loop conditions need the operators";
#endif
    // Submitted directly and not through command(), which would wait for an end that this loop
    // never reaches.
    vm->executeCommand("while (1) {}");
    // Makes sure that the reset below really meets a run in progress.
    ASSERT_TRUE(vm->isRunning());
    vm.reset();  // must neither hang nor free the machine under the worker
    // Getting this far is the whole check: the destructor has returned.
    SUCCEED();
}

TEST_F(HostTest, TeeCopiesEachCommandUntilTheCommandThatSwitchesItOff)
{
    const QString path = dir.filePath("tee.txt");
    vm->startTee(path);
    command("t1 = 1");
    command("t2 = 2");
    // Takes effect after the next command and not at once, so the page of t3 is still copied and
    // t4 is the first one left out.
    vm->requestTeeOff();
    command("t3 = 3");
    EXPECT_FALSE(vm->isTeeActive());
    EXPECT_TRUE(host.log.contains("teeStateChanged"));
    command("t4 = 4");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each command's pages appended in turn, with nothing between them.
    EXPECT_EQ(file.readAll().toStdString(), "\n\n t1 = \n\n   1.       \n"
                                            "\n\n t2 = \n\n   2.       \n"
                                            "\n\n t3 = \n\n   3.       \n");
    // The console still got everything.
    EXPECT_TRUE(console.contains(" t4 = "));
}

// A string may hold a NUL byte; the pages that show it reach the console, the tee file and the
// printer whole.
TEST_F(HostTest, PagesWithANulByteReachTheTeeFileAndThePrinterWhole)
{
    const QString path = dir.filePath("nul.txt");
    vm->startTee(path);
    // The literal keeps its full length, and the size is passed on explicitly; a conversion that
    // looked for a terminator would stop at the NUL byte.
    const QByteArray typed = QByteArrayLiteral("s = \"a\0b\"\nt = 1");
    command(QString::fromLatin1(typed.constData(), typed.size()));
    command("print_value(s);");
    // The pages of s and t alone: the print_value command ends in a semicolon and adds nothing to
    // the console or the tee file.
    const QByteArray shown = QByteArrayLiteral("\n\n s = \n\n  \"a\0b\"\n\n t = \n\n   1.       \n");
    EXPECT_EQ(console.toLatin1(), shown);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), shown);
    ASSERT_EQ(host.printed.size(), 1);
    EXPECT_EQ(host.printed.at(0).toLatin1(), QByteArrayLiteral("\n\n p = \n\n  \"a\0b\"\n"));
}

TEST_F(HostTest, TeeSuspendedCopiesNothing)
{
    const QString path = dir.filePath("suspended.txt");
    vm->startTee(path);
    // The tee stays set up with its file while suspended, so resuming needs no second startTee.
    vm->suspendTee();
    command("s1 = 1");
    vm->resumeTee();
    command("s2 = 2");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray tee = file.readAll();
    EXPECT_FALSE(tee.contains(" s1 = "));
    EXPECT_TRUE(tee.contains(" s2 = "));
}

TEST_F(HostTest, TeeFileThatCannotBeOpenedIsReportedOnceAndSwitchedOff)
{
    // The directories in this path do not exist, so the file cannot be created.
    const QString path = dir.filePath("no/such/dir/tee.txt");
    vm->startTee(path);
    command("u1 = 1");
    command("u2 = 2");
    // Two commands produced pages but there is one report: the first failure switches the tee off,
    // and the second command no longer tries the file. The console shows both results.
    EXPECT_EQ(notifier.reports, QStringList(QString("critical: Can't open file for write \"%1\"").arg(path)));
    EXPECT_FALSE(vm->isTeeActive());
    EXPECT_TRUE(console.contains(" u1 = ") && console.contains(" u2 = "));
}

// A page that does not fit on the disk is taken back: the tee file keeps the earlier pages
// exactly, the run whose page it was reports "Can't allocate space on device" once (on the
// console, not as a file that can't be opened) and the tee goes off.
TEST_F(HostTest, TeePageThatCannotBeWrittenWholeLeavesTheFileAsItWas)
{
    const QString path = dir.filePath("full.txt");
    vm->startTee(path);
    command("w1 = 1");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The reference contents: exactly the page of w1.
    const QByteArray before = file.readAll();
    file.close();
    ASSERT_FALSE(before.isEmpty());

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write goes past the size limit. Ignored, it
    // lets the write fail with an error that can be handled.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Just the soft limit is lowered; the hard limit stays, so the saved value can be put back.
    struct rlimit limited = saved;
    // Five bytes are less than the page of w2 needs, so a write can begin but cannot finish, and
    // the part written has to be removed again.
    limited.rlim_cur = rlim_t(before.size() + 5);  // room for part of the next page
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    command("w2 = 2");
    // The limit applies to each file the process writes, so it is lifted before anything else is
    // checked.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(notifier.reports, QStringList());
    EXPECT_EQ(console.count("Can't allocate space on device"), 1) << console.toStdString();
    EXPECT_FALSE(vm->isTeeActive());
    EXPECT_TRUE(console.contains(" w2 = "));
}

// Output queued while a run is in progress (a file command that makes the path watcher
// report) waits for the end of the run: nothing is printed or copied from the worker thread.
TEST_F(HostTest, FlushFromTheWorkerThreadLeavesTheOutputQueued)
{
    const QString path = dir.filePath("worker.txt");
    vm->startTee(path);
    // Queued without running a command, so that the flush calls below are the only thing that can
    // print it.
    consoleOutput.addLine("queued on the worker");
    host.log.clear();
    std::thread worker([this] { vm->flushOutput(); });
    worker.join();
    // The call from the other thread did nothing: the line is still queued, no print was signalled
    // and the tee file was not even created.
    EXPECT_TRUE(consoleOutput.hasItems());
    EXPECT_FALSE(host.log.contains("printResults"));
    EXPECT_FALSE(QFile::exists(path));

    // The same call from the thread of the test prints the line and creates the tee file.
    vm->flushOutput();
    EXPECT_TRUE(console.contains("queued on the worker"));
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(HostTest, CancelledPrintDialogDropsThePrintRequests)
{
    // The recording host still logs the dialog and fills in the page size, but answers that it was
    // cancelled.
    host.printPage = false;
    command("requests();");
    EXPECT_TRUE(host.log.contains("choosePrintPage"));
    EXPECT_FALSE(host.log.contains("printText"));
    host.log.clear();
    command("w = 1;");  // the invariant check finds the print list empty
    // A cancelled request is dropped and not kept for the next run, so the dialog must not come up
    // again.
    EXPECT_FALSE(host.log.contains("choosePrintPage"));
}

TEST_F(HostTest, StartupPrintsBannerErrorsAndScriptOutputInOrder)
{
    ASSERT_TRUE(create_program_dir());
    const QString rc = program_dir_path() + ".rc";
    {
        QFile file(rc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first statement has no semicolon and prints its value; the second is silent. Both
        // must reach the workspace.
        file.write("rcvalue = 12\r\nrcquiet = 1;");
    }
    // An error queued before start-up. Its text serves as a marker to find it in the console
    // output.
    ErrorRecord startupError(0x604, 0);
    startupError.text = "earlier.l";
    consoleOutput.addError(startupError);
    vm->runStartupFile();
    // Removed before the checks, so that a failing one cannot leave the script behind for another
    // test.
    QFile::remove(rc);

    const int banner = console.indexOf("    *** Quadrel v 1.0.5 ***");
    const int errors = console.indexOf("    *** Startup errors ***");
    const int error = console.indexOf("earlier.l");
    const int header = console.indexOf("\n\n    *** Startup file ***\n");
    const int value = console.indexOf(" rcvalue = ");
    // indexOf gives -1 for a missing text. With the banner at 0 or later and each position greater
    // than the one before, the chain proves presence as well as order.
    EXPECT_GE(banner, 0) << console.toStdString();
    EXPECT_LT(banner, errors);
    EXPECT_LT(errors, error);
    EXPECT_LT(error, header);
    EXPECT_LT(header, value);
    EXPECT_EQ(vm->processThread()->exitCode(), 0);
    EXPECT_TRUE(host.log.contains(QString("updateVariable %1").arg(variableIndex("rcquiet"))));
    EXPECT_EQ(host.log.last(), "feedQueuedInput");
}

TEST_F(HostTest, SilentStartupScriptLeavesNoHeader)
{
    ASSERT_TRUE(create_program_dir());
    const QString rc = program_dir_path() + ".rc";
    {
        QFile file(rc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("quiet = 1;\n");
    }
    vm->runStartupFile();
    QFile::remove(rc);
    EXPECT_TRUE(console.contains("*** Quadrel v 1.0.5 ***"));
    // The header announces output of the script, and this script prints none because its statement
    // ends in a semicolon.
    EXPECT_FALSE(console.contains("Startup file"));
    EXPECT_FALSE(console.contains("Startup errors"));
    ASSERT_NE(variable("quiet"), nullptr);
}

TEST_F(HostTest, WithoutStartupScriptTheWorkspaceStepsAreSkipped)
{
    // With false not even the banner is printed. The exit code is 1, unlike the 0 of a finished
    // run and the -1 of a failed one, and the queue is still fed at the end.
    vm->runStartupFile(false);
    EXPECT_TRUE(console.isEmpty());
    EXPECT_EQ(vm->processThread()->exitCode(), 1);
    EXPECT_EQ(host.log, (QStringList{"processFinished", "printResults", "feedQueuedInput"}));
}

TEST_F(HostTest, DeepRecursionRunsOnTheWorkerAndTheDepthLimitIsAnError)
{
#ifndef QRL_HAVE_OPERATORS
    GTEST_SKIP() << "the recursion needs the operators";
#endif
    // Each level adds 1 to the result of the next and down(0) gives 0, so x is 4990 after 4991
    // nested calls.
    command("function down(n) {\n  if (n < 1) {\n    return 0;\n  }\n"
            "  return down(n - 1) + 1;\n}\nx = down(4990);");
    EXPECT_EQ(vm->processThread()->exitCode(), 0) << console.toStdString();
    ASSERT_NE(variable("x"), nullptr);
    EXPECT_EQ(variable("x")->getDouble(), 4990.0);

    console.clear();
    // This goes past the depth limit. It must end as an ordinary error of the run, with a message
    // and exit code -1, and not exhaust the worker's own stack.
    command("y = down(6000);");
    EXPECT_EQ(vm->processThread()->exitCode(), -1);
    EXPECT_TRUE(console.contains("Not enough memory")) << console.toStdString();
}

} // namespace
