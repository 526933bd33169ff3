/*
 * Test helpers that write the search-path file and script files, and drive one VirtualMachine
 * whose printed text is captured. Text reaches `_printed` through the VM's printResults signal,
 * and each command's share is then appended to `console`. Path files and scripts have to be
 * written before a Session is built for its starting rescan to see them.
 */
#include "path_test_session.h"

#include "builtin_test_support.h"

#include "file_names.h"
#include "path_watcher.h"

#include "output.h"
#include "program_dir.h"
#include "script.h"
#include "variable.h"
#include "virtual_machine.h"
#include "support/application.h"
#include "support/console_pages.h"
#include "support/hang_guard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>

#include <gtest/gtest.h>

namespace path_test {

namespace {

void ensure_application()
{
    qrl_test::ensure_application<QCoreApplication>("builtins_tests");
}

} // namespace

void write_path_file(const QStringList &directories)
{
    if (directories.isEmpty()) {
        ASSERT_TRUE(create_program_dir());
        // The result is ignored, so a file that is already absent is fine.
        QFile::remove(program_dir_path() + pathFileName);
        return;
    }
    QByteArray contents;
    // Every entry ends in a newline, the last too: {"/a", "/b"} becomes "/a\n/b\n".
    for (const QString &directory : directories)
        contents += QFile::encodeName(directory) + '\n';
    write_path_file_bytes(contents);
}

void write_path_file_bytes(const QByteArray &contents)
{
    ASSERT_TRUE(create_program_dir());
    write_script(program_dir_path() + pathFileName, contents);
}

void write_script(const QString &path, const QByteArray &content, int secondsAgo)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                                 QFileDevice::FileModificationTime));
}

Session::Session() : HeadlessHost(nullptr)
{
    ensure_application();
    start_builtins_once();
    consoleOutput.clear();
    _owned = std::make_unique<VirtualMachine>();
    _vm = _owned.get();
    _vm->setHost(this);
    QObject::connect(_vm, &VirtualMachine::printResults, [this] { printPages(); });
    connect_engine_services(_vm);
    // Collects what connecting the services printed, then moves it to `console`, so the first
    // command doesn't return it.
    printPages();
    console += _printed;
    _printed.clear();
}

Session::~Session()
{
    // The VM's host and its printResults lambda both point at this object, so the VM is detached
    // and destroyed while the members still exist.
    disconnect_engine_services();
    _vm->setHost(nullptr);
    _owned.reset();
    consoleOutput.clear();
}

void Session::printPages()
{
    _printed += qrl_test::take_console_pages(100, 100000);
}

QString Session::command(const QString &text)
{
    _printed.clear();
    // Taken before the command starts, so an end reached inside executeCommand itself still
    // counts.
    const int before = _ends;
    _vm->executeCommand(text.toLatin1());
    qrl_test::wait_for([&] { return _ends != before; });
    EXPECT_GT(_ends, before) << "the command did not end: " << text.toStdString();
    console += _printed;
    return _printed;
}

const Variable *Session::variable(const char *name) const
{
    const IndexHash<Variable> &table = _vm->mainScript()->symbolTable();
    const int index = table.indexOf(String(name));
    // Points into the script's own table, not at a copy.
    return index < 0 ? nullptr : &table.valueAt(index);
}

} // namespace path_test
