/*
 * Reads command arguments in place on the value stack and resolves the variable names they carry.
 * A command builds a CommandArguments, indexes it, and finishes with drop() or replaceBy(), after
 * which the argument cells must not be read. Names gathered by append_names() go to
 * defined_variable(), which searches the table that command_variables() takes from current_script,
 * so a script must be current.
 */
#include "command_support.h"

#include "machine.h"
#include "run_services.h"
#include "script.h"

#include "assertion.h"
#include "error_codes.h"
#include "index_hash.h"
#include "invoke_id_stack.h"
#include "vector.h"

namespace commands {

CommandArguments::CommandArguments(CallContext *context) : CallArguments(context)
{
    QRL_ASSERT(context->stack->currentIndex() >= int(count));
}

Variable &CommandArguments::operator[](unsigned index) const
{
    QRL_ASSERT(index < count);
    // With three arguments, [0] is two cells below the top and [2] is the top itself.
    return context->stack->below(count - 1 - index);
}

void CommandArguments::drop()
{
    List<Variable> &stack = *context->stack;
    // `count` ends at 0, so a second drop() does nothing.
    for (; count > 0; --count) {
        Variable &cell = stack.current();
        if (cell.holdsStorage())
            cell.clear();
        stack.next();
    }
}

void CommandArguments::replaceBy(const Variable &result)
{
    // `result` must not refer to an argument cell, since those are cleared before the push.
    drop();
    context->stack->push(result);
}

int CommandArguments::stackTop() const
{
    return context->stack->currentIndex();
}

void CommandArguments::dropAbove(int top)
{
    List<Variable> &stack = *context->stack;
    while (stack.currentIndex() > top) {
        Variable &cell = stack.current();
        if (cell.holdsStorage())
            cell.clear();
        stack.next();
    }
}

RunServices *services_of(CallContext *context)
{
    return context->machine->services();
}

bool require_console(CallContext *context)
{
    RunServices *services = services_of(context);
    // Without a host there is no console to ask, so the command is allowed.
    if (!services || services->typedAtConsole())
        return true;
    context->machine->setError(ERR_COMMAND_ONLY_INTERACTIVE,
                               invokeIdStack.empty() ? -1 : invokeIdStack.back());
    return false;
}

IndexHash<Variable> &command_variables()
{
    QRL_ASSERT(current_script != 0);
    return current_script->symbolTable();
}

int defined_variable(const IndexHash<Variable> &table, const String &name)
{
    const int index = table.indexOf(name);
    // A cleared variable still has a slot, so finding the name isn't enough.
    if (index < 0 || table.valueAt(index).type() == UNDEFINED_TYPE)
        return -1;
    return index;
}

bool holds_names(const Variable &value)
{
    const VariableType type = value.type();
    return type == STRING_TYPE || (type == VECTOR_TYPE && value.getVector().type() == STRING_TYPE);
}

void append_names(const Variable &value, std::vector<String> &names)
{
    if (value.type() == STRING_TYPE) {
        names.push_back(value.getString());
        return;
    }
    const Vector &matrix = value.getVector();
    const unsigned n = matrix.count();
    for (unsigned i = 0; i < n; ++i)
        names.push_back(matrix.getString(i));
}

QString latin1_text(const String &text)
{
    return QString::fromLatin1(text.str(), int(text.length()));
}

} // namespace commands
