/*
 * Checks the removal of elements, rows and columns by assigning [], through index_delete1 for one
 * index and index_delete2 for two. checkDeletes sets up a new IndexHarness for each row of a
 * table, with the first index on the value stack, the second in the left operand and [] in the
 * right one. After a successful call v and the top cell must show the same text; after a failing
 * one v must be unchanged and exactly one error recorded.
 */
#include "index_harness.h"

namespace {

// v[i] = [] (j null) or v[i, j] = []: v's expected value, which is also the statement value,
// or the error code with v unchanged.
struct DeleteCase
{
    const char *v;
    const char *i;
    const char *j;
    // Null only where an error is expected, since a successful case compares it with a
    // std::string.
    const char *expected;
    int error;
};

void checkDeletes(const std::vector<DeleteCase> &cases)
{
    for (const DeleteCase &c : cases) {
        SCOPED_TRACE(std::string(c.v) + " [" + c.i + (c.j ? std::string(", ") + c.j : "") +
                     "] = []");
        IndexHarness h;
        h.v() = parse_value(c.v);
        h.push(parse_value(c.i));
        if (c.j)
            h.left() = parse_value(c.j);
        h.right() = parse_value("[]");
        Outcome outcome;
        outcome.ok = c.j ? index_delete2(h.context()) : index_delete1(h.context());
        outcome.errors = h.errors();
        outcome.v = value_text(h.v());
        outcome.top = value_text(h.top());
        // The deletion works on v itself, so v's text is passed for both outcomes: the shortened
        // value or, after an error, the old one.
        expectOutcome(outcome, c.error, c.expected, outcome.v, c.v, outcome.v);
        if (c.error == 0) {
            EXPECT_EQ(outcome.top, outcome.v) << "statement value";
        }
    }
}

// Repeated indices remove an element once: [2, 0, 2] takes 1 and 3 out of [1, 2, 3, 4]. The first
// bad element of a list decides the error, so -2 before 7 gives 0x802 and not 0x801. A mask may
// lie in either direction but must have the full length. An empty index removes nothing, and
// removing everything leaves [].
TEST(IndexDelete1, Elements)
{
    checkDeletes({
        {"[1, 2, 3]", "1", nullptr, "[1, 3]", 0},
        {"[1; 2; 3]", "1", nullptr, "[1; 3]", 0},
        {"[5]", "0", nullptr, "[]", 0},
        {"[1, 2, 3]", "[0, 1, 2]", nullptr, "[]", 0},
        {"[1, 2, 3]", "[true, true, true]", nullptr, "[]", 0},
        {"[1, 2, 3]", "2.9", nullptr, "[1, 2]", 0},
        {"[1, 2, 3]", "-0.5", nullptr, nullptr, 0x802},
        {"[1, 2, 3]", "3", nullptr, nullptr, 0x801},
        {"[1, 2, 3]", "nan", nullptr, nullptr, 0x802},
        {"[1, 2, 3, 4]", "[2, 0, 2]", nullptr, "[2, 4]", 0},
        {"[1, 2, 3, 4]", "[0, 7]", nullptr, nullptr, 0x801},
        {"[1, 2, 3, 4]", "[0, -2, 7]", nullptr, nullptr, 0x802},
        {"[1, 2, 3, 4]", "[false, false, true, true]", nullptr, "[1, 2]", 0},
        {"[1, 2, 3, 4]", "[false; false; true; true]", nullptr, "[1, 2]", 0},
        {"[1, 2, 3, 4]", "[false, false, true]", nullptr, nullptr, 0x802},
        {"[1, 2]", "[]", nullptr, "[1, 2]", 0},
        {"[\"a\", \"b\", \"c\"]", "1", nullptr, "[\"a\", \"c\"]", 0},
        {"[true, false, true]", "[0]", nullptr, "[false, true]", 0},
    });
}

// One index works only on a row or a column, as a 2 x 2 matrix with one element missing would have
// no shape. Unsuitable index types all give 0x802 here.
TEST(IndexDelete1, Refusals)
{
    checkDeletes({
        {"[1, 2; 3, 4]", "0", nullptr, nullptr, 0x802},
        {"5", "0", nullptr, nullptr, 0x800},
        {"undef", "0", nullptr, nullptr, 0x300},
        {"[]", "0", nullptr, nullptr, 0x801},
        {"[1, 2]", "true", nullptr, nullptr, 0x802},
        {"[1, 2]", "\"s\"", nullptr, nullptr, 0x802},
        {"[1, 2]", "undef", nullptr, nullptr, 0x802},
        {"[1, 2]", "[\"a\"]", nullptr, nullptr, 0x802},
    });
}

const char *m = "[1, 2, 3; 4, 5, 6]";

// One index must cover its whole dimension, and the other then names what is removed. Order and
// repetition don't matter: [2, 1, 0, 0] covers columns 0 to 2, so row 1 goes. If both cover
// everything, the result is []. In a matrix of one row, [0, 0] already covers all rows.
TEST(IndexDelete2, RowsAndColumns)
{
    checkDeletes({
        {m, "0", "[0, 1, 2]", "[4, 5, 6]", 0},
        {m, "1", "[2, 1, 0, 0]", "[1, 2, 3]", 0},
        {m, "1.9", "[0, 1, 2]", "[1, 2, 3]", 0},
        {m, "[0, 1]", "1", "[1, 3; 4, 6]", 0},
        {m, "[1, 0]", "2", "[1, 2; 4, 5]", 0},
        {m, "[0, 1]", "[2, 0, 1]", "[]", 0},
        {m, "[0, 1]", "[0, 2]", "[2; 5]", 0},
        {m, "[1, 1]", "[0, 1, 2]", "[1, 2, 3]", 0},
        {m, "[true, true]", "[0, 1, 2]", "[]", 0},
        {m, "[false, true]", "[0, 1, 2]", "[1, 2, 3]", 0},
        {m, "[0, 1]", "[false, true, false]", "[1, 3; 4, 6]", 0},
        {m, "[0, 1]", "[true, true, true]", "[]", 0},
        {"[1, 2, 3]", "0", "[0, 1, 2]", "[]", 0},
        {"[1, 2, 3]", "[0, 0]", "1", "[1, 3]", 0},
        {"[\"a\", \"b\"; \"c\", \"d\"]", "[0, 1]", "0", "[\"b\"; \"d\"]", 0},
        {"[true, false; false, true]", "1", "[0, 1]", "[true, false]", 0},
    });
}

// Coverage is judged by the distinct indices, not by the length of the list: [0, 0] has two
// entries but misses row 1, so column 1 can't be removed. Two scalars are refused even on a single
// row. A row mask beside a scalar column gives 0x802 although it covers both rows.
TEST(IndexDelete2, Refusals)
{
    checkDeletes({
        {m, "[1, 1]", "[0, 1]", nullptr, 0x802},
        {m, "0", "1", nullptr, 0x802},
        {m, "0", "[0, 1]", nullptr, 0x802},
        {m, "2", "[0, 1, 2]", nullptr, 0x801},
        {m, "-0.5", "[0, 1, 2]", nullptr, 0x802},
        {m, "0", "[0, 1, 3]", nullptr, 0x801},
        {m, "[0, 1]", "-1", nullptr, 0x801},  // a negative column is out of bounds here
        {m, "[0, 1]", "3", nullptr, 0x801},
        {m, "[0, 2]", "1", nullptr, 0x801},
        {m, "[0, 0]", "1", nullptr, 0x802},
        {m, "[true, false, true]", "[0, 1, 2]", nullptr, 0xb00},
        {m, "[0, 1]", "[true, false]", nullptr, 0xb01},
        {m, "[true, true]", "0", nullptr, 0x802},
        {m, "[0, 1]", "\"s\"", nullptr, 0x802},
        {m, "\"s\"", "[0, 1, 2]", nullptr, 0x802},
        {m, "[]", "[0, 1, 2]", nullptr, 0x802},
        {m, "[5, 0]", "[0, -1]", nullptr, 0x801},  // all rows are read before the columns
        {"[1, 2, 3]", "0", "1", nullptr, 0x802},
        {"5", "[0, 0]", "[0, 0]", nullptr, 0x800},
        {"undef", "[0, 0]", "[0, 0]", nullptr, 0x300},
        {"[]", "0", "[0, 0]", nullptr, 0x801},
    });
}

} // namespace
