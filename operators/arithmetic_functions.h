#pragma once

struct CallContext;

// Arithmetic operators of the script language. Each takes the interpreter's call context
// (left operand in the left slot, right operand in the right slot, the left operand's cell as
// the value stack's current cell), puts its result into that cell and returns true, or records
// one error and returns false with nothing written.

bool op_add(CallContext *context);               // +
bool op_subtract(CallContext *context);          // -
bool op_elem_multiply(CallContext *context);     // .*
bool op_elem_right_divide(CallContext *context); // ./
bool op_elem_left_divide(CallContext *context);  // .\  (right ÷ left)
bool op_elem_power(CallContext *context);        // .^
bool op_remainder(CallContext *context);         // %
bool op_multiply(CallContext *context);          // *  matrix product
bool op_power(CallContext *context);             // ^  scalar base only
bool op_right_divide(CallContext *context);      // /  A × B⁻¹
bool op_left_divide(CallContext *context);       // \  A⁻¹ × B

// Unary operators: the operand is in the left slot and its own cell is the current cell.
bool op_negate(CallContext *context);            // prefix -
bool op_unary_plus(CallContext *context);        // prefix +
