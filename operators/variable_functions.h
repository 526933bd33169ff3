#pragma once

struct CallContext;

// Transpose, ranges and the pattern match of the script language. Calling convention as for
// the arithmetic operators: the result replaces the value stack's current cell; false after
// one error record with nothing written.

// a' : the operand in the left slot (and in the current cell).
bool op_transpose(CallContext *context);
// a:b : start in the left slot, end in the right slot.
bool make_range(CallContext *context);
// a:s:b : start in the current cell, step in the left slot, end in the right slot.
bool make_step_range(CallContext *context);
// s ~ p : subject in the left slot, pattern (or pattern list) in the right slot.
bool op_regexp_match(CallContext *context);
