// Saves of the program's formats cut off at every point, and loaded again: a workspace file and a
// CSV table, saved in every way a file is saved (replaced; written in place from memory where the
// folder takes no new file; in place through a whole copy where the folder refuses the rename, as
// a sticky folder does for another user's file; in place for a file of two names) and stopped
// before each call that changes a file and after every few bytes (the writer's stop seam, which
// leaves what a kill there would leave). Each load gives the old values whole, the new ones
// whole, or a refusal that says the save was cut off and names the whole copy of the new values
// where the save could keep one; never old and new values mixed. The folder that takes no new
// file and another user's file are made for real, in a child that gives up root (where the test
// runs as root; as an ordinary user the other user's file is the writer's seam).
#include "workspace_test_support.h"
#include "support/cut_saves.h"
#include "support/unprivileged.h"

#include "search_path_file.h"
#include "text_table.h"
#include "workspace_file.h"

#include "call_context.h"
#include "machine.h"

#include "error_codes.h"
#include "file_errors.h"
#include "file_messages.h"
#include "file_writer.h"
#include "output.h"
#include "program_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace workspace_test;

namespace {

Machine *machine = nullptr;

// The first error the console holds, as "code: file: cause" (empty when none); the console is
// emptied.
QString console_error()
{
    QString text;
    for (const OutputRecord &item : consoleOutput.items()) {
        if (item.kind() == int(OutputRecord::ERROR_ITEM) && text.isEmpty())
            text = QStringLiteral("%1: %2: %3").arg(item.error().code).arg(item.error().text, item.error().cause);
    }
    consoleOutput.clear();
    return text;
}

// A matrix of `rows` rows of doubles, `base` plus their place: saved over one another, an old
// and a new one of a size mix where a save is cut off between them.
Variable matrix(unsigned rows, double base)
{
    Vector v(DOUBLE_TYPE);
    for (unsigned i = 0; i < rows * 8; ++i)
        v.appendDouble(base + i);
    v.setSize(rows, 8);
    return Variable(std::move(v));
}

// One format: a save of a value, and a load that gives the value read, or the refusal's message.
struct Format
{
    const char *name;
    const char *fileName;
    bool (*save)(const QString &path, const Variable &value);
    Variable (*load)(const QString &path, QString &refusal);
};

const Format formats[] = {
    {"workspace file", "w.qwk",
     [](const QString &path, const Variable &value) {
         IndexHash<Variable> table;
         table.insert(String("x"), value);
         return write_workspace_file(path, table, {0}) == WorkspaceStatus::Ok;
     },
     [](const QString &path, QString &refusal) {
         WorkspaceEntries entries;
         const WorkspaceStatus status = read_workspace_file(path, entries);
         if (status != WorkspaceStatus::Ok || entries.size() != 1) {
             refusal = workspace_status_message(status, path);
             return Variable();
         }
         return entries.front().value;
     }},
    {"CSV table", "t.csv",
     [](const QString &path, const Variable &value) {
         const bool saved = writeVariableAsText(path, value, machine->context());
         consoleOutput.clear();
         return saved;
     },
     [](const QString &path, QString &refusal) {
         const Variable value = read_text_table_file(path, DOUBLE_TYPE, machine->context());
         refusal = console_error();
         return value;
     }},
};

enum class Way { Replaced, Gathered, ThroughCopy, Linked };
const char *const wayNames[] = {"replaced", "in place from memory (a folder that takes no new file)",
                                "in place through a whole copy (another user's file in a sticky folder)",
                                "in place (a file of two names)"};

QString other_name(const QString &path)
{
    return path + QStringLiteral(".other");
}

// Every cut of a save of `fresh` over `old` in `format` at `path`, which the caller made for
// `way` (its folder, its owner, its second name); `seam` sets the writer's seam that stands in
// for the way where it is not made for real.
void search(const Format &format, Way way, const QString &path, const QByteArray &old, const Variable &oldValue,
            const Variable &fresh, void (*seam)())
{
    SCOPED_TRACE(std::string(format.name) + ", " + wayNames[int(way)]);
    const QString folder = QFileInfo(path).path();
    const auto prepare = [&] {
        clear_file_writer_failure();
        // The copies earlier cuts kept go (the user's to remove, and this user's own).
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            if (name.contains(QStringLiteral(".new~")))
                QFile::remove(folder + '/' + name);
        }
        ASSERT_TRUE(write_file(path, old));
        if (seam)
            seam();
    };
    qrl_test::for_every_cut(
        old.size() / 8 + 1, prepare, [&] { return format.save(path, fresh); },
        [&] {
            clear_file_writer_failure();
            QString refusal;
            const Variable now = format.load(path, refusal);
            if (refusal.isEmpty()) {
                EXPECT_TRUE(same_workspace_value(now, oldValue) || same_workspace_value(now, fresh))
                    << "old and new values mixed: " << describe(now).left(200).toStdString();
                return;
            }
            // Refused: a save cut off in place, and it says so.
            EXPECT_NE(way, Way::Replaced) << refusal.toStdString();
            EXPECT_TRUE(refusal.contains("begins with a zero byte")) << refusal.toStdString();
            const QString copy = whole_copy_beside(path);
            if (way == Way::ThroughCopy || way == Way::Linked) {
                ASSERT_FALSE(copy.isEmpty()) << "no whole copy of the new values beside the file";
                EXPECT_TRUE(refusal.contains(copy)) << refusal.toStdString();
                QString copyRefusal;
                EXPECT_TRUE(same_workspace_value(format.load(copy, copyRefusal), fresh)) << copyRefusal.toStdString();
            } else {
                EXPECT_TRUE(copy.isEmpty()) << copy.toStdString();
            }
        });
    clear_file_writer_failure();
}

// The old file's bytes as `format` saves `value`.
QByteArray saved_bytes(const Format &format, const Variable &value)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(format.fileName);
    EXPECT_TRUE(format.save(path, value));
    return read_file(path);
}

class CutSaves : public testing::Test
{
protected:
    void SetUp() override
    {
        consoleOutput.clear();
        machine = &_machine;
    }
    void TearDown() override
    {
        clear_file_writer_failure();
        consoleOutput.clear();
        machine = nullptr;
    }
    Machine _machine;
};

// Old and new values in one shape (the common case of saving the same variables again) and in
// two shapes (a longer and a shorter file).
const struct Values
{
    const char *name;
    unsigned oldRows;
    unsigned newRows;
} valueRows[] = {
    {"same size", 40, 40},
    {"shorter", 60, 20},
};

} // namespace

// The plain way, a file of two names, and (through the writer's seam) the two ways in place.
TEST_F(CutSaves, EveryCutLoadsOldNewOrIsRefused)
{
    const std::unique_ptr<QTemporaryDir> folder = qrl_test::folder_for_many_saves();
    for (const Format &format : formats) {
        for (const Values &values : valueRows) {
            SCOPED_TRACE(values.name);
            const Variable oldValue = matrix(values.oldRows, 3);
            const Variable fresh = matrix(values.newRows, 5);
            const QByteArray old = saved_bytes(format, oldValue);
            const QString path = folder->filePath(format.fileName);
            search(format, Way::Replaced, path, old, oldValue, fresh, nullptr);
            ASSERT_TRUE(write_file(path, old));
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other_name(path)).constData()), 0);
            search(format, Way::Linked, path, old, oldValue, fresh, nullptr);
            EXPECT_EQ(read_file(other_name(path)), read_file(path)) << "the second name sees the new file";
            QFile::remove(other_name(path));
            search(format, Way::Gathered, path, old, oldValue, fresh,
                   [] { set_file_writer_failure(WriterCall::Unnamed, EACCES); });
            search(format, Way::ThroughCopy, path, old, oldValue, fresh,
                   [] { set_file_writer_failure(WriterCall::Rename, EPERM); });
            QFile::remove(path);
        }
    }
}

// The two ways in place made for real: a folder this user can't write (its own writable file in
// it), and another user's writable file in a sticky folder (made by root, saved by the child that
// gave up root; as an ordinary user there is no other user's file to make).
TEST_F(CutSaves, EveryCutInPlaceWithRealPermissions)
{
    const Variable oldValue = matrix(30, 3);
    const Variable fresh = matrix(30, 5);
    std::vector<QByteArray> olds;
    for (const Format &format : formats)
        olds.push_back(saved_bytes(format, oldValue));
    // Root's files in a sticky folder, for the child to save.
    const std::unique_ptr<QTemporaryDir> sticky = qrl_test::folder_for_many_saves();
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chmod(QFile::encodeName(sticky->path()).constData(), 01777), 0);
        for (const Format &format : formats) {
            const QString path = sticky->filePath(format.fileName);
            ASSERT_TRUE(write_file(path, "root's"));
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        }
    }
    qrl_test::run_without_privileges([&](const QString &) {
        Machine childMachine;
        machine = &childMachine;
        const std::unique_ptr<QTemporaryDir> base = qrl_test::folder_for_many_saves();
        const QString locked = base->filePath("locked");
        ASSERT_TRUE(QDir().mkpath(locked));
        for (size_t i = 0; i < std::size(formats); ++i) {
            const Format &format = formats[i];
            const QString path = locked + '/' + format.fileName;
            ASSERT_TRUE(write_file(path, olds[i]));
            ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
            search(format, Way::Gathered, path, olds[i], oldValue, fresh, nullptr);
            ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0755), 0);
            if (asRoot)
                search(format, Way::ThroughCopy, sticky->filePath(format.fileName), olds[i], oldValue, fresh, nullptr);
        }
        machine = nullptr;
    });
}

// A save in place that fails says what the file now holds, in the built-ins' words: the old
// contents, part new and part old behind the mark that keeps them from being read, or the new ones
// unsynced (save_csv into a file of 200 lines whose folder takes no new file, one call failing).
TEST_F(CutSaves, AFailedSaveInPlaceSaysWhatTheFileHolds)
{
    const QByteArray old = QByteArray("old line\n").repeated(200);
    const Variable fresh = matrix(30, 5);
    const struct Row {
        const char *name;
        WriterCall call;
        int error;
        int skip;
        qint64 afterBytes;
        FileLeft left;
    } rows[] = {
        {"a write behind the mark", WriterCall::Write, EIO, 0, 100, FileLeft::Marked},
        {"the mark's sync", WriterCall::Sync, EIO, 0, 0, FileLeft::Old},
        {"the cut to the new length", WriterCall::Truncate, EIO, 0, 0, FileLeft::Marked},
        {"the last sync", WriterCall::Sync, EIO, 2, 0, FileLeft::NewUnsynced},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("f.csv");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(write_file(path, old));
        set_file_writer_failure(WriterCall::Unnamed, EACCES);
        set_file_writer_failure(row.call, row.error, row.afterBytes, row.skip);
        EXPECT_FALSE(writeVariableAsText(path, fresh, machine->context()));
        clear_file_writer_failure();
        const QString said = console_error();
        EXPECT_TRUE(said.contains(path)) << said.toStdString();
        EXPECT_TRUE(said.endsWith(system_error_text(row.error) + ". " + save_outcome_text(row.left, QString())))
            << said.toStdString();
        const QByteArray now = read_file(path);
        switch (row.left) {
        case FileLeft::Old: EXPECT_EQ(now, old); break;
        case FileLeft::Marked: EXPECT_TRUE(begins_with_in_place_mark(now)); break;
        case FileLeft::NewUnsynced: EXPECT_EQ(now, variable_text(fresh)); break;
        case FileLeft::NewStart: ADD_FAILURE(); break;
        }
    }
}

// The search-path file and a CSV table that begin with the mark of a save in place are refused
// whole, with why, never read as the lines that are whole; a CSV value whose first string begins
// with a zero byte is written behind a byte-order mark, so that its file never does, and reads
// back.
TEST_F(CutSaves, TheTextReadersRefuseTheMarkAndTheWritersNeverBeginWithIt)
{
    ASSERT_TRUE(create_program_dir());
    ASSERT_TRUE(write_file(path_file_path(), QByteArray(1, '\0') + "/new\n/old\n"));
    QList<QByteArray> entries;
    EXPECT_FALSE(read_path_file(machine->context(), entries));
    EXPECT_TRUE(entries.isEmpty());
    QString said = console_error();
    EXPECT_TRUE(said.contains(path_file_path()) && said.contains("begins with a zero byte")) << said.toStdString();
    QFile::remove(path_file_path());

    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    ASSERT_TRUE(write_file(path, QByteArray(1, '\0') + "1;2\n3;4\n"));
    EXPECT_EQ(read_text_table_file(path, DOUBLE_TYPE, machine->context()).type(), UNDEFINED_TYPE);
    said = console_error();
    EXPECT_TRUE(said.contains(path) && said.contains("begins with a zero byte")) << said.toStdString();

    Vector withZero(STRING_TYPE);
    withZero.appendString(String("\0a", 2));
    withZero.appendString(String("b"));
    withZero.setSize(1, 2);
    const Variable value(std::move(withZero));
    ASSERT_TRUE(writeVariableAsText(path, value, machine->context()));
    EXPECT_FALSE(begins_with_in_place_mark(read_file(path)));
    EXPECT_TRUE(same_workspace_value(read_text_table_file(path, STRING_TYPE, machine->context()), value));
    EXPECT_EQ(console_error(), QString());
}

// No writer writes a text that its reader would refuse for its size (a file then never read, or
// rewritten, again): save_csv at the most the reader takes and one byte more (a small limit here:
// the reader's is 2 GiB), and the search-path file one byte past its 64 MiB. The file past the
// limit is refused with why, the old one kept.
TEST_F(CutSaves, NoWriterWritesATextItsReaderRefusesForItsSize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    const Variable value = matrix(2, 1);
    const qint64 size = variable_text(value).size();
    ASSERT_TRUE(write_file(path, "old\n"));
    EXPECT_FALSE(writeVariableAsText(path, value, machine->context(), size - 1));
    QString said = console_error();
    EXPECT_TRUE(said.startsWith(QStringLiteral("%1: %2: ").arg(ERR_FILE_TOO_LARGE).arg(path))) << said.toStdString();
    EXPECT_EQ(read_file(path), "old\n");
    EXPECT_TRUE(writeVariableAsText(path, value, machine->context(), size));
    EXPECT_EQ(read_file(path), variable_text(value));

    ASSERT_TRUE(create_program_dir());
    ASSERT_TRUE(write_file(path_file_path(), "/old\n"));
    const QByteArray folder = "/" + QByteArray(4 * 1024 * 1024 - 2, 'f'); // a line of 4 MiB
    const QList<QByteArray> full = QVector<QByteArray>(16, folder).toList();
    EXPECT_FALSE(save_path_file(machine->context(), full + QList<QByteArray>{""}));
    said = console_error();
    EXPECT_TRUE(said.startsWith(QStringLiteral("%1: %2: ").arg(ERR_FILE_TOO_LARGE).arg(path_file_path())))
        << said.left(300).toStdString();
    EXPECT_TRUE(said.contains("67108865 bytes")) << said.left(300).toStdString();
    EXPECT_EQ(read_file(path_file_path()), "/old\n");
    QFile::remove(path_file_path());
}
