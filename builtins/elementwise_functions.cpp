// Element-wise numeric built-ins of one and two arguments, integer tests and factorial.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    { 24, "sqrt", builtin_placeholder, PLAIN_NAME},
    { 25, "cbrt", builtin_placeholder, PLAIN_NAME},
    { 26, "abs", builtin_placeholder, PLAIN_NAME},
    { 27, "exp", builtin_placeholder, PLAIN_NAME},
    { 28, "pow2", builtin_placeholder, PLAIN_NAME},
    { 29, "pow10", builtin_placeholder, PLAIN_NAME},
    { 30, "log", builtin_placeholder, PLAIN_NAME},
    { 31, "log2", builtin_placeholder, PLAIN_NAME},
    { 32, "log10", builtin_placeholder, PLAIN_NAME},
    { 46, "d2r", builtin_placeholder, PLAIN_NAME},
    { 47, "r2d", builtin_placeholder, PLAIN_NAME},
    { 49, "sign", builtin_placeholder, PLAIN_NAME},
    { 52, "is_inf", builtin_placeholder, PLAIN_NAME},
    { 53, "is_nan", builtin_placeholder, PLAIN_NAME},
    { 61, "hypot", builtin_placeholder, PLAIN_NAME},
    { 65, "fact", builtin_placeholder, PLAIN_NAME},
    { 66, "ceil", builtin_placeholder, PLAIN_NAME},
    { 67, "fix", builtin_placeholder, PLAIN_NAME},
    { 68, "floor", builtin_placeholder, PLAIN_NAME},
    { 69, "round", builtin_placeholder, PLAIN_NAME},
    { 71, "mod", builtin_placeholder, PLAIN_NAME},
    { 72, "rem", builtin_placeholder, PLAIN_NAME},
    { 74, "is_odd", builtin_placeholder, PLAIN_NAME},
    { 75, "is_even", builtin_placeholder, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(elementwise_builtins, rows);
