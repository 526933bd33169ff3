/*
 * Drives Output along its whole path: items are queued as records, renderPage takes them off the
 * front and lays out one page of text, and the device writers lay out pages of their own without
 * using the queue up. Width and height decide where a matrix splits into column chunks and where a
 * page ends with a prompt. A matrix cut by a page end stays queued and resumes on the next page,
 * so the order of page() calls matters. Error reports take their label from the modes given
 * through setMachine, read when the report is made.
 */
#include "constants.h"
#include "error_messages.h"
#include "error_sink.h"
#include "invoke_id_stack.h"
#include "output.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>
#include <string>

namespace {

// The prompt brings its own leading newline: after a finished line it makes an empty line, and
// after a matrix row left without a newline it just ends that row. The text is 59 characters long,
// so it fits the fixture's width of 80.
const std::string prompt80 =
    "\nPress n or q or ^C to stop, or any other key to continue...";

// Takes the values row by row: they are appended as one run, and setSize then gives them their
// shape. Callers pass rows * columns values; doubles(2, 3, {1, 2, 3, 4, 5, 6}) puts 4 at the start
// of row 1.
Vector doubles(unsigned rows, unsigned columns, std::initializer_list<double> values)
{
    Vector v(DOUBLE_TYPE);
    for (double d : values)
        v.appendDouble(d);
    v.setSize(rows, columns);
    return v;
}

// A rows x 1 matrix holding 0, 1, 2 ...
Vector column_of_counts(unsigned rows)
{
    Vector v(DOUBLE_TYPE);
    for (unsigned i = 0; i < rows; ++i)
        v.appendDouble(i);
    v.setSize(rows, 1);
    return v;
}

// A matrix rule is 3 characters for the row label plus the widths of the columns. A double column
// takes 14 at precision 7, a cell of 12 and " |", hence 17 for one column, 31 for two and 73 for
// five.
std::string dashes(int n)
{
    return std::string(std::size_t(n), '-');
}

class OutputTest : public testing::Test
{
protected:
    // A height of 1000 keeps the output on one page unless a test lowers it. invokeIdStack lives
    // outside the fixture, so entries left by an earlier test are cleared here.
    void SetUp() override
    {
        out.setWidth(80);
        out.setHeight(1000);
        invokeIdStack.clear();
    }

    // Renders the next page and so uses up what it shows. startLine counts the console lines
    // already taken: at height 25, page(1) holds 22 one-line items and page(0) holds 23. The
    // string is built from the pointer and textLength(), not by looking for a terminating zero.
    std::string page(unsigned startLine = 0)
    {
        out.renderPage(startLine);
        return std::string(out.text(), out.textLength());
    }

    // The page holding just `value` shown under `name`, without the page's first newline.
    std::string shown(const QString &name, const Variable &value)
    {
        out.addVariable(name, value);
        const std::string text = page();
        EXPECT_EQ(text.substr(0, 1), "\n");
        EXPECT_TRUE(out.isEmpty());
        return text.substr(1);
    }

    ErrorMessages messages;
    Output out;
};

// ----- Queue ---------------------------------------------------------------------------------

TEST_F(OutputTest, ItemsKeepTheOrderOfAddingAndPrepending)
{
    out.addLine("banner");
    ErrorRecord e(0x300, 1);
    out.addError(e);
    out.addText("text");
    out.addVariable("v", Variable(1.0));
    out.addLine("header");
    out.prependLine("    *** Startup errors ***");
    ASSERT_EQ(out.itemCount(), 6u);
    out.removeLast();
    EXPECT_EQ(out.itemCount(), 5u);

    // The prepended line comes first and "header" is gone, so the other four follow in the order
    // they were added.
    const int kinds[] = {OutputRecord::LINE_ITEM, OutputRecord::LINE_ITEM,
                         OutputRecord::ERROR_ITEM, OutputRecord::TEXT_ITEM,
                         OutputRecord::NAMED_VALUE_ITEM};
    int i = 0;
    for (const OutputRecord &item : out.items())
        EXPECT_EQ(item.kind(), kinds[i++]);
    EXPECT_EQ(out.items().front().string(), "    *** Startup errors ***");
    out.removeFirst();
    EXPECT_EQ(out.items().front().string(), "banner");
    EXPECT_TRUE(out.hasItems());
    out.clear();
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(out.hasItems());
    // Removing from an empty queue does nothing, at either end.
    out.removeFirst();
    out.removeLast();
    EXPECT_EQ(out.itemCount(), 0u);
}

TEST_F(OutputTest, QueuedValuesAreCopiesOfTheirState)
{
    Variable number(1.5);
    Variable text("before");
    Variable matrix(doubles(1, 2, {1, 2}));
    out.addVariable("n", number);
    out.addVariable("s", text);
    out.addVariable("m", matrix);
    // The originals change after queueing and before the page is laid out, so a queued value that
    // shared its block with them would print 8, "after" or 99.
    number.setDouble(8);
    text.setString("after");
    matrix.getVector().setDouble(0, 99);

    const std::string text1 = page();
    EXPECT_NE(text1.find("   1.5      \n"), std::string::npos);
    EXPECT_NE(text1.find("  \"before\"\n"), std::string::npos);
    EXPECT_NE(text1.find(" 0 |   1.        |   2.        |"), std::string::npos);
    EXPECT_EQ(text1.find("99"), std::string::npos);
    EXPECT_EQ(text1.find("after"), std::string::npos);
}

TEST_F(OutputTest, CopiedRecordsAreIndependent)
{
    OutputRecord original(new QString("one"), OutputRecord::LINE_ITEM);
    OutputRecord copy(original);
    // The first record gets another string here; the copy can still read "one" because it holds a
    // string of its own and not the same pointer.
    original = OutputRecord(new QString("two"), OutputRecord::TEXT_ITEM);
    EXPECT_EQ(copy.string(), "one");
    EXPECT_EQ(copy.kind(), OutputRecord::LINE_ITEM);
    copy = original;
    EXPECT_EQ(copy.string(), "two");
    EXPECT_EQ(copy.kind(), OutputRecord::TEXT_ITEM);
}

// ----- Precision -----------------------------------------------------------------------------

TEST_F(OutputTest, PrecisionShapesCellsAndNum2str)
{
    EXPECT_EQ(out.formatNumber(5).str(), std::string("5"));
    EXPECT_EQ(out.formatNumber(2.5).str(), std::string("2.5"));
    EXPECT_EQ(out.formatNumber(1e10).str(), std::string("1.000e+10"));
    out.setPrecision(5);
    EXPECT_EQ(out.formatNumber(2.0 / 3.0).str(), std::string("0.66667"));
    // The cell shrinks with the precision: 3 leading columns and 5 + 2 characters for the number,
    // 10 in all.
    EXPECT_EQ(shown("", Variable(1.0 / 3.0)), "   0.33333\n");
    out.setPrecision(7);
}

// ----- Values --------------------------------------------------------------------------------

TEST_F(OutputTest, ScalarsStringsAndEmptyValues)
{
    // A flag alone gives the variable no value, so it prints just like a plain Variable().
    Variable declared;
    declared.setFlag(true);
    const struct {
        Variable value;
        const char *text;
    } cases[] = {
        {Variable(1.0), "   1.       \n"},
        {Variable(-2.5), "  -2.5      \n"},
        {Variable(3.14159265), "   3.1415927\n"},
        {Variable(true), "   true \n"},
        {Variable(false), "   false\n"},
        {Variable("hi"), "  \"hi\"\n"},
        {Variable(""), "  \"\"\n"},
        {Variable(), "   undefined\n"},
        {declared, "   undefined\n"},
        {Variable(Vector()), "   []\n"},
        {Variable(Vector(DOUBLE_TYPE)), "   []\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shown("", c.value), c.text);
    }
    EXPECT_EQ(shown("x", Variable(2.5)), "\n x = \n\n   2.5      \n");
}

TEST_F(OutputTest, DoubleMatrixWithNameHeader)
{
    const std::string expected = "\n a = \n\n"
                                 "\n"
                                 "          0             1             2     \n"
                                 "---------------------------------------------\n"
                                 " 0 |   1.        |   2.        |   3.        |\n"
                                 " 1 |   4.        |   5.        |   6.        |\n";
    EXPECT_EQ(shown("a", Variable(doubles(2, 3, {1, 2, 3, 4, 5, 6}))), expected);
}

TEST_F(OutputTest, OneByOneBooleanAndStringMatrices)
{
    // A 1 x 1 matrix keeps the matrix layout, with column line, rule and label, and does not print
    // as the scalar 2.5 would.
    EXPECT_EQ(shown("", Variable(doubles(1, 1, {2.5}))),
              "\n  " + std::string("        0     ") + "\n" + dashes(17) + "\n"
                  + " 0 |   2.5       |\n");

    Vector flags(BOOLEAN_TYPE);
    flags.appendBoolean(true);
    flags.appendBoolean(false);
    flags.setSize(1, 2);
    // A boolean cell is 8 wide and takes 10 with its " |", so the rule is 3 + 2 * 10 = 23.
    EXPECT_EQ(shown("", Variable(flags)),
              "\n        0         1   \n" + dashes(23) + "\n 0 |   true  |   false |\n");

    Vector words(STRING_TYPE);
    words.appendString(String("a"));
    words.appendString(String("bcd"));
    words.setSize(1, 2);
    // A string column takes its longest text plus 6: two leading blanks, two quotes and " |". With
    // texts of 1 and 3 characters the rule is 3 + 7 + 9 = 19.
    EXPECT_EQ(shown("", Variable(words)),
              "\n       0       1  \n" + dashes(19) + "\n 0 |  \"a\" |  \"bcd\" |\n");
}

TEST_F(OutputTest, StringColumnsTakeTheirLongestEntry)
{
    Vector words(STRING_TYPE);
    for (const char *w : {"", "xy", "long one", "z"})
        words.appendString(String(w));
    words.setSize(2, 2);
    // Widths 8 and 2; headers 12 and 6 characters wide.
    EXPECT_EQ(shown("", Variable(words)),
              "\n  " + std::string("        0     ") + "     1  \n" + dashes(8 + 9 + 2 + 6) + "\n"
                  + " 0 |  \"\"         |  \"xy\" |\n"
                  + " 1 |  \"long one\" |  \"z\"  |\n");
}

TEST_F(OutputTest, RulesStandBeforeEveryFifthRowAndLabelsAlign)
{
    // Eleven rows need two-digit labels, which moves the column line and the rows one place to the
    // right while the rule stays 17 long. Rules stand before rows 0, 5 and 10.
    const std::string text = shown("", Variable(column_of_counts(11)));
    std::string expected = "\n   " + std::string("        0     ") + "\n";
    for (unsigned row = 0; row < 11; ++row) {
        if (row % 5 == 0)
            expected += dashes(17) + "\n";
        const std::string label = (row < 10 ? "  " : " ") + std::to_string(row) + " |";
        const std::string number = std::to_string(row) + ".";
        expected += label + "   " + number + std::string(12 - 3 - number.size(), ' ') + " |\n";
    }
    EXPECT_EQ(text, expected);
}

TEST_F(OutputTest, WideMatricesPrintInColumnChunks)
{
    Vector v(DOUBLE_TYPE);
    // A row of n double columns takes 4 + 14 * n characters: five give 74, six would give 88 and
    // pass the width of 80. So columns 0 to 4 come first and then 5 and 6, each chunk with its own
    // column line and rule and no empty line between them.
    for (int i = 0; i < 7; ++i)
        v.appendDouble(i);
    v.setSize(1, 7);
    const std::string cells5 = " 0 |   0.        |   1.        |   2.        |   3.        |"
                               "   4.        |\n";
    const std::string expected = "\n  " + std::string("        0             1             2  "
                                                      "           3             4     ")
                                 + "\n" + dashes(73) + "\n" + cells5 + "  "
                                 + "        5             6     \n" + dashes(31) + "\n"
                                 + " 0 |   5.        |   6.        |\n";
    EXPECT_EQ(shown("", Variable(v)), expected);

    // Too narrow for one cell: still one column per chunk.
    out.setWidth(20);
    EXPECT_EQ(shown("", Variable(doubles(1, 2, {1, 2}))),
              "\n  " + std::string("        0     ") + "\n" + dashes(17) + "\n"
                  + " 0 |   1.        |\n" + "  " + "        1     " + "\n" + dashes(17) + "\n"
                  + " 0 |   2.        |\n");
}

TEST_F(OutputTest, ColumnHeadersCentreTheirNumber)
{
    // Two-digit numbers move one place left; cells are w + 2 wide.
    Vector v(DOUBLE_TYPE);
    for (int i = 0; i < 11; ++i)
        v.appendDouble(i);
    v.setSize(1, 11);
    // Wide enough to keep the eleven columns in one chunk, which needs 4 + 14 * 11 = 158
    // characters.
    out.setWidth(300);
    const std::string text = shown("", Variable(v));
    const std::string line = text.substr(1, text.find('\n', 1) - 1);
    // The column line starts with 2 blanks and then has 14 characters for each column, so column 9
    // begins at 128 and column 10 at 142. The last digit stands at the same place in both.
    EXPECT_EQ(line.substr(2 + 9 * 14, 14), "        9     ");
    EXPECT_EQ(line.substr(2 + 10 * 14, 14), "       10     ");
}

// ----- Error reports -------------------------------------------------------------------------

TEST_F(OutputTest, ErrorReports)
{
    ErrorSink modes;
    modes.setDefaultErrorModes();
    out.setMachine(&modes);

    struct Case {
        ErrorRecord e;
        const char *report;
    };
    auto make = [](int code, int line) { return ErrorRecord(code, line); };
    // The report shows the code in decimal, so 0x312 appears as 786. The fields of ErrorRecord
    // change their meaning with the code, and each case sets those its message reads. Without a
    // file name the path reads Interactive, and the function part is left out when no function is
    // named.
    std::vector<Case> cases;

    ErrorRecord syntax = make(0x312, 1);
    syntax.token = ")";
    cases.push_back({syntax, "\n Error (Path: Interactive; Line: 1; Code: 786)\n\n"
                             "   Syntax error near token \")\""});

    ErrorRecord incomplete = make(0x312, 4);
    incomplete.text = "more than one default statement";
    // A newline as the token means that the statement ended too early, so the message says
    // "incomplete statement" in place of naming the token. The text, when given, is quoted in
    // front of it.
    incomplete.token = "\n";
    cases.push_back({incomplete, "\n Error (Path: Interactive; Line: 4; Code: 786)\n\n"
                                 "   Syntax error: \"more than one default statement\": "
                                 "incomplete statement"});

    ErrorRecord count = make(0x30e, 5);
    count.text = "f";
    count.functionName = "f";
    // For this code, row holds the number of arguments given and column the number expected.
    count.row = 2;
    count.column = 3;
    cases.push_back({count, "\n Error (Path: Interactive; Function: f; Line: 5; Code: 782)\n\n"
                            "   Wrong parameters count in function: \"f\". Given: 2; expected: 3"});

    ErrorRecord located = make(0x300, 3);
    located.fileName = "/s/a.l";
    located.functionName = "g";
    located.text = "x";
    cases.push_back({located, "\n Error (Path: /s/a.l; Function: g; Line: 3; Code: 768)\n\n"
                              "   Undefined variable: \"x\""});

    cases.push_back({make(0x300, 2), "\n Error (Path: Interactive; Line: 2; Code: 768)\n\n"
                                     "   Undefined variable"});

    ErrorRecord warning = make(0x503, 3);
    warning.text = "hot";
    cases.push_back({warning, "\n Warning (Path: Interactive; Line: 3; Code: 1283)\n\n"
                              "   User warning: \"hot\""});

    ErrorRecord bad = make(0x20d, 1);
    bad.text = "sqrt";
    // Here row is the argument's index from 0, printed from 1, type is the expected type and
    // column the given one. When a vector is given, the message says that a scalar is expected and
    // does not name the double.
    bad.row = 0;
    bad.type = DOUBLE_TYPE;
    bad.column = STRING_TYPE;
    cases.push_back({bad, "\n Error (Path: Interactive; Line: 1; Code: 525)\n\n"
                          "   Bad argument #1 in function \"sqrt\". Expect double, given string"});
    bad.row = 2;
    bad.column = VECTOR_TYPE;
    cases.push_back({bad, "\n Error (Path: Interactive; Line: 1; Code: 525)\n\n"
                          "   Bad argument #3 in function \"sqrt\". Expect scalar, given vector"});

    ErrorRecord convert = make(0x30f, 1);
    // type picks the name of the target format, here "hex"; 12 has no name and gives the fallback
    // text. The position is added when row and column are set, as the next case shows by leaving
    // them alone.
    convert.type = 9;
    convert.row = 1;
    convert.column = 2;
    cases.push_back({convert, "\n Error (Path: Interactive; Line: 1; Code: 783)\n\n"
                              "   Can't convert value to hex. Row = 1, Column = 2"});
    ErrorRecord convert2 = make(0x30f, 1);
    convert2.type = 12;
    cases.push_back({convert2, "\n Error (Path: Interactive; Line: 1; Code: 783)\n\n"
                               "   Can't convert value to TYPE IS NOT IN LIST"});

    ErrorRecord native = make(0xa03, 0);
    // text fills both function names in the message, and the file name serves the path as well as
    // the message.
    native.text = "sin";
    native.fileName = "/u/sin.l";
    cases.push_back({native, "\n Warning (Path: /u/sin.l; Line: 0; Code: 2563)\n\n"
                             "   Native function \"sin\" was replaced by user function \"sin\" "
                             "from file \"/u/sin.l\""});

    ErrorRecord user = make(0xa04, 0);
    user.text = "f";
    // text2 carries the file of the replaced function, fileName the file of the new one.
    user.text2 = "/old/f.l";
    user.fileName = "/new/f.l";
    cases.push_back({user, "\n Warning (Path: /new/f.l; Line: 0; Code: 2564)\n\n"
                           "   User function \"f\" from file \"/old/f.l\" was replaced by user "
                           "function \"f\" from file \"/new/f.l\""});

    ErrorRecord renewed = make(0xa05, 9);
    renewed.text = "h";
    cases.push_back({renewed, "\n Error (Path: Interactive; Line: 9; Code: 2565)\n\n"
                              "   Local function \"h\" was renewed"});

    ErrorRecord rows = make(0xb03, 1);
    rows.row = 2;
    cases.push_back({rows, "\n Error (Path: Interactive; Line: 1; Code: 2819)\n\n"
                           "   Different row size. Row = 2"});

    ErrorRecord interactive = make(0x205, 1);
    interactive.text = "edit";
    cases.push_back({interactive, "\n Error (Path: Interactive; Line: 1; Code: 517)\n\n"
                                  "   Command \"edit\" available only in interactive mode"});

    ErrorRecord unknown = make(0x999, 1);
    cases.push_back({unknown, "\n Error (Path: Interactive; Line: 1; Code: 2457)\n\n"
                              "   UNKNOWN ERROR CODE"});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.report);
        EXPECT_EQ(out.errorReport(c.e), QString::fromLatin1(c.report));
    }
}

TEST_F(OutputTest, ErrorLabelsFollowTheModeAtPrintTime)
{
    ErrorSink modes;
    out.setMachine(&modes);
    const ErrorRecord e(0x305, 1);
    const struct {
        int mode;
        const char *label;
    } labels[] = {{1, "Ignore state"}, {2, "Warning"}, {3, "Error"}, {4, "Unknow state"},
                  {7, "Error"}};
    // The same record is reported again after each change of mode, so the label has to come from
    // the modes at that moment and not from the record. Mode 7, outside the four named ones, gives
    // Error, and so does having no machine.
    for (const auto &l : labels) {
        modes.setErrorMode(0x305, l.mode);
        EXPECT_TRUE(out.errorReport(e).startsWith(QStringLiteral("\n ") + l.label + " (Path"))
            << l.mode;
    }
    out.setMachine(nullptr);
    EXPECT_TRUE(out.errorReport(e).startsWith("\n Error (Path"));
}

// Placeholders belong to the message: a file name, a function name or a user's text that
// contains "%1" is printed as it is.
TEST_F(OutputTest, ErrorReportsFillOnlyTheMessagePlaceholders)
{
    // Filling the message with one arg() call after another would go wrong here: QString::arg
    // replaces the lowest marker left in the string, so a %1 brought in by the path or the text
    // would be filled with the next value.
    ErrorRecord bad(0x20d, 1);
    bad.fileName = "/tmp/%1/x.l";
    bad.text = "f%4";
    bad.row = 0;
    bad.type = DOUBLE_TYPE;
    bad.column = STRING_TYPE;
    EXPECT_EQ(out.errorReport(bad),
              "\n Error (Path: /tmp/%1/x.l; Line: 1; Code: 525)\n\n"
              "   Bad argument #1 in function \"f%4\". Expect double, given string");

    ErrorRecord user(0x500, 2);
    user.text = "50% of %1 and %2";
    user.fileName = "/a%2.l";
    EXPECT_EQ(out.errorReport(user), "\n Error (Path: /a%2.l; Line: 2; Code: 1280)\n\n"
                                     "   User error: \"50% of %1 and %2\"");

    ErrorRecord native(0xa03, 0);
    native.text = "cos%2";
    native.fileName = "/u/%1.l";
    EXPECT_EQ(out.errorReport(native),
              "\n Error (Path: /u/%1.l; Line: 0; Code: 2563)\n\n"
              "   Native function \"cos%2\" was replaced by user function \"cos%2\" from file "
              "\"/u/%1.l\"");

    // This message has no placeholder, so the record's text does not appear in the report.
    ErrorRecord keyword(0xe10, 1);
    keyword.text = "%1";
    keyword.fileName = "%1";
    EXPECT_EQ(out.errorReport(keyword), "\n Error (Path: %1; Line: 1; Code: 3600)\n\n"
                                        "   registered keyword in assignment");
}

TEST_F(OutputTest, ErrorsAndTextsOnThePage)
{
    ErrorRecord syntax(0x312, 1);
    syntax.token = ")";
    out.addError(syntax);
    out.addText("100% done");
    out.addText(" and more\n");
    out.addLine("line");
    // The report begins with a newline of its own, after the one that opens the page. addLine ends
    // its text with a newline and addText does not, so the two texts join on one line.
    EXPECT_EQ(page(), "\n\n Error (Path: Interactive; Line: 1; Code: 786)\n\n"
                      "   Syntax error near token \")\"\n"
                      "100% done and more\nline\n");
}

// An error queued again right after itself (the warning of every pass of a loop) is counted on
// its record instead of taking memory again, and prints as often as it was queued: on console
// pages of every height, the repeats split by the pager's prompts, and in the tee's copy, exactly
// as the same reports queued one by one (records that differ only in a field that the report of
// this code does not show, so that they are not counted together).
TEST_F(OutputTest, AnErrorRepeatedInARowIsCountedAndPrintedAsOftenAsQueued)
{
    const struct
    {
        int repeats;
        unsigned height;
    } cases[] = {{1, 1000}, {2, 1000}, {40, 1000}, {7, 9}, {40, 5}, {3, 4}};
    // A report takes 4 lines, its empty ones included. Heights 4 and 5 leave 2 and 3 lines above
    // the empty line and the prompt, less than one report needs, and at height 9 the seven repeats
    // spread over several pages.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.repeats << " repeats, pages of " << c.height << " lines");
        Output counted;
        Output oneByOne;
        for (Output *queue : {&counted, &oneByOne}) {
            queue->setWidth(80);
            queue->setHeight(c.height);
            queue->addLine("before");
        }
        ErrorRecord warning(ERR_RESULT_IS_INF, 3);
        for (int i = 0; i < c.repeats; ++i) {
            counted.addError(warning);
            ErrorRecord apart = warning;
            // Rows 0, 1, 0, 1 and so on make each record differ from its neighbour, so none of
            // them are merged.
            apart.row = i % 2;
            oneByOne.addError(apart);
        }
        for (Output *queue : {&counted, &oneByOne})
            queue->addLine("after");
        // Three records whatever the number of repeats: "before", the warning and "after".
        EXPECT_EQ(counted.records().size(), 3u);
        EXPECT_EQ(counted.records().begin()->repeats(), 1u);
        EXPECT_EQ(std::next(counted.records().begin())->repeats(), (unsigned long long)c.repeats);
        // A reader of the items sees every repeat, as it would have without the counting.
        EXPECT_EQ(counted.items().size(), size_t(c.repeats) + 2);
        EXPECT_EQ(oneByOne.items().size(), size_t(c.repeats) + 2);
        EXPECT_EQ(counted.itemCount(), unsigned(c.repeats) + 2);

        QTemporaryFile countedTee;
        QTemporaryFile oneByOneTee;
        ASSERT_TRUE(countedTee.open());
        ASSERT_TRUE(oneByOneTee.open());
        // The device copies come before the console pages, since they leave the queue whole and
        // rendering the pages below empties it.
        counted.writeToDevice(&countedTee, 7, 80);
        oneByOne.writeToDevice(&oneByOneTee, 7, 80);
        countedTee.seek(0);
        oneByOneTee.seek(0);
        EXPECT_EQ(countedTee.readAll(), oneByOneTee.readAll());
        EXPECT_EQ(counted.itemCount(), unsigned(c.repeats) + 2);

        std::vector<std::string> countedPages;
        std::vector<std::string> oneByOnePages;
        for (auto [queue, pages] : {std::pair{&counted, &countedPages}, std::pair{&oneByOne, &oneByOnePages}}) {
            while (queue->hasItems()) {
                // The first page starts one line down and the later ones at the top. The pages are
                // compared one by one, so the prompts have to fall at the same places in both
                // queues.
                queue->renderPage(pages->empty() ? 1 : 0);
                pages->emplace_back(queue->text(), queue->textLength());
            }
        }
        EXPECT_EQ(countedPages, oneByOnePages);
        std::string all;
        for (const std::string &text : countedPages)
            all += text;
        size_t reports = 0;
        for (size_t at = all.find("Result is Inf"); at != std::string::npos; at = all.find("Result is Inf", at + 1))
            ++reports;
        EXPECT_EQ(reports, size_t(c.repeats));
    }
}

// Only the same error counts: one that differs in its line, its text or the function it names,
// or that comes after other output, is queued on its own.
TEST_F(OutputTest, OnlyTheSameErrorRightAfterItselfIsCounted)
{
    ErrorRecord warning(ERR_RESULT_IS_INF, 3);
    out.addError(warning);
    out.addError(warning);
    ErrorRecord otherLine = warning;
    otherLine.line = 4;
    out.addError(otherLine);
    ErrorRecord otherText = otherLine;
    otherText.text = "x";
    out.addError(otherText);
    ErrorRecord inFunction = otherText;
    inFunction.functionName = "f";
    out.addError(inFunction);
    out.addLine("between");
    out.addError(inFunction);
    out.prependError(warning);
    std::vector<unsigned long long> repeats;
    for (const OutputRecord &record : out.records())
        repeats.push_back(record.repeats());
    // In queue order: the prepended warning, the two warnings counted as one record, the other
    // line, the other text, the one in a function, the line between, and the function's error
    // again. Prepending does not merge with the equal record behind it. The repeats add up to the
    // item count, 8.
    EXPECT_EQ(repeats, (std::vector<unsigned long long>{1, 2, 1, 1, 1, 1, 1}));
    EXPECT_EQ(out.itemCount(), 8u);
}

// Whoever reads the queue item by item (the tests' lists of error codes among them) reads a
// counted error as often as it was queued, forwards and backwards, and taking an item off either
// end takes one repeat.
TEST_F(OutputTest, ReadersOfTheItemsSeeEveryRepeat)
{
    auto lines = [&] {
        std::vector<std::string> forwards;
        std::vector<std::string> backwards;
        for (const OutputRecord &item : out.items())
            forwards.push_back(item.kind() == OutputRecord::ERROR_ITEM ? std::to_string(item.error().code)
                                                                        : item.string().toStdString());
        // Inserting at the front turns the backward walk round, so the two lists can be compared
        // directly.
        for (auto it = out.items().rbegin(); it != out.items().rend(); ++it)
            backwards.insert(backwards.begin(), it->kind() == OutputRecord::ERROR_ITEM
                                                    ? std::to_string(it->error().code)
                                                    : it->string().toStdString());
        EXPECT_EQ(forwards, backwards);
        EXPECT_EQ(forwards.size(), out.items().size());
        EXPECT_EQ(forwards.size(), size_t(out.itemCount()));
        return forwards;
    };
    const ErrorRecord memory(ERR_NOT_ENOUGH_MEMORY, 1);
    const ErrorRecord inf(ERR_RESULT_IS_INF, 1);
    out.addError(memory);
    out.addError(memory);
    out.addError(memory);
    EXPECT_EQ(lines(), (std::vector<std::string>{"774", "774", "774"}));
    out.addLine("a");
    out.addError(inf);
    out.addError(inf);
    EXPECT_EQ(lines(), (std::vector<std::string>{"774", "774", "774", "a", "776", "776"}));
    // One 776 goes from the end and one 774 from the start, which leaves both counted records in
    // the queue with one repeat fewer. The two removeLast calls further down take the remaining
    // 776 and then "a", crossing from one record to the next.
    out.removeLast();
    out.removeFirst();
    EXPECT_EQ(lines(), (std::vector<std::string>{"774", "774", "a", "776"}));
    out.removeLast();
    out.removeLast();
    out.removeFirst();
    out.removeFirst();
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(out.hasItems());
}

// ----- Paging --------------------------------------------------------------------------------

TEST_F(OutputTest, PagerPromptFitsTheWidth)
{
    // Height 3 leaves room for one item: the line, an empty line and the prompt. The long prompt
    // has 59 characters and the short one 29, so width 30 takes the short one; at width 3 neither
    // fits and the long one is used again. The last line comes without a prompt, and an empty
    // queue still gives the page's opening newline.
    out.setHeight(3);
    for (int i = 0; i < 4; ++i)
        out.addLine("x");
    EXPECT_EQ(page(), "\nx\n" + prompt80);
    out.setWidth(30);
    EXPECT_EQ(page(), "\nx\n\nPress n or q or ^C to stop...");
    out.setWidth(3);
    EXPECT_EQ(page(), "\nx\n" + prompt80);
    EXPECT_EQ(page(), "\nx\n");
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(page(), "\n");
}

TEST_F(OutputTest, LinesArePagedByTheConsoleHeight)
{
    out.setHeight(25);
    for (int i = 0; i < 100; ++i)
        out.addLine(QString::number(i));
    std::string expected = "\n";
    for (int i = 0; i < 22; ++i)
        expected += std::to_string(i) + "\n";
    EXPECT_EQ(page(1), expected + prompt80);
    int next = 22;
    while (out.hasItems()) {
        const std::string text = page(0);
        expected = "\n";
        // Two of the 25 lines go to the empty line and the prompt, which leaves 23. The first page
        // gives up one more for its start line, so the pages end after 22, 45, 68, 91 and 100
        // items.
        const int last = std::min(next + 23, 100);
        for (; next < last; ++next)
            expected += std::to_string(next) + "\n";
        if (out.hasItems())
            expected += prompt80;
        EXPECT_EQ(text, expected);
    }
    EXPECT_EQ(next, 100);
}

// One row of a matrix of counts whose labels need two digits. It has no newline, so that a caller
// can end a page with the row. The cell is 12 wide: row 7 gives 3 blanks, "7." and 7 blanks.
std::string count_row(unsigned row)
{
    const std::string number = std::to_string(row) + ".";
    return (row < 10 ? "  " : " ") + std::to_string(row) + " |   " + number
           + std::string(12 - 3 - number.size(), ' ') + " |";
}

// A 12-row matrix named m on a console of 16 rows: the first page stops after row 6, the next
// one resumes at row 7 with an empty line and the column-number line, without a rule.
std::string first_matrix_page()
{
    // The 16 lines are 1 start line, 3 for the name, 1 empty line, the column line, a rule, rows 0
    // to 4, a rule, rows 5 and 6, and the prompt. Row 6 gets no newline here because the prompt
    // starts with one.
    std::string text = "\n\n m = \n\n\n   " + std::string("        0     ") + "\n" + dashes(17)
                       + "\n";
    for (unsigned row = 0; row < 7; ++row) {
        if (row == 5)
            text += dashes(17) + "\n";
        text += count_row(row) + (row < 6 ? "\n" : "");
    }
    return text + prompt80;
}

std::string second_matrix_page()
{
    // Rules go by the row number and not by the place on the page, so the next one stands before
    // row 10. An empty line separates the end of the resumed matrix from the item after it.
    std::string text = "\n   " + std::string("        0     ") + "\n";
    for (unsigned row = 7; row < 12; ++row) {
        if (row == 10)
            text += dashes(17) + "\n";
        text += count_row(row) + "\n";
    }
    return text + "\nafter\n";
}

TEST_F(OutputTest, MatrixContinuesOnTheNextPage)
{
    out.setHeight(16);
    out.addVariable("m", Variable(column_of_counts(12)));
    out.addLine("after");
    EXPECT_EQ(page(1), first_matrix_page());
    // The half-printed matrix is still in the queue together with "after"; it leaves once its last
    // row is out.
    EXPECT_EQ(out.itemCount(), 2u);
    EXPECT_EQ(page(0), second_matrix_page());
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(OutputTest, LineWiderThanThePageGrowsTheBuffer)
{
    out.setWidth(10);
    out.setHeight(5);
    // Far more than the 10 x 5 characters of the page. The line is not wrapped and counts as one
    // line, so "next" still fits under it.
    const QString wide(5000, QLatin1Char('w'));
    out.addLine(wide);
    out.addLine("next");
    EXPECT_EQ(page(), "\n" + std::string(5000, 'w') + "\nnext\n");
}

TEST_F(OutputTest, ItemTallerThanAPageIsPlacedOnAnEmptyPage)
{
    out.setHeight(6);
    QString tall;
    for (int i = 0; i < 20; ++i)
        tall += QString("t%1\n").arg(i);
    out.addLine("short");
    out.addText(tall);
    out.addLine("end");

    // Height 6 leaves 3 lines on this page and 4 on a later one, and the tall text needs 20. It
    // waits for a page of its own and is placed there despite the height; otherwise the pager
    // would never get past it.
    EXPECT_EQ(page(1), "\nshort\n" + prompt80);
    // A page that follows a prompt takes the tall item whole.
    EXPECT_EQ(page(0), "\n" + tall.toStdString() + prompt80);
    EXPECT_EQ(page(0), "\nend\n");
    EXPECT_TRUE(out.isEmpty());

    // The same for a matrix when not even its header and one row fit.
    out.setHeight(4);
    // The name, the empty line, the column line, the rule and one row need 7 lines, more than
    // height 4 can hold.
    out.addVariable("m", Variable(doubles(1, 1, {1})));
    const std::string matrix = page(0);
    EXPECT_EQ(matrix, "\n\n m = \n\n\n  " + std::string("        0     ") + "\n" + dashes(17)
                          + "\n 0 |   1.        |\n");
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(OutputTest, PendingMatrixWithNoRoomForARowIsPlacedWhole)
{
    // Height 9 is used up by 6 lines of headings, rows 0 and 1, and the prompt, so the matrix is
    // left pending at row 2.
    out.setHeight(9);
    out.addVariable("m", Variable(column_of_counts(12)));
    out.addLine("z");
    const std::string first = page(0);
    EXPECT_NE(first.find(count_row(1) + prompt80), std::string::npos);
    EXPECT_EQ(first.find(count_row(2)), std::string::npos);

    // Not even the column-number line fits now: the rest of the matrix goes on this page.
    out.setHeight(2);
    std::string expected = "\n   " + std::string("        0     ") + "\n";
    for (unsigned row = 2; row < 12; ++row) {
        if (row % 5 == 0)
            expected += dashes(17) + "\n";
        expected += count_row(row) + "\n";
    }
    // Placing the rest whole lets the queue move on. "z" still waits behind the matrix, hence the
    // prompt.
    EXPECT_EQ(page(0), expected + "\n" + prompt80);
    EXPECT_EQ(page(0), "\nz\n");
    EXPECT_TRUE(out.isEmpty());
}

// ----- Devices -------------------------------------------------------------------------------

std::string read_all(QTemporaryFile &file)
{
    file.seek(0);
    return file.readAll().toStdString();
}

TEST_F(OutputTest, TeeCopyPagesTheQueueWithoutPromptsAndKeepsIt)
{
    for (int i = 0; i < 12; ++i)
        out.addLine(QString("l%1").arg(i));
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // Height 10 less the 2 reserved lines and the closing newline leaves 7 lines, so the pages
    // hold l0 to l6 and l7 to l11. The two newlines expected between them are the end of one page
    // and the start of the next.
    out.writeToDevice(&file, 10, 80);
    // Two lines reserved at the top of each page, a newline in place of the prompt.
    std::string expected = "\n";
    for (int i = 0; i < 7; ++i)
        expected += "l" + std::to_string(i) + "\n";
    expected += "\n\n";
    for (int i = 7; i < 12; ++i)
        expected += "l" + std::to_string(i) + "\n";
    EXPECT_EQ(read_all(file), expected);
    EXPECT_EQ(out.itemCount(), 12u);
    EXPECT_EQ(out.height(), 1000u);
    EXPECT_EQ(out.width(), 80u);

    // A second copy equal to the first shows that writing leaves no paging position behind.
    QTemporaryFile again;
    ASSERT_TRUE(again.open());
    out.writeToDevice(&again, 10, 80);
    EXPECT_EQ(read_all(again), expected);

    std::string console = "\n";
    for (int i = 0; i < 12; ++i)
        console += "l" + std::to_string(i) + "\n";
    EXPECT_EQ(page(1), console);
}

TEST_F(OutputTest, TeeCopyOfAMatrixRepeatsItsColumnLine)
{
    out.addVariable("m", Variable(column_of_counts(12)));
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    out.writeToDevice(&file, 12, 80);
    // Page 1: 2 reserved + name 3 + empty 1 + column line 1 + rule 1 + rows 0..3.
    std::string expected = "\n\n m = \n\n\n   " + std::string("        0     ") + "\n"
                           + dashes(17) + "\n";
    // Row 3 is the twelfth line and has no newline of its own; the newline that stands in for the
    // prompt ends it. The next page then opens with its own newline and the column line.
    for (unsigned row = 0; row < 4; ++row)
        expected += count_row(row) + (row < 3 ? "\n" : "");
    expected += "\n\n   " + std::string("        0     ") + "\n";
    const std::string text = read_all(file);
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_NE(text.find(count_row(11) + "\n"), std::string::npos);
    EXPECT_EQ(text.find("Press"), std::string::npos);
}

// A tee flush or a printout between two console pages must not lose the matrix that the
// console is in the middle of.
TEST_F(OutputTest, DeviceWritersKeepTheConsolesHalfPrintedMatrix)
{
    out.setHeight(16);
    out.addVariable("m", Variable(column_of_counts(12)));
    out.addLine("after");
    EXPECT_EQ(page(1), first_matrix_page());

    QTemporaryFile tee;
    ASSERT_TRUE(tee.open());
    // The writers use other sizes and start from their first row, so the console's resume row,
    // height and width have to be back in place afterwards. page(0) can then go on at row 7.
    out.writeToDevice(&tee, 10, 40);
    QTemporaryFile print;
    ASSERT_TRUE(print.open());
    std::vector<std::unique_ptr<NamedValue>> values;
    values.push_back(std::make_unique<NamedValue>(NamedValue{"p", Variable(doubles(1, 2, {7, 8}))}));
    out.writeToFile(&print, std::move(values), 60, 80);

    EXPECT_EQ(out.height(), 16u);
    EXPECT_EQ(out.width(), 80u);
    EXPECT_EQ(page(0), second_matrix_page());
    EXPECT_TRUE(out.isEmpty());
    // The tee got the whole matrix from its start.
    EXPECT_NE(read_all(tee).find(count_row(0)), std::string::npos);
}

TEST_F(OutputTest, PrintingWritesTheGivenValuesOnly)
{
    // This item must stay queued and must not reach the file, since writeToFile prints the values
    // handed to it and not the console's queue.
    out.addLine("console");
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    std::vector<std::unique_ptr<NamedValue>> values;
    values.push_back(std::make_unique<NamedValue>(NamedValue{"p", Variable(1.0)}));
    values.push_back(std::make_unique<NamedValue>(NamedValue{"q", Variable("s")}));
    out.writeToFile(&file, std::move(values), 60, 80);
    EXPECT_EQ(read_all(file), "\n\n p = \n\n   1.       \n\n q = \n\n  \"s\"\n");
    ASSERT_EQ(out.itemCount(), 1u);
    EXPECT_EQ(out.items().front().string(), "console");
}

TEST_F(OutputTest, DeviceWriterEndsWithAnItemTallerThanItsPage)
{
    QString tall;
    for (int i = 0; i < 40; ++i)
        tall += "row\n";
    out.addText(tall);
    out.addLine("x");
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // The text has 40 lines and the page 10. The writer has to place it whole and go on to "x",
    // because waiting for a page with enough room would never end.
    out.writeToDevice(&file, 10, 80);
    EXPECT_EQ(read_all(file), "\n" + tall.toStdString() + "\n\nx\n");
}

} // namespace
