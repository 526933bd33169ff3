/*
 * Binds the library's operator functions to the engine's table: one pointer assignment per slot,
 * from arithmetic through comparison, ranges and indexing to increments. There is no test and no
 * failure path, so a repeated call stores the same pointers again.
 */
#include "install_operators.h"

#include "arithmetic_functions.h"
#include "array_functions.h"
#include "increment_functions.h"
#include "logical_functions.h"
#include "operator_table.h"
#include "variable_functions.h"

void install_operators()
{
    // A reference, so the assignments below write into the shared table itself.
    OperatorTable &t = operatorTable;

    t.op_add = &op_add;
    t.op_subtract = &op_subtract;
    t.op_multiply = &op_multiply;
    t.op_left_divide = &op_left_divide;
    t.op_elem_multiply = &op_elem_multiply;
    t.op_elem_left_divide = &op_elem_left_divide;
    t.op_right_divide = &op_right_divide;
    t.op_elem_right_divide = &op_elem_right_divide;
    t.op_power = &op_power;
    t.op_elem_power = &op_elem_power;
    t.op_remainder = &op_remainder;
    t.op_negate = &op_negate;
    t.op_unary_plus = &op_unary_plus;

    t.op_less = &op_less;
    t.op_less_equal = &op_less_equal;
    t.op_greater = &op_greater;
    t.op_greater_equal = &op_greater_equal;
    t.op_equal = &op_equal;
    t.op_not_equal = &op_not_equal;
    t.op_and = &op_and;
    t.op_or = &op_or;
    t.op_not = &op_not;
    t.condition_value = &condition_value;

    t.op_transpose = &op_transpose;
    t.make_range = &make_range;
    t.make_step_range = &make_step_range;
    t.op_regexp_match = &op_regexp_match;

    t.index_read1 = &index_read1;
    t.index_read2 = &index_read2;
    t.index_assign1 = &index_assign1;
    t.index_assign2 = &index_assign2;
    t.index_delete1 = &index_delete1;
    t.index_delete2 = &index_delete2;
    t.op_increment = &op_increment;
    t.op_decrement = &op_decrement;
    t.index_increment1 = &index_increment1;
    t.index_decrement1 = &index_decrement1;
    t.index_increment2 = &index_increment2;
    t.index_decrement2 = &index_decrement2;

    // Must stay after the last slot assignment: it takes the table as it stands here, and a slot
    // set further down would not be part of what it passes on.
    inlineScalarOperators = t;
}
