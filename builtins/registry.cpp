/*
 * Merges the rows of the family tables into one array indexed by identifier, then names the
 * functions in that order, so the order of the families and of rows within them doesn't matter.
 * The first pass only checks and counts; nothing is handed to the machine or the command-word sets
 * until it has ended.
 */
#include "registry.h"

#include "builtin_table.h"

#include "argument_list.h"
#include "assertion.h"
#include "call_context.h"
#include "error_messages.h"
#include "function.h"
#include "machine.h"

#include <QString>

namespace {

const BuiltinTable *const families[] = {
    &command_builtins,  &file_builtins,   &path_builtins,        &error_builtins,
    &workspace_builtins, &elementwise_builtins, &reduction_builtins, &constructor_builtins,
    &shape_builtins,    &matrix_builtins, &convert_builtins,     &string_builtins,
    &type_builtins,     &trig_builtins,   &graph_builtins,
};

bool registered = false;

} // namespace

bool builtin_placeholder(CallContext *context)
{
    ArgumentList arguments(context);
    return arguments.fail(ERR_OPERATION_NOT_SUPPORTED);
}

bool builtins_registered()
{
    return registered;
}

// The rows of all families, put in identifier order; every identifier must occur exactly once.
void register_builtin_functions()
{
    QRL_ASSERT(!registered);
    // Starts out all null, which lets the pass below spot an identifier used twice and the naming
    // loop spot one that no row claims.
    const BuiltinRow *byId[BUILTIN_NAME_COUNT] = {};
    int commandCount = 0;
    int functionCommandCount = 0;
    for (const BuiltinTable *family : families) {
        for (std::size_t i = 0; i < family->count; ++i) {
            const BuiltinRow &row = family->rows[i];
            QRL_ASSERT(row.id >= 0 && row.id < BUILTIN_NAME_COUNT);
            QRL_ASSERT(byId[row.id] == nullptr);
            QRL_ASSERT(row.function != nullptr);
            byId[row.id] = &row;
            // A bit test here, an equality below: other bits in `words` don't matter to the first
            // count but do to the second.
            if (row.words & COMMAND_WORD)
                ++commandCount;
            if (row.words == FUNCTION_COMMAND_WORD)
                ++functionCommandCount;
        }
    }
    QRL_ASSERT(commandCount == COMMAND_WORD_COUNT);
    QRL_ASSERT(functionCommandCount == FUNCTION_COMMAND_WORD_COUNT);
    // No name may hold an identifier before the built-ins: the first one must get 0.
    QRL_ASSERT(function_id_count() == 0);

    for (const BuiltinRow *row : byId) {
        QRL_ASSERT(row != nullptr);
        // With identifier 48, "reshape" is the 49th name set and must get 48 back.
        const int id = set_builtin_function(QString::fromLatin1(row->name), Function::createNative(row->function));
        QRL_ASSERT(id == row->id);
    }
    for (const BuiltinRow *row : byId) {
        if (row->words & COMMAND_WORD)
            commandWords.insert(QString::fromLatin1(row->name));
        if (row->words == FUNCTION_COMMAND_WORD)
            functionCommandWords.insert(QString::fromLatin1(row->name));
    }
    registered = true;
}
