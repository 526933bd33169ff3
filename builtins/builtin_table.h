#pragma once

#include "function_map.h"

#include <cstddef>

struct CallContext;

// One row of a family's registration table: the name's function identifier (the built-ins
// hold 0 to 182, in a fixed order that stored byte code and the function list rely on), the
// name, the native function and whether the name starts command syntax.
enum BuiltinWords : unsigned char {
    PLAIN_NAME = 0,
    COMMAND_WORD = 1,           // `ls a b`: the rest of the line is string arguments
    FUNCTION_COMMAND_WORD = 3,  // a command word that is an ordinary call before "("
};

struct BuiltinRow
{
    int id;
    const char *name;
    NativeFunction function;
    BuiltinWords words;
};

struct BuiltinTable
{
    const BuiltinRow *rows;
    std::size_t count;
};

// The body of a name whose built-in is not written yet: records "Operation not supported" and
// leaves the boolean false in place of the arguments.
bool builtin_placeholder(CallContext *context);

// The family tables; each family's source file defines its own.
extern const BuiltinTable command_builtins;     // console, workspace, output and tee commands
extern const BuiltinTable file_builtins;        // file-system, file query and editor commands
extern const BuiltinTable path_builtins;        // search path and function list
extern const BuiltinTable error_builtins;       // warnings, errors, assertions, error states
extern const BuiltinTable workspace_builtins;   // workspace files and CSV text
extern const BuiltinTable elementwise_builtins; // one- and two-argument element-wise numbers
extern const BuiltinTable reduction_builtins;   // sums, minimum and maximum, counting, sizes
extern const BuiltinTable constructor_builtins; // matrix constructors and random numbers
extern const BuiltinTable shape_builtins;       // shapes, parts and vector products
extern const BuiltinTable matrix_builtins;      // determinant, rank, inverse
extern const BuiltinTable convert_builtins;     // radix and value-type conversion
extern const BuiltinTable string_builtins;      // string functions
extern const BuiltinTable type_builtins;        // type and file tests
extern const BuiltinTable trig_builtins;        // trigonometric and hyperbolic functions
extern const BuiltinTable graph_builtins;       // plots and their settings

#define QRL_BUILTIN_TABLE(table, rows) extern const BuiltinTable table = {rows, sizeof(rows) / sizeof(rows[0])}
