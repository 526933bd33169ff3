// Commands that run out of memory half way through a result: the string-making built-ins (one
// new block per element) and the worker's last guard. This executable replaces the global
// operator new with one that keeps count of the bytes it handed out and, once a test sets a
// budget, refuses every block that would pass it, as a machine whose memory is full does:
// the throwing forms throw std::bad_alloc, the nothrow forms give null. Blocks freed while the
// budget holds make room again, so the error report that follows a refusal can be made.
#include "builtin_test_support.h"

#include "engine/recording_host.h"

#include "function.h"
#include "function_map.h"
#include "output.h"
#include "process_thread.h"
#include "script.h"
#include "variable.h"
#include "virtual_machine.h"
#include "working_directory.h"
#include "support/application.h"
#include "support/console_pages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

constexpr std::size_t header = alignof(std::max_align_t);  // keeps blocks aligned as before
constexpr long long unlimited = -1;
std::atomic<long long> liveBytes{0};
std::atomic<long long> limit{unlimited};
std::atomic<long> refusals{0};

void *allocate(std::size_t size, bool nothrow)
{
    const long long cap = limit.load(std::memory_order_relaxed);
    if (cap != unlimited && liveBytes.load(std::memory_order_relaxed) + (long long)size > cap) {
        refusals.fetch_add(1, std::memory_order_relaxed);
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    char *block = static_cast<char *>(std::malloc(size + header));
    if (!block) {
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t *>(block) = size;
    liveBytes.fetch_add((long long)size, std::memory_order_relaxed);
    return block + header;
}

void release(void *p) noexcept
{
    if (!p)
        return;
    char *block = static_cast<char *>(p) - header;
    liveBytes.fetch_sub((long long)*reinterpret_cast<std::size_t *>(block), std::memory_order_relaxed);
    std::free(block);
}

} // namespace

void *operator new(std::size_t size) { return allocate(size, false); }
void *operator new[](std::size_t size) { return allocate(size, false); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate(size, true); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate(size, true); }
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t) noexcept { release(p); }

namespace {

// A built-in that fails to get memory outside every string-making loop: the worker's last guard
// is all that stands between it and the end of the program.
bool builtin_no_memory(CallContext *)
{
    throw std::bad_alloc();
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
        vm = std::make_unique<VirtualMachine>();
        vm->setHost(&host);
        QObject::connect(vm.get(), &VirtualMachine::printResults,
                         [this] { console += qrl_test::take_console_pages(80, 1000); });
    }

    void TearDown() override
    {
        limit = unlimited;
        vm.reset();
        consoleOutput.clear();
        workingDirectory = savedDirectory;
    }

    // Submits one command and waits until the host has finished with it. With a budget, the
    // command (its compilation, its run and the report after it) may take that many bytes more
    // than were in use when it was typed.
    void command(const QString &text, long long budget = unlimited)
    {
        console.clear();
        const QByteArray bytes = text.toUtf8();
        const int before = host.feeds + host.log.count("clearQueuedInput");
        limit = budget == unlimited ? unlimited : liveBytes.load() + budget;
        vm->executeCommand(bytes);
        QElapsedTimer timer;
        timer.start();
        while (host.feeds + host.log.count("clearQueuedInput") == before && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        limit = unlimited;
        ASSERT_GT(host.feeds + host.log.count("clearQueuedInput"), before)
            << "the command did not end: " << text.toStdString();
    }

    int exitCode() const { return vm->processThread()->exitCode(); }

    QString text(const char *name)
    {
        const IndexHash<Variable> &table = vm->mainScript()->symbolTable();
        const int index = table.indexOf(String(name));
        if (index < 0 || table.valueAt(index).type() != STRING_TYPE)
            return QStringLiteral("<no text>");
        return QString::fromLatin1(table.valueAt(index).getString().str());
    }

    QTemporaryDir dir;
    QDir savedDirectory;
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
        const long before = refusals.load();
        command(cmd, elementBlock + 400000);
        EXPECT_GT(refusals.load(), before);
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
        const long before = refusals.load();
        command(cmd, 600000);
        EXPECT_GT(refusals.load(), before);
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

} // namespace
