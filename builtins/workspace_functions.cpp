// Workspace files and CSV text.
#include "builtin_table.h"
#include "working_directory.h"
#include "file_names.h"

#include "text_table.h"
#include "workspace_file.h"

#include "argument_list.h"
#include "call_context.h"
#include "machine.h"
#include "run_services.h"

#include "error_codes.h"
#include "invoke_id_stack.h"
#include "script.h"

#include "regular_file.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <cmath>

namespace {

// save_csv(fileName, value): writes the value as text; true when written.
bool save_csv_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(2))
        return false;
    const Variable &name = *arguments.args[0];
    if (name.type() != STRING_TYPE)
        return arguments.fail(ERR_BAD_SAVE_CSV_ARG);
    if (name.getString().isEmpty())
        return arguments.fail(ERR_EMPTY_FILE_NAME);
    const bool written = writeVariableAsText(resolve_file_name(name.getString()), *arguments.args[1], context);
    arguments.result.setBoolean(written);
    return written;
}

// load_csv(fileName) or load_csv(fileName, kind): reads a table of doubles (kind 0), strings (1)
// or booleans (2).
bool load_csv_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1, 2))
        return false;
    VariableType type = DOUBLE_TYPE;
    if (arguments.count == 2) {
        const Variable &kind = *arguments.args[1];
        const double selector = kind.type() == DOUBLE_TYPE ? std::trunc(kind.getDouble()) : -1.0;
        if (selector == 0.0) {
            type = DOUBLE_TYPE;
        } else if (selector == 1.0) {
            type = STRING_TYPE;
        } else if (selector == 2.0) {
            type = BOOLEAN_TYPE;
        } else {
            return arguments.fail(ERR_BAD_LOAD_CSV_ARG);
        }
    }
    const Variable &name = *arguments.args[0];
    if (name.type() != STRING_TYPE)
        return arguments.fail(ERR_BAD_LOAD_CSV_ARG);
    if (name.getString().isEmpty())
        return arguments.fail(ERR_EMPTY_FILE_NAME);
    arguments.result = read_text_table_file(resolve_file_name(name.getString()), type, context, &name.getString());
    return arguments.result.type() != UNDEFINED_TYPE;
}

// Adds the name `text` of a defined variable of `table` to `ids` (once); false after
// ERR_UNDEFINED_VARIABLE.
bool add_variable_id(const ArgumentList &arguments, const String &text, const IndexHash<Variable> &table,
                     QVector<int> &ids)
{
    const int id = table.indexOf(text);
    if (id < 0 || table.valueAt(id).type() == UNDEFINED_TYPE)
        return arguments.fail(ERR_UNDEFINED_VARIABLE, text);
    if (!ids.contains(id))
        ids.append(id);
    return true;
}

// save file, or save file name...: writes every workspace variable, or the named ones, to a
// workspace file at once, from the running table (at the console, the workspace itself).
bool save_function(CallContext *context)
{
    // Saving works however full the heap is: the engine's reserve makes room for it.
    context->machine->releaseReserve();
    ArgumentList arguments(context);
    Machine *machine = context->machine;
    RunServices *services = machine->services();
    if (!services || !services->typedAtConsole())
        return arguments.fail(ERR_COMMAND_ONLY_INTERACTIVE, invokeIdStack.empty() ? -1 : invokeIdStack.back());
    if (!arguments.checkCount(1, ArgumentList::unlimited))
        return false;
    const Variable &name = *arguments.args[0];
    if (name.type() == VECTOR_TYPE && name.getVector().type() == STRING_TYPE) {
        // A matrix of names is no file name.
        return arguments.failType(STRING_TYPE, VECTOR_TYPE, 0);
    }
    if (!arguments.checkType(STRING_TYPE, 0, true))
        return false;
    if (name.getString().isEmpty())
        return arguments.fail(ERR_EMPTY_FILE_NAME);
    // The suffix is added before the name is resolved, so that a confined host judges the file
    // that is written ("../home" would otherwise pass as the root and write "home.qwk" beside it).
    QString path = workingDirectory.absoluteFilePath(path_from_bytes(name.getString()));
    add_workspace_suffix(path);
    path = resolve_file_name(path);

    QRL_ASSERT(current_script != 0);
    const IndexHash<Variable> &table = current_script->symbolTable();
    bool saved;
    if (arguments.count == 1) {
        saved = save_workspace(path, table, context);
    } else {
        QVector<int> ids;
        for (unsigned i = 1; i < arguments.count; ++i) {
            if (!arguments.checkType(STRING_TYPE, i, true))
                return false;
            const Variable &argument = *arguments.args[i];
            if (argument.type() == STRING_TYPE) {
                if (!add_variable_id(arguments, argument.getString(), table, ids))
                    return false;
                continue;
            }
            const Vector &names = argument.getVector();
            for (unsigned j = 0; j < names.count(); ++j) {
                if (!add_variable_id(arguments, names.getString(j), table, ids))
                    return false;
            }
        }
        saved = save_variables(path, table, ids, context);
    }
    arguments.result.setBoolean(saved);
    return saved;
}

const BuiltinRow workspace_rows[] = {
    { 78, "save_csv", save_csv_function, PLAIN_NAME},
    { 79, "load_csv", load_csv_function, PLAIN_NAME},
    { 89, "save", save_function, FUNCTION_COMMAND_WORD},
};

} // namespace

QRL_BUILTIN_TABLE(workspace_builtins, workspace_rows);
