/*
 * Table-driven checks of the increment and decrement operators on a whole variable, with one index
 * and with two. Each table row passes through checkIncrements, which builds a fresh harness,
 * places the operands, runs the chosen operator through call, and compares the variable, the
 * errors and the stack with the row. The last two tests bypass the tables: one drives a two-index
 * increment with a long row list, the other checks directly how row and column positions combine.
 */
#include "index_harness.h"

#include "index_support.h"
#include "vector.h"

namespace {

// The trace of a failing row prints the enumerator's number, so with this order INC is 0 and DEC2
// is 5.
enum Op { INC, DEC, INC1, DEC1, INC2, DEC2 };

// ++v, --v, ++v[i], --v[i], ++v[i, j], --v[i, j]: v's expected value, which is also the value
// the call leaves on top of the stack, or the error code with v unchanged.
struct IncrementCase
{
    Op op;
    const char *v;
    // Null for the whole-variable operators; nothing is then pushed as an operand.
    const char *i;
    // Set only for the two-index operators.
    const char *j;
    // Null in rows that expect an error.
    const char *expected;
    int error;
};

bool call(Op op, CallContext *context)
{
    switch (op) {
    case INC: return op_increment(context);
    case DEC: return op_decrement(context);
    case INC1: return index_increment1(context);
    case DEC1: return index_decrement1(context);
    case INC2: return index_increment2(context);
    case DEC2: return index_decrement2(context);
    }
    // Reached only if op holds a value outside the six cases.
    return false;
}

void checkIncrements(const std::vector<IncrementCase> &cases)
{
    for (const IncrementCase &c : cases) {
        SCOPED_TRACE(std::string(c.v) + " op " + std::to_string(int(c.op)) + " [" +
                     (c.i ? c.i : "") + (c.j ? std::string(", ") + c.j : "") + "]");
        IndexHarness h;
        h.v() = parse_value(c.v);
        h.push(Variable(-99.0));  // a marker below the operands
        // Taken above the marker but before the index is pushed, so a successful call must use up
        // its index and leave exactly one result: depth + 1 with or without an index.
        const int depth = h.machine.stackDepth();
        if (c.i)
            h.push(parse_value(c.i));
        // The second index travels in the harness's left slot, not on the stack.
        if (c.j)
            h.left() = parse_value(c.j);
        Outcome outcome;
        outcome.ok = call(c.op, h.context());
        outcome.errors = h.errors();
        outcome.v = value_text(h.v());
        outcome.top = value_text(h.top());
        expectOutcome(outcome, c.error, c.expected, outcome.v, c.v, outcome.v);
        if (c.error == 0) {
            EXPECT_EQ(outcome.top, outcome.v) << "value left on the stack";
            EXPECT_EQ(h.machine.stackDepth(), depth + 1);
        }
    }
}

TEST(Increment, WholeVariable)
{
    checkIncrements({
        {INC, "5", nullptr, nullptr, "6", 0},
        {DEC, "5", nullptr, nullptr, "4", 0},
        {INC, "[1, 2, 3]", nullptr, nullptr, "[2, 3, 4]", 0},
        {DEC, "[1; 2]", nullptr, nullptr, "[0; 1]", 0},
        {INC, "[]", nullptr, nullptr, "[]", 0},
        {INC, "\"s\"", nullptr, nullptr, nullptr, 0x303},
        {INC, "true", nullptr, nullptr, nullptr, 0x303},
        {INC, "[true]", nullptr, nullptr, nullptr, 0x303},
        {INC, "undef", nullptr, nullptr, nullptr, 0x300},
    });
}

TEST(Increment, OneIndexTruncates)
{
    // One index cuts toward zero: 2.9 picks entry 2 and -0.9 entry 0, while -1 is refused. A
    // repeated entry counts each time, so [2, 2] turns 3 into 5. A matrix is counted row by row:
    // index 2 of [1, 2; 3, 4] is the 3.
    checkIncrements({
        {INC1, "[1, 2, 3]", "1", nullptr, "[1, 3, 3]", 0},
        {DEC1, "[1, 2, 3]", "1", nullptr, "[1, 1, 3]", 0},
        {INC1, "[1, 2, 3]", "2.9", nullptr, "[1, 2, 4]", 0},
        {INC1, "[1, 2, 3]", "-0.9", nullptr, "[2, 2, 3]", 0},
        {INC1, "[1, 2, 3]", "-1", nullptr, nullptr, 0x802},
        {INC1, "[1, 2, 3]", "3", nullptr, nullptr, 0x801},
        {INC1, "[1, 2, 3]", "nan", nullptr, nullptr, 0x802},
        {INC1, "[1, 2, 3]", "[true, false, true]", nullptr, "[2, 2, 4]", 0},
        {INC1, "[1, 2, 3]", "[2, 2]", nullptr, "[1, 2, 5]", 0},
        {INC1, "[1, 2, 3]", "[-0.5, 1]", nullptr, nullptr, 0x802},
        {INC1, "[1, 2, 3]", "[0, 3]", nullptr, nullptr, 0x801},
        {INC1, "[1, 2, 3, 4]", "[true, false, true]", nullptr, nullptr, 0xb02},
        {INC1, "[1, 2; 3, 4]", "2", nullptr, "[1, 2; 4, 4]", 0},
        {INC1, "\"s\"", "0", nullptr, nullptr, 0x800},
        {INC1, "[]", "0", nullptr, nullptr, 0x802},
        {INC1, "[\"a\"]", "0", nullptr, nullptr, 0x303},
        {INC1, "undef", "0", nullptr, nullptr, 0x300},
        {INC1, "[1, 2]", "\"s\"", nullptr, nullptr, 0x303},
        {INC1, "[1, 2]", "true", nullptr, nullptr, 0x303},
        {INC1, "[1, 2]", "[]", nullptr, nullptr, 0x802},
        {INC1, "[1, 2]", "[\"a\"]", nullptr, nullptr, 0x802},
    });
}

// An entry that is NaN or too large for a position never reaches memory outside v.
TEST(Increment, OneIndexListEntriesThatAreNoPosition)
{
    // The valid 0 comes first, so the bad entry is met later in the list. 4294967296 is 2^32,
    // which would become position 0 if cut to 32 bits; the row expects an error instead.
    checkIncrements({
        {INC1, "[1, 2, 3]", "[0, nan]", nullptr, nullptr, 0x802},
        {INC1, "[1, 2, 3]", "[0, inf]", nullptr, nullptr, 0x802},
        {INC1, "[1, 2, 3]", "[0, 1e10]", nullptr, nullptr, 0x802},
        {INC1, "[1, 2, 3]", "[0, 4294967296]", nullptr, nullptr, 0x802},
    });
}

TEST(Increment, TwoIndicesRound)
{
    const char *m = "[1, 2; 3, 4]";
    // Every row is paired with every column, so [1, 1] with [0, 0] hits the same entry four times
    // and 3 becomes 7. All-false flags select nothing, which succeeds and leaves the matrix as it
    // was.
    checkIncrements({
        {INC2, m, "1", "0", "[1, 2; 4, 4]", 0},
        {DEC2, m, "1", "0", "[1, 2; 2, 4]", 0},
        {INC2, m, "[0, 1]", "1", "[1, 3; 3, 5]", 0},
        {INC2, m, "0.5", "1", "[1, 3; 3, 4]", 0},   // 0.5 rounds to 0
        {INC2, m, "0.6", "1", "[1, 2; 3, 5]", 0},
        {INC2, m, "-0.4", "1", "[1, 3; 3, 4]", 0},
        {INC2, m, "1.5", "1", nullptr, 0x801},      // 1.5 rounds to 2
        {INC2, m, "2", "0", nullptr, 0x801},
        {INC2, m, "0", "2", nullptr, 0x801},
        {INC2, m, "[0, 2]", "0", nullptr, 0x801},
        {INC2, m, "[0, -1]", "0", nullptr, 0x802},
        {INC2, m, "[0, nan]", "0", nullptr, 0x802},
        {INC2, m, "nan", "0", nullptr, 0x802},
        {INC2, m, "1e10", "0", nullptr, 0x802},
        {INC2, m, "[true, true, false]", "0", nullptr, 0x802},
        {INC2, m, "[true, false]", "[true, true]", "[2, 3; 3, 4]", 0},
        {INC2, m, "[false, false]", "0", m, 0},
        {INC2, m, "[1, 1]", "[0, 0]", "[1, 2; 7, 4]", 0},
        {INC2, m, "\"s\"", "0", nullptr, 0x303},
        {INC2, m, "0", "[]", nullptr, 0x303},
        {INC2, m, "0", "undef", nullptr, 0x303},
        {INC2, "[]", "0", "0", nullptr, 0x802},
        {INC2, "5", "0", "0", nullptr, 0x800},
        {INC2, "[true]", "0", "0", nullptr, 0x303},
    });
}

TEST(Increment, LongListsLeaveTheInlineBuffer)
{
    // 40 rows x 2 columns; a row list of all 40 rows, twice over for the second half.
    IndexHarness h;
    Vector matrix(DOUBLE_TYPE), rows(DOUBLE_TYPE);
    for (int k = 0; k < 80; ++k)
        matrix.appendDouble(k);
    matrix.setSize(40, 2);
    // k % 40 gives 0 to 39 and then 0 to 19 again, so rows 0 to 19 are listed twice and the rest
    // once.
    for (int k = 0; k < 60; ++k)
        rows.appendDouble(k % 40);
    rows.setSize(1, 60);
    h.v() = Variable(matrix);
    h.push(Variable(rows));
    h.left() = Variable(1.0);
    ASSERT_TRUE(index_increment2(h.context()));
    const Vector &result = h.v().getVector();
    for (unsigned r = 0; r < 40; ++r) {
        EXPECT_EQ(result.getDouble(2 * r), 2.0 * r);
        // Column 1 starts as 2r + 1 and grows once per listing: row 5 goes from 11 to 13, row 25
        // from 51 to 52.
        EXPECT_EQ(result.getDouble(2 * r + 1), 2.0 * r + 1 + (r < 20 ? 2 : 1)) << r;
    }
}

TEST(Increment, PositionsCombineRowsAndColumns)
{
    IndexHarness h;
    const Variable rowIndex = parse_value("[2, 0]");
    const Variable colIndex = parse_value("[true, false, true]");
    indexing::Positions rows, cols, positions;
    ASSERT_TRUE(rounded_positions(h.context(), rowIndex, 3, rows));
    ASSERT_TRUE(rounded_positions(h.context(), colIndex, 3, cols));
    ASSERT_TRUE(positions.fromPairs(rows, cols, 3));
    ASSERT_EQ(positions.count(), 4u);
    std::vector<uint32_t> entries;
    for (uint32_t k = 0; k < positions.count(); ++k)
        entries.push_back(positions[k]);
    // Position is row * 3 + column, in the order the rows were given: row 2 with columns 0 and 2
    // gives 6 and 8, then row 0 gives 0 and 2.
    EXPECT_EQ(entries, (std::vector<uint32_t>{6, 8, 0, 2}));
    EXPECT_TRUE(h.errors().empty());
}

} // namespace
