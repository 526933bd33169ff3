// Workspace files and CSV text.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    { 78, "save_csv", builtin_placeholder, PLAIN_NAME},
    { 79, "load_csv", builtin_placeholder, PLAIN_NAME},
    { 89, "save", builtin_placeholder, FUNCTION_COMMAND_WORD},
};

} // namespace

QRL_BUILTIN_TABLE(workspace_builtins, rows);
