/*
 * Runs tables of text cases through index_assign1 and index_assign2 and checks what each
 * assignment does to the variable v. checkAssigns walks a table and runAssign parses one row into
 * a new IndexHarness: the first index goes on the value stack, the second into the left operand
 * and the assigned value into the right one. The call changes v in place and replaces the index in
 * the top cell with the statement value. The resulting Outcome goes to expectOutcome, which wants
 * either the expected text and no error, or exactly one error code and v as it was.
 */
#include "index_harness.h"

#include "vector.h"

#include <cstring>

namespace {

// v[i] = e (j null) or v[i, j] = e: the variable's expected value and the statement value left
// in the top cell (not checked when null), or the error code with v unchanged.
struct AssignCase
{
    // Must be written just as value_text prints it, because after a failing call v's text is
    // compared with this string.
    const char *v;
    const char *i;
    const char *j;
    const char *e;
    // Null only in rows that expect an error: on success it is compared with a std::string, which
    // needs a real string.
    const char *expected;
    int error;
    const char *top;
};

// Each case gets its own harness, so neither variables nor recorded errors carry over to the next
// one. The results are returned as text because the harness, and the values in it, end with this
// function.
Outcome runAssign(const AssignCase &c)
{
    IndexHarness h;
    h.v() = parse_value(c.v);
    // This push also creates the cell that h.top() reads after the call, where the statement value
    // takes the place of the index.
    h.push(parse_value(c.i));
    // With one index the left operand stays unset; index_assign1 gets its index from the stack and
    // its value from the right operand.
    if (c.j)
        h.left() = parse_value(c.j);
    h.right() = parse_value(c.e);
    Outcome outcome;
    outcome.ok = c.j ? index_assign2(h.context()) : index_assign1(h.context());
    outcome.errors = h.errors();
    outcome.v = value_text(h.v());
    outcome.top = value_text(h.top());
    return outcome;
}

void checkAssigns(const std::vector<AssignCase> &cases)
{
    for (const AssignCase &c : cases) {
        // All rows share the same EXPECT lines, so the trace prints the statement being modelled
        // to show which row failed.
        SCOPED_TRACE(std::string(c.v) + " [" + c.i + (c.j ? std::string(", ") + c.j : "") +
                     "] = " + c.e);
        const Outcome outcome = runAssign(c);
        // An assignment leaves its result in v, so v's text serves both as the value checked on
        // success and as the one that must be unchanged after an error.
        expectOutcome(outcome, c.error, c.expected, outcome.v, c.v, outcome.v);
        // After an error the top cell is not checked, whatever the row says.
        if (c.error == 0 && c.top) {
            EXPECT_EQ(outcome.top, c.top) << "statement value";
        }
    }
}

// These texts also serve as expected results, so their spacing and separators must match the
// output of value_text.
const char *m22 = "[1, 2; 3, 4]";
const char *m23Text = "[1, 2, 3; 4, 5, 6]";
const char *m32 = "[1, 2; 3, 4; 5, 6]";
const char *m33 = "[1, 2, 3; 4, 5, 6; 7, 8, 9]";

// ---- One index ---------------------------------------------------------------------------

TEST(IndexAssign1, SingleElementTruncatesAndExtendsLines)
{
    // A single index is cut towards zero: 2.9 writes element 2 and -0.5 still writes element 0,
    // while -1, nan and 1e10 give 0x802. Only a row, a column or a new variable can grow, and it
    // keeps its direction: index 3 on [1; 2] adds the rows 0 and 5. A matrix such as m22 accepts 0
    // to 3 in storage order and refuses 4. Gaps are filled with 0, false or the empty string,
    // according to the element type.
    checkAssigns({
        {"undef", "3", nullptr, "7", "[0, 0, 0, 7]", 0, "7"},
        {"undef", "0", nullptr, "\"a\"", "[\"a\"]", 0, "\"a\""},
        {"[\"a\"]", "1", nullptr, "true", nullptr, 0x302, nullptr},
        {"[1; 2]", "3", nullptr, "5", "[1; 2; 0; 5]", 0, "5"},
        {"[4]", "2", nullptr, "1", "[4, 0, 1]", 0, "1"},
        {"[]", "1", nullptr, "2", "[0, 2]", 0, "2"},
        {m22, "1", nullptr, "9", "[1, 9; 3, 4]", 0, "9"},
        {m22, "3", nullptr, "9", "[1, 2; 3, 9]", 0, "9"},
        {m22, "4", nullptr, "9", nullptr, 0x802, nullptr},
        {"[1, 2, 3]", "-0.5", nullptr, "9", "[9, 2, 3]", 0, "9"},
        {"[1, 2, 3]", "2.9", nullptr, "9", "[1, 2, 9]", 0, "9"},
        {"[1, 2, 3]", "-1", nullptr, "9", nullptr, 0x802, nullptr},
        {"[1, 2, 3]", "nan", nullptr, "9", nullptr, 0x802, nullptr},
        {"[1, 2, 3]", "1e10", nullptr, "9", nullptr, 0x802, nullptr},
        {"[\"a\"]", "2", nullptr, "\"c\"", "[\"a\", \"\", \"c\"]", 0, "\"c\""},
        {"[true]", "2", nullptr, "true", "[true, false, true]", 0, "true"},
    });
}

// An existing matrix keeps its element type, so a value of another type gives 0x302, and so does
// undef; on a new variable undef gives 0x300 instead. A 1 x 1 value counts as a scalar, both for
// the type test and for the statement value, which is 4 and not [4]. Two values for one place give
// 0xb02.
TEST(IndexAssign1, ValueTypeAndSize)
{
    checkAssigns({
        {"[1, 2, 3]", "0", nullptr, "true", nullptr, 0x302, nullptr},
        {"[1, 2, 3]", "0", nullptr, "\"x\"", nullptr, 0x302, nullptr},
        {"[true, false]", "0", nullptr, "1", nullptr, 0x302, nullptr},
        {"[1, 2, 3]", "0", nullptr, "undef", nullptr, 0x302, nullptr},
        {"[1, 2, 3]", "2", nullptr, "[4, 5]", nullptr, 0xb02, nullptr},
        {"[1, 2, 3]", "1", nullptr, "[4]", "[1, 4, 3]", 0, "4"},  // the 1 x 1 value as scalar
        {"[1, 2, 3]", "1", nullptr, "[true]", nullptr, 0x302, nullptr},
        {"5", "0", nullptr, "1", nullptr, 0x800, nullptr},
        {"\"s\"", "0", nullptr, "1", nullptr, 0x800, nullptr},
        {"undef", "0", nullptr, "undef", nullptr, 0x300, nullptr},
    });
}

// Values go to the listed places in list order, so for a repeated index the last one wins: [1, 1]
// = [5, 6] leaves 6 in element 1. A value of one element is repeated for all places; otherwise the
// counts must agree. The largest index decides the growth: [4, 0] makes three elements into five
// and fills element 3 with 0. A bad index later in the list, as in [0, -1], must not leave element
// 0 already written.
TEST(IndexAssign1, Lists)
{
    checkAssigns({
        {"[1, 2, 3]", "[0, 2]", nullptr, "[7, 8]", "[7, 2, 8]", 0, "[7, 8]"},
        {"[1, 2, 3]", "[0, 2]", nullptr, "[7]", "[7, 2, 7]", 0, "[7]"},
        {"[1, 2, 3]", "[0, 2]", nullptr, "[7, 8, 9]", nullptr, 0xb02, nullptr},
        {"[1, 2, 3]", "[1, 1]", nullptr, "[5, 6]", "[1, 6, 3]", 0, nullptr},
        {"[1, 2, 3]", "[4, 0]", nullptr, "9", "[9, 2, 3, 0, 9]", 0, "9"},
        {"[1, 2, 3]", "[-0.5, 2.9]", nullptr, "9", "[9, 2, 9]", 0, nullptr},
        {"[1, 2, 3]", "[0, -1]", nullptr, "9", nullptr, 0x802, nullptr},
        {"[1, 2, 3]", "[0, nan]", nullptr, "9", nullptr, 0x802, nullptr},
        {"[1; 2]", "[3]", nullptr, "9", "[1; 2; 0; 9]", 0, nullptr},
        {m22, "[0, 4]", nullptr, "9", nullptr, 0x802, nullptr},
        {m22, "[3, 0]", nullptr, "[7, 8]", "[8, 2; 3, 7]", 0, nullptr},
        {"undef", "[0, 1]", nullptr, "3", "[3, 3]", 0, "3"},
        {"[1, 2]", "[0]", nullptr, "true", nullptr, 0x302, nullptr},  // type before indices
    });
}

// A mask must have the shape of v: a column mask on a row gives 0xb00, a row mask of the wrong
// length 0xb01. Unlike an index list, a mask with two true elements refuses the 1 x 1 value [8]
// with 0xb02, though the scalar 0 is repeated. A new variable has no shape to compare with, so a
// mask on it gives 0x802.
TEST(IndexAssign1, Masks)
{
    checkAssigns({
        {"[1, 2, 3]", "[false, true, true]", nullptr, "0", "[1, 0, 0]", 0, "0"},
        {"[1, 2, 3]", "[false, true, true]", nullptr, "[8, 9]", "[1, 8, 9]", 0, nullptr},
        {"[1, 2, 3]", "[false, true, true]", nullptr, "[8]", nullptr, 0xb02, nullptr},
        {"[1, 2, 3]", "[false; true; true]", nullptr, "0", nullptr, 0xb00, nullptr},
        {"[1, 2, 3]", "[false, true]", nullptr, "0", nullptr, 0xb01, nullptr},
        {"[1, 2, 3]", "[false, false, false]", nullptr, "0", "[1, 2, 3]", 0, nullptr},
        {"undef", "[true]", nullptr, "1", nullptr, 0x802, nullptr},
    });
}

// The index [] stores the whole value, but only in a new or empty variable; [1, 2] refuses it with
// 0x802. A 2 x 2 value is laid out as one row in storage order, whereas a column stays a column. A
// scalar becomes a 1 x 1 matrix in v, yet the statement value remains the scalar 5.
TEST(IndexAssign1, EmptyIndexAndRefusedIndices)
{
    checkAssigns({
        {"undef", "[]", nullptr, "[1, 2; 3, 4]", "[1, 2, 3, 4]", 0, "[1, 2, 3, 4]"},
        {"undef", "[]", nullptr, "[1; 2]", "[1; 2]", 0, nullptr},
        {"undef", "[]", nullptr, "5", "[5]", 0, "5"},
        {"[]", "[]", nullptr, "\"s\"", "[\"s\"]", 0, nullptr},
        {"[1, 2]", "[]", nullptr, "5", nullptr, 0x802, nullptr},
        {"undef", "\"s\"", nullptr, "1", nullptr, 0x303, nullptr},
        {"[1, 2]", "undef", nullptr, "1", nullptr, 0x303, nullptr},
        {"[1, 2]", "true", nullptr, "1", nullptr, 0x303, nullptr},
        {"[1, 2]", "[\"a\"]", nullptr, "1", nullptr, 0x303, nullptr},
    });
}

TEST(IndexAssign1, EmptyListOnANewVariableStoresTheEmptyMatrix)
{
    // Built by hand because the text "[]" has no element type and takes another path: there the
    // value 5 would be stored as [5], while a typed list without elements selects no place and
    // stores nothing.
    IndexHarness h;
    h.push(Variable(Vector(DOUBLE_TYPE)));  // a list of doubles without elements
    h.right() = Variable(5.0);
    ASSERT_TRUE(index_assign1(h.context()));
    EXPECT_EQ(value_text(h.v()), "[]");
}

// 2147483647 is the largest 32-bit signed integer, so it passes as an index, unlike 1e10. It would
// need 2147483648 elements, one more than such an integer can count, and the growth is refused
// with 0x306 before v changes.
TEST(IndexAssign1, GrowthBeyondReachIsOutOfMemory)
{
    checkAssigns({
        {"[1, 2]", "2147483647", nullptr, "1", nullptr, 0x306, nullptr},
        {"undef", "[0, 2147483647]", nullptr, "1", nullptr, 0x306, nullptr},
    });
}

// ---- Two indices: preparation ------------------------------------------------------------

TEST(IndexAssign2, Preparation)
{
    // A scalar variable is refused with 0x800 even if the value has the same type. With two empty
    // indices a new or empty variable takes over the value with its shape; a scalar becomes 1 x 1,
    // and here the statement value is that matrix too, ["x"] and not "x". Masks can't give a new
    // variable its size, and an empty index is refused once the matrix has elements.
    checkAssigns({
        {"5", "0", "0", "1", nullptr, 0x800, nullptr},
        {"true", "0", "0", "true", nullptr, 0x800, nullptr},
        {"\"s\"", "0", "0", "\"t\"", nullptr, 0x800, nullptr},
        {"undef", "[]", "[]", m22, m22, 0, m22},
        {"undef", "[]", "[]", "\"x\"", "[\"x\"]", 0, "[\"x\"]"},
        {"[]", "[]", "[]", "true", "[true]", 0, nullptr},
        {"undef", "[true]", "0", "1", nullptr, 0x802, nullptr},
        {"undef", "0", "[true]", "1", nullptr, 0x802, nullptr},
        {"undef", "0", "0", "undef", nullptr, 0x300, nullptr},
        {m22, "[]", "0", "1", nullptr, 0x802, nullptr},
        {m22, "0", "[]", "1", nullptr, 0x802, nullptr},
        {m22, "\"s\"", "0", "1", nullptr, 0x303, nullptr},
        {m22, "[\"s\"]", "0", "1", nullptr, 0x303, nullptr},
        {m22, "undef", "0", "1", nullptr, 0x303, nullptr},
    });
}

// ---- Scalar row index --------------------------------------------------------------------

TEST(IndexAssign2, ScalarRowSingleElement)
{
    // Two scalar indices can enlarge a matrix in both directions: row 2, column 3 on a new
    // variable gives 3 x 4 elements, all 0 except the last. Fractions are dropped, so column 1.9
    // is column 1, but -0.5 gives 0x802 here, although the one-index form takes it as 0.
    checkAssigns({
        {m22, "1", "1", "9", "[1, 2; 3, 9]", 0, "9"},
        {m22, "3", "0", "7", "[1, 2; 3, 4; 0, 0; 7, 0]", 0, "7"},
        {m22, "1", "1", "[9]", "[1, 2; 3, 9]", 0, "9"},
        {m22, "1", "1", "[9, 8]", nullptr, 0xb02, nullptr},
        {m22, "0", "1.9", "9", "[1, 9; 3, 4]", 0, nullptr},
        {m22, "0", "-0.5", "9", nullptr, 0x802, nullptr},
        {m22, "-0.5", "0", "9", nullptr, 0x802, nullptr},
        {m22, "nan", "0", "9", nullptr, 0x802, nullptr},
        {m22, "0", "inf", "9", nullptr, 0x802, nullptr},
        {m22, "0", "0", "true", nullptr, 0x302, nullptr},
        {m22, "0", "0", "undef", nullptr, 0x302, nullptr},
        {"[true, false]", "0", "0", "\"s\"", nullptr, 0x302, nullptr},
        {"undef", "2", "3", "5", "[0, 0, 0, 0; 0, 0, 0, 0; 0, 0, 0, 5]", 0, "5"},
        {"[\"a\", \"b\"]", "0", "4", "\"x\"", "[\"a\", \"b\", \"\", \"\", \"x\"]", 0, nullptr},
        {"[true]", "1", "1", "true", "[true, false; false, true]", 0, nullptr},
        {m22, "0", "\"s\"", "1", nullptr, 0x303, nullptr},
        {m22, "0", "[\"s\"]", "1", nullptr, 0x303, nullptr},
    });
}

// The column mask must be as long as a row of v, but the row index may lie beyond the last row:
// row 3 of a 2 x 3 matrix adds two rows, and the mask then writes into the second. A 1 x 1 value
// is repeated here, also under a mask. With the list [2, 0, 2] and the values 1, 2, 3, column 2
// first gets 1 and ends with 3.
TEST(IndexAssign2, ScalarRowColumnMaskAndList)
{
    checkAssigns({
        {m23Text, "1", "[true, false, true]", "0", "[1, 2, 3; 0, 5, 0]", 0, "0"},
        {m23Text, "1", "[true, false, true]", "[7, 8]", "[1, 2, 3; 7, 5, 8]", 0, "[7, 8]"},
        {m23Text, "1", "[true, false, true]", "[7, 8, 9]", nullptr, 0xb02, nullptr},
        {m23Text, "1", "[true, false, true]", "[7]", "[1, 2, 3; 7, 5, 7]", 0, "7"},
        {m23Text, "1", "[true, false]", "0", nullptr, 0xb01, nullptr},
        {m23Text, "3", "[false, true, false]", "9", "[1, 2, 3; 4, 5, 6; 0, 0, 0; 0, 9, 0]", 0, nullptr},
        {"[1, 2, 3]", "0", "[2, 0, 2]", "[1, 2, 3]", "[2, 2, 3]", 0, nullptr},
        {"[1, 2]", "0", "[5]", "1", "[1, 2, 0, 0, 0, 1]", 0, nullptr},
        {m22, "0", "[0, -1]", "1", nullptr, 0x802, nullptr},
        {m22, "0", "[0, 1]", "[1, 2, 3]", nullptr, 0xb02, nullptr},
        {m22, "0", "[0, 1]", "\"s\"", nullptr, 0x302, nullptr},
    });
}

// An all-false column mask ends the call before the value's type is tested and before any growth.
// So row 5 adds no rows to a 2 x 3 matrix, and a string is accepted for a matrix of numbers.
TEST(IndexAssign2, ColumnMaskSelectingNothingLeavesTheMatrix)
{
    checkAssigns({
        {m23Text, "0", "[false, false, false]", "9", m23Text, 0, nullptr},
        {m23Text, "5", "[false, false, false]", "\"other type\"", m23Text, 0, nullptr},
        {m33, "[0, 1]", "[false, false, false]", "9", m33, 0, nullptr},
        {m33, "[0, 1]", "[false, false, false]", "true", m33, 0, nullptr},
    });
}

// The value supplies the number of columns and the row index the number of rows: three values at
// row 2 make a 3 x 3 matrix with two filled rows above. A scalar makes a single column.
TEST(IndexAssign2, NewRowFromEmptyColumnIndex)
{
    checkAssigns({
        {"undef", "2", "[]", "[4, 5, 6]", "[0, 0, 0; 0, 0, 0; 4, 5, 6]", 0, "[4, 5, 6]"},
        {"undef", "1", "[]", "true", "[false; true]", 0, "true"},
        {"[]", "0", "[]", "\"a\"", "[\"a\"]", 0, nullptr},
    });
}

// ---- Row index list ----------------------------------------------------------------------

TEST(IndexAssign2, ListByMaskAndListByList)
{
    // Values are used up row by row: for rows 0 and 2 with columns 0 and 2, the values 1 to 4 go
    // to (0,0), (0,2), (2,0) and (2,2). Only their number counts, so [1, 2, 3, 4] and [1, 2; 3, 4]
    // give the same result. The rows follow the list, which lets [1, 0] store the second pair in
    // row 0. The mask length is tested before the type, hence 0xb01 for the string with a short
    // mask.
    checkAssigns({
        {m33, "[0, 2]", "[true, false, true]", "7", "[7, 2, 7; 4, 5, 6; 7, 8, 7]", 0, "7"},
        {m33, "[0, 2]", "[true, false, true]", "[1, 2, 3, 4]", "[1, 2, 2; 4, 5, 6; 3, 8, 4]", 0, nullptr},
        {m33, "[0, 2]", "[true, false, true]", "[1, 2; 3, 4]", "[1, 2, 2; 4, 5, 6; 3, 8, 4]", 0, nullptr},
        {m33, "[0, 2]", "[true, false, true]", "[1, 2, 3]", nullptr, 0xb02, nullptr},
        {m33, "[0, 2]", "[true, false, true]", "[5]", "[5, 2, 5; 4, 5, 6; 5, 8, 5]", 0, "5"},
        {m33, "[0, 1]", "[true, false]", "1", nullptr, 0xb01, nullptr},
        {m33, "[0, 1]", "[true, false]", "\"s\"", nullptr, 0xb01, nullptr},
        {m22, "[4]", "[true, true]", "1", "[1, 2; 3, 4; 0, 0; 0, 0; 1, 1]", 0, nullptr},
        {m22, "[0, 1]", "[3]", "1", "[1, 2, 0, 1; 3, 4, 0, 1]", 0, "1"},
        {m22, "[1, 0]", "[0, 1]", "[1, 2, 3, 4]", "[3, 4; 1, 2]", 0, nullptr},
        {m22, "[0, 0]", "[0]", "[1, 2]", "[2, 2; 3, 4]", 0, nullptr},
        {m22, "[0, -1]", "[0]", "1", nullptr, 0x802, nullptr},
        {m22, "[0, nan]", "[0]", "1", nullptr, 0x802, nullptr},
        {m22, "[0, 1]", "[0]", "true", nullptr, 0x302, nullptr},
        {"[\"a\", \"b\"]", "[0]", "[1]", "\"z\"", "[\"a\", \"z\"]", 0, nullptr},
        {"undef", "[0, 1]", "[2]", "5", "[0, 0, 5; 0, 0, 5]", 0, nullptr},
        {m22, "[0, 1]", "\"s\"", "1", nullptr, 0x303, nullptr},
        {m22, "[0, 1]", "[\"s\"]", "1", nullptr, 0x303, nullptr},
    });
}

// Repeated rows count as separate places: [0, 1, 1] wants three values and refuses two with 0xb02,
// while [1, 1] takes 5 and 6 and keeps 6. The largest row sets the growth wherever it stands, so
// [2.9, 0.2] writes rows 2 and 0 and adds one row. 2147483648 no longer fits a 32-bit signed
// integer and fails as an index with 0x802, not as a lack of memory.
TEST(IndexAssign2, ListByScalarColumn)
{
    checkAssigns({
        {m22, "[0, 3]", "1", "7", "[1, 7; 3, 4; 0, 0; 0, 7]", 0, "7"},
        {m22, "[1, 1]", "0", "[5, 6]", "[1, 2; 6, 4]", 0, "[5, 6]"},
        {m22, "[0, 1]", "0", "[9]", "[9, 2; 9, 4]", 0, "9"},
        {m22, "[0, 1, 1]", "0", "[5, 6]", nullptr, 0xb02, nullptr},
        {m22, "[2.9, 0.2]", "0", "9", "[9, 2; 3, 4; 9, 0]", 0, nullptr},
        {m22, "[-0.5]", "0", "9", nullptr, 0x802, nullptr},
        {m22, "[2147483648]", "0", "9", nullptr, 0x802, nullptr},
        {m22, "[0]", "-1", "9", nullptr, 0x802, nullptr},
        {m22, "[0]", "0", "true", nullptr, 0x302, nullptr},
        {"[\"a\"]", "[1]", "0", "\"b\"", "[\"a\"; \"b\"]", 0, nullptr},
        {"undef", "[1, 2]", "0", "5", "[0; 5; 5]", 0, nullptr},
    });
}

// ---- Empty row or column index on a new variable -------------------------------------------

TEST(IndexAssign2, NewMatrixFromAnEmptyIndex)
{
    // The empty index takes its length from the value: the number of values divided by the number
    // of places in the other index. Four values for columns [0, 2] make two rows, and three leave
    // a remainder and give 0xb01. The other dimension is the largest index plus one, so column 1
    // is added as zeros. A single value is repeated and makes one row or column. The statement
    // value is the whole new matrix.
    checkAssigns({
        {"undef", "[]", "2", "5", "[0, 0, 5]", 0, "[0, 0, 5]"},
        {"undef", "[]", "1", "[1, 2, 3]", "[0, 1; 0, 2; 0, 3]", 0, nullptr},
        {"undef", "[]", "1", "[1; 2; 3]", "[0, 1; 0, 2; 0, 3]", 0, nullptr},
        {"undef", "[]", "[0, 2]", "[1, 2, 3, 4]", "[1, 0, 2; 3, 0, 4]", 0, "[1, 0, 2; 3, 0, 4]"},
        {"undef", "[]", "[0, 2]", "[1, 2, 3]", nullptr, 0xb01, nullptr},
        {"undef", "[]", "[0, 2]", "[7]", "[7, 0, 7]", 0, nullptr},
        {"undef", "[]", "[0, 2]", "7", "[7, 0, 7]", 0, nullptr},
        {"undef", "[1, 3]", "[]", "[1, 2, 3, 4]", "[0, 0; 1, 2; 0, 0; 3, 4]", 0, nullptr},
        {"undef", "[2]", "[]", "\"a\"", "[\"\"; \"\"; \"a\"]", 0, nullptr},
        {"undef", "[0, 2]", "[]", "[1, 2, 3]", nullptr, 0xb01, nullptr},
        {"undef", "[]", "0", "true", "[true]", 0, nullptr},
        {"undef", "[]", "-1", "1", nullptr, 0x802, nullptr},
        {"undef", "[-1]", "[]", "1", nullptr, 0x802, nullptr},
        {"undef", "[]", "\"s\"", "1", nullptr, 0x303, nullptr},
        {m22, "[]", "0", "1", nullptr, 0x802, nullptr},
    });
}

// ---- Row mask ----------------------------------------------------------------------------

TEST(IndexAssign2, RowMask)
{
    // The mask must have one element for each row, and this is tested before the value's type. If
    // it selects no row, the call succeeds without looking at the column index, so even -1 or a
    // string passes, and the statement value is v itself. Otherwise the columns may grow: column 4
    // on a 3 x 2 matrix adds three, filled with 0 in the unselected row. A wrong number of values
    // gives 0xb00, but 0xb02 if the columns are chosen by a mask too.
    checkAssigns({
        {m32, "[true, false, true]", "1", "9", "[1, 9; 3, 4; 5, 9]", 0, "9"},
        {m32, "[true, false, true]", "4", "9",
         "[1, 2, 0, 0, 9; 3, 4, 0, 0, 0; 5, 6, 0, 0, 9]", 0, "9"},
        {m32, "[true, false, true]", "1", "[7, 8]", "[1, 7; 3, 4; 5, 8]", 0, nullptr},
        {m32, "[true, false, true]", "1", "[7, 8, 9]", nullptr, 0xb00, nullptr},
        {m32, "[true, false]", "1", "\"wrong type\"", nullptr, 0xb00, nullptr},
        {m32, "[true, false, true]", "1", "\"s\"", nullptr, 0x302, nullptr},
        {m32, "[false, false, false]", "-1", "9", m32, 0, m32},
        {m32, "[false, false, false]", "\"s\"", "9", m32, 0, nullptr},
        {m32, "[true, false, true]", "-1", "9", nullptr, 0x802, nullptr},
        {m33, "[true, true, false]", "[false, true, true]", "[1, 2, 3, 4]",
         "[1, 1, 2; 4, 3, 4; 7, 8, 9]", 0, "[1, 1, 2; 4, 3, 4; 7, 8, 9]"},
        {m33, "[true, true, false]", "[false, true, true]", "[1, 2, 3]", nullptr, 0xb02, nullptr},
        {m33, "[true, true, false]", "[false, true]", "1", nullptr, 0xb01, nullptr},
        {m33, "[true, true, false]", "[false, false, false]", "1", m33, 0, nullptr},
        {m32, "[true, false, true]", "[0, 1]", "[1, 2, 3, 4]", "[1, 2; 3, 4; 3, 4]", 0, nullptr},
        {m32, "[true, false, true]", "[0, 1]", "[1, 2, 3]", nullptr, 0xb00, nullptr},
        {m32, "[true, false, true]", "[3]", "9", "[1, 2, 0, 9; 3, 4, 0, 0; 5, 6, 0, 9]", 0, "9"},
        {m32, "[true, false, true]", "[0, -1]", "9", nullptr, 0x802, nullptr},
        {m32, "[true, false, true]", "\"s\"", "9", nullptr, 0x303, nullptr},
    });
}

// 70001 x 70001 is 4900140001, which wraps to 605172705 in 32 bits and would look like a possible
// size. Each index alone is in range, so only the product can show that the matrix is too large.
TEST(IndexAssign2, GrowthBeyondReachIsOutOfMemory)
{
    checkAssigns({
        {m22, "1e9", "1e9", "1", nullptr, 0x306, nullptr},
        // 70001 x 70001 overflows 32 bits; the product must be formed in 64.
        {m22, "[70000]", "70000", "1", nullptr, 0x306, nullptr},
        {"undef", "70000", "[70000]", "1", nullptr, 0x306, nullptr},
    });
}

// Index lists without elements (double matrices of no elements; [] has no element type).
TEST(IndexAssign2, ListsWithoutElements)
{
    // A separate case type is needed because the index without elements has no text form; the flag
    // says on which side it stands.
    struct Case
    {
        const char *v;
        bool emptyRows;  // the row index is the empty list, else the column index
        const char *other;
        const char *e;
        const char *expected;
        int error;
    };
    // No place is selected, so a scalar or a 1 x 1 value has nowhere to go and is ignored, while
    // [5, 6] is refused for its count of two. The three new variables end as [] even if the other
    // index names row 2.
    const Case cases[] = {
        // Nothing is written into a matrix; a value that fits no count is refused.
        {"[1, 2; 3, 4]", true, "[0]", "5", "[1, 2; 3, 4]", 0},
        {"[1, 2; 3, 4]", true, "[0]", "[5]", "[1, 2; 3, 4]", 0},
        {"[1, 2; 3, 4]", true, "[true, false]", "5", "[1, 2; 3, 4]", 0},
        {"[1, 2; 3, 4]", true, "[0]", "[5, 6]", nullptr, 0xb02},
        // A row that lies beyond the matrix still adds the rows, filled.
        {"[1, 2; 3, 4]", false, "3", "5", "[1, 2; 3, 4; 0, 0; 0, 0]", 0},
        // A new variable that would get no row or no column becomes the empty matrix.
        {"undef", true, "[0]", "5", "[]", 0},
        {"undef", false, "2", "5", "[]", 0},
        {"undef", false, "[0, 1]", "5", "[]", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.v) + (c.emptyRows ? " rows " : " columns ") + c.other);
        IndexHarness h;
        h.v() = parse_value(c.v);
        // Typed as double on purpose: the text "[]" would give the untyped empty index, which m22
        // refuses with 0x802 in the tests above.
        const Variable none{Vector(DOUBLE_TYPE)};
        h.push(c.emptyRows ? none : parse_value(c.other));
        h.left() = c.emptyRows ? parse_value(c.other) : none;
        h.right() = parse_value(c.e);
        const bool ok = index_assign2(h.context());
        if (c.error == 0) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(h.errors().empty());
            EXPECT_EQ(value_text(h.v()), c.expected);
        } else {
            EXPECT_FALSE(ok);
            // Comparing the whole list also fails the case if the call records a second error.
            EXPECT_EQ(h.errors(), std::vector<int>{c.error});
            EXPECT_EQ(value_text(h.v()), c.v);
        }
    }
}

} // namespace
