// Every indexing and increment function on random pairings of values, indices and right-hand
// sides: none may crash or touch memory outside its values (the sanitizers watch), a failing
// call records exactly one error and leaves the variable as it was, and a succeeding call
// records nothing and leaves only well-formed values.

#include "index_harness.h"

#include "vector.h"

#include <random>

namespace {

const char *const values[] = {
    "undef", "5", "true", "\"s\"", "[]", "[1]", "[1, 2, 3]", "[1; 2; 3]", "[1, 2; 3, 4]",
    "[1, 2, 3; 4, 5, 6]", "[true, false, true]", "[true, false; false, true]",
    "[\"a\", \"b\"]", "[\"a\"; \"b\"; \"c\"]",
};

const char *const indices[] = {
    "undef", "0", "1", "2.9", "-0.5", "-1", "3", "7", "nan", "inf", "1e10", "2147483648",
    "70000", "true", "\"s\"", "[]", "[0]", "[1, 0]", "[0, 0, 2]", "[2; 1]", "[0, -1]",
    "[0, nan]", "[5]", "[70000]", "[true]", "[true, false]", "[false, false]",
    "[true, false, true]", "[false; true; true]", "[true, true; false, true]", "[\"a\"]",
};

const char *const rights[] = {
    "undef", "9", "true", "\"z\"", "[]", "[7]", "[7, 8]", "[7; 8; 9]", "[7, 8; 9, 10]",
    "[true]", "[false, true]", "[\"y\"]", "[\"x\", \"w\"]",
};

using Function = bool (*)(CallContext *);
struct Entry
{
    Function function;
    int indexCount;
    bool usesRight;
};
const Entry functions[] = {
    {index_read1, 1, false},      {index_read2, 2, false},      {index_assign1, 1, true},
    {index_assign2, 2, true},     {index_delete1, 1, false},    {index_delete2, 2, false},
    {op_increment, 0, false},     {op_decrement, 0, false},     {index_increment1, 1, false},
    {index_decrement1, 1, false}, {index_increment2, 2, false}, {index_decrement2, 2, false},
};

bool wellFormed(const std::string &text)
{
    return text.find('<') == std::string::npos;
}

template <typename T, size_t N>
const T &pick(std::mt19937 &random, const T (&array)[N])
{
    return array[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

TEST(IndexingRandom, InvariantsHoldForEveryPairing)
{
    std::mt19937 random(20261212);
    for (int round = 0; round < 10000; ++round) {
        const Entry &entry = pick(random, functions);
        const char *v = pick(random, values);
        const char *i = pick(random, indices);
        const char *j = pick(random, indices);
        const bool read = entry.function == index_read1 || entry.function == index_read2;
        const bool deletion = entry.function == index_delete1 || entry.function == index_delete2;
        const char *e = deletion ? "[]" : pick(random, rights);
        SCOPED_TRACE(std::to_string(round) + ": v = " + v + ", i = " + i + ", j = " + j +
                     ", e = " + e);

        IndexHarness h;
        if (read) {
            // v in the top cell, i in the left slot, j in the right slot.
            h.push(parse_value(v));
            h.left() = parse_value(i);
            if (entry.indexCount == 2)
                h.right() = parse_value(j);
        } else {
            // v in the table beside a second holder w; i in the top cell, j in the left slot.
            h.v() = parse_value(v);
            h.w() = h.v();
            if (entry.indexCount >= 1)
                h.push(parse_value(i));
            if (entry.indexCount == 2)
                h.left() = parse_value(j);
            if (entry.usesRight || deletion)
                h.right() = parse_value(e);
        }

        const bool ok = entry.function(h.context());
        const std::vector<int> errors = h.errors();
        if (ok) {
            ASSERT_TRUE(errors.empty()) << "error 0x" << std::hex << errors[0];
            ASSERT_TRUE(wellFormed(value_text(h.top()))) << value_text(h.top());
            ASSERT_TRUE(wellFormed(value_text(h.v()))) << value_text(h.v());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            ASSERT_EQ(value_text(read ? h.top() : h.v()), v);
        }
        if (!read) {
            ASSERT_EQ(value_text(h.w()), v) << "a second holder changed";
        }
    }
}

} // namespace
