// Matrix constructors and random numbers.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    { 33, "zeros", builtin_placeholder, PLAIN_NAME},
    { 34, "ones", builtin_placeholder, PLAIN_NAME},
    { 35, "eye", builtin_placeholder, PLAIN_NAME},
    { 36, "mtrue", builtin_placeholder, PLAIN_NAME},
    { 37, "mfalse", builtin_placeholder, PLAIN_NAME},
    { 39, "rand", builtin_placeholder, PLAIN_NAME},
    { 40, "randi", builtin_placeholder, PLAIN_NAME},
    { 58, "diag", builtin_placeholder, PLAIN_NAME},
    { 76, "inf", builtin_placeholder, PLAIN_NAME},
    { 77, "nan", builtin_placeholder, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(constructor_builtins, rows);
