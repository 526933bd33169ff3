// Determinant, rank and inverse.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    {129, "inv", builtin_placeholder, PLAIN_NAME},
    {130, "rank", builtin_placeholder, PLAIN_NAME},
    {131, "det", builtin_placeholder, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(matrix_builtins, rows);
