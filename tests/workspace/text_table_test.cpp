// CSV text of one value: what the writer writes, what the reader makes of text, its errors with
// a call context (codes on the machine) and without one (messages to the notifier), and writes
// that fail without harming the old file.
#include "workspace_test_support.h"

#include "text_table.h"

#include "support/recording_notifier.h"

#include "call_context.h"
#include "machine.h"

#include "error_codes.h"
#include "error_record.h"
#include "file_errors.h"
#include "output.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <limits>

#include <sys/resource.h>

using namespace workspace_test;

namespace {

// Machine supplies the call context; a test passes either that, and reads errors with takeError(),
// or nullptr, and reads them from notifier.reports. Checking both places shows that an error goes
// to one of them and not to both.
class TextTable : public testing::Test
{
protected:
    // consoleOutput isn't a member, so it outlives each test: it is emptied on both sides so that
    // errors left by one test aren't counted in another.
    void SetUp() override { consoleOutput.clear(); }
    void TearDown() override { consoleOutput.clear(); }

    // The one error the last call queued: code, type, row, column.
    QString takeError()
    {
        // Several errors would be joined with " | " and none gives "", so comparing with one exact
        // text also proves how many there were.
        QStringList errors;
        for (const OutputRecord &item : consoleOutput.items()) {
            if (item.kind() != int(OutputRecord::ERROR_ITEM))
                continue;
            const ErrorRecord &e = item.error();
            errors << QString("0x%1 type %2 row %3 column %4").arg(e.code, 0, 16).arg(e.type).arg(e.row).arg(e.column);
        }
        // Emptying the queue here lets a loop call this once per case and see the errors of that
        // case alone.
        consoleOutput.clear();
        return errors.join(" | ");
    }

    Machine machine;
    // Collects the messages of calls made without a context, as "critical: " and the text.
    qrl_test::RecordingNotifier notifier;
};

// Numbers are expected with 16 significant digits: 1e15 needs just 16 and stays plain, while 1e20
// and 1e-5 take an exponent. An empty value or matrix gives no text at all, but an empty string
// gives a line end, so the two differ in the file. Literals such as "\xef\xbb\xbf" "a" are split
// because a hex escape would take the "a" as one more digit.
TEST_F(TextTable, WriterTextOfEveryKindOfValue)
{
    const struct {
        Variable value;
        QByteArray text;
    } cases[] = {
        {Variable(), ""},
        {Variable(true), "1\n"},
        {Variable(false), "0\n"},
        {Variable(0.1), "0.1\n"},
        {Variable(1.0 / 3), "0.3333333333333333\n"},
        {Variable(1e20), "1e+20\n"},
        {Variable(1e15), "1000000000000000\n"},
        {Variable(1e-5), "1e-05\n"},
        {Variable(-2.0), "-2\n"},
        // 16 digits would round these past the largest double, a text that reads as no number.
        {Variable(std::numeric_limits<double>::max()), "1.7976931348623157e+308\n"},
        {Variable(-1.7976931348623155e308), "-1.7976931348623155e+308\n"},
        {Variable(1.79769313486231e308), "1.79769313486231e+308\n"},
        {Variable(std::nan("")), "nan\n"},
        {Variable(std::numeric_limits<double>::infinity()), "inf\n"},
        {Variable(-std::numeric_limits<double>::infinity()), "-inf\n"},
        {Variable(""), "\n"},
        {Variable("a;b\tc"), "a;b\tc\n"},
        {Variable(String("\xe4\0x", 3)), QByteArray("\xe4\0x\n", 4)},
        {Variable(Vector()), ""},
        {doubles(2, 2, {1, 2, 3, 4}), "1;2\n3;4\n"},
        {doubles(1, 3, {0.5, -1e-7, 7}), "0.5;-1e-07;7\n"},
        {booleans(2, 1, {true, false}), "1\n0\n"},
        {strings(2, 2, {"", "x", "y", ""}), ";x\ny;\n"},
        // A first string that starts with a byte-order mark gets a second one for the reader to
        // drop; a mark elsewhere is written as it is.
        {Variable("\xef\xbb\xbf" "a"), "\xef\xbb\xbf\xef\xbb\xbf" "a\n"},
        {strings(1, 2, {"\xef\xbb\xbf", "b"}), "\xef\xbb\xbf\xef\xbb\xbf;b\n"},
        {strings(1, 2, {"a", "\xef\xbb\xbf" "b"}), "a;\xef\xbb\xbf" "b\n"},
        {strings(1, 1, {"\xef\xbb"}), "\xef\xbb\n"},
    };
    int i = 0;
    for (const auto &c : cases)
        EXPECT_EQ(variable_text(c.value), c.text) << "case " << i++;
}

// The type asked for decides the result, not the text alone: "1" is true as a boolean and would be
// 1.0 as a double. One cell gives a scalar, more give a matrix. Semicolons and tabs both separate
// cells, even within one text, and a line end after the last row doesn't start another row.
TEST_F(TextTable, ReaderMakesScalarsAndMatrices)
{
    const struct {
        const char *text;
        VariableType type;
        Variable expected;
    } cases[] = {
        {"2.5", DOUBLE_TYPE, Variable(2.5)},
        {"2.5\n", DOUBLE_TYPE, Variable(2.5)},
        {"2.5\r\n", DOUBLE_TYPE, Variable(2.5)},
        {"nan\n", DOUBLE_TYPE, Variable(std::nan(""))},
        {"-inf\n", DOUBLE_TYPE, Variable(-std::numeric_limits<double>::infinity())},
        {"1\n", BOOLEAN_TYPE, Variable(true)},
        {"0", BOOLEAN_TYPE, Variable(false)},
        {"a b\n", STRING_TYPE, Variable("a b")},
        {"1;2\n3;4\n", DOUBLE_TYPE, doubles(2, 2, {1, 2, 3, 4})},
        {"1\t2\r\n3;4", DOUBLE_TYPE, doubles(2, 2, {1, 2, 3, 4})},
        {"1;0\n", BOOLEAN_TYPE, booleans(1, 2, {true, false})},
        {"1\n2\n3\n", DOUBLE_TYPE, doubles(3, 1, {1, 2, 3})},
        {"ab;c\n", STRING_TYPE, strings(1, 2, {"ab", "c"})},
        {";\n;\n", STRING_TYPE, strings(2, 2, {"", "", "", ""})},
        // An empty line after the last row is a row of its own.
        {"x\n\n", STRING_TYPE, strings(2, 1, {"x", ""})},
        {"\n", STRING_TYPE, Variable("")},
        // A leading byte-order mark is dropped; only a leading one.
        {"\xef\xbb\xbf" "1;2\n3;4\n", DOUBLE_TYPE, doubles(2, 2, {1, 2, 3, 4})},
        {"\xef\xbb\xbf" "ab;c\n", STRING_TYPE, strings(1, 2, {"ab", "c"})},
        {"\xef\xbb\xbf" "7", DOUBLE_TYPE, Variable(7.0)},
        {"\xef\xbb\xbf", STRING_TYPE, Variable("")},
        {"a;\xef\xbb\xbf" "b\n", STRING_TYPE, strings(1, 2, {"a", "\xef\xbb\xbf" "b"})},
    };
    int i = 0;
    for (const auto &c : cases) {
        const Variable result = parse_text_table(QByteArray(c.text), c.type, machine.context());
        // Compared through describe() because NaN is unequal to itself, so comparing the doubles
        // directly would fail the nan row.
        EXPECT_EQ(describe(result), describe(c.expected)) << "case " << i << ": " << c.text;
        EXPECT_EQ(takeError(), "") << "case " << i;
        ++i;
    }
}

// A cell that can't be converted gives 0x30f with the type asked for and its place counted from 1;
// text of a single cell gives -1 for both row and column. So "2.5;" fails at row 1, column 2, the
// empty cell after the semicolon, while "1,5" is one cell, as a comma doesn't separate. A row of
// another size gives 0xb03 with the row only: "1;2" then "3;4;5" has two cells, then three, and
// fails at row 2.
TEST_F(TextTable, ReaderErrorsWithAContext)
{
    const struct {
        const char *text;
        VariableType type;
        const char *error;
    } cases[] = {
        {"2.5;\n", DOUBLE_TYPE, "0x30f type 3 row 1 column 2"},
        {"x\n", DOUBLE_TYPE, "0x30f type 3 row -1 column -1"},
        {"1,5\n", DOUBLE_TYPE, "0x30f type 3 row -1 column -1"},
        {"2\n", BOOLEAN_TYPE, "0x30f type 1 row -1 column -1"},
        {"true\n", BOOLEAN_TYPE, "0x30f type 1 row -1 column -1"},
        {"1;1\n0;x\n", BOOLEAN_TYPE, "0x30f type 1 row 2 column 2"},
        {"1;2\n3;4;5\n", DOUBLE_TYPE, "0xb03 type -1 row 2 column -1"},
        {"1;2\n\n", STRING_TYPE, "0xb03 type -1 row 2 column -1"},
        {"1\n\n", DOUBLE_TYPE, "0x30f type 3 row 2 column 1"},
        // A conversion error in an earlier row comes before a row of another size.
        {"1;x\n1\n", DOUBLE_TYPE, "0x30f type 3 row 1 column 2"},
    };
    for (const auto &c : cases) {
        const Variable result = parse_text_table(QByteArray(c.text), c.type, machine.context());
        // An error leaves no partial result: cells converted before the bad one aren't returned.
        EXPECT_FALSE(result.hasBlock()) << c.text;
        EXPECT_EQ(takeError(), c.error) << c.text;
        EXPECT_TRUE(notifier.reports.isEmpty());
    }
}

TEST_F(TextTable, ReaderErrorsWithoutAContextAreReported)
{
    const struct {
        const char *text;
        VariableType type;
        const char *message;
    } cases[] = {
        {"x", DOUBLE_TYPE, "critical: Can't convert value to double"},
        {"x", BOOLEAN_TYPE, "critical: Can't convert value to boolean"},
        {"1;x", DOUBLE_TYPE, "critical: Can't convert value to double. Row: 1, Column: 2"},
        {"1\n0\n7", BOOLEAN_TYPE, "critical: Can't convert value to boolean. Row: 3, Column: 1"},
        {"1\n2;3", DOUBLE_TYPE, "critical: Different row size. Row: 2"},
    };
    for (const auto &c : cases) {
        // Each case is compared with the whole list, so the reports of the case before must go
        // first.
        notifier.reports.clear();
        QBuffer device;
        // QBuffer takes new data only while closed, so this comes before open().
        device.setData(c.text);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        EXPECT_FALSE(parseTextTable(&device, c.type, nullptr).hasBlock());
        EXPECT_EQ(notifier.reports, QStringList(c.message));
    }
    // With no context, nothing may have been queued on consoleOutput by any of the cases above.
    EXPECT_EQ(takeError(), "");
}

// Each value is written to the same path and read back from the file. The strings that start with
// byte-order marks test the writer and reader together: two marks are written as three, the reader
// drops one, and two are left as before.
TEST_F(TextTable, WhatIsWrittenReadsBackToSixteenDigits)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    const Variable values[] = {
        doubles(2, 4, {0.1, 1.0 / 3, -1e300, std::nan(""), std::numeric_limits<double>::infinity(), 123456789.125,
                       std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()}),
        booleans(1, 3, {false, true, true}),
        strings(2, 1, {"\xe4\xf6", "x y"}),
        strings(2, 1, {"\xef\xbb\xbf\xef\xbb\xbf\xff\xff", "x"}),
        Variable("\xef\xbb\xbf\xff\xff"),
    };
    // Runs parallel to values, since the text doesn't tell its type; a new value needs its type
    // here and a higher loop bound.
    const VariableType types[] = {DOUBLE_TYPE, BOOLEAN_TYPE, STRING_TYPE, STRING_TYPE, STRING_TYPE};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(writeVariableAsText(path, values[i], machine.context()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(describe(parseTextTable(&file, types[i], machine.context())), describe(values[i]));
    }
    EXPECT_EQ(takeError(), "");
}

TEST_F(TextTable, WriteFailuresKeepTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    // Leaves "1\n" in the file, the old content that the failed write at the end must not change.
    ASSERT_TRUE(writeVariableAsText(path, Variable(1.0), machine.context()));

    EXPECT_FALSE(writeVariableAsText(dir.filePath("no/dir/t.csv"), Variable(1.0), machine.context()));
    EXPECT_EQ(takeError(), "0x601 type -1 row -1 column -1");
    // Without a context the window's words: the file and the cause.
    EXPECT_FALSE(writeVariableAsText(dir.filePath("no/dir/t.csv"), Variable(1.0), nullptr));
    EXPECT_EQ(notifier.reports, QStringList(QStringLiteral("critical: Can't open file \"%1\" to write: %2")
                                                .arg(dir.filePath("no/dir/t.csv"), system_error_text(ENOENT))));

    // The text must be well over the size limit set below: 50000 rows from "0.25" to "49999.25"
    // take 438890 bytes with their line ends, against 100000 allowed.
    Vector big(DOUBLE_TYPE);
    for (int i = 0; i < 50000; ++i)
        big.appendDouble(i + 0.25);
    // The values were appended one by one; this makes them one column, so each stands on its own
    // line.
    big.setSize(50000, 1);
    bool written;
    {
        rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default.
        // Ignored, it lets the write fail with an error that the writer can report.
        auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        // Only the soft limit is lowered: an unprivileged process can raise it again up to the
        // hard limit, but couldn't raise a lowered hard limit.
        lowered.rlim_cur = 100000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
        written = writeVariableAsText(path, Variable(std::move(big)), machine.context());
        // The limit holds for the whole process, so it is put back before the checks, whose own
        // output may go to a file.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }
    EXPECT_FALSE(written);
    // A failure while writing has its own code, 0x60a, apart from the 0x601 of a file that can't
    // be opened.
    EXPECT_EQ(takeError(), "0x60a type -1 row -1 column -1");
    EXPECT_EQ(read_file(path), QByteArray("1\n"));
    // The failed write leaves no second file under a visible name beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList("t.csv"));
}

} // namespace
