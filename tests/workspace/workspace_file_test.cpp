// The workspace file format: the bytes the writers produce, reading them back, the corrupt files
// the reader refuses, and saves that fail without harming the file they were to replace.
#include "workspace_test_support.h"

#include "workspace_file.h"

#include "call_context.h"
#include "machine.h"

#include "error_codes.h"
#include "output.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <limits>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace workspace_test;

namespace {

// The error codes queued on consoleOutput, which is emptied.
std::vector<int> take_error_codes()
{
    std::vector<int> codes;
    // Records of other kinds are passed over here but still removed by the clear below, so each
    // call reports just the errors queued since the last one. The tests rely on that when they
    // compare against an exact list.
    for (const OutputRecord &item : consoleOutput.items())
        if (item.kind() == int(OutputRecord::ERROR_ITEM))
            codes.push_back(item.error().code);
    consoleOutput.clear();
    return codes;
}

// Runs the reader over bytes held in memory, so a test can feed it a file that no writer would
// produce. The entries are an output and come back replaced, as the stale entry in
// CorruptFilesAreRefusedWhole shows.
WorkspaceStatus read_bytes(const QByteArray &bytes, WorkspaceEntries &entries)
{
    QBuffer buffer;
    // The data must be set before the open, since QBuffer ignores setData on an open device.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return read_workspace(buffer, entries);
}

// Builds the same "name = value" lines as describe_workspace, so a list that was read can be
// compared with the table it came from. Names are taken by their length, not up to a NUL, and
// Latin-1 turns each byte into one character.
QStringList describe_entries(const WorkspaceEntries &entries)
{
    QStringList lines;
    for (const WorkspaceEntry &entry : entries)
        lines << QString::fromLatin1(QByteArray(entry.name.str(), int(entry.name.length()))) + " = "
                     + describe(entry.value);
    return lines;
}

// Every test gets a fresh folder, removed when the fixture is destroyed, and its own Machine,
// whose context the saves record their errors through. The queue consoleOutput is shared by the
// whole process, so it is emptied before and after each test to keep one test's errors out of the
// next.
class WorkspaceFile : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        consoleOutput.clear();
    }
    void TearDown() override { consoleOutput.clear(); }

    QString path(const char *name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    Machine machine;
};

// The header takes 12 bytes: the magic, the size of the whole file (0x15 = 21, header included)
// and the record count. The record takes 9: name length 2, "x" and its NUL, type 1, value 1 and
// the end marker 0xff.
TEST_F(WorkspaceFile, OneBooleanIsTheTwentyOneBytesOfTheFormat)
{
    IndexHash<Variable> table;
    table.insert(String("x"), Variable(true));
    ASSERT_TRUE(save_workspace(path("x.qwk"), table, machine.context()));
    EXPECT_EQ(read_file(path("x.qwk")).toHex(' '),
              QByteArray("4d 56 41 10 00 00 00 15 00 00 00 01 00 00 00 02 78 00 01 01 ff"));
    EXPECT_TRUE(take_error_codes().empty());
}

// Every kind of record, byte for byte; entries that are no workspace variables are left out.
TEST_F(WorkspaceFile, EveryValueKindIsWrittenAsTheFormatSays)
{
    IndexHash<Variable> table;
    table.insert(String("never"), Variable());            // no block: absent
    Variable declared;
    declared.setFlag(true);                               // undefined, fresh: absent
    table.insert(String("declared"), declared);
    table.insert(String("f"), Variable(false));
    table.insert(String("d"), Variable(-2.5));
    table.insert(String("s"), Variable("ab"));
    table.insert(String("e"), Variable(""));
    table.insert(String("u"), kept_undefined());           // undefined from a file: present
    table.insert(String("empty"), Variable(Vector()));
    table.insert(String("bm"), booleans(1, 3, {true, false, true}));
    table.insert(String("dm"), doubles(2, 1, {0.5, 1e300}));
    table.insert(String("sm"), strings(1, 2, {"", "q"}));
    ASSERT_TRUE(save_workspace(path("all.qwk"), table, machine.context()));

    // Records follow the order of insertion, and 9 of the 11 entries are written. A matrix is type
    // 5, an element type, rows, columns and the elements; an empty one has element type 0 and no
    // dimensions at all. An empty string still takes a length of 1 and its NUL.
    const QByteArray expected = file({
        text("f") + byte(1) + byte(0) + byte(0xff),
        text("d") + byte(3) + be64(-2.5) + byte(0xff),
        text("s") + byte(4) + text("ab") + byte(0xff),
        text("e") + byte(4) + text("") + byte(0xff),
        text("u") + byte(0) + byte(0xff),
        text("empty") + byte(5) + byte(0) + byte(0xff),
        text("bm") + byte(5) + byte(1) + be32(1) + be32(3) + byte(1) + byte(0) + byte(1) + byte(0xff),
        text("dm") + byte(5) + byte(3) + be32(2) + be32(1) + be64(0.5) + be64(1e300) + byte(0xff),
        text("sm") + byte(5) + byte(4) + be32(1) + be32(2) + text("") + text("q") + byte(0xff),
    });
    EXPECT_EQ(read_file(path("all.qwk")).toHex(' '), expected.toHex(' '));

    // The record sizes that the header's size is made of.
    EXPECT_EQ(workspace_record_size(String("x"), Variable(true)), 9u);
    // The 29 bytes are 7 for the name field, 1 for the type, 1 for the element type, 8 for the
    // dimensions, 5 for "", 6 for "q" and 1 for the end marker.
    EXPECT_EQ(workspace_record_size(String("sm"), table.valueAt(table.indexOf(String("sm")))), 29u);
}

TEST_F(WorkspaceFile, ChosenVariablesAreWrittenInTheGivenOrder)
{
    IndexHash<Variable> table;
    // The index returned by insert is what save_variables takes to choose a variable.
    const int a = table.insert(String("a"), Variable(1.0));
    table.insert(String("b"), Variable(2.0));
    const int c = table.insert(String("c"), Variable(3.0));
    // The indexes are {2, 0}, so "c" comes first although the table holds "a" before it, and "b"
    // is left out.
    ASSERT_TRUE(save_variables(path("ca.qwk"), table, {c, a}, machine.context()));
    EXPECT_EQ(read_file(path("ca.qwk")),
              file({text("c") + byte(3) + be64(3.0) + byte(0xff), text("a") + byte(3) + be64(1.0) + byte(0xff)}));
    // An empty choice makes a file without records.
    ASSERT_TRUE(save_variables(path("none.qwk"), table, {}, machine.context()));
    // What remains is the 12-byte header with a count of 0. save_workspace differs here: it
    // refuses a table with nothing to save, as SaveErrorsAreRecordedWithTheirCodes checks.
    EXPECT_EQ(read_file(path("none.qwk")), file({}));
}

// Uses values that a conversion through text or a C string could change: a NaN, an infinity,
// subnormals, a negative zero, and a string with a NUL and a byte above 0x7f.
TEST_F(WorkspaceFile, WhatIsSavedReadsBackAsItWas)
{
    IndexHash<Variable> table;
    table.insert(String("t"), Variable(true));
    table.insert(String("nan"), Variable(std::nan("")));
    table.insert(String("inf"), Variable(-std::numeric_limits<double>::infinity()));
    table.insert(String("tiny"), Variable(5e-324));
    // The explicit length of 4 keeps the bytes behind the embedded NUL in the string.
    table.insert(String("s"), Variable(String("a\0b\xff", 4)));
    table.insert(String("u"), kept_undefined());
    table.insert(String("empty"), Variable(Vector()));
    table.insert(String("bm"), booleans(2, 2, {true, false, false, true}));
    table.insert(String("dm"), doubles(1, 3, {1.0 / 3, -0.0, 1e-310}));
    table.insert(String("sm"), strings(3, 1, {"x", "", "long text"}));
    ASSERT_TRUE(save_workspace(path("w.qwk"), table, machine.context()));

    WorkspaceEntries entries;
    ASSERT_EQ(read_workspace_file(path("w.qwk"), entries), WorkspaceStatus::Ok);
    // describe gives doubles with their bits, so the NaN compares equal to itself and -0.0 stays
    // distinct from 0.0.
    EXPECT_EQ(describe_entries(entries), describe_workspace(table));
    // The undefined variable of a file stays a workspace variable.
    ASSERT_EQ(entries.size(), 10u);
    // Index 5 is "u", the sixth variable inserted. Were it taken for a fresh undefined, the next
    // save would drop it.
    EXPECT_TRUE(is_workspace_variable(entries[5].value));
}

TEST_F(WorkspaceFile, TheMagicIsComparedInItsUpperThreeBytes)
{
    QByteArray bytes = file({text("x") + byte(1) + byte(1) + byte(0xff)});
    // Offset 3 is the lowest byte of the big-endian magic. The writers put 0x10 there, and the
    // reader must accept another value.
    bytes[3] = char(0xff);
    WorkspaceEntries entries;
    EXPECT_EQ(read_bytes(bytes, entries), WorkspaceStatus::Ok);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(describe(entries[0].value), "true");
}

// The reader's lower bounds: a file without records, and records of the smallest size (a
// one-character name without its NUL, undefined: 7 bytes), exactly as many as the count says.
TEST_F(WorkspaceFile, TheSmallestFilesRead)
{
    // The 7 bytes are 4 for the length, 1 for the name, 1 for type 0 and 1 for the end marker.
    // Three such records make a file of 12 + 21 = 33 bytes, which a stricter minimum per record
    // would refuse.
    const auto smallest = [](char name) { return be32(1) + name + byte(0) + byte(0xff); };
    const struct {
        const char *what;
        QByteArray bytes;
        size_t count;
    } cases[] = {
        {"no records", file({}), 0},
        {"three records of 7 bytes", file({smallest('a'), smallest('b'), smallest('c')}), 3},
    };
    for (const auto &c : cases) {
        WorkspaceEntries entries;
        ASSERT_EQ(read_bytes(c.bytes, entries), WorkspaceStatus::Ok) << c.what;
        EXPECT_EQ(entries.size(), c.count) << c.what;
    }
}

// Every check of the reader: each of these files is refused as a whole, and the entries read
// before the fault are not handed out.
TEST_F(WorkspaceFile, CorruptFilesAreRefusedWhole)
{
    // An intact record of 16 bytes, put before the fault in most cases below, so that the reader
    // has already taken in one entry when it meets the bad one.
    const QByteArray good = text("a") + byte(3) + be64(1.0) + byte(0xff);
    const QByteArray valid = file({good, text("b") + byte(1) + byte(1) + byte(0xff)});
    QByteArray wrongMagic = valid;
    // Changes the third byte, which still belongs to the compared part of the magic.
    wrongMagic[2] = 0x42;
    QByteArray negativeCount = valid;
    // The count sits at offset 8, behind the magic and the size; 0xffffffff is -1 as an int32.
    negativeCount.replace(8, 4, be32(0xffffffffu));
    QByteArray moreRecords = valid;
    moreRecords.replace(8, 4, be32(3));
    QByteArray fewerRecords = valid;
    // With a count of 1 the 9 bytes of the second record are left over, and leftover bytes make
    // the file corrupt.
    fewerRecords.replace(8, 4, be32(1));
    const QByteArray matrixHead = text("m") + byte(5);

    // Cases built with file() have a correct size and count, so the fault lies in the record
    // alone. Some numbers are picked to get past a careless check: rows and columns of 0xfffffffe
    // are -2 each, whose product is a harmless 4, and 0x10000 times 0x10001 is 0x100010000, which
    // 32 bits cut to 0x10000. The case with a count of 3 has 14 bytes of records, while three of
    // the smallest need 21.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty file", QByteArray()},
        {"header cut short", valid.left(10)},
        {"magic 4D 56 42", wrongMagic},
        {"one byte appended", valid + byte(0)},
        {"one byte cut off", valid.left(valid.size() - 1)},
        {"size field one too large", valid.left(4) + be32(quint32(valid.size() + 1)) + valid.mid(8)},
        {"negative count", negativeCount},
        {"more records counted than there are", moreRecords},
        {"fewer records counted than there are", fewerRecords},
        {"one more record counted than 7-byte records fill",
         be32(0x4D564110u) + be32(12 + 14) + be32(3) + be32(1) + "a" + byte(0) + byte(0xff) + be32(1) + "b"
             + byte(0) + byte(0xff)},
        {"empty name", file({good, be32(1) + byte(0) + byte(1) + byte(1) + byte(0xff)})},
        {"name of length 0", file({good, be32(0) + byte(1) + byte(1) + byte(0xff)})},
        // A name is looked up up to a NUL: "v\0w" would load as a second "v".
        {"name holding a NUL", file({text("v") + byte(3) + be64(1.0) + byte(0xff),
                                     be32(4) + QByteArray("v\0w\0", 4) + byte(3) + be64(2.0) + byte(0xff)})},
        {"name holding a NUL, without its own", file({good, be32(3) + QByteArray("v\0w", 3) + byte(1) + byte(1) + byte(0xff)})},
        {"name ending in two NULs", file({good, be32(3) + QByteArray("v\0\0", 3) + byte(1) + byte(1) + byte(0xff)})},
        {"text longer than the file", file({good, be32(0x7fffffff) + byte(1) + byte(1) + byte(0xff)})},
        {"type 2", file({good, text("i") + byte(2) + be32(7) + byte(0xff)})},
        {"type 6", file({good, text("i") + byte(6) + byte(0xff)})},
        {"type 0x83", file({good, text("i") + byte(0x83) + byte(0xff)})},
        {"boolean 2", file({good, text("b") + byte(1) + byte(2) + byte(0xff)})},
        {"end marker 0xFE", file({good, text("b") + byte(1) + byte(1) + byte(0xfe)})},
        {"end marker missing", file({good, text("b") + byte(1) + byte(1)})},
        {"matrix element type 2", file({good, matrixHead + byte(2) + be32(1) + be32(1) + byte(0xff)})},
        {"matrix element type 5", file({good, matrixHead + byte(5) + be32(1) + be32(1) + byte(0xff)})},
        {"matrix element type 9", file({good, matrixHead + byte(9) + be32(1) + be32(1) + byte(0xff)})},
        {"matrix of 0 rows", file({good, matrixHead + byte(3) + be32(0) + be32(1) + byte(0xff)})},
        {"matrix of 0 columns", file({good, matrixHead + byte(3) + be32(1) + be32(0) + byte(0xff)})},
        {"negative rows", file({good, matrixHead + byte(1) + be32(0xfffffffe) + be32(0xfffffffe) + byte(1) + byte(0xff)})},
        {"negative columns", file({good, matrixHead + byte(1) + be32(1) + be32(0x80000000) + byte(1) + byte(0xff)})},
        {"rows times columns overflow", file({good, matrixHead + byte(1) + be32(0x10000) + be32(0x10001) + byte(1) + byte(0xff)})},
        {"more elements than the file holds", file({good, matrixHead + byte(3) + be32(1000) + be32(1000) + be64(1) + byte(0xff)})},
        {"boolean element 2", file({good, matrixHead + byte(1) + be32(1) + be32(2) + byte(1) + byte(2) + byte(0xff)})},
        {"string element cut short", file({good, matrixHead + byte(4) + be32(1) + be32(2) + text("x") + be32(9) + byte(0xff)})},
    };
    for (const auto &c : cases) {
        WorkspaceEntries entries;
        // An entry from before the call shows that the reader empties the list even when it fails
        // before the first record, as with the empty file.
        entries.push_back({String("stale"), Variable(1.0)});
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the case's
        // text tells which one it was.
        EXPECT_EQ(read_bytes(c.bytes, entries), WorkspaceStatus::Corrupted) << c.what;
        EXPECT_TRUE(entries.empty()) << c.what;
    }
}

// Text fields need not end in a NUL: without one, all N bytes are the text.
TEST_F(WorkspaceFile, ATextFieldWithoutItsNulKeepsAllItsBytes)
{
    // Both lengths count just the characters: 2 for the name "ab" and 3 for the value "xyz". A
    // reader that dropped the last byte unseen would give "a" and "xy".
    const QByteArray bytes = file({be32(2) + "ab" + byte(4) + be32(3) + "xyz" + byte(0xff)});
    WorkspaceEntries entries;
    ASSERT_EQ(read_bytes(bytes, entries), WorkspaceStatus::Ok);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(QByteArray(entries[0].name.str()), QByteArray("ab"));
    // The value is shown as hex, 78 79 7a being "xyz".
    EXPECT_EQ(describe(entries[0].value), "string \"78797a\"");
}

TEST_F(WorkspaceFile, MissingAndUnreadableFiles)
{
    WorkspaceEntries entries;
    EXPECT_EQ(read_workspace_file(path("none.qwk"), entries), WorkspaceStatus::NoSuchFile);
    // What is no regular file is refused before it is opened: a pipe would wait for a writer.
    EXPECT_EQ(read_workspace_file(dir.path(), entries), WorkspaceStatus::NotAFile);
    // Nobody opens the pipe for writing, so a reader that opened it in blocking mode would hang
    // the test here instead of failing it.
    ASSERT_EQ(mkfifo(QFile::encodeName(path("pipe.qwk")).constData(), 0600), 0);
    EXPECT_EQ(read_workspace_file(path("pipe.qwk"), entries), WorkspaceStatus::NotAFile);
    // The messages are compared letter for letter, so a change of their wording has to be made
    // here as well. The file name appears as it was passed in.
    EXPECT_EQ(workspace_status_message(WorkspaceStatus::NotAFile, "p.qwk"), "Not a file: \"p.qwk\"");
    EXPECT_EQ(workspace_status_message(WorkspaceStatus::NoSuchFile, "a.qwk"), "File \"a.qwk\" doesn't exists");
    EXPECT_EQ(workspace_status_message(WorkspaceStatus::Corrupted, QString()), "Workspace file corrupted");
}

TEST_F(WorkspaceFile, SaveErrorsAreRecordedWithTheirCodes)
{
    IndexHash<Variable> table;
    // A variable without a value doesn't count, so this table is an empty workspace, and the save
    // must fail without creating the file.
    table.insert(String("gone"), Variable());
    EXPECT_FALSE(save_workspace(path("e.qwk"), table, machine.context()));
    EXPECT_EQ(take_error_codes(), std::vector<int>{ERR_EMPTY_WORKSPACE});
    EXPECT_FALSE(QFile::exists(path("e.qwk")));

    // With one real variable the save gets past the check for an empty workspace and fails on the
    // missing folder instead.
    table.insert(String("x"), Variable(1.0));
    EXPECT_FALSE(save_workspace(path("no/such/dir/x.qwk"), table, machine.context()));
    EXPECT_EQ(take_error_codes(), std::vector<int>{ERR_CANT_OPEN_FILE_TO_WRITE});
}

// A workspace whose file would pass 2 GiB (the size field is an int32) is refused before any
// byte is written, as too large, not as a full disk: 2100 elements sharing one 1 MiB string.
TEST_F(WorkspaceFile, AWorkspaceTooLargeForTheFormatIsRefusedAsSuch)
{
    const String mebibyte(QByteArray(1 << 20, 'x').constData(), 1u << 20);
    Vector strings(STRING_TYPE);
    // 2100 MiB is 2202009600 bytes, above the int32 limit of 2147483647; 2048 elements would
    // already reach it by their characters alone.
    for (int i = 0; i < 2100; ++i)
        strings.appendString(mebibyte);
    IndexHash<Variable> table;
    table.insert(String("big"), Variable(std::move(strings)));
    // The file exists beforehand, so the test can see that the refusal came before it was touched.
    ASSERT_TRUE(write_file(path("big.qwk"), "old"));
    EXPECT_FALSE(save_workspace(path("big.qwk"), table, machine.context()));
    EXPECT_EQ(take_error_codes(), std::vector<int>{ERR_WORKSPACE_TOO_LARGE});
    EXPECT_EQ(read_file(path("big.qwk")), "old");
    EXPECT_EQ(workspace_status_message(WorkspaceStatus::TooLarge, QString()),
              "Workspace is too large for a workspace file");
}

// Lowers the file-size limit of the process for the lifetime of the object; SIGXFSZ is ignored
// meanwhile, so a write past the limit is cut short or fails instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_saved);
        // The signal is ignored before the limit drops, so no write can meet the lower limit with
        // the default action, which ends the process.
        _handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = _saved;
        // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise
        // the soft one again without privileges.
        lowered.rlim_cur = bytes;
        _ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        // Undone in reverse: the limit goes back up before the old handler can receive SIGXFSZ
        // again.
        setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _handler);
    }
    bool ok() const { return _ok; }

private:
    rlimit _saved;
    void (*_handler)(int);
    bool _ok;
};

// A save that cannot write the whole file leaves the old file as it was and no stray files.
TEST_F(WorkspaceFile, AFailedSaveKeepsTheOldFile)
{
    IndexHash<Variable> table;
    table.insert(String("x"), Variable(true));
    ASSERT_TRUE(save_workspace(path("w.qwk"), table, machine.context()));
    const QByteArray old = read_file(path("w.qwk"));

    // Bigger than the limit by far, and bigger than one write of the writer.
    Vector big(DOUBLE_TYPE);
    for (int i = 0; i < 100000; ++i)
        big.appendDouble(i);
    // Gives the appended elements the shape of one row with 100000 columns.
    big.setSize(1, 100000);
    table.insert(String("big"), Variable(std::move(big)));
    // Just past the limit: the last write is cut short by a few bytes.
    const uint64_t size = 12 + workspace_record_size(String("x"), Variable(true))
                          + workspace_record_size(String("big"), table.valueAt(1));
    // The limit of 4096 stops the save early, while 800037 lets all but the last 3 bytes through,
    // so a short final write must be noticed too.
    for (rlim_t limit : {rlim_t(4096), rlim_t(size - 3)}) {
        bool saved;
        {
            // The inner block restores the limit before the checks, so that gtest's own output and
            // the later file access don't run under it.
            FileSizeLimit lowered(limit);
            ASSERT_TRUE(lowered.ok());
            saved = save_workspace(path("w.qwk"), table, machine.context());
        }
        EXPECT_FALSE(saved) << limit;
        // Running into the size limit is reported with the same code as a full disk.
        EXPECT_EQ(take_error_codes(), std::vector<int>{ERR_NO_SPACE_ON_DEVICE}) << limit;
        EXPECT_EQ(read_file(path("w.qwk")), old) << limit;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList("w.qwk")) << limit;
    }
    // With room enough the same save succeeds.
    ASSERT_TRUE(save_workspace(path("w.qwk"), table, machine.context()));
    // Confirms the computed size, and with it that the second limit above was really 3 bytes
    // short.
    EXPECT_EQ(uint64_t(read_file(path("w.qwk")).size()), size);
}

TEST_F(WorkspaceFile, MergeKeepsWhatTheWorkspaceHolds)
{
    IndexHash<Variable> table;
    table.insert(String("same"), Variable(1.0));
    table.insert(String("other"), Variable(2.0));
    table.insert(String("nan"), Variable(std::nan("")));
    // Having no value, "cleared" counts as absent, so the file's value moves in without a
    // conflict.
    table.insert(String("cleared"), Variable());
    table.insert(String("typed"), Variable("1"));
    table.insert(String("matrix"), doubles(1, 2, {1, 2}));

    WorkspaceEntries entries;
    // Each record meets one situation: an equal value, a different one, a NaN on both sides, a
    // variable without a value, another type, an equal matrix, and a new name that occurs twice.
    const QByteArray bytes = file({
        text("same") + byte(3) + be64(1.0) + byte(0xff),
        text("other") + byte(3) + be64(3.0) + byte(0xff),
        text("nan") + byte(3) + be64(std::nan("")) + byte(0xff),
        text("cleared") + byte(1) + byte(1) + byte(0xff),
        text("typed") + byte(3) + be64(1.0) + byte(0xff),
        text("matrix") + byte(5) + byte(3) + be32(1) + be32(2) + be64(1) + be64(2) + byte(0xff),
        text("new") + byte(4) + text("first") + byte(0xff),
        text("new") + byte(4) + text("second") + byte(0xff),
    });
    ASSERT_EQ(read_bytes(bytes, entries), WorkspaceStatus::Ok);
    QStringList conflicts;
    // The callback is a plain function pointer, so the lambda captures nothing and gets the list
    // through the data pointer.
    ASSERT_EQ(merge_workspace_entries(
                  table, entries,
                  [](const String &name, void *data) { *static_cast<QStringList *>(data) << name.str(); },
                  &conflicts),
              WorkspaceStatus::Ok);
    // After the merge an entry's index is 0 or more where its value went into the table. Entries
    // that were equal, in conflict or repeated stay negative.
    QVector<int> changed;
    for (const WorkspaceEntry &entry : entries)
        if (entry.index >= 0)
            changed.append(entry.index);
    // A NaN equals nothing, and a string is no double.
    EXPECT_EQ(conflicts, QStringList({"other", "nan", "typed"}));
    // The first "new" wins. The second is dropped without a conflict being reported, since the
    // name came from the file and not from the workspace.
    EXPECT_EQ(describe_workspace(table),
              QStringList({"same = " + describe(Variable(1.0)), "other = " + describe(Variable(2.0)),
                           "nan = " + describe(Variable(std::nan(""))), "cleared = true",
                           "typed = string \"31\"", "matrix = " + describe(doubles(1, 2, {1, 2})),
                           "new = string \"" + QByteArray("first").toHex() + "\""}));
    // These are the indexes 3 and 6; "cleared" keeps its old place and "new" is added at the end.
    EXPECT_EQ(changed, QVector<int>({table.indexOf(String("cleared")), table.indexOf(String("new"))}));
}

// Two values are the same when type, shape and elements agree. Doubles compare as numbers and not
// by bits, so 0.0 equals -0.0 and a NaN differs from itself; strings compare over their full
// length, past a NUL. No value and a kept undefined count as the same.
TEST_F(WorkspaceFile, SameValueFollowsTheMergeRules)
{
    const struct {
        Variable a, b;
        bool same;
    } cases[] = {
        {Variable(), kept_undefined(), true},
        {Variable(true), Variable(true), true},
        {Variable(true), Variable(1.0), false},
        {Variable(0.0), Variable(-0.0), true},
        {Variable(std::nan("")), Variable(std::nan("")), false},
        {Variable(""), Variable(String()), true},
        {Variable(String("a\0b", 3)), Variable(String("a\0c", 3)), false},
        {Variable(Vector()), Variable(Vector()), true},
        {doubles(1, 2, {1, 2}), doubles(2, 1, {1, 2}), false},
        {doubles(1, 2, {1, 2}), doubles(1, 2, {1, 2}), true},
        {booleans(1, 1, {true}), doubles(1, 1, {1}), false},
        {strings(1, 2, {"a", ""}), strings(1, 2, {"a", ""}), true},
        {strings(1, 2, {"a", ""}), strings(1, 2, {"a", "b"}), false},
    };
    int i = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(same_workspace_value(c.a, c.b), c.same) << "case " << i;
        // Swapping the operands checks that the answer doesn't depend on which side is the
        // workspace and which the file.
        EXPECT_EQ(same_workspace_value(c.b, c.a), c.same) << "case " << i;
        ++i;
    }
}

} // namespace
