// The console, output and file commands seen from the host: what they ask of the GUI after the
// run (request flags, load and merge, edit and view lists, print requests, the tee copy and its
// page layout), and `run`, which runs a script file inside the command.
#include "builtin_test_support.h"

#include "engine/recording_host.h"

#include "machine.h"
#include "process_thread.h"
#include "virtual_machine.h"
#include "working_directory.h"

#include "file_append.h"
#include "file_errors.h"
#include "output.h"
#include "program_dir.h"
#include "script.h"
#include "variable.h"
#include "support/application.h"
#include "support/console_pages.h"
#include "support/hang_guard.h"
#include "support/unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Keeps the tee page layout in memory and counts its changes. The setters run on the worker
// during a run; the test reads what they set only after the run.
class LayoutSession : public MemorySession
{
public:
    int layoutChanges = 0;

    void setTeeRows(int rows) override
    {
        // The base class stores the value that teeRows() gives back; the count also shows a call
        // that set the same value again, which the value alone would hide.
        MemorySession::setTeeRows(rows);
        ++layoutChanges;
    }
    void setTeeColumns(int columns) override
    {
        MemorySession::setTeeColumns(columns);
        ++layoutChanges;
    }
};

// Gives each test a new engine, a temporary folder as the working directory and an empty console
// output. A test sends text through command(), then compares what the host logged (requests()),
// what was printed (console), the exit code and the script's variables. Both host.log and console
// grow from command to command, so a test clears them before a step it wants to judge alone.
class CommandHostTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qrl_test::ensure_application<QCoreApplication>("builtins_tests");
        start_builtins_once();
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The working directory is global to the process, so the old one is kept here and put back
        // in TearDown.
        savedDirectory = workingDirectory;
        workingDirectory = QDir(dir.path());
        consoleOutput.clear();
        startEngine();
    }

    // Kept apart from SetUp because the permission test drops its engine and makes another one
    // inside its callback.
    void startEngine()
    {
        vm = std::make_unique<VirtualMachine>();
        vm->setHost(&host);
        vm->setSessionServices(&session);
        // The connection has no context object, so Qt runs the lambda directly in the thread that
        // emits the signal, before the emit returns. The lambda uses the fixture, which therefore
        // must outlive the engine.
        QObject::connect(vm.get(), &VirtualMachine::printResults, [this] { printPages(); });
    }

    void TearDown() override
    {
        // The engine goes first, while the host, the session and the console string it works with
        // still exist. Leaving it to the member destructors would destroy console before vm, since
        // members go in reverse order of declaration.
        vm.reset();
        consoleOutput.clear();
        workingDirectory = savedDirectory;
    }

    void printPages()
    {
        // Appends, so the pages of several commands stay in console until a test clears it.
        console += qrl_test::take_console_pages(80, 1000);
    }

    // Submits one command and waits until the host has finished with it.
    void command(const QString &text)
    {
        // The log may still hold the ends of earlier commands, so the wait is for a change of the
        // count and not for a count above zero. With two ended commands in the log, before is 2
        // and the wait ends at 3.
        const int before = endCount();
        vm->executeCommand(text.toLatin1());
        qrl_test::wait_for([&] { return endCount() != before; });
        // A fatal assertion in a helper leaves just the helper: the test is marked as failed but
        // goes on with its next line.
        ASSERT_GT(endCount(), before) << "the command did not end: " << text.toStdString();
    }

    // A command ends with one of two log entries, depending on how it went, so their sum counts
    // ended commands whatever their outcome.
    int endCount() const { return host.log.count("feedQueuedInput") + host.log.count("clearQueuedInput"); }

    // What the host was asked after the run, without the steps every command takes.
    QStringList requests() const
    {
        QStringList list;
        // The variable entries carry an index after the word, as in "updateVariable 3", so they
        // are matched by their beginning, while the two queue entries are matched whole. The order
        // of the remaining entries is kept, and the tests rely on it.
        for (const QString &entry : host.log)
            if (entry != "feedQueuedInput" && entry != "clearQueuedInput" && !entry.startsWith("updateVariable")
                && !entry.startsWith("removeVariable"))
                list << entry;
        return list;
    }

    // The tests expect 0 after a run that succeeded and -1 after one that failed.
    int exitCode() const { return vm->processThread()->exitCode(); }

    int variableIndex(const char *name) { return vm->mainScript()->symbolTable().indexOf(String(name)); }

    // Gives a pointer into the main script's own symbol table, not a copy, or null when the table
    // lacks the name. Ask for it again after another command instead of keeping it.
    const Variable *variable(const char *name)
    {
        const int index = variableIndex(name);
        return index < 0 ? nullptr : &vm->mainScript()->symbolTable().valueAt(index);
    }

    // The name may contain a folder, as in "root/a.txt", but that folder must exist already. The
    // file is closed on return, so its content is on hand for the next command. EXPECT is used
    // because ASSERT can't stand in a function that returns a value.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(content), content.size());
        return path;
    }

    QByteArray readFile(const QString &name)
    {
        QFile file(dir.filePath(name));
        // The marker keeps a file that can't be opened apart from an empty one in comparisons.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Removes the folder and its content when the fixture is destroyed, which is after TearDown
    // has moved the working directory away from it.
    QTemporaryDir dir;
    QDir savedDirectory;
    RecordingHost host;
    LayoutSession session;
    // Holds plain pointers to host and session, so it must be destroyed before them.
    std::unique_ptr<VirtualMachine> vm;
    QString console;
};

// The rows with error("x") show that these requests outlive a failing run, unlike the edit, view
// and print requests tested below. The host merely logs "quit", so the same engine can serve the
// rows that follow. "clear all" makes three requests in a fixed order: console, variables,
// history.
TEST_F(CommandHostTest, RequestFlagsAreServedAfterTheRunEvenWhenItFails)
{
    const struct
    {
        const char *command;
        QStringList requests;
    } cases[] = {
        {"quit", {"quit"}},
        {"exit", {"quit"}},
        {"clc", {"clearConsole"}},
        {"cls", {"clearConsole"}},
        {"prefs", {"showPreferences"}},
        {"clear", {"clearVariables"}},
        {"clear history", {"clearHistory"}},
        {"clear hist", {"clearHistory"}},
        {"clear all", {"clearConsole", "clearVariables", "clearHistory"}},
        {"clear all; error(\"x\");", {"clearConsole", "clearVariables", "clearHistory"}},
        {"prefs; error(\"x\");", {"showPreferences"}},
        {"quit; error(\"x\");", {"quit"}},
    };
    for (const auto &c : cases) {
        host.log.clear();
        command(c.command);
        EXPECT_EQ(requests(), c.requests) << c.command;
    }
}

// A command that is refused for its arguments must leave no request behind, though the ones above
// survive a later error. "clear History" is among them because the words of `clear` are
// case-sensitive: "history" is accepted, "History" is not.
TEST_F(CommandHostTest, RequestsOfCommandsThatFailAreNotMade)
{
    const char *const commands[] = {"quit 1", "clc(1)", "prefs(1)", "clear(1)", "clear History",
                                    "load", "load(1)", "load(\"\")", "merge a b"};
    for (const char *text : commands) {
        host.log.clear();
        command(text);
        EXPECT_EQ(exitCode(), -1) << text;
        EXPECT_EQ(requests(), QStringList()) << text;
    }
}

// A load displaces a merge on either side of it, and of two merges the later one is served. The
// suffix is added unless the name already ends in .qwk: "c.qwk" stays as it is, while "a.txt"
// becomes "a.txt.qwk". The last row shows that a load, too, survives an error later in the run.
TEST_F(CommandHostTest, LoadWinsOverMergeAndNamesGetTheWorkspaceSuffix)
{
    const QString base = QDir(dir.path()).absolutePath();
    const struct
    {
        const char *command;
        QString request;
    } cases[] = {
        {"load a; merge b", "loadWorkspace " + base + "/a.qwk"},
        {"merge b; load a", "loadWorkspace " + base + "/a.qwk"},
        {"merge b", "mergeWorkspace " + base + "/b.qwk"},
        {"merge b; merge c.qwk", "mergeWorkspace " + base + "/c.qwk"},
        {"load a.txt", "loadWorkspace " + base + "/a.txt.qwk"},
        {"load(\"/abs/w\")", "loadWorkspace /abs/w.qwk"},
        {"load a; error(\"x\");", "loadWorkspace " + base + "/a.qwk"},
    };
    for (const auto &c : cases) {
        host.log.clear();
        command(c.command);
        EXPECT_EQ(requests(), QStringList(c.request)) << c.command;
    }
}

// Arguments are queued from the last to the first, but the elements of a list argument keep their
// own order. So vim("/x/y.l", ["c.l", "sub/../d.l"]) gives c.l, d.l and then y.l. Relative names
// are put behind the working directory without collapsing "..", which is why "sub/../d.l" comes
// back unchanged.
TEST_F(CommandHostTest, EditAndViewQueueAbsolutePathsLastArgumentFirstAndOnlyAfterASuccessfulRun)
{
    const QString base = QDir(dir.path()).absolutePath();
    command("edit a.l b.l");
    EXPECT_EQ(requests(), (QStringList{"edit " + base + "/b.l", "edit " + base + "/a.l"}));
    host.log.clear();
    command("vim(\"/x/y.l\", [\"c.l\", \"sub/../d.l\"])");
    EXPECT_EQ(requests(), (QStringList{"edit " + base + "/c.l", "edit " + base + "/sub/../d.l", "edit /x/y.l"}));
    host.log.clear();
    command("view a.l b.l");
    EXPECT_EQ(requests(), (QStringList{"view " + base + "/b.l", "view " + base + "/a.l"}));
    host.log.clear();
    command("edit a.l; error(\"x\");");
    EXPECT_EQ(requests(), QStringList());
    host.log.clear();
    // The empty list given to `edit` leaves no request at all, not even the one that `view` made
    // before it in the same run.
    command("view a.l; edit([])");
    EXPECT_EQ(requests(), QStringList());
    host.log.clear();
    // The log is not cleared between these three commands, so one comparison covers them together
    // and in order.
    command("editrc");
    command("vimrc");
    command("viewrc");
    const QString rc = program_dir_path() + ".rc";
    EXPECT_EQ(requests(), (QStringList{"edit " + rc, "edit " + rc, "view " + rc}));
}

TEST_F(CommandHostTest, PrinterQueuesCopiesOfTheNamedValues)
{
    command("p = 2.5; q = \"text\";");
    host.log.clear();
    // p changes after `printer` within the same run, yet 2.5 is expected on the page: the value is
    // taken when `printer` runs, not when the host prints.
    command("printer p q; p = 7;");
    EXPECT_EQ(requests(), (QStringList{"choosePrintPage", "printText"}));
    // Both names share a single printed text, after a single choice of the page.
    ASSERT_EQ(host.printed.size(), 1);
    EXPECT_TRUE(host.printed[0].contains(" p = ")) << host.printed[0].toStdString();
    EXPECT_TRUE(host.printed[0].contains("2.5")) << host.printed[0].toStdString();
    EXPECT_TRUE(host.printed[0].contains("\"text\"")) << host.printed[0].toStdString();

    // A failing name drops the requests queued before it with the failed run.
    host.log.clear();
    // p exists and comes first, so a request for it could have been queued before the unknown name
    // stops the run.
    command("printer p nothing");
    EXPECT_TRUE(console.contains("Undefined variable: \"nothing\"")) << console.toStdString();
    command("printer([\"p\"])");
    EXPECT_TRUE(console.contains("Bad argument #1 in function \"printer\"")) << console.toStdString();
    command("printer");
    // Covers the three failing commands above, since the log was cleared before the first of them.
    EXPECT_EQ(requests(), QStringList());
}

TEST_F(CommandHostTest, TeeLayoutGoesThroughTheSessionServices)
{
    // A fractional size is cut, not rounded: 100.9 gives 100. The getters run in the same command,
    // so they must see the new values before the run ends.
    command("a = set_tee_cc(100.9); b = set_tee_rc(10); c = tee_cc(); d = tee_rc();");
    EXPECT_EQ(exitCode(), 0) << console.toStdString();
    EXPECT_EQ(session.layoutChanges, 2);
    EXPECT_EQ(session.teeColumns(), 100);
    EXPECT_EQ(session.teeRows(), 10);
    EXPECT_EQ(variable("c")->getDouble(), 100.0);
    EXPECT_EQ(variable("d")->getDouble(), 10.0);

    // The range is tested on the double itself: 9.99 is refused, and so is 1e300, which no int can
    // hold.
    const struct
    {
        const char *command;
        const char *message;
    } errors[] = {
        {"set_tee_cc(9.99)", "Bad set_tee_cc arg, value must be between 10 and 255"},
        {"set_tee_cc(256)", "Bad set_tee_cc arg, value must be between 10 and 255"},
        {"set_tee_rc(1e300)", "Bad set_tee_rc arg, value must be between 10 and 255"},
        {"set_tee_rc(\"20\")", "Bad argument #1 in function \"set_tee_rc\". Expect double, given string"},
        {"set_tee_rc()", "Wrong parameters count in function: \"set_tee_rc\""},
        {"tee_cc(1)", "Wrong parameters count in function: \"tee_cc\""},
    };
    for (const auto &e : errors) {
        console.clear();
        command(e.command);
        EXPECT_TRUE(console.contains(e.message)) << e.command << "\n" << console.toStdString();
    }
    // Still the two changes of the first command: a refused value must not reach the session, not
    // even to be set and then put back.
    EXPECT_EQ(session.layoutChanges, 2);
    EXPECT_EQ(session.teeColumns(), 100);
    EXPECT_EQ(session.teeRows(), 10);
}

// Without "append" the old content is replaced. The page of the run that contains `tee out.txt` is
// copied, so t1 is in the file. `tee off` takes effect after its own run, so t3 is still copied
// and t4 is not.
TEST_F(CommandHostTest, TeeCopiesTheOutputFromTheCommandOnAndTeeOffKeepsItsOwnRun)
{
    writeFile("out.txt", "old content\n");
    command("tee out.txt; t1 = 1");
    command("t2 = 2");
    command("tee off; t3 = 3");
    command("t4 = 4");
    EXPECT_FALSE(vm->isTeeActive());
    EXPECT_EQ(readFile("out.txt").toStdString(), "\n\n t1 = \n\n   1.       \n"
                                                  "\n\n t2 = \n\n   2.       \n"
                                                  "\n\n t3 = \n\n   3.       \n");
}

// A file-size limit stands in for a full disk: the run whose page would pass it (the page of
// a 100 x 100 matrix, some 50 kB, written in pieces of which the one at the limit is short)
// keeps the file at its length before the page and reports "Can't allocate space on device" on
// its own console page, and the tee goes off.
TEST_F(CommandHostTest, TeePageThatDoesNotFitIsTakenBackAndReported)
{
    command("tee t.txt; print(\"first\\n\")");
    ASSERT_EQ(exitCode(), 0) << console.toStdString();
    const QByteArray first = readFile("t.txt");
    ASSERT_TRUE(first.contains("first\n")) << first.toStdString();

    struct sigaction ignore = {}, saved = {};
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored
    // the write fails with EFBIG instead, which is the error the tee has to handle.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &saved), 0);
    struct rlimit full = {}, previous = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // The limit lies 20000 bytes past the present length, well inside the page of some 50 kB, so
    // part of the page is written before a write comes up short and there is something to take
    // back.
    full.rlim_cur = rlim_t(first.size() + 20000);
    // The hard limit stays as it was: a process without privileges could not raise it again, and
    // the restore below would fail.
    full.rlim_max = previous.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    console.clear();
    command("x = ones(100, 100)");
    // The limit holds for the whole process, so it is lifted before the checks, any of which might
    // write to a file of its own.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
    ASSERT_EQ(sigaction(SIGXFSZ, &saved, nullptr), 0);

    // Byte for byte the earlier content, with no piece of the failed page left at the end.
    EXPECT_EQ(readFile("t.txt"), first);
    EXPECT_TRUE(console.contains(" x = ")) << console.toStdString();
    // The file and the cause are named.
    EXPECT_TRUE(console.contains("Code: 1546)\n\n   Can't allocate space on device: \"" + dir.filePath("t.txt") + "\": "
                                 + system_error_text(EFBIG)))
        << console.toStdString();
    EXPECT_FALSE(vm->isTeeActive());

    // Once there is room again, a new tee takes the pages again.
    console.clear();
    command("tee t.txt append; print(\"after\\n\")");
    EXPECT_FALSE(console.contains("Error")) << console.toStdString();
    // "first" and "after" have the same length, so the new page differs from the first one in that
    // word alone. The replacement works on a copy because replace() changes the array it is called
    // on.
    EXPECT_EQ(readFile("t.txt"), first + QByteArray(first).replace("first", "after"));
    command("tee off");
}

// A tee file that can't be closed (a volume that reports a failed write only then) is reported
// with its name and the cause, and the tee goes off.
TEST_F(CommandHostTest, ATeeFileThatCantBeClosedIsReported)
{
    command("tee closed.txt");
    ASSERT_TRUE(vm->isTeeActive());
    console.clear();
    // Set after the tee has been started and seen active, so the failure falls on the run that
    // prints "lost". It is reset as soon as that command has ended, before the checks, so that
    // later closes succeed.
    set_append_close_failure(EIO);
    command("print(\"lost\\n\")");
    set_append_close_failure(0);
    EXPECT_TRUE(console.contains("Can't write file: \"" + dir.filePath("closed.txt") + "\": " + system_error_text(EIO)))
        << console.toStdString();
    EXPECT_FALSE(vm->isTeeActive());
}

// Suspending and resuming both count for the whole run they stand in: a2 is missing from the file
// although it shares its line with `tee suspend`, and a4 is there. This differs from `tee off`,
// which still copies its own run. The words are accepted in capitals too: APPEND, RESUME, OFF.
TEST_F(CommandHostTest, TeeAppendSuspendAndResume)
{
    writeFile("log.txt", "kept\n");
    command("tee log.txt APPEND");
    command("a1 = 1");
    command("tee suspend; a2 = 2");
    command("a3 = 3");
    command("tee RESUME; a4 = 4");
    command("tee OFF");
    EXPECT_EQ(readFile("log.txt").toStdString(), "kept\n"
                                                  "\n\n a1 = \n\n   1.       \n"
                                                  "\n\n a4 = \n\n   4.       \n");
    // After `cd`, a relative tee name is taken in the new working directory.
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    command("cd sub; tee here.txt; h = 1");
    command("tee off");
    EXPECT_TRUE(readFile("sub/here.txt").contains(" h = "));
}

TEST_F(CommandHostTest, TeeRefusesBadWordsAndEntriesThatAreNoFiles)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const QString base = QDir(dir.path()).absolutePath();
    // "append" goes with a file name, not with "off" or "suspend", and no other second word is
    // taken. An existing folder is refused with and without "append".
    const struct
    {
        const char *command;
        QString message;
    } errors[] = {
        {"tee off append", "Bad tee arg"},
        {"tee suspend append", "Bad tee arg"},
        {"tee out.txt more", "Bad tee arg"},
        {"tee(\"out.txt\", 1)", "Bad argument #2 in function \"tee\". Expect string, given double"},
        {"tee(1)", "Bad argument #1 in function \"tee\". Expect string, given double"},
        {"tee", "Wrong parameters count in function: \"tee\""},
        {"tee a b c", "Wrong parameters count in function: \"tee\""},
        {"tee folder", "Not a file: \"" + base + "/folder\""},
        {"tee folder append", "Not a file: \"" + base + "/folder\""},
    };
    for (const auto &e : errors) {
        console.clear();
        command(e.command);
        EXPECT_EQ(exitCode(), -1) << e.command;
        EXPECT_TRUE(console.contains(e.message)) << e.command << "\n" << console.toStdString();
        EXPECT_FALSE(vm->isTeeActive()) << e.command;
    }
}

// The host is told of a changed variable by its index in the symbol table, so the expected entry
// is built from that index. The rest of the command line already sees what the file assigned:
// after is 5 + 1 = 6.
TEST_F(CommandHostTest, RunReportsTheFileVariablesToTheWorkspace)
{
    writeFile("make.l", "made = 5;\ndisp made\n");
    command("run make.l; after = made + 1;");
    EXPECT_EQ(exitCode(), 0) << console.toStdString();
    const int made = variableIndex("made");
    ASSERT_GE(made, 0);
    EXPECT_TRUE(host.log.contains(QString("updateVariable %1").arg(made)));
    ASSERT_NE(variable("made"), nullptr);
    EXPECT_EQ(variable("made")->getDouble(), 5.0);
    EXPECT_EQ(variable("after")->getDouble(), 6.0);
    EXPECT_TRUE(console.contains(" made = ")) << console.toStdString();
}

TEST_F(CommandHostTest, ScriptFileRunsOnACopyThatGoesBackOnlyOnSuccess)
{
    command("a = 1;");
    const QString good = writeFile("good.l", "a = 5;\nb = a;\n");
    const QString bad = writeFile("bad.l", "a = 9;\nc = no_such_variable;\n");

    command(QString("run(\"%1\");").arg(good));
    EXPECT_EQ(variable("a")->getDouble(), 5.0);
    ASSERT_NE(variable("b"), nullptr);
    EXPECT_EQ(variable("b")->getDouble(), 5.0);

    console.clear();
    command("run bad.l; after = 1;");
    EXPECT_EQ(exitCode(), -1);
    EXPECT_EQ(variable("a")->getDouble(), 5.0);
    const Variable *after = variable("after");
    // The failure inside the file also ends the command that ran it, so the assignment behind
    // `run` is not carried out. The name may be in the table without a value, so both forms of
    // "not assigned" are accepted.
    EXPECT_TRUE(after == nullptr || after->type() == UNDEFINED_TYPE);
    EXPECT_TRUE(console.contains("Path: " + bad + "; Function: run; Line: 2")) << console.toStdString();
}

// The carriage returns must not become part of the statements, and the last line must run although
// no newline ends it: r is assigned there and nowhere else.
TEST_F(CommandHostTest, ScriptFileWithCrLfAndNoFinalNewline)
{
    writeFile("crlf.l", "p = 1;\r\nq = p;\r\nr = 3;");
    command("run crlf.l");
    EXPECT_EQ(exitCode(), 0) << console.toStdString();
    ASSERT_NE(variable("r"), nullptr);
    EXPECT_EQ(variable("r")->getDouble(), 3.0);
}

TEST_F(CommandHostTest, MissingScriptFileIsOneRecordWithThePath)
{
    command("run missing.l");
    EXPECT_EQ(exitCode(), -1);
    // The failure passes through both `run` and the command around it, but must be recorded once.
    EXPECT_EQ(console.count("File doesn't exists"), 1) << console.toStdString();
    EXPECT_TRUE(console.contains(dir.filePath("missing.l")));
}

TEST_F(CommandHostTest, SyntaxErrorInScriptFileNamesFileAndLine)
{
    const QString path = writeFile("syntax.l", "x = 1;\ny = (2 + );\n");
    command("run syntax.l");
    EXPECT_EQ(exitCode(), -1);
    EXPECT_TRUE(console.contains("Path: " + path)) << console.toStdString();
    EXPECT_TRUE(console.contains("Line: 2; Code: 786")) << console.toStdString();
    const Variable *x = variable("x");
    EXPECT_TRUE(x == nullptr || x->type() == UNDEFINED_TYPE);
}

// Failures that only permissions can cause, checked as a user whom permissions stop (for root,
// in a child that has given up root): the engine is made there.
TEST_F(CommandHostTest, PermissionFailuresAreReportedPerName)
{
    // The engine of SetUp is dropped before the callback may move to a child process, because
    // threads other than the calling one do not carry over into a forked child.
    vm.reset();
    qrl_test::run_without_privileges([this](const QString &folder) {
        startEngine();
        QDir base(folder);
        ASSERT_TRUE(base.mkdir("locked") && base.mkdir("open"));
        const auto write = [&base](const QString &name, const QByteArray &content) {
            QFile file(base.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size()) << name.toStdString();
            return file.fileName();
        };
        write("locked/in.txt", "in\n");
        write("open/a.txt", "a\n");
        const QString readOnly = write("read_only.txt", "ro\n");
        ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
        const QString locked = base.filePath("locked");
        // Read and execute rights without write: `cd locked` works and the entries can be seen,
        // but none can be added or removed. Removing a file needs write permission on its folder,
        // not on the file, so `rm in.txt` must fail.
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

        const struct
        {
            QString command;
            QString message;
        } cases[] = {
            {"tee read_only.txt append", "Can't open file to write"},
            {"cd locked; rm in.txt", "Can't remove file: \"" + locked + "/in.txt\""},
            {"mkdir locked/new", "Can't create directory: \"" + locked + "/new\""},
            {"cd open; cp a.txt ../locked", "Can't copy file: \"" + locked + "/a.txt\""},
            {"cd open; mv a.txt ../locked/b.txt", "Can't move file: \"" + locked + "/b.txt\""},
        };
        for (const auto &c : cases) {
            // Some rows begin with `cd`, which stays in force after the command, so the start
            // folder is set again for each row.
            workingDirectory = QDir(folder);
            console.clear();
            command(c.command);
            EXPECT_TRUE(console.contains(c.message)) << c.command.toStdString() << "\n" << console.toStdString();
        }
        EXPECT_FALSE(vm->isTeeActive());
        EXPECT_TRUE(QFileInfo::exists(locked + "/in.txt"));
        EXPECT_FALSE(QFileInfo::exists(locked + "/new"));
        EXPECT_FALSE(QFileInfo::exists(locked + "/a.txt"));
        EXPECT_TRUE(QFileInfo::exists(base.filePath("open/a.txt")));
        QFile kept(readOnly);
        EXPECT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("ro\n"));
        // The write right is given back so that the folder's content can be deleted during
        // clean-up.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The engine made in this callback is destroyed here too; TearDown then resets an empty
        // pointer, which does nothing.
        vm.reset();
    });
}

// The confinement that the command-text fuzz target sets: file commands change nothing outside
// the root, each failing with its own "can't" error, and `cd` stays inside.
TEST_F(CommandHostTest, ConfinedFileCommandsChangeNothingOutsideTheRoot)
{
    QDir base(dir.path());
    ASSERT_TRUE(base.mkdir("root") && base.mkdir("outside"));
    const QString root = base.filePath("root");
    const QString outside = base.filePath("outside");
    writeFile("outside/keep.txt", "keep\n");
    writeFile("root/a.txt", "a\n");
    // A link inside the root that leads out of it.
    ASSERT_TRUE(QFile::link(outside, base.filePath("root/link")));
    workingDirectory = QDir(root);
    confine_file_names(root);
    // The confinement is lifted in a destructor so that it ends however the test body is left,
    // including by a failed ASSERT, and before TearDown runs.
    struct Confinement
    {
        ~Confinement() { confine_file_names(QString()); }
    } lifted;

    // The rows build on one another: since every `cd` here must fail, relative names are taken
    // from root in all of them. Names are tried both as "../outside" and as absolute paths, and
    // then through the link, whose own path lies inside the root while its target does not.
    const struct
    {
        QString command;
        QString message;
    } cases[] = {
        {"cd /", "Can't change directory"},
        {"cd ..", "Can't change directory"},
        {"cp a.txt ../outside", "Can't copy file: \"" + outside + "/a.txt\""},
        {"cp(\"a.txt\", \"" + outside + "/b.txt\")", "Can't copy file: \"" + outside + "/b.txt\""},
        {"mv a.txt ../outside/c.txt", "Can't move file: \"" + outside + "/c.txt\""},
        {"mkdir ../outside/d", "Can't create directory: \"" + outside + "/d\""},
        {"rmdir ../outside", "Can't remove directory: \"" + outside + "\""},
        {"tee ../outside/t.txt", "Can't open file to write"},
        {"tee(\"" + outside + "/keep.txt\", \"append\")", "Can't open file to write"},
        {"tee " + outside + "/keep.txt", "Can't open file to write"},
        {"cd link", "Can't change directory"},
        {"cp a.txt link", "Can't copy file: \"" + root + "/link/a.txt\""},
        {"mkdir link/d", "Can't create directory: \"" + root + "/link/d\""},
        {"tee link/t.txt", "Can't open file to write"},
        // The link is named, not the folder outside that it leads to.
        {"rmdir link", "Can't remove directory: \"" + root + "/link\""},
        // `save` judges the file it writes, suffix and all: "../root" would be root.qwk beside
        // the root.
        {"w = 1; save(\"../root\")", "Can't open file to write"},
        {"w = 1; save(\"../outside/w\", \"w\")", "Can't open file to write"},
        {"w = 1; save(\"link/w\")", "Can't open file to write"},
        // Names that other built-ins resolve lead nowhere.
        {"run ../outside/keep.txt", "File doesn't exists: \"" + root + "/.outside-the-root/keep.txt\""},
    };
    for (const auto &c : cases) {
        console.clear();
        command(c.command);
        EXPECT_TRUE(console.contains(c.message)) << c.command.toStdString() << "\n" << console.toStdString();
    }
    // Hidden entries are listed as well, so that a leftover under a dotted name would be noticed
    // too.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList("keep.txt"));
    // Also shows that `save("../root")` made no root.qwk beside the root.
    EXPECT_EQ(base.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), (QStringList{"outside", "root"}));
    EXPECT_EQ(readFile("outside/keep.txt"), QByteArray("keep\n"));
    EXPECT_EQ(workingDirectory.absolutePath(), QDir(root).absolutePath());
    EXPECT_FALSE(vm->isTeeActive());

    // Inside the root everything works as usual.
    command("mkdir sub; cp a.txt sub; cd sub; mv a.txt b.txt; rm b.txt; cd ..; rmdir sub; done = 1;");
    // The steps depend on each other: `rmdir` needs the folder that `rm` has just emptied, and the
    // exit code is 0 if none of them failed.
    EXPECT_EQ(exitCode(), 0) << console.toStdString();
}

// A name that is no wildcard pattern at all ("[a-") matches no entry: the command says so in
// its error record, and no warning of the directory listing reaches the terminal. Beside a valid
// pattern it takes nothing away.
QStringList qtMessages;

// Qt takes a plain function pointer as its message handler, which can't carry a reference to the
// test, so the messages go to a list at namespace level.
void keep_message(QtMsgType, const QMessageLogContext &, const QString &message)
{
    qtMessages << message;
}

TEST_F(CommandHostTest, InvalidWildcardPatternsMatchNothingAndPrintNoWarning)
{
    QDir base(dir.path());
    ASSERT_TRUE(base.mkdir("d"));
    writeFile("a.txt", "a\n");
    workingDirectory = QDir(dir.path());
    qtMessages.clear();
    // Installing a handler returns the one in force before, which is needed to put it back below.
    const QtMessageHandler previous = qInstallMessageHandler(keep_message);
    const char *const commands[] = {
        "mv(\"[a-\", \"d\")", "cp(\"[a-\", \"d\")", "rm(\"[a-\")", "mv([\"[a-\", \"[b-\"], \"d\")",
    };
    for (const char *text : commands) {
        console.clear();
        command(text);
        EXPECT_TRUE(console.contains("Empty vector")) << text << "\n" << console.toStdString();
    }
    console.clear();
    // `ls` with such a pattern does not fail the run, unlike the commands above. In the list given
    // to `cp`, "a*" still finds a.txt, which is copied into d while the original stays.
    command("n = ls(\"[a-\"); c = cp([\"[a-\", \"a*\"], \"d\");");
    // Put back before the checks, so that later messages are reported as usual.
    qInstallMessageHandler(previous);
    // Joined into one text so that a failure shows the messages themselves.
    EXPECT_EQ(qtMessages.join(QLatin1Char('\n')).toStdString(), "");
    EXPECT_EQ(exitCode(), 0) << console.toStdString();
    EXPECT_EQ(readFile("d/a.txt"), QByteArray("a\n"));
    EXPECT_EQ(readFile("a.txt"), QByteArray("a\n"));
}

} // namespace
