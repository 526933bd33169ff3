#pragma once

struct CallContext;

// Comparison, equality and logical operators of the script language, and the truth test of
// conditional jumps. Calling convention as for the arithmetic operators: the result replaces
// the value stack's current cell (the left operand's); false after one error record with
// nothing written. None of them consults an error mode.

bool op_less(CallContext *context);          // <
bool op_less_equal(CallContext *context);    // <=
bool op_greater(CallContext *context);       // >
bool op_greater_equal(CallContext *context); // >=
bool op_equal(CallContext *context);         // ==
bool op_not_equal(CallContext *context);     // !=
bool op_and(CallContext *context);           // &
bool op_or(CallContext *context);            // |

// ! : the operand in the left slot (and in the current cell), negated element by element.
bool op_not(CallContext *context);

// Truth of the value in the left slot, stored as a boolean into the current cell: the test
// behind the conditional jumps.
bool condition_value(CallContext *context);
