// Type and file tests.
#include "builtin_table.h"
#include "working_directory.h"

#include "argument_list.h"
#include "call_context.h"
#include "error_codes.h"
#include "machine.h"
#include "variable.h"
#include "vector.h"

#include <QFileInfo>

#include <cstring>

namespace {

// The value tests: any value, none included, answers; only the count can fail.
template <bool (*answer)(const Variable &)>
bool value_test(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1))
        return false;
    arguments.result.setBoolean(answer(*arguments.args[0]));
    return true;
}

// Scalars answer by their own type, matrices by their element type.
template <VariableType type>
bool has_type(const Variable &value)
{
    if (value.type() == VECTOR_TYPE)
        return value.getVector().type() == type;
    return value.type() == type;
}

bool is_scalar(const Variable &value) { return value.type() != VECTOR_TYPE; }
bool is_vector(const Variable &value) { return value.type() == VECTOR_TYPE; }

bool is_empty(const Variable &value)
{
    switch (value.type()) {
    case STRING_TYPE: return value.getString().isEmpty();
    case VECTOR_TYPE: return value.getVector().count() == 0;
    default: return false;
    }
}

// The shape tests look at the counts only; the empty matrix is 0 x 0.
bool is_line(const Variable &value)
{
    if (value.type() != VECTOR_TYPE)
        return false;
    return ::is_line(value.getVector());
}

bool is_row(const Variable &value)
{
    return value.type() == VECTOR_TYPE && value.getVector().rowCount() == 1;
}

bool is_column(const Variable &value)
{
    return value.type() == VECTOR_TYPE && value.getVector().columnCount() == 1;
}

bool is_bool_function(CallContext *context) { return value_test<has_type<BOOLEAN_TYPE>>(context); }
bool is_double_function(CallContext *context) { return value_test<has_type<DOUBLE_TYPE>>(context); }
bool is_string_function(CallContext *context) { return value_test<has_type<STRING_TYPE>>(context); }
bool is_scalar_function(CallContext *context) { return value_test<is_scalar>(context); }
bool is_vector_function(CallContext *context) { return value_test<is_vector>(context); }
bool is_empty_function(CallContext *context) { return value_test<is_empty>(context); }
bool is_line_function(CallContext *context) { return value_test<is_line>(context); }
bool is_row_function(CallContext *context) { return value_test<is_row>(context); }
bool is_column_function(CallContext *context) { return value_test<is_column>(context); }

// The file tests: a name, or a matrix of names, resolved against the working directory (an
// empty name is the working directory itself). QFileInfo follows links, so a link answers
// for its target and a dangling link does not exist.
template <bool (QFileInfo::*query)() const>
bool file_test(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1))
        return false;
    const Variable &argument = *arguments.args[0];
    // A name with a NUL byte names nothing (no file name holds one; the system would end the
    // name there and answer for a shorter one).
    const auto answer = [](const String &name) {
        if (std::memchr(name.str(), '\0', name.length()))
            return false;
        return (QFileInfo(resolve_file_name(name)).*query)();
    };
    if (argument.type() == STRING_TYPE) {
        arguments.result.setBoolean(answer(argument.getString()));
        return true;
    }
    if (argument.type() == VECTOR_TYPE && argument.getVector().type() == STRING_TYPE) {
        const Vector &names = argument.getVector();
        const unsigned n = names.count();
        bool *flags = allocate_elements<bool>(names.rowCount(), names.columnCount());
        if (!flags)
            return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
        const String *name = names.stringArray();
        for (unsigned i = 0; i < n; ++i)
            flags[i] = answer(name[i]);
        Vector result(BOOLEAN_TYPE, flags, n);
        result.setSize(names.rowCount(), names.columnCount());
        arguments.result.setVector(std::move(result));
        return true;
    }
    // Anything else is refused with its own type, or a matrix's element type.
    arguments.checkType(STRING_TYPE, 0, true);
    return false;
}

bool is_file_function(CallContext *context) { return file_test<&QFileInfo::isFile>(context); }
bool is_dir_function(CallContext *context) { return file_test<&QFileInfo::isDir>(context); }
bool path_exists_function(CallContext *context) { return file_test<&QFileInfo::exists>(context); }

const BuiltinRow type_rows[] = {
    {146, "is_line", is_line_function, PLAIN_NAME},
    {147, "is_row", is_row_function, PLAIN_NAME},
    {148, "is_column", is_column_function, PLAIN_NAME},
    {149, "is_file", is_file_function, PLAIN_NAME},
    {150, "is_dir", is_dir_function, PLAIN_NAME},
    {151, "path_exists", path_exists_function, PLAIN_NAME},
    {152, "is_vector", is_vector_function, PLAIN_NAME},
    {153, "is_scalar", is_scalar_function, PLAIN_NAME},
    {154, "is_empty", is_empty_function, PLAIN_NAME},
    {155, "is_double", is_double_function, PLAIN_NAME},
    {156, "is_string", is_string_function, PLAIN_NAME},
    {157, "is_bool", is_bool_function, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(type_builtins, type_rows);
