// Plots and their settings.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    {118, "plot", builtin_placeholder, PLAIN_NAME},
    {119, "bar", builtin_placeholder, PLAIN_NAME},
    {120, "pie", builtin_placeholder, PLAIN_NAME},
    {121, "title", builtin_placeholder, PLAIN_NAME},
    {122, "labels", builtin_placeholder, PLAIN_NAME},
    {123, "grid", builtin_placeholder, COMMAND_WORD},
    {124, "xlabel", builtin_placeholder, PLAIN_NAME},
    {125, "ylabel", builtin_placeholder, PLAIN_NAME},
    {126, "baseline", builtin_placeholder, PLAIN_NAME},
    {127, "hold", builtin_placeholder, COMMAND_WORD},
    {128, "axis", builtin_placeholder, COMMAND_WORD},
};

} // namespace

QRL_BUILTIN_TABLE(graph_builtins, rows);
