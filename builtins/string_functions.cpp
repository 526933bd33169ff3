// String functions.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    {158, "left", builtin_placeholder, PLAIN_NAME},
    {159, "right", builtin_placeholder, PLAIN_NAME},
    {160, "strpos", builtin_placeholder, PLAIN_NAME},
    {161, "strcont", builtin_placeholder, PLAIN_NAME},
    {162, "trimmed", builtin_placeholder, PLAIN_NAME},
    {163, "toupper", builtin_placeholder, PLAIN_NAME},
    {164, "tolower", builtin_placeholder, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(string_builtins, rows);
