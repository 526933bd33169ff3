// The search path and the function list.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    {132, "path", builtin_placeholder, FUNCTION_COMMAND_WORD},
    {133, "set_path", builtin_placeholder, PLAIN_NAME},
    {134, "add_path", builtin_placeholder, PLAIN_NAME},
    {135, "rm_path", builtin_placeholder, PLAIN_NAME},
    {136, "fn_list", builtin_placeholder, PLAIN_NAME},
    {137, "which", builtin_placeholder, FUNCTION_COMMAND_WORD},
    {138, "update_fn_list", builtin_placeholder, PLAIN_NAME},
    {139, "rm_fn", builtin_placeholder, COMMAND_WORD},
};

} // namespace

QRL_BUILTIN_TABLE(path_builtins, rows);
