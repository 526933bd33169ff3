// The search path and the function list.
#include "builtin_table.h"

#include "search_path_file.h"
#include "working_directory.h"

#include "native_path.h"

#include "argument_list.h"
#include "assertion.h"
#include "call_context.h"
#include "error_codes.h"
#include "function.h"
#include "function_map.h"
#include "machine.h"
#include "run_requests.h"
#include "script.h"
#include "vector.h"

#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

String text_of(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    return String(bytes.constData(), unsigned(bytes.size()));
}

// A string matrix of `rows` rows, each with the texts of one entry of `cells`; the empty matrix
// when there are none. False (ERR_NOT_ENOUGH_MEMORY recorded) when it does not fit in memory.
bool string_matrix(ArgumentList &arguments, const std::vector<String> &cells, unsigned columns)
{
    const unsigned rows = unsigned(cells.size() / columns);
    if (rows == 0) {
        arguments.result = empty_matrix();
        return true;
    }
    String *array = allocate_elements<String>(rows, columns);
    if (!array)
        return arguments.fail(ERR_NOT_ENOUGH_MEMORY);
    std::copy(cells.begin(), cells.end(), array);
    Vector matrix(STRING_TYPE, array, rows * columns);
    matrix.setSize(rows, columns);
    arguments.result = Variable(std::move(matrix));
    return true;
}

// The search path as the file holds it now: one row per entry, its bytes as the file holds
// them, or the empty matrix.
bool read_back(ArgumentList &arguments)
{
    QList<QByteArray> entries;
    if (!read_path_file(arguments.context, entries))
        return false;
    std::vector<String> cells;
    cells.reserve(size_t(entries.size()));
    for (const QByteArray &entry : qAsConst(entries))
        cells.push_back(String(entry.constData(), unsigned(entry.size())));
    return string_matrix(arguments, cells, 1);
}

// A file name's bytes as the text of a message.
QString message_text(const QByteArray &name)
{
    return path_from_bytes(String(name.constData(), unsigned(name.size())));
}

// A directory named by a built-in, taken relative to the working directory; its canonical path.
// The name's bytes are the folder's name: a folder whose name is not valid UTF-8 is found too.
bool check_directory(const CallArguments &arguments, const QByteArray &name, QByteArray &canonical)
{
    if (name.isEmpty())
        return arguments.fail(ERR_EMPTY_STRING);
    const QByteArray path =
        name.startsWith('/') ? name : native_child_path(native_path_bytes(workingDirectory.absolutePath()), name);
    switch (native_entry(path)) {
    case NativeEntry::Missing:
        return arguments.fail(ERR_DIRECTORY_DOESNT_EXIST, resolve_file_name(message_text(name)));
    case NativeEntry::File:
    case NativeEntry::Other:
        return arguments.fail(ERR_NOT_A_DIRECTORY, message_text(native_canonical_path(path)));
    case NativeEntry::Directory:
        break;
    }
    canonical = native_canonical_path(path);
    if (canonical.isEmpty())
        return arguments.fail(ERR_DIRECTORY_DOESNT_EXIST, resolve_file_name(message_text(name)));
    return true;
}

// The directories of a string or a string matrix, trimmed of ASCII blanks (a single string
// passed to set_path is taken exactly as written) and checked, as canonical paths in element
// order.
bool directories_of(const CallArguments &arguments, const Variable &value, bool trim, QList<QByteArray> &paths)
{
    const auto bytes_of = [](const String &text) { return QByteArray(text.str(), int(text.length())); };
    if (value.type() == STRING_TYPE) {
        QByteArray name = bytes_of(value.getString());
        if (trim)
            name = name.trimmed();
        QByteArray canonical;
        if (!check_directory(arguments, name, canonical))
            return false;
        paths << canonical;
        return true;
    }
    const Vector &names = value.getVector();
    QList<QByteArray> checked;
    for (unsigned i = 0; i < names.count(); ++i) {
        QByteArray canonical;
        if (!check_directory(arguments, bytes_of(names.getString(i)).trimmed(), canonical))
            return false;
        checked << canonical;
    }
    paths << checked;
    return true;
}

bool is_string_or_string_matrix(const Variable &value)
{
    return value.type() == STRING_TYPE
           || (value.type() == VECTOR_TYPE && value.getVector().type() == STRING_TYPE);
}

// ---- path, set_path, add_path, rm_path, update_fn_list ---------------------------------------

bool path_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(0))
        return false;
    return read_back(arguments);
}

bool set_path_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1))
        return false;
    const Variable &value = *arguments.args[0];
    if (is_untyped_matrix(value)) {
        if (!remove_path_file(context))
            return false;
        arguments.result = empty_matrix();
        return true;
    }
    if (!is_string_or_string_matrix(value)) {
        return arguments.failType(STRING_TYPE, element_type_of(value), 0);
    }
    QList<QByteArray> paths;
    if (!directories_of(arguments, value, false, paths) || !save_path_file(context, paths))
        return false;
    return read_back(arguments);
}

// The position: 0 appends (the default), 1 puts the new directories first. A matrix of one
// number stands for that number.
bool insert_position(ArgumentList &arguments, bool *first)
{
    *first = false;
    if (arguments.count < 2)
        return true;
    const Variable &value = *arguments.args[1];
    double position;
    if (value.type() == DOUBLE_TYPE) {
        position = value.getDouble();
    } else if (value.type() == VECTOR_TYPE && value.getVector().type() == DOUBLE_TYPE) {
        const Vector &matrix = value.getVector();
        position = matrix.count() == 1 ? matrix.getDouble(0) : 2.0;
    } else {
        return arguments.failType(DOUBLE_TYPE, element_type_of(value), 1);
    }
    const double floored = std::floor(position);
    if (floored != 0.0 && floored != 1.0)
        return arguments.fail(ERR_BAD_SET_PATH_PARAM);
    *first = floored == 1.0;
    return true;
}

bool add_path_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1, 2))
        return false;
    bool first;
    if (!insert_position(arguments, &first))
        return false;
    const Variable &value = *arguments.args[0];
    if (!is_string_or_string_matrix(value)) {
        return arguments.failType(STRING_TYPE, element_type_of(value), 0);
    }
    QList<QByteArray> added;
    if (!directories_of(arguments, value, true, added))
        return false;
    QList<QByteArray> entries;
    if (first)
        entries = added;
    if (!read_path_file(context, entries))
        return false;
    if (!first)
        entries << added;
    if (!save_path_file(context, entries))
        return false;
    return read_back(arguments);
}

bool rm_path_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1))
        return false;
    const Variable &value = *arguments.args[0];
    const bool scalar = value.type() == DOUBLE_TYPE;
    if (!scalar && !(value.type() == VECTOR_TYPE && value.getVector().type() == DOUBLE_TYPE)) {
        return arguments.failType(DOUBLE_TYPE, element_type_of(value), 0);
    }
    QList<QByteArray> entries;
    if (!read_path_file(context, entries))
        return false;
    const int n = entries.size();

    const unsigned count = scalar ? 1 : value.getVector().count();
    QSet<int> removed;
    for (unsigned i = 0; i < count; ++i) {
        const double index = std::floor(scalar ? value.getDouble() : value.getVector().getDouble(i));
        if (!(index >= 0.0) || index > double(INT_MAX))
            return arguments.fail(ERR_WRONG_INDEX);
        if (index >= double(n))
            return arguments.fail(ERR_INDEX_OUT_OF_BOUNDS);
        removed.insert(int(index));
    }
    QList<QByteArray> kept;
    for (int i = 0; i < n; ++i) {
        if (!removed.contains(i))
            kept << entries.at(i);
    }
    if (!save_path_file(context, kept))
        return false;
    return read_back(arguments);
}

bool update_fn_list_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(0))
        return false;
    context->machine->requests().updateFunctionList = true;
    arguments.result = Variable(true);
    return true;
}

// ---- which, rm_fn, fn_list --------------------------------------------------------------------

QString name_text(const String &name)
{
    return QString::fromLatin1(name.str(), int(name.length()));
}

// A function name: one string (a string matrix is refused like any other matrix).
bool check_name(ArgumentList &arguments)
{
    const Variable &value = *arguments.args[0];
    if (value.type() == STRING_TYPE)
        return true;
    return arguments.failType(STRING_TYPE, value.type(), 0);
}

// The file that defines a user function, as the bytes of its name (the path watcher names a file
// whose name is not valid UTF-8 by a text that keeps its bytes).
String file_name_bytes(const Function *record)
{
    const QByteArray bytes = native_path_bytes(record->body ? record->body->fileName() : QString());
    return String(bytes.constData(), unsigned(bytes.size()));
}

bool which_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1))
        return false;
    if (!check_name(arguments))
        return false;
    const String &name = arguments.args[0]->getString();
    // A lookup: the name gets no identifier here.
    const int id = find_function_id(name);
    const Script *script = current_script;
    QRL_ASSERT(script != 0);
    if (id >= 0 && script->localFunctions().find(id)) {
        arguments.result = Variable("local");
        return true;
    }
    const Function *record = id >= 0 ? globalFunctionMap.find(id) : nullptr;
    if (!record) {
        context->machine->functionNotFound(name_text(name));
        return false;
    }
    if (!record->ownsBody)
        arguments.result = Variable("builtin");
    else
        arguments.result = Variable(file_name_bytes(record));
    return true;
}

bool rm_fn_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1))
        return false;
    if (!check_name(arguments))
        return false;
    const QString name = name_text(arguments.args[0]->getString());
    Script *script = current_script;
    QRL_ASSERT(script != 0);
    if (!script->hasLocalFunction(name))
        return arguments.fail(ERR_LOCAL_FUNCTION_NOT_FOUND, name);
    // The function may be the one running: its record is freed after the run.
    script->removeLocalFunction(name);
    arguments.result = Variable();
    return true;
}

enum FunctionKinds {
    BUILTIN_FUNCTIONS = 1,
    SEARCH_PATH_FUNCTIONS = 2,
    LOCAL_FUNCTIONS = 4,
};

void add_row(std::vector<String> &cells, int id, const String &where, const String &count)
{
    cells.push_back(function_name(id));
    cells.push_back(where);
    cells.push_back(count);
}

String parameter_count(const Function *record)
{
    return text_of(QString::number(record->paramCount));
}

// Rows: name, "builtin" or the defining file or "local", "builtin" or the parameter count. The
// functions of the global map come in identifier order; a local definition hides the global
// one of its name and is listed only with the local functions.
bool fn_list_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(0, 1))
        return false;
    int kinds = BUILTIN_FUNCTIONS | SEARCH_PATH_FUNCTIONS | LOCAL_FUNCTIONS;
    if (arguments.count == 1) {
        if (!arguments.checkType(DOUBLE_TYPE, 0))
            return false;
        const double kind = std::floor(arguments.doubleAt(0));
        if (kind == 1.0)
            kinds = BUILTIN_FUNCTIONS;
        else if (kind == 2.0)
            kinds = SEARCH_PATH_FUNCTIONS;
        else if (kind == 3.0)
            kinds = LOCAL_FUNCTIONS;
        else if (kind == 4.0)
            kinds = SEARCH_PATH_FUNCTIONS | LOCAL_FUNCTIONS;
        else
            return arguments.fail(ERR_BAD_FN_LIST_PARAM);
    }
    const Script *script = current_script;
    QRL_ASSERT(script != 0);
    const FunctionMap &locals = script->localFunctions();

    const String builtin("builtin");
    const String local("local");
    std::vector<String> cells;
    std::vector<int> ids = globalFunctionMap.ids();
    std::sort(ids.begin(), ids.end());
    for (int id : ids) {
        if (const Function *record = locals.find(id)) {
            if (kinds & LOCAL_FUNCTIONS)
                add_row(cells, id, local, parameter_count(record));
            continue;
        }
        const Function *record = globalFunctionMap.find(id);
        QRL_ASSERT(record != 0);
        if (record->ownsBody) {
            if (kinds & SEARCH_PATH_FUNCTIONS)
                add_row(cells, id, file_name_bytes(record), parameter_count(record));
        } else if (kinds & BUILTIN_FUNCTIONS) {
            add_row(cells, id, builtin, builtin);
        }
    }
    if (kinds & LOCAL_FUNCTIONS) {
        for (int id : script->definedFunctions()) {
            if (globalFunctionMap.find(id))
                continue;
            const Function *record = locals.find(id);
            QRL_ASSERT(record != 0);
            add_row(cells, id, local, parameter_count(record));
        }
    }
    return string_matrix(arguments, cells, 3);
}

const BuiltinRow path_rows[] = {
    {132, "path", path_function, FUNCTION_COMMAND_WORD},
    {133, "set_path", set_path_function, PLAIN_NAME},
    {134, "add_path", add_path_function, PLAIN_NAME},
    {135, "rm_path", rm_path_function, PLAIN_NAME},
    {136, "fn_list", fn_list_function, PLAIN_NAME},
    {137, "which", which_function, FUNCTION_COMMAND_WORD},
    {138, "update_fn_list", update_fn_list_function, PLAIN_NAME},
    {139, "rm_fn", rm_fn_function, COMMAND_WORD},
};

} // namespace

QRL_BUILTIN_TABLE(path_builtins, path_rows);
