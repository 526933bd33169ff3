// Type and file tests.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    {146, "is_line", builtin_placeholder, PLAIN_NAME},
    {147, "is_row", builtin_placeholder, PLAIN_NAME},
    {148, "is_column", builtin_placeholder, PLAIN_NAME},
    {149, "is_file", builtin_placeholder, PLAIN_NAME},
    {150, "is_dir", builtin_placeholder, PLAIN_NAME},
    {151, "path_exists", builtin_placeholder, PLAIN_NAME},
    {152, "is_vector", builtin_placeholder, PLAIN_NAME},
    {153, "is_scalar", builtin_placeholder, PLAIN_NAME},
    {154, "is_empty", builtin_placeholder, PLAIN_NAME},
    {155, "is_double", builtin_placeholder, PLAIN_NAME},
    {156, "is_string", builtin_placeholder, PLAIN_NAME},
    {157, "is_bool", builtin_placeholder, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(type_builtins, rows);
