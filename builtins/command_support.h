#pragma once

// What the console and file commands share: reading arguments where they stand on the value
// stack without leaving a result (the commands that leave no value, or push their own), the
// interactive-only rule, the workspace table that names refer to, and the gathering of names
// from strings and string matrices.

#include "argument_list.h"
#include "call_context.h"
#include "list.h"
#include "mystring.h"
#include "variable.h"

#include <QString>
#include <QStringList>

#include <vector>

class RunServices;

namespace commands {

// The reader of the commands that leave no value, or push their own: the arguments of a call in
// place on the value stack, [0] the first (deepest) one, [count - 1] the top. Nothing is popped
// until drop().
class CommandArguments : public CallArguments
{
public:
    explicit CommandArguments(CallContext *context);

    Variable &operator[](unsigned index) const;
    // Steps the stack down over every argument, releasing their strings and matrices.
    void drop();
    // drop(), then `result` takes the arguments' place.
    void replaceBy(const Variable &result);
    // The position of the top of the stack, and the release of every value above such a
    // position: what code that the command ran (a script file) left there.
    int stackTop() const;
    void dropAbove(int top);
};

// The host's services of the running machine (null when the machine runs without a host).
RunServices *services_of(CallContext *context);

// True while the running code was typed at the console. Otherwise records
// ERR_COMMAND_ONLY_INTERACTIVE naming the command as it was called (its own identifier, so an alias
// is named as the alias).
bool require_console(CallContext *context);

// The variable table that names given to commands refer to: the console's, or that of the
// script file being run (never a function's locals).
IndexHash<Variable> &command_variables();

// The index of `name` in `table` when it names a variable with a value; -1 otherwise.
int defined_variable(const IndexHash<Variable> &table, const String &name);

// True for a string and for a matrix of strings: the values that carry names.
bool holds_names(const Variable &value);

// Appends the names that a string or a string matrix carries, in element order.
void append_names(const Variable &value, std::vector<String> &names);

// Engine text as a QString, byte for byte (the console's 8-bit text).
QString latin1_text(const String &text);

} // namespace commands
