// Shapes, parts and vector products.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    { 48, "reshape", builtin_placeholder, PLAIN_NAME},
    { 56, "sc", builtin_placeholder, PLAIN_NAME},
    { 57, "cs", builtin_placeholder, PLAIN_NAME},
    { 59, "dot", builtin_placeholder, PLAIN_NAME},
    { 60, "cross", builtin_placeholder, PLAIN_NAME},
    { 62, "lpart", builtin_placeholder, PLAIN_NAME},
    { 63, "rpart", builtin_placeholder, PLAIN_NAME},
    { 64, "part", builtin_placeholder, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(shape_builtins, rows);
