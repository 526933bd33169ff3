// Sums, products and means; minimum and maximum; counting, searching and sizes.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    { 38, "size", builtin_placeholder, PLAIN_NAME},
    { 41, "length", builtin_placeholder, PLAIN_NAME},
    { 42, "sum", builtin_placeholder, PLAIN_NAME},
    { 43, "sumsq", builtin_placeholder, PLAIN_NAME},
    { 44, "prod", builtin_placeholder, PLAIN_NAME},
    { 45, "mean", builtin_placeholder, PLAIN_NAME},
    { 50, "any", builtin_placeholder, PLAIN_NAME},
    { 51, "all", builtin_placeholder, PLAIN_NAME},
    { 54, "min", builtin_placeholder, PLAIN_NAME},
    { 55, "max", builtin_placeholder, PLAIN_NAME},
    { 70, "count", builtin_placeholder, PLAIN_NAME},
    { 73, "find", builtin_placeholder, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(reduction_builtins, rows);
