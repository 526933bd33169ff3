// Warnings, errors, assertions and the error states of the arithmetic.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    {140, "assert", builtin_placeholder, PLAIN_NAME},
    {141, "error", builtin_placeholder, PLAIN_NAME},
    {142, "warning", builtin_placeholder, PLAIN_NAME},
    {143, "set_div_by_zero_state", builtin_placeholder, PLAIN_NAME},
    {144, "set_res_is_nan_state", builtin_placeholder, PLAIN_NAME},
    {145, "set_res_is_inf_state", builtin_placeholder, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(error_builtins, rows);
