#pragma once

#include <cstdint>

struct CallContext;
class Variable;

// Increments and decrements that change a variable where it stands: the whole variable
// (v += 1 compiled as OP_INCREMENT and OP_DECREMENT), the elements one index selects
// (OP_INCREMENT_INDEX1, OP_DECREMENT_INDEX1), or the elements a row and a column index select
// (OP_INCREMENT_INDEX2, OP_DECREMENT_INDEX2). They work on doubles only. Each returns false after
// it recorded exactly one error; a failure leaves the variable unchanged.

bool op_increment(CallContext *context);
bool op_decrement(CallContext *context);
bool index_increment1(CallContext *context);
bool index_decrement1(CallContext *context);
bool index_increment2(CallContext *context);
bool index_decrement2(CallContext *context);

namespace indexing { class Positions; }

// The element positions that `index` selects in a dimension of `dimension` entries, for
// v[i, j] += 1 and v[i, j] -= 1: a double scalar rounded to the nearest integer (ties to even),
// a double list likewise entry by entry, or the true entries of a boolean mask of exactly
// `dimension` elements. False after it recorded the error.
bool rounded_positions(CallContext *context, const Variable &index, uint32_t dimension,
                       indexing::Positions &out);
