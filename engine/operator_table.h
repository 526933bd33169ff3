#pragma once

struct CallContext;

// Every operator, range, truth test, indexing and increment function that the interpreter
// calls has this form: it reads its operands through the call context, writes its result onto
// the value stack and returns false only after it recorded an error on the machine.
using OperatorFunction = bool (*)(CallContext *);

// The functions the interpreter calls through the operator table, one slot each. ORDER SLOT:
// the table's members, the default bodies and the names are all generated from this list.
#define QRL_OPERATOR_SLOTS(X) \
    X(op_add)                 \
    X(op_subtract)            \
    X(op_multiply)            \
    X(op_left_divide)         \
    X(op_elem_multiply)       \
    X(op_elem_left_divide)    \
    X(op_right_divide)        \
    X(op_elem_right_divide)   \
    X(op_power)               \
    X(op_elem_power)          \
    X(op_remainder)           \
    X(op_less)                \
    X(op_less_equal)          \
    X(op_greater)             \
    X(op_greater_equal)       \
    X(op_equal)               \
    X(op_not_equal)           \
    X(op_and)                 \
    X(op_or)                  \
    X(op_regexp_match)        \
    X(make_range)             \
    X(op_negate)              \
    X(op_not)                 \
    X(op_unary_plus)          \
    X(op_transpose)           \
    X(condition_value)        \
    X(make_step_range)        \
    X(index_read1)            \
    X(index_read2)            \
    X(index_assign1)          \
    X(index_assign2)          \
    X(index_delete1)          \
    X(index_delete2)          \
    X(op_increment)           \
    X(op_decrement)           \
    X(index_increment1)       \
    X(index_decrement1)       \
    X(index_increment2)       \
    X(index_decrement2)

// The table the interpreter dispatches through. The engine fills every slot with a body that
// records ERR_OPERATION_NOT_SUPPORTED "Operation not supported" and fails; the operators library
// replaces the slots with the real functions through its install function, e.g.
//
//     void install_operators() { operatorTable.op_add = &op_add; ... }
//
// so the operators link the engine and never the other way round.
struct OperatorTable
{
#define QRL_OPERATOR_MEMBER(name) OperatorFunction name;
    QRL_OPERATOR_SLOTS(QRL_OPERATOR_MEMBER)
#undef QRL_OPERATOR_MEMBER
};

extern OperatorTable operatorTable;

// The operators whose cases on double and boolean scalars the interpreter computes in its
// own loop (+ - * / \ % ^ and their element-wise forms, the comparisons, & | ! unary -, the
// truth of a condition, v[i] of a double matrix and an index inside it, v[i] = e of a double or
// boolean e into a row or column of its type, i inside it or just past its end): install_operators
// records here the functions it installs, which give the same results on those cases. A slot
// of operatorTable that holds any other function (the default bodies, a test's stand-in) is
// always called. All slots are null until then.
extern OperatorTable inlineScalarOperators;

// Puts the "Operation not supported" body back into every slot (tests use it to start clean).
void reset_operator_table();

// With `on`, every slot of operatorTable gets a function that calls the one the slot held, so
// that the interpreter calls the operators for every case and computes none on scalars itself;
// with `on` false the slots get back what they held. The tests and the command-text fuzz target
// compare runs of the same code both ways.
void call_every_operator(bool on);

