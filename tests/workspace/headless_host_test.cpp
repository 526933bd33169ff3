// The host without a window: `save` writes the workspace file from the running table, and the
// host serves the after-run load and merge requests with the reader: commands typed into a real
// engine, files checked byte for byte, and the workspace table read after each command.
#include "workspace_test_support.h"

#include "engine_services.h"
#include "machine.h"
#include "virtual_machine.h"
#include "working_directory.h"

#include "output.h"
#include "script.h"
#include "support/application.h"
#include "support/console_pages.h"
#include "support/hang_guard.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace workspace_test;

namespace {

class TestHost : public HeadlessHost
{
public:
    using HeadlessHost::HeadlessHost;
    int ends = 0;
    QList<int> updated;
    void updateVariable(int index) override { updated << index; }

protected:
    void typeNextLine() override { ++ends; }
};

class HeadlessHostTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        qrl_test::ensure_application<QCoreApplication>("workspace_tests");
        static const bool started = [] {
            start_engine_services();
            return true;
        }();
        (void)started;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        workingDirectory = QDir(dir.path());
        consoleOutput.clear();
        vm = std::make_unique<VirtualMachine>();
        host = std::make_unique<TestHost>(vm.get());
        vm->setHost(host.get());
        connect_engine_services(vm.get());
        QObject::connect(vm.get(), &VirtualMachine::printResults,
                         [this] { console += qrl_test::take_console_pages(200, 100000); });
    }

    void TearDown() override
    {
        disconnect_engine_services();
        vm->setHost(nullptr);
        vm.reset();
        consoleOutput.clear();
        workingDirectory = QDir();
    }

    void command(const QString &text)
    {
        const int before = host->ends;
        vm->executeCommand(text.toLatin1());
        qrl_test::wait_for([&] { return host->ends != before; });
        ASSERT_GT(host->ends, before) << "the command did not end: " << text.toStdString();
    }

    QStringList workspace() const { return describe_workspace(vm->mainScript()->symbolTable()); }
    // What the next run hands over to the host, as if one of its commands had asked for it.
    RunRequests &requests() { return vm->machine()->requests(); }

    QTemporaryDir dir;
    std::unique_ptr<VirtualMachine> vm;
    std::unique_ptr<TestHost> host;
    QString console;
};

TEST_F(HeadlessHostTest, SaveWritesTheWorkspaceFileAtOnce)
{
    command("x = true;");
    command("save x");
    EXPECT_EQ(read_file(dir.filePath("x.qwk")).toHex(' '),
              QByteArray("4d 56 41 10 00 00 00 15 00 00 00 01 00 00 00 02 78 00 01 01 ff"));
    command("s = \"ab\"; m = [1, 2];");
    command("save(\"part.qwk\", \"m\", [\"s\"; \"m\"]);");
    EXPECT_EQ(read_file(dir.filePath("part.qwk")),
              file({text("m") + byte(5) + byte(3) + be32(1) + be32(2) + be64(1) + be64(2) + byte(0xff),
                    text("s") + byte(4) + text("ab") + byte(0xff)}));
    // The workspace suffix is added unless the name ends in it exactly.
    command("save(\"w.QWK\"); save(\"v.qwk\");");
    EXPECT_TRUE(QFile::exists(dir.filePath("w.QWK.qwk")));
    EXPECT_TRUE(QFile::exists(dir.filePath("v.qwk")));
    EXPECT_FALSE(console.contains("Error")) << console.toStdString();
}

TEST_F(HeadlessHostTest, LoadReplacesTheWorkspace)
{
    ASSERT_TRUE(write_file(dir.filePath("w.qwk"),
                           file({text("b") + byte(4) + text("x") + byte(0xff),
                                 text("c") + byte(1) + byte(1) + byte(0xff),
                                 text("u") + byte(0) + byte(0xff),
                                 text("c") + byte(1) + byte(0) + byte(0xff)})));
    command("a = 1; b = 2;");
    requests().loadWorkspaceFile = dir.filePath("w.qwk");
    command("z = 3;");
    // A name met twice keeps its later value; the undefined variable stays a variable.
    EXPECT_EQ(workspace(), QStringList({"b = string \"78\"", "c = false", "u = undefined(fresh=0)"}));
    EXPECT_FALSE(host->updated.isEmpty());
    command("d = b + \"y\";");
    EXPECT_TRUE(workspace().contains("d = string \"7879\"")) << workspace().join('\n').toStdString();
    EXPECT_TRUE(requests().loadWorkspaceFile.isEmpty());
}

TEST_F(HeadlessHostTest, ABadOrEmptyFileChangesNothing)
{
    ASSERT_TRUE(write_file(dir.filePath("bad.qwk"),
                           file({text("b") + byte(1) + byte(1) + byte(0xff), text("c") + byte(1) + byte(2) + byte(0xff)})));
    ASSERT_TRUE(write_file(dir.filePath("empty.qwk"), file({})));
    command("a = 1; b = 2;");
    const QStringList before = workspace();
    for (const char *name : {"bad.qwk", "empty.qwk", "missing.qwk"}) {
        requests().loadWorkspaceFile = dir.filePath(name);
        command("1;");
        EXPECT_EQ(workspace(), before) << name;
        requests().mergeWorkspaceFile = dir.filePath(name);
        command("1;");
        EXPECT_EQ(workspace(), before) << name;
    }
}

TEST_F(HeadlessHostTest, MergeAddsNewNamesAndKeepsTheWorkspacesValues)
{
    ASSERT_TRUE(write_file(dir.filePath("m.qwk"),
                           file({text("a") + byte(3) + be64(1) + byte(0xff),
                                 text("b") + byte(3) + be64(7) + byte(0xff),
                                 text("c") + byte(1) + byte(1) + byte(0xff)})));
    command("a = 1; b = 2;");
    requests().mergeWorkspaceFile = dir.filePath("m.qwk");
    command("1;");
    EXPECT_EQ(workspace(), QStringList({"a = " + describe(Variable(1.0)), "b = " + describe(Variable(2.0)), "c = true"}));
}

// Standard error of the process while an object lives, read back by `text`.
class CapturedStderr
{
public:
    explicit CapturedStderr(const QString &path) : _path(path)
    {
        std::fflush(stderr);
        _saved = dup(2);
        const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~CapturedStderr() { restore(); }
    QByteArray text()
    {
        restore();
        return read_file(_path);
    }

private:
    void restore()
    {
        if (_saved < 0)
            return;
        std::fflush(stderr);
        dup2(_saved, 2);
        close(_saved);
        _saved = -1;
    }
    QString _path;
    int _saved = -1;
};

// Every name whose value the merge keeps is named on standard error, once per file record;
// equal values and new names are not.
TEST_F(HeadlessHostTest, MergeNamesEveryKeptVariableOnStandardError)
{
    ASSERT_TRUE(write_file(dir.filePath("m.qwk"),
                           file({text("a") + byte(3) + be64(1) + byte(0xff),
                                 text("b") + byte(3) + be64(7) + byte(0xff),
                                 text("c") + byte(1) + byte(1) + byte(0xff),
                                 text("b") + byte(3) + be64(8) + byte(0xff)})));
    command("a = 1; b = 2;");
    CapturedStderr captured(dir.filePath("stderr.txt"));
    requests().mergeWorkspaceFile = dir.filePath("m.qwk");
    command("1;");
    EXPECT_EQ(captured.text(), QByteArray("merge: \"b\" is in the workspace already and keeps its value\n"
                                          "merge: \"b\" is in the workspace already and keeps its value\n"));
}

// A variable table holds at most 65,535 names, and a name once entered stays. A file whose new
// names would pass that is refused whole by a load and by a merge, before the workspace changes
// (else every later command that types a new name would fail until a restart); a file whose new
// names just fit is taken.
TEST_F(HeadlessHostTest, LoadAndMergeRefuseAFileWhoseNamesDoNotFit)
{
    command("a = 1; b = 2;");
    const IndexHash<Variable> &table = vm->mainScript()->symbolTable();
    // "a" (already a name) and then as many new names as the table has room for, and `more`.
    const auto write_names = [&](const QString &name, int more) {
        const int count = 65535 - table.size() + more;
        QByteArray body = text("a") + byte(1) + byte(1) + byte(0xff);
        for (int i = 0; i < count; ++i)
            body += text("n" + QByteArray::number(i)) + byte(1) + byte(0) + byte(0xff);
        return write_file(dir.filePath(name), be32(0x4D564110u) + be32(quint32(12 + body.size()))
                                                  + be32(quint32(count + 1)) + body);
    };
    ASSERT_TRUE(write_names("over.qwk", 1));

    const QStringList before = workspace();
    const int namesBefore = table.size();
    {
        CapturedStderr captured(dir.filePath("stderr.txt"));
        requests().loadWorkspaceFile = dir.filePath("over.qwk");
        command("1;");
        requests().mergeWorkspaceFile = dir.filePath("over.qwk");
        command("1;");
        EXPECT_EQ(captured.text().count("identificator count limit exceeded, max 65535"), 2);
    }
    EXPECT_EQ(workspace(), before);
    EXPECT_EQ(table.size(), namesBefore);
    // New names can still be typed.
    command("c = a + b;");
    EXPECT_TRUE(workspace().contains("c = " + describe(Variable(3.0)))) << workspace().join('\n').toStdString();

    ASSERT_TRUE(write_names("fit.qwk", 0));
    const int fileNames = 65535 - table.size() + 1;
    requests().mergeWorkspaceFile = dir.filePath("fit.qwk");
    command("1;");
    EXPECT_EQ(table.size(), 65535);
    EXPECT_EQ(workspace().size(), 3 + fileNames - 1);
    EXPECT_TRUE(workspace().contains("n0 = false"));
}

// When one run asks for both, only the load happens.
TEST_F(HeadlessHostTest, LoadWinsOverMerge)
{
    ASSERT_TRUE(write_file(dir.filePath("l.qwk"), file({text("l") + byte(1) + byte(1) + byte(0xff)})));
    ASSERT_TRUE(write_file(dir.filePath("m.qwk"), file({text("m") + byte(1) + byte(1) + byte(0xff)})));
    command("a = 1;");
    requests().loadWorkspaceFile = dir.filePath("l.qwk");
    requests().mergeWorkspaceFile = dir.filePath("m.qwk");
    command("1;");
    EXPECT_EQ(workspace(), QStringList("l = true"));
    EXPECT_TRUE(requests().mergeWorkspaceFile.isEmpty());
}

} // namespace
