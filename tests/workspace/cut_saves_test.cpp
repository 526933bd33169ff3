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
#include <map>
#include <memory>
#include <set>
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

bool keeps_a_copy(Way way)
{
    return way == Way::ThroughCopy || way == Way::Linked;
}

// The file at `path` in `format` as its reader takes it: its value, or empty with the refusal.
struct Loaded
{
    Variable value;
    QString refusal;
};

Loaded load(const Format &format, const QString &path)
{
    Loaded loaded;
    loaded.value = format.load(path, loaded.refusal);
    return loaded;
}

bool is_one_of(const Variable &value, const std::vector<Variable> &values)
{
    for (const Variable &one : values) {
        if (same_workspace_value(value, one))
            return true;
    }
    return false;
}

// The old file's bytes as `format` saves `value`.
QByteArray saved_bytes(const Format &format, const Variable &value)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(format.fileName);
    EXPECT_TRUE(format.save(path, value));
    return read_file(path);
}

// A search over what saves of `format` leave at `path`, in `way` (made by the caller: its folder,
// its owner, its second name; `seam` sets the writer's seam that stands in for the way where it is
// not made for real): each of `values` saved over the last, cut off at every point, starting from
// each class of state that the saves of the one before left (and from a file that begins with the
// zero byte among whole copies of two builds and a temporary, and from an empty file). After each
// cut every reader gives the value before the save, the new one, or a refusal that says the file
// begins with the zero byte, names the whole copy where the way keeps one and how to take it back
// (a copy that loads as a whole value, the new one where the file was read before); never old and
// new values mixed, never a value of a file cut to nothing. A save that ran through leaves
// nothing of a save's form beside the file.
void search(const Format &format, Way way, const QString &path, const std::vector<Variable> &values, void (*seam)())
{
    SCOPED_TRACE(std::string(format.name) + ", " + wayNames[int(way)]);
    const QStringList apart = {QFileInfo(other_name(path)).fileName()};
    std::vector<QByteArray> versions;
    for (const Variable &value : values)
        versions.push_back(saved_bytes(format, value));
    std::map<std::string, qrl_test::SavedState> states;
    states["the first value"] = qrl_test::SavedState{versions[0], {}};
    qrl_test::SavedState many{QByteArray(1, '\0') + versions[0].mid(1), {}};
    const timespec earlier = {1600000000, 0};
    const QByteArray copy = QFile::encodeName(QFileInfo(QFile::decodeName(whole_copy_name(QFile::encodeName(path),
                                                                                          "Abc123")))
                                                  .fileName());
    many.beside.push_back({QFile::encodeName(QFileInfo(path).fileName()) + ".new~Old123", versions[0], earlier, -1});
    many.beside.push_back({copy, versions[0], earlier, -1});
    many.beside.push_back({"." + QFile::encodeName(QFileInfo(path).fileName()) + ".qrl~Tmp123", versions[0], earlier, 1});
    // (Only where copies can be made: a folder that takes no new file holds none.)
    if (::access(QFile::encodeName(QFileInfo(path).path()).constData(), W_OK) == 0)
        states["a marked file among copies of two builds"] = many;
    states["an empty file"] = qrl_test::SavedState{QByteArray(), {}};
    std::set<std::string> seen;
    for (const auto &state : states)
        seen.insert(state.first);
    int refusedAmongCopies = 0;
    for (size_t version = 1; version < values.size(); ++version) {
        const Variable &fresh = values[version];
        std::map<std::string, qrl_test::SavedState> next;
        for (const auto &[name, before] : states) {
            SCOPED_TRACE("value " + std::to_string(version) + " over " + name);
            Variable oldValue; // the value before the save, where the file was read
            const auto prepare = [&] {
                clear_file_writer_failure();
                if (way != Way::Linked)
                    QFile::remove(other_name(path));
                qrl_test::restore_state(path, before, apart);
                if (way == Way::Linked && !QFileInfo::exists(other_name(path))) {
                    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other_name(path)).constData()), 0);
                }
                if (seam)
                    seam();
            };
            prepare();
            clear_file_writer_failure();
            oldValue = load(format, path).value;
            qrl_test::for_every_cut(
                versions[version].size() / 8 + 1, prepare, [&] { return format.save(path, fresh); },
                [&](bool stopped) {
                    clear_file_writer_failure();
                    const Loaded now = load(format, path);
                    if (!stopped) {
                        EXPECT_TRUE(now.refusal.isEmpty() && same_workspace_value(now.value, fresh))
                            << now.refusal.toStdString();
                        EXPECT_EQ(qrl_test::left_beside(path), QStringList()) << "left beside a save that ended whole";
                    }
                    const qrl_test::SavedState left = qrl_test::capture_state(path, apart);
                    const std::string leftClass = qrl_test::state_class(path, left, versions);
                    if (seen.insert(leftClass).second)
                        next[leftClass] = left;
                    if (now.refusal.isEmpty()) {
                        EXPECT_TRUE(same_workspace_value(now.value, fresh)
                                    || (oldValue.type() != UNDEFINED_TYPE && same_workspace_value(now.value, oldValue)))
                            << "old and new values mixed: " << describe(now.value).left(200).toStdString();
                        EXPECT_FALSE(left.file.isEmpty()) << "a file cut to nothing read as a value";
                        return;
                    }
                    if (left.file == before.file)
                        return; // refused as it was before
                    // Refused: it begins with the zero byte, and says so.
                    EXPECT_NE(way, Way::Replaced) << now.refusal.toStdString();
                    EXPECT_TRUE(left.file.startsWith('\0')) << now.refusal.toStdString();
                    EXPECT_TRUE(now.refusal.contains("begins with a zero byte")) << now.refusal.toStdString();
                    const QString copy = whole_copy_beside(path);
                    if (!keeps_a_copy(way)) {
                        if (before.beside.empty()) {
                            EXPECT_TRUE(copy.isEmpty()) << copy.toStdString();
                        }
                        return;
                    }
                    ASSERT_FALSE(copy.isEmpty()) << "no whole copy of the new values beside the file";
                    EXPECT_TRUE(now.refusal.contains(QStringLiteral("\"%1\": rename it to \"%2\"")
                                                         .arg(copy, QFileInfo(path).fileName())))
                        << now.refusal.toStdString();
                    const Loaded copied = load(format, copy);
                    EXPECT_TRUE(copied.refusal.isEmpty()) << copied.refusal.toStdString();
                    if (before.file.startsWith('\0')) {
                        EXPECT_TRUE(is_one_of(copied.value, values)) << "the copy named holds no whole value";
                    } else {
                        EXPECT_TRUE(same_workspace_value(copied.value, fresh)) << "the copy named is not this save's";
                    }
                    refusedAmongCopies += left.beside.size() > 1;
                });
        }
        states = next;
    }
    if (keeps_a_copy(way)) {
        EXPECT_GT(refusedAmongCopies, 0) << "the search met no file refused among several copies";
    }
    clear_file_writer_failure();
    QFile::remove(other_name(path));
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

// The values saved one after another: the same shape (the common case of saving the same
// variables again), a longer and a shorter file.
std::vector<Variable> saved_values()
{
    return {matrix(40, 3), matrix(40, 5), matrix(60, 7), matrix(20, 9)};
}

} // namespace

// The plain way, a file of two names, and (through the writer's seam) the two ways in place.
TEST_F(CutSaves, EveryCutLoadsOldNewOrIsRefused)
{
    const std::unique_ptr<QTemporaryDir> folder = qrl_test::folder_for_many_saves();
    const std::vector<Variable> values = saved_values();
    for (const Format &format : formats) {
        const QString path = folder->filePath(format.fileName);
        search(format, Way::Replaced, path, values, nullptr);
        search(format, Way::Linked, path, values, nullptr);
        search(format, Way::Gathered, path, values, [] { set_file_writer_failure(WriterCall::Unnamed, EACCES); });
        search(format, Way::ThroughCopy, path, values, [] { set_file_writer_failure(WriterCall::Rename, EPERM); });
        QFile::remove(path);
    }
}

// The two ways in place made for real, as a user whom permissions stop: another user's writable
// file in a folder this user can't write (saved in place from memory) and in a sticky folder
// (through a whole copy), made by root and saved by the child that gave up root; as an ordinary
// user, its own file in a folder it made read-only (there is no other user's file to make); and
// the plain way, as that user.
TEST_F(CutSaves, EveryCutInPlaceWithRealPermissions)
{
    const std::vector<Variable> values = saved_values();
    std::vector<QByteArray> olds;
    for (const Format &format : formats)
        olds.push_back(saved_bytes(format, values[0]));
    const bool asRoot = ::geteuid() == 0;
    // Root's files, for the child to save: in a sticky folder and in one the child can't write.
    const std::unique_ptr<QTemporaryDir> sticky = qrl_test::folder_for_many_saves();
    const std::unique_ptr<QTemporaryDir> closed = qrl_test::folder_for_many_saves();
    if (asRoot) {
        ASSERT_EQ(::chmod(QFile::encodeName(sticky->path()).constData(), 01777), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(closed->path()).constData(), 0755), 0);
        for (size_t i = 0; i < std::size(formats); ++i) {
            for (const QString &path : {sticky->filePath(formats[i].fileName), closed->filePath(formats[i].fileName)}) {
                ASSERT_TRUE(write_file(path, olds[i]));
                ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
            }
        }
    }
    qrl_test::run_without_privileges([&](const QString &) {
        Machine childMachine;
        machine = &childMachine;
        // The plain way too, as this user: its own file in its own folder.
        const std::unique_ptr<QTemporaryDir> own = qrl_test::folder_for_many_saves();
        for (const Format &format : formats)
            search(format, Way::Replaced, own->filePath(format.fileName), values, nullptr);
        if (asRoot) {
            for (const Format &format : formats) {
                search(format, Way::Gathered, closed->filePath(format.fileName), values, nullptr);
                search(format, Way::ThroughCopy, sticky->filePath(format.fileName), values, nullptr);
            }
        } else {
            const std::unique_ptr<QTemporaryDir> base = qrl_test::folder_for_many_saves();
            const QString locked = base->filePath("locked");
            ASSERT_TRUE(QDir().mkpath(locked));
            for (size_t i = 0; i < std::size(formats); ++i) {
                const QString path = locked + '/' + formats[i].fileName;
                ASSERT_TRUE(write_file(path, olds[i]));
                ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0555), 0);
                search(formats[i], Way::Gathered, path, values, nullptr);
                ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0755), 0);
            }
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
