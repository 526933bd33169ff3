// File-system, file query and editor commands.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    { 80, "edit", builtin_placeholder, COMMAND_WORD},
    { 81, "vim", builtin_placeholder, COMMAND_WORD},
    { 82, "view", builtin_placeholder, COMMAND_WORD},
    { 83, "ls", builtin_placeholder, FUNCTION_COMMAND_WORD},
    { 84, "pwd", builtin_placeholder, FUNCTION_COMMAND_WORD},
    { 85, "cd", builtin_placeholder, FUNCTION_COMMAND_WORD},
    { 86, "run", builtin_placeholder, COMMAND_WORD},
    { 91, "exists", builtin_placeholder, FUNCTION_COMMAND_WORD},
    { 92, "fn_exists", builtin_placeholder, FUNCTION_COMMAND_WORD},
    { 97, "rm", builtin_placeholder, FUNCTION_COMMAND_WORD},
    { 98, "rmdir", builtin_placeholder, FUNCTION_COMMAND_WORD},
    { 99, "mkdir", builtin_placeholder, FUNCTION_COMMAND_WORD},
    {102, "cp", builtin_placeholder, FUNCTION_COMMAND_WORD},
    {103, "mv", builtin_placeholder, FUNCTION_COMMAND_WORD},
    {104, "grep", builtin_placeholder, FUNCTION_COMMAND_WORD},
};

} // namespace

QRL_BUILTIN_TABLE(file_builtins, rows);
