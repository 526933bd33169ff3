// Radix and value-type conversion.
#include "builtin_table.h"

namespace {

const BuiltinRow rows[] = {
    {165, "bool2num", builtin_placeholder, PLAIN_NAME},
    {166, "bool2str", builtin_placeholder, PLAIN_NAME},
    {167, "num2bool", builtin_placeholder, PLAIN_NAME},
    {168, "num2str", builtin_placeholder, PLAIN_NAME},
    {169, "str2bool", builtin_placeholder, PLAIN_NAME},
    {170, "str2num", builtin_placeholder, PLAIN_NAME},
    {171, "bin2oct", builtin_placeholder, PLAIN_NAME},
    {172, "bin2dec", builtin_placeholder, PLAIN_NAME},
    {173, "bin2hex", builtin_placeholder, PLAIN_NAME},
    {174, "oct2bin", builtin_placeholder, PLAIN_NAME},
    {175, "oct2dec", builtin_placeholder, PLAIN_NAME},
    {176, "oct2hex", builtin_placeholder, PLAIN_NAME},
    {177, "dec2bin", builtin_placeholder, PLAIN_NAME},
    {178, "dec2oct", builtin_placeholder, PLAIN_NAME},
    {179, "dec2hex", builtin_placeholder, PLAIN_NAME},
    {180, "hex2bin", builtin_placeholder, PLAIN_NAME},
    {181, "hex2oct", builtin_placeholder, PLAIN_NAME},
    {182, "hex2dec", builtin_placeholder, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(convert_builtins, rows);
