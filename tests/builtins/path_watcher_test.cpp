// The path watcher in a running engine: rescans that see other programs' edits only when asked,
// that compile only new and changed files and retry a fixed one; single files saved or removed
// by the program, whatever form of their path it gives; and functions whose record or unit is
// dropped while they run.
#include "path_test_session.h"

#include "builtin_test_support.h"

#include "file_names.h"
#include "path_watcher.h"

#include "argument_list.h"
#include "call_context.h"
#include "function.h"
#include "function_map.h"
#include "machine.h"
#include "output.h"
#include "program_dir.h"
#include "script.h"
#include "variable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "native_path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using path_test::Session;
using path_test::write_path_file;
using path_test::write_path_file_bytes;
using path_test::write_script;

// Test-only stand-ins for the commands that save and delete files: they tell the watcher, as
// cp, mv and rm do, in the middle of the run.
bool builtin_file_removed(CallContext *context)
{
    ArgumentList a(context);
    pathWatcher->fileRemoved(a.stringAt(0));
    a.result = Variable(true);
    return true;
}

bool builtin_file_saved(CallContext *context)
{
    ArgumentList a(context);
    pathWatcher->fileSaved(a.stringAt(0));
    a.result = Variable(true);
    return true;
}

// rm_fn in a form that a function body can call (the command itself stands alone on a console
// or script line).
bool builtin_rm_fn(CallContext *context)
{
    ArgumentList a(context);
    current_script->removeLocalFunction(a.stringAt(0));
    a.result = Variable(true);
    return true;
}

// The number of records and units waiting to be freed after the run.
bool builtin_dropped_units(CallContext *context)
{
    ArgumentList a(context);
    a.result = Variable(double(dropped_unit_count()));
    return true;
}

void register_file_builtins()
{
    static const bool registered = [] {
        start_builtins_once();
        set_builtin_function("test_file_removed", Function::createNative(&builtin_file_removed));
        set_builtin_function("test_file_saved", Function::createNative(&builtin_file_saved));
        set_builtin_function("test_rm_fn", Function::createNative(&builtin_rm_fn));
        set_builtin_function("test_dropped_units", Function::createNative(&builtin_dropped_units));
        return true;
    }();
    (void)registered;
}

class PathWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        register_file_builtins();
        ASSERT_TRUE(temp.isValid());
        root = QDir(QFileInfo(temp.path()).canonicalFilePath());
        ASSERT_TRUE(root.mkpath("lib"));
        ASSERT_TRUE(root.mkpath("other"));
        lib = root.filePath("lib");
        other = root.filePath("other");
    }
    void TearDown() override { write_path_file({}); }

    QString file(const QString &directory, const QString &name) const { return QDir(directory).filePath(name); }
    static std::string text(const QString &printed) { return printed.simplified().toStdString(); }

    QTemporaryDir temp;
    QDir root;
    QString lib;
    QString other;
};

TEST_F(PathWatcherTest, OtherProgramsEditsAreSeenAtTheNextRescanOnly)
{
    write_script(file(lib, "v.l"), "function v() { return 1; }\n", 60);
    write_path_file({lib});
    Session session;
    EXPECT_EQ(text(session.command("v()")), "ans = 1.");

    write_script(file(lib, "v.l"), "function v() { return 2; }\n", 30);
    EXPECT_EQ(text(session.command("v()")), "ans = 1.");
    EXPECT_EQ(text(session.command("update_fn_list();")), "");
    EXPECT_EQ(text(session.command("v()")), "ans = 2.");
}

TEST_F(PathWatcherTest, RescanCompilesOnlyNewAndChangedFiles)
{
    write_script(file(lib, "a.l"), "function fa() { return 1; }\n", 60);
    write_script(file(lib, "b.l"), "function fb() { return 1; }\n", 60);
    write_path_file({lib});
    Session session;
    const int afterStart = pathWatcher->compileCount();
    EXPECT_EQ(pathWatcher->compiledFiles(), QStringList({file(lib, "a.l"), file(lib, "b.l")}));

    session.command("update_fn_list();");
    EXPECT_EQ(pathWatcher->compileCount(), afterStart);

    write_script(file(lib, "b.l"), "function fb() { return 2; }\n", 30);
    write_script(file(lib, "c.l"), "function fc() { return 3; }\n", 30);
    session.command("update_fn_list();");
    EXPECT_EQ(pathWatcher->compileCount(), afterStart + 2);
    EXPECT_EQ(text(session.command("[fa(), fb(), fc()]")), "ans = 0 1 2 --------------------------------------------- 0 | 1. | 2. | 3. |");

    // A directory that leaves the path and comes back is compiled anew.
    write_path_file({});
    session.command("update_fn_list();");
    EXPECT_TRUE(pathWatcher->compiledFiles().isEmpty());
    EXPECT_TRUE(session.command("fa()").contains("Function not found: \"fa\""));
}

// A file that failed to compile is tried again once its modification time changes, and only
// then: an unchanged broken file is not reported again at every rescan.
TEST_F(PathWatcherTest, FixedFileIsTriedAgain)
{
    write_script(file(lib, "fixed.l"), "function fixed( {\n", 60);
    write_path_file({lib});
    Session session;
    EXPECT_TRUE(session.console.contains("Path: " + file(lib, "fixed.l") + "; Line: 1; Code: 786"))
        << session.console.toStdString();
    const int afterStart = pathWatcher->compileCount();

    EXPECT_EQ(text(session.command("update_fn_list();")), "");
    EXPECT_EQ(pathWatcher->compileCount(), afterStart);

    write_script(file(lib, "fixed.l"), "function fixed() { return 7; }\n", 30);
    EXPECT_EQ(text(session.command("update_fn_list();")), "");
    EXPECT_EQ(text(session.command("fixed()")), "ans = 7.");
}

// Directories are known by their canonical paths and files by their directory's canonical path
// and their name: the forms a command may give all name one entry.
TEST_F(PathWatcherTest, SavedFileIsOneEntryWhateverFormOfItsPath)
{
    ASSERT_TRUE(QFile::link(lib, root.filePath("link")));
    write_path_file({lib});
    Session session;
    write_script(file(lib, "s.l"), "function s() { return 1; }\n", 60);

    const QString forms[] = {
        file(lib, "s.l"),
        root.filePath("link/s.l"),
        root.filePath("other/../lib/./s.l"),
    };
    for (const QString &form : forms) {
        session.command("test_file_saved(\"" + form + "\");");
        EXPECT_EQ(pathWatcher->compiledFiles(), QStringList(file(lib, "s.l"))) << form.toStdString();
    }
    EXPECT_EQ(text(session.command("s()")), "ans = 1.");
    EXPECT_EQ(text(session.command("which s")), ("ans = \"" + file(lib, "s.l") + "\"").toStdString());

    // The directory through its link is the same directory.
    write_path_file({root.filePath("link"), lib});
    session.command("update_fn_list();");
    EXPECT_EQ(pathWatcher->directories(), QStringList(lib));
    EXPECT_EQ(pathWatcher->compiledFiles(), QStringList(file(lib, "s.l")));

    // Outside the watched directories, or without the exact suffix, nothing is compiled.
    write_script(file(other, "t.l"), "function t() { return 1; }\n");
    write_script(file(lib, "u.L"), "function u() { return 1; }\n");
    write_script(file(lib, "w.lx"), "function w() { return 1; }\n");
    session.command("test_file_saved(\"" + file(other, "t.l") + "\"); test_file_saved(\"" + file(lib, "u.L")
                    + "\"); test_file_saved(\"" + file(lib, "w.lx") + "\");");
    EXPECT_EQ(pathWatcher->compiledFiles(), QStringList(file(lib, "s.l")));
}

// Saving and removing report no replacement warnings (a rescan does); compile errors of a saved
// file are printed with the command's output. Removing the file brings the built-in back.
TEST_F(PathWatcherTest, SavedAndRemovedFilesChangeTheFunctionsAtOnce)
{
    write_path_file({lib});
    Session session;
    const QString sin = file(lib, "trig.l");
    write_script(sin, "function sin(x) { return 10 * x; }\n");
    EXPECT_EQ(text(session.command("test_file_saved(\"" + sin + "\"); sin(2)")), "ans = 20.");
    EXPECT_EQ(text(session.command("which sin")), ("ans = \"" + sin + "\"").toStdString());

    ASSERT_TRUE(QFile::remove(sin));
    EXPECT_EQ(text(session.command("test_file_removed(\"" + sin + "\"); which sin")), "ans = \"builtin\"");

    const QString broken = file(lib, "broken.l");
    write_script(broken, "function broken( {\n");
    const QString printed = session.command("test_file_saved(\"" + broken + "\");");
    EXPECT_TRUE(printed.contains("Path: " + broken + "; Function: test_file_saved; Line: 1; Code: 786"))
        << printed.toStdString();
    EXPECT_FALSE(printed.contains("Code: 2563"));

    // The next rescan lists the file as new and tries it again.
    EXPECT_TRUE(session.command("update_fn_list();").contains("Path: " + broken + "; Line: 1; Code: 786"));
}

// A script file removed by the program and put back by another before the next rescan is
// compiled again, though the listing saw it both times.
TEST_F(PathWatcherTest, FileRemovedAndPutBackIsCompiledAtTheNextRescan)
{
    const QString path = file(lib, "back.l");
    write_script(path, "function back() { return 1; }\n", 60);
    write_path_file({lib});
    Session session;
    session.command("test_file_removed(\"" + path + "\");");
    EXPECT_TRUE(session.command("back()").contains("Function not found"));
    session.command("update_fn_list();");
    EXPECT_EQ(text(session.command("back()")), "ans = 1.");
}

TEST_F(PathWatcherTest, DirectoryLeavingThePathTakesFilesSavedSinceItsListing)
{
    write_path_file({lib, other});
    Session session;
    write_script(file(lib, "late.l"), "function late() { return 1; }\n");
    session.command("test_file_saved(\"" + file(lib, "late.l") + "\");");
    EXPECT_EQ(pathWatcher->compiledFiles(), QStringList(file(lib, "late.l")));

    write_path_file({other});
    session.command("update_fn_list();");
    EXPECT_TRUE(pathWatcher->compiledFiles().isEmpty());
    EXPECT_EQ(pathWatcher->directories(), QStringList(other));
    EXPECT_TRUE(session.command("late()").contains("Function not found"));
}

// Functions whose record or compiled unit goes while they run: the run goes on with them, and
// they are freed after it (the sanitizers check that nothing is used after it is freed).
TEST_F(PathWatcherTest, FunctionDroppedWhileItRunsFinishesCleanly)
{
    const QString path = file(lib, "self.l");
    write_script(path,
                 "function helper(x) { return x + 100; }\n"
                 "function drop_self(p) {\n"
                 "    a = [1, 2, 3];\n"
                 "    test_file_removed(p);\n"
                 "    waiting = test_dropped_units();\n"
                 "    s = 0;\n"
                 "    for (i = 0; i < 3; i += 1) s += a[i];\n"
                 "    return [s, helper(s), waiting];\n"
                 "}\n"
                 "function recompile_self(p) {\n"
                 "    test_file_saved(p);\n"
                 "    t = 5;\n"
                 "    return t * 2;\n"
                 "}\n",
                 60);
    write_path_file({lib});
    Session session;

    EXPECT_EQ(text(session.command("recompile_self(\"" + path + "\")")), "ans = 10.");
    EXPECT_EQ(dropped_unit_count(), 0);

    const QString printed = session.command("drop_self(\"" + path + "\")");
    EXPECT_EQ(text(printed), "ans = 0 1 2 --------------------------------------------- 0 | 6. | 106. | 1. |");
    EXPECT_EQ(dropped_unit_count(), 0);
    EXPECT_TRUE(session.command("drop_self(1)").contains("Function not found: \"drop_self\""));

    // A console function that removes itself (rm_fn as a statement of its own can't be written
    // in a block).
    session.command("function gone() { test_rm_fn(\"gone\"); x = 41; return x + test_dropped_units(); }");
    EXPECT_EQ(text(session.command("gone()")), "ans = 42.");
    EXPECT_EQ(dropped_unit_count(), 0);
    EXPECT_TRUE(session.command("gone()").contains("Function not found: \"gone\""));
}

// Looking a name up never gives it a function identifier.
TEST_F(PathWatcherTest, LookupsGiveNoIdentifiers)
{
    write_path_file({});
    Session session;
    const int before = function_id_count();
    EXPECT_TRUE(session.command("which never_named_1").contains("Function not found: \"never_named_1\""));
    EXPECT_TRUE(session.command("rm_fn never_named_2").contains("Local function not found: \"never_named_2\""));
    Script script;
    EXPECT_FALSE(script.hasLocalFunction("never_named_3"));
    script.removeLocalFunction("never_named_4");
    EXPECT_EQ(find_global_function(String("never_named_5")), nullptr);
    EXPECT_EQ(function_id_count(), before);
    EXPECT_EQ(find_global_function(String("sin")), globalFunctionMap.find(find_function_id(String("sin"))));
}

// A hand-edited file: blank lines and blanks around entries, a relative entry (taken relative
// to the process's directory), a missing directory and a file. The watcher reports what it
// cannot use at every rescan and watches the rest once; `path` shows the lines as they are.
TEST_F(PathWatcherTest, HandEditedPathFile)
{
    ASSERT_TRUE(create_program_dir());
    write_script(file(other, "plain.txt"), "x\n");
    const QString relative = QDir::current().relativeFilePath(other);
    write_path_file_bytes(QFile::encodeName("  " + lib + "  \r\n\r\n   \n" + relative + "\n"
                                            + root.filePath("missing") + "\n" + file(other, "plain.txt")
                                            + "\n" + lib + "\n"));

    Session session;
    EXPECT_EQ(pathWatcher->directories(), QStringList({lib, other}));
    EXPECT_TRUE(session.console.contains("Directory doesn't exists: \"" + root.filePath("missing") + "\""));
    EXPECT_TRUE(session.console.contains("Not a directory: \"" + file(other, "plain.txt") + "\""));

    session.command("p = path();");
    const Variable *p = session.variable("p");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->type(), VECTOR_TYPE);
    const Vector &entries = p->getVector();
    ASSERT_EQ(entries.count(), 6u);
    EXPECT_EQ(entries.columnCount(), 1u);
    EXPECT_STREQ(entries.getString(0).str(), QFile::encodeName(lib).constData());
    EXPECT_STREQ(entries.getString(1).str(), "");
    EXPECT_STREQ(entries.getString(2).str(), QFile::encodeName(relative).constData());
}

// The search-path file cannot be read or replaced (here it is a directory): the rescan reports
// it and keeps what it watches; the built-ins fail and leave it alone.
TEST_F(PathWatcherTest, UnusablePathFile)
{
    write_script(file(lib, "kept.l"), "function kept() { return 1; }\n", 60);
    write_path_file({lib});
    Session session;
    const QString name = program_dir_path() + pathFileName;
    ASSERT_TRUE(QFile::remove(name));
    ASSERT_TRUE(QDir().mkpath(name));

    // A folder is no file: it is refused as a pipe or a device would be, without being opened.
    const QString printed = session.command("update_fn_list();");
    EXPECT_TRUE(printed.contains("Code: 1545)")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Not a file: \"" + name + "\"")) << printed.toStdString();
    EXPECT_EQ(pathWatcher->directories(), QStringList(lib));
    EXPECT_EQ(text(session.command("kept()")), "ans = 1.");

    EXPECT_TRUE(session.command("path").contains("Not a file: \"" + name + "\""));
    EXPECT_TRUE(session.command("set_path(\"" + other + "\")").contains("Not a file: \"" + name + "\""));
    EXPECT_TRUE(session.command("set_path([])").contains("Can't remove file"));
    EXPECT_TRUE(QFileInfo(name).isDir());
    ASSERT_TRUE(QDir(name).removeRecursively());
}

// The writer replaces the file whole, one trimmed canonical path a line.
TEST_F(PathWatcherTest, WrittenPathFile)
{
    write_path_file({});
    Session session;
    session.command("set_path([\"" + lib + "/../lib\"; \" " + other + "\"]);");
    QFile written(program_dir_path() + pathFileName);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QFile::encodeName(lib + "\n" + other + "\n"));
    written.close();

    session.command("rm_path([0, 1]);");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray());
}

// An entry is the bytes of its line. A folder named in Latin-1 ("d" E9, no UTF-8) is found and
// its functions compiled, beside a folder named "dé" in UTF-8; a line holding a NUL byte names
// no folder: it is damage, said once and left out. Adding and removing another entry writes
// every other one back byte for byte (and the damaged line no more).
TEST_F(PathWatcherTest, EntriesAreKeptAsTheirBytes)
{
    const QByteArray base = QFile::encodeName(root.path());
    const QByteArray latin = base + "/d\xe9";
    const QByteArray utf8 = base + "/d\xc3\xa9";
    const QByteArray nul = base + "/no" + QByteArray(1, '\0') + "where";
    // Qt cannot remove what it cannot name: the folders go by their bytes at the end.
    struct Folders
    {
        QList<QByteArray> names;
        ~Folders()
        {
            for (const QByteArray &name : names) {
                for (const QByteArray &file : native_directory_entries(name, NativeEntry::File))
                    ::unlink(native_child_path(name, file).constData());
                ::rmdir(name.constData());
            }
        }
    } folders{{latin, utf8}};
    for (const QByteArray &folder : folders.names)
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    for (const auto &function : {std::make_pair(latin, "latin"), std::make_pair(utf8, "utf")}) {
        const QByteArray name = function.first + "/" + function.second + ".l";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const QByteArray body = "function " + QByteArray(function.second) + "() { return " +
                                QByteArray::number(int(function.second[0])) + "; }\n";
        ASSERT_EQ(::write(fd, body.constData(), size_t(body.size())), ssize_t(body.size()));
        ::close(fd);
    }
    const QByteArray original = latin + "\n" + nul + "\n" + utf8 + "\n";
    write_path_file_bytes(original);
    QFile pathFile(program_dir_path() + pathFileName);
    const auto file_bytes = [&pathFile] {
        EXPECT_TRUE(pathFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = pathFile.readAll();
        pathFile.close();
        return bytes;
    };

    Session session;
    const QStringList watched = pathWatcher->directories();
    ASSERT_EQ(watched.size(), 2) << session.console.toStdString();
    EXPECT_EQ(native_path_bytes(watched.at(0)), latin);
    EXPECT_EQ(native_path_bytes(watched.at(1)), utf8);
    EXPECT_EQ(session.console.count("Directory doesn't exists"), 0) << session.console.toStdString();
    EXPECT_EQ(session.console.count("Path file is damaged"), 1) << session.console.toStdString();
    EXPECT_EQ(text(session.command("latin()")), "ans = 108.");
    EXPECT_EQ(text(session.command("utf()")), "ans = 117.");
    session.command("w = which(\"latin\");");
    ASSERT_NE(session.variable("w"), nullptr);
    const String &where = session.variable("w")->getString();
    EXPECT_EQ(QByteArray(where.str(), int(where.length())), latin + "/latin.l");

    const QByteArray whole = latin + "\n" + utf8 + "\n";
    session.command("add_path(\"" + other + "\");");
    EXPECT_EQ(file_bytes(), whole + QFile::encodeName(other) + "\n");
    session.command("rm_path(2);");
    EXPECT_EQ(file_bytes(), whole);

    session.command("p = path();");
    const Variable *p = session.variable("p");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->type(), VECTOR_TYPE);
    const Vector &entries = p->getVector();
    ASSERT_EQ(entries.count(), 2u);
    const QByteArray expected[] = {latin, utf8};
    for (unsigned i = 0; i < 2; ++i)
        EXPECT_EQ(QByteArray(entries.getString(i).str(), int(entries.getString(i).length())), expected[i]) << i;

    // add_path takes a name's bytes too: the Latin-1 folder again, by a relative name.
    session.command("cd(\"" + root.path() + "\");");
    session.command("add_path(\"d\u00e9\", 1);");
    EXPECT_EQ(file_bytes(), latin + "\n" + whole);
}

// A search-path file that a crash left with a long run of NUL bytes (16 MiB, and more in front
// of a folder's name): the damage is said once for each reading, in a short message, the whole
// lines still count, and a rewrite keeps only them.
TEST_F(PathWatcherTest, ARunOfNulBytesIsDamageSaidOnce)
{
    write_script(file(lib, "kept.l"), "function kept() { return 1; }\n", 60);
    write_path_file_bytes(QFile::encodeName(lib) + "\n" + QByteArray(16 << 20, '\0') + "\n" + QByteArray(1000, '\0')
                          + QFile::encodeName(other) + "\n");
    Session session;
    EXPECT_EQ(pathWatcher->directories(), QStringList(lib));
    EXPECT_EQ(session.console.count("Path file is damaged: lines holding NUL bytes were left out: \""
                                    + program_dir_path() + pathFileName + "\""),
              1)
        << session.console.toStdString();
    EXPECT_LT(session.console.size(), 1000) << session.console.toStdString();
    EXPECT_EQ(text(session.command("kept()")), "ans = 1.");

    const QString printed = session.command("p = path();");
    EXPECT_EQ(printed.count("Path file is damaged"), 1) << printed.toStdString();
    EXPECT_LT(printed.size(), 1000);
    const Variable *p = session.variable("p");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->type(), VECTOR_TYPE);
    ASSERT_EQ(p->getVector().count(), 1u);
    EXPECT_STREQ(p->getVector().getString(0).str(), QFile::encodeName(lib).constData());

    session.command("add_path(\"" + other + "\");");
    QFile pathFile(program_dir_path() + pathFileName);
    ASSERT_TRUE(pathFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(pathFile.readAll(), QFile::encodeName(lib + "\n" + other + "\n"));
    EXPECT_FALSE(session.command("update_fn_list();").contains("damaged"));
    EXPECT_EQ(pathWatcher->directories(), QStringList({lib, other}));
}

} // namespace
