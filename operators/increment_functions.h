#pragma once

#include <cstdint>

struct CallContext;
class Variable;

// Increments and decrements that change a variable where it stands: the whole variable
// (v += 1 compiled as opcode 99 and 100), the elements one index selects (101, 102), or the
// elements a row and a column index select (103, 104). They work on doubles only. Each returns
// false after it recorded exactly one error; a failure leaves the variable unchanged.

bool op_increment(CallContext *context);
bool op_decrement(CallContext *context);
bool index_increment1(CallContext *context);
bool index_decrement1(CallContext *context);
bool index_increment2(CallContext *context);
bool index_decrement2(CallContext *context);

// The element positions that an index selects in one dimension, or the positions of every pair
// of a row and a column. Up to 32 positions live in the inline buffer, so the common small
// cases allocate nothing. `error` is 0 for a usable list, else the code to raise.
class IndexList
{
public:
    // Positions of `index` in a dimension of `dimension` entries: a double scalar rounded to
    // the nearest integer (ties to even), a double list likewise entry by entry, or the true
    // entries of a boolean mask of exactly `dimension` elements.
    IndexList(const Variable &index, unsigned dimension);
    // Storage positions row * columnCount + column of every pair, rows outer, columns inner.
    IndexList(const IndexList &rows, const IndexList &columns, unsigned columnCount);
    ~IndexList();

    IndexList(const IndexList &) = delete;
    IndexList &operator=(const IndexList &) = delete;

    uint32_t count = 0;
    uint32_t *entries = nullptr;
    uint32_t buffer[32];
    int error = 0;

private:
    // Room for n entries: the inline buffer or an array of its own; sets 0x306 on failure.
    bool reserve(uint64_t n);
};
