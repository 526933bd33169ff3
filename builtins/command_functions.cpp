// Console, workspace, output and tee commands.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    { 87, "load", builtin_placeholder, COMMAND_WORD},
    { 88, "merge", builtin_placeholder, COMMAND_WORD},
    { 90, "clear", builtin_placeholder, COMMAND_WORD},
    { 93, "clc", builtin_placeholder, COMMAND_WORD},
    { 94, "cls", builtin_placeholder, COMMAND_WORD},
    { 95, "quit", builtin_placeholder, COMMAND_WORD},
    { 96, "exit", builtin_placeholder, COMMAND_WORD},
    {100, "who", builtin_placeholder, FUNCTION_COMMAND_WORD},
    {101, "whos", builtin_placeholder, FUNCTION_COMMAND_WORD},
    {105, "print", builtin_placeholder, PLAIN_NAME},
    {106, "disp", builtin_placeholder, COMMAND_WORD},
    {107, "format", builtin_placeholder, COMMAND_WORD},
    {108, "editrc", builtin_placeholder, COMMAND_WORD},
    {109, "vimrc", builtin_placeholder, COMMAND_WORD},
    {110, "viewrc", builtin_placeholder, COMMAND_WORD},
    {111, "tee", builtin_placeholder, COMMAND_WORD},
    {112, "tee_rc", builtin_placeholder, PLAIN_NAME},
    {113, "set_tee_rc", builtin_placeholder, PLAIN_NAME},
    {114, "tee_cc", builtin_placeholder, PLAIN_NAME},
    {115, "set_tee_cc", builtin_placeholder, PLAIN_NAME},
    {116, "prefs", builtin_placeholder, COMMAND_WORD},
    {117, "printer", builtin_placeholder, COMMAND_WORD},
};

} // namespace

QRL_BUILTIN_TABLE(command_builtins, rows);
