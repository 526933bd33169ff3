/*
 * Checks reading by index, v[i] through index_read1 and v[i, j] through index_read2. For each row
 * of a table, runRead puts the source value in the top cell of a new IndexHarness, the first index
 * in the left operand and the second in the right one. The result replaces the source in the top
 * cell; after an error the source must still be there. The tests at the end set up the harness
 * themselves, for values that have no text form or for checks that text can't express.
 */
#include "index_harness.h"

#include "vector.h"

namespace {

// v[i] or, with j, v[i, j]: the expected result, or the error code with v left in the cell.
struct ReadCase
{
    // Written exactly as value_text prints it, because a failing read must leave this text in the
    // top cell.
    const char *v;
    const char *i;
    const char *j;  // null for one index
    const char *expected;
    int error;
};

// Outcome.v stays empty here, since the source is pushed directly and the variable table plays no
// part.
Outcome runRead(const ReadCase &c)
{
    IndexHarness h;
    h.push(parse_value(c.v));
    h.left() = parse_value(c.i);
    if (c.j)
        h.right() = parse_value(c.j);
    Outcome outcome;
    outcome.ok = c.j ? index_read2(h.context()) : index_read1(h.context());
    outcome.errors = h.errors();
    outcome.top = value_text(h.top());
    return outcome;
}

void checkReads(const std::vector<ReadCase> &cases)
{
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(std::string(c.v) + " [" + c.i + (c.j ? std::string(", ") + c.j : "") + "]");
        const Outcome outcome = runRead(c);
        // Both outcomes are read from the top cell: the result on success, the untouched source
        // after an error.
        expectOutcome(outcome, c.error, c.expected, outcome.top, c.v, outcome.top);
    }
}

const char *row = "[10, 20, 30]";
const char *m23 = "[1, 2, 3; 4, 5, 6]";

TEST(IndexRead1, ScalarIndexFloorsAndChecksBounds)
{
    // Rounding goes down, so 0.999 reads element 0 and -0.5 becomes -1 and is refused. Negative,
    // non-finite and very large indices give 0x802, whereas a usable index past the end gives
    // 0x801.
    checkReads({
        {row, "0", nullptr, "10", 0},
        {row, "2.9", nullptr, "30", 0},
        {row, "0.999", nullptr, "10", 0},
        {row, "3", nullptr, nullptr, 0x801},
        {row, "-0.5", nullptr, nullptr, 0x802},
        {row, "1e10", nullptr, nullptr, 0x802},
        {row, "inf", nullptr, nullptr, 0x802},
        {row, "-inf", nullptr, nullptr, 0x802},
        {row, "nan", nullptr, nullptr, 0x802},
        {m23, "3", nullptr, "4", 0},  // storage order: row 1, column 0
        {"[true, false]", "1", nullptr, "false", 0},
        {"[\"a\", \"b\"]", "1", nullptr, "\"b\"", 0},
        {"[]", "0", nullptr, nullptr, 0x801},
    });
}

// The result takes the shape of the index, not of the source: [0, 1; 2, 5] on a 2 x 3 matrix reads
// 1, 2, 3 and 6 in storage order and returns them as 2 x 2.
TEST(IndexRead1, ListsKeepTheirShape)
{
    checkReads({
        {row, "[2, 0]", nullptr, "[30, 10]", 0},
        {row, "[2; 0]", nullptr, "[30; 10]", 0},
        {row, "[1, 1, 1]", nullptr, "[20, 20, 20]", 0},
        {row, "[1]", nullptr, "[20]", 0},  // one element is still a matrix
        {m23, "[0, 1, 2, 3]", nullptr, "[1, 2, 3, 4]", 0},
        {m23, "[0, 1; 2, 5]", nullptr, "[1, 2; 3, 6]", 0},
        {row, "[0, 3]", nullptr, nullptr, 0x801},
        {row, "[0, -1, 7]", nullptr, nullptr, 0x802},  // the first failing element decides
        {row, "[nan]", nullptr, nullptr, 0x802},
        {"[\"a\", \"b\"]", "[1, 0]", nullptr, "[\"b\", \"a\"]", 0},
        {"[]", "[0]", nullptr, nullptr, 0x303},
    });
}

// A mask must have the shape of the source: for a 2 x 3 matrix, three rows give 0xb00 and two
// columns 0xb01. The selected elements of a matrix come out as one row, while a column stays a
// column. Selecting one element gives [2], not 2.
TEST(IndexRead1, MasksSelectInStorageOrder)
{
    checkReads({
        {m23, "[true, false, true; false, true, false]", nullptr, "[1, 3, 5]", 0},
        {m23, "[true, true; true, true; true, true]", nullptr, nullptr, 0xb00},
        {m23, "[true, true; true, true]", nullptr, nullptr, 0xb01},
        {"[1; 2; 3]", "[true, false, true]", nullptr, "[1; 3]", 0},  // row mask on a column
        {"[1, 2, 3]", "[true, false]", nullptr, nullptr, 0xb00},
        {"[1, 2, 3]", "[false, false, false]", nullptr, "[]", 0},
        {"[1, 2, 3]", "[false, true, false]", nullptr, "[2]", 0},
    });
}

TEST(IndexRead1, RefusedValuesAndIndices)
{
    checkReads({
        {"undef", "0", nullptr, nullptr, 0x300},
        {"5", "0", nullptr, nullptr, 0x800},
        {"true", "0", nullptr, nullptr, 0x800},
        {"\"s\"", "0", nullptr, nullptr, 0x800},
        {row, "\"s\"", nullptr, nullptr, 0x303},
        {row, "true", nullptr, nullptr, 0x303},
        {row, "undef", nullptr, nullptr, 0x303},
        {row, "[]", nullptr, nullptr, 0x802},
        {row, "[\"a\"]", nullptr, nullptr, 0x802},
    });
}

// Two scalars give a scalar; with a list or mask on either side the result is a matrix, even for
// one element. Rows and columns appear in the order of the lists, repetitions included: rows [1,
// 0] with columns [0, 2] give [4, 6; 1, 3].
TEST(IndexRead2, ScalarListAndMaskCombinations)
{
    checkReads({
        {m23, "1", "2", "6", 0},
        {m23, "1.9", "0", "4", 0},
        {m23, "0", "[2, 0]", "[3, 1]", 0},
        {m23, "[1, 0]", "1", "[5; 2]", 0},
        {m23, "[1, 0]", "[0, 2]", "[4, 6; 1, 3]", 0},
        {m23, "[true, false]", "1", "[2]", 0},
        {m23, "[true, true]", "[0, 2]", "[1, 3; 4, 6]", 0},
        {m23, "0", "[true, false, true]", "[1, 3]", 0},
        {m23, "[true, true]", "[false, true, true]", "[2, 3; 5, 6]", 0},
        {m23, "[1, 1]", "[true, false, true]", "[4, 6; 4, 6]", 0},
        {m23, "0", "[false, false, false]", "[]", 0},
        {"[\"a\", \"b\"; \"c\", \"d\"]", "1", "[1, 0]", "[\"d\", \"c\"]", 0},
    });
}

// The same bad column index gives different codes depending on the row index: a short mask gives
// 0xb00 after a scalar row but 0xb01 after a list, and a string gives 0x802 or 0x303. Changes to
// the order of the tests show up here first.
TEST(IndexRead2, ErrorsInTheirOrder)
{
    checkReads({
        {"undef", "0", "0", nullptr, 0x300},
        {"5", "0", "0", nullptr, 0x800},
        {m23, "[true, true]", "3", nullptr, 0x801},
        {m23, "2", "0", nullptr, 0x801},
        {m23, "0", "3", nullptr, 0x801},
        {m23, "-0.5", "0", nullptr, 0x802},
        {m23, "nan", "0", nullptr, 0x802},
        {m23, "0", "[true, false]", nullptr, 0xb00},
        {m23, "[0, 1]", "[true, false]", nullptr, 0xb01},
        {m23, "[true, false, true]", "0", nullptr, 0xb00},
        {m23, "[true, true]", "[true, true]", nullptr, 0xb01},
        {m23, "0", "\"s\"", nullptr, 0x802},
        {m23, "[0, 1]", "\"s\"", nullptr, 0x303},
        {m23, "\"s\"", "0", nullptr, 0x802},
        {m23, "[]", "0", nullptr, 0x802},
        {m23, "0", "[]", nullptr, 0x303},
        {m23, "[0]", "[]", nullptr, 0x303},
        {m23, "[true, true]", "[]", nullptr, 0x303},
        {m23, "[true, true]", "undef", nullptr, 0x802},
        {m23, "[0, 5]", "[0, -1]", nullptr, 0x801},  // all rows are converted before columns
        {m23, "[0, 1]", "[0, -1]", nullptr, 0x802},
    });
}

// A mask without a true element settles the result before the other index is examined, so a string
// as column or the missing rows 5 and 6 cause no error.
TEST(IndexRead2, EmptySelectionsSkipTheOtherIndex)
{
    checkReads({
        {m23, "[false, false]", "\"s\"", "[]", 0},
        {m23, "[5, 6]", "[false, false, false]", "[]", 0},
    });
}

TEST(IndexRead, StringElementsShareTheirCharacters)
{
    IndexHarness h;
    // Kept in a variable of its own because the read replaces the top cell, and the source is
    // needed afterwards for the comparison.
    const Variable strings = parse_value("[\"abc\", \"de\"]");
    h.push(strings);
    h.left() = Variable(1.0);
    ASSERT_TRUE(index_read1(h.context()));
    // ASSERT ends the test here, before getString is called on a value that is not a string.
    ASSERT_EQ(h.top().type(), STRING_TYPE);
    EXPECT_TRUE(h.top().getString().sharesWith(strings.getVector().getString(1)));
}

TEST(IndexRead, ReadingLeavesTheSourceUnchanged)
{
    IndexHarness h;
    h.v() = parse_value("[1, 2, 3]");
    h.push(h.v());  // as OP_LOAD_INDEX1 pushes a copy of the variable
    h.left() = parse_value("[2, 0]");
    ASSERT_TRUE(index_read1(h.context()));
    EXPECT_EQ(value_text(h.top()), "[3, 1]");
    EXPECT_EQ(value_text(h.v()), "[1, 2, 3]");
}

// A matrix of integers exists only by adoption; its elements can't be read by index.
Variable integerMatrix()
{
    // The vector adopts this block, so it is not deleted here.
    int *block = new int[3]{1, 2, 3};
    Vector v(INTEGER_TYPE, block, 3);
    v.setSize(1, 3);
    return Variable(v);
}

TEST(IndexRead, IntegerMatricesAreRefusedAfterThePositionTest)
{
    // Each element is tested for its position first and for its type when it is read. So -1 alone
    // gives 0x802, but in [0, -1] the valid 0 already fails with 0x303 before -1 is reached.
    const std::vector<std::pair<const char *, int>> cases = {
        {"1", 0x303}, {"-1", 0x802}, {"[0, -1]", 0x303}, {"[true, true, false]", 0x303}};
    for (const auto &[index, code] : cases) {
        SCOPED_TRACE(index);
        IndexHarness h;
        h.push(integerMatrix());
        h.left() = parse_value(index);
        EXPECT_FALSE(index_read1(h.context()));
        EXPECT_EQ(h.errors(), std::vector<int>{code});
    }
}

TEST(IndexRead, ListWithoutElementsGivesTheEmptyMatrix)
{
    for (bool two : {false, true}) {
        IndexHarness h;
        h.push(parse_value(m23));
        // A double list without elements is a valid index that selects nothing; the untyped "[]"
        // in the same place is refused with 0x802 in the tables above.
        h.left() = Variable(Vector(DOUBLE_TYPE));
        h.right() = Variable(0.0);
        EXPECT_TRUE(two ? index_read2(h.context()) : index_read1(h.context()));
        EXPECT_EQ(value_text(h.top()), "[]");
    }
}

} // namespace
