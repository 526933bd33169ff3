// Warnings, errors, assertions and the error states of the arithmetic.
#include "builtin_table.h"

#include "argument_list.h"
#include "call_context.h"
#include "machine.h"
#include "run_services.h"

#include "error_codes.h"
#include "mystring.h"
#include "variable.h"
#include "vector.h"

#include <QString>

#include <cmath>

namespace {

// Lets a script raise warnings and errors, assert a condition, and choose how three arithmetic
// errors are treated. Calls are checked through an ArgumentList, and a failed check ends the
// built-in with false before it acts on the machine. Message texts pass through read_message or
// message_text to the machine, while assert first reduces its condition to one boolean with holds.
// The three state setters share set_error_state and differ only in the error code they pass. The
// rows at the end tie each script name to its function.
QString message_text(const Variable &value)
{
    const String &text = value.getString();
    // Latin-1 turns each byte into exactly one character, and the explicit length keeps text that
    // follows an embedded NUL.
    return QString::fromLatin1(text.str(), int(text.length()));
}

// warning(message) and error(message): the message must be the only argument, a string.
bool read_message(ArgumentList &arguments, QString &message)
{
    // The count comes first, so that args[0] exists when its type is checked and its text is read.
    if (!arguments.checkCount(1))
        return false;
    if (!arguments.checkType(STRING_TYPE, 0))
        return false;
    message = message_text(*arguments.args[0]);
    return true;
}

bool warning_function(CallContext *context)
{
    ArgumentList arguments(context);
    QString message;
    if (!read_message(arguments, message))
        return false;
    // The statement's value stays the boolean false; the run goes on.
    context->machine->userWarning(message);
    return true;
}

bool error_function(CallContext *context)
{
    ArgumentList arguments(context);
    QString message;
    if (!read_message(arguments, message))
        return false;
    context->machine->userError(message);
    // Returns false even though the arguments were good, the same result as a failed check.
    return false;
}

// The truth of an assertion's condition: every element must hold, and an empty matrix never
// does.
bool holds(const Variable &condition)
{
    switch (condition.type()) {
    case BOOLEAN_TYPE: return condition.getBoolean();
    case DOUBLE_TYPE: return condition.getDouble() != 0.0;  // NaN holds
    // Only the length counts, so the string "0" holds as well.
    case STRING_TYPE: return !condition.getString().isEmpty();
    case VECTOR_TYPE: break;
    default: return false;
    }
    const Vector &matrix = condition.getVector();
    const unsigned n = matrix.count();
    // Without this test the loops below would run zero times and report that an empty matrix
    // holds.
    if (n == 0)
        return false;
    switch (matrix.type()) {
    case DOUBLE_TYPE: {
        const double *elements = matrix.doubleArray();
        // The first zero decides: 1, NaN, 3 holds, while 1, 0, 3 does not. Negative zero compares
        // equal to 0.0 and fails too.
        for (unsigned i = 0; i < n; ++i)
            if (elements[i] == 0.0)
                return false;
        return true;
    }
    case STRING_TYPE: {
        const String *elements = matrix.stringArray();
        for (unsigned i = 0; i < n; ++i)
            if (elements[i].isEmpty())
                return false;
        return true;
    }
    case BOOLEAN_TYPE: {
        const bool *elements = matrix.booleanArray();
        for (unsigned i = 0; i < n; ++i)
            if (!elements[i])
                return false;
        return true;
    }
    default:
        return false;
    }
}

bool assert_function(CallContext *context)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1, 2))
        return false;
    QString message;
    // The message is checked before the condition, so a second argument that is no string fails
    // the call even when the assertion would hold.
    if (arguments.count == 2) {
        if (!arguments.checkType(STRING_TYPE, 1))
            return false;
        message = message_text(*arguments.args[1]);
    }
    if (holds(*arguments.args[0])) {
        arguments.result = Variable();
        return true;
    }
    context->machine->assertionFailed(message);
    return false;
}

// The three state built-ins: state n (0 ignore, 1 warn, 2 fail) becomes error mode n + 1 of
// their code, for this and every later command.
bool set_error_state(CallContext *context, int code)
{
    ArgumentList arguments(context);
    if (!arguments.checkCount(1))
        return false;
    if (!arguments.checkType(DOUBLE_TYPE, 0))
        return false;
    // Truncation comes before the range check: 2.9 counts as state 2 and -0.5 as state 0, but 3.0
    // is refused.
    const double state = std::trunc(arguments.doubleAt(0));
    // NaN fails every comparison and so lands here as well.
    if (!(state >= 0.0 && state <= 2.0))
        return arguments.fail(ERR_UNKNOWN_ERROR_STATE);
    // The range check above keeps this conversion defined; state 2 gives mode 3.
    const int mode = int(state) + 1;
    // The mode goes to the run services when the machine has them, and straight to the machine
    // otherwise, never to both from here.
    if (RunServices *services = context->machine->services())
        services->setErrorMode(code, mode);
    else
        context->machine->setErrorMode(code, mode);
    arguments.result = Variable(true);
    return true;
}

bool set_div_by_zero_state_function(CallContext *context)
{
    return set_error_state(context, ERR_DIVIDE_BY_ZERO);
}

bool set_res_is_nan_state_function(CallContext *context)
{
    return set_error_state(context, ERR_RESULT_IS_NAN);
}

bool set_res_is_inf_state_function(CallContext *context)
{
    return set_error_state(context, ERR_RESULT_IS_INF);
}

const BuiltinRow error_rows[] = {
    {140, "assert", assert_function, PLAIN_NAME},
    {141, "error", error_function, PLAIN_NAME},
    {142, "warning", warning_function, PLAIN_NAME},
    {143, "set_div_by_zero_state", set_div_by_zero_state_function, PLAIN_NAME},
    {144, "set_res_is_nan_state", set_res_is_nan_state_function, PLAIN_NAME},
    {145, "set_res_is_inf_state", set_res_is_inf_state_function, PLAIN_NAME},
};

} // namespace

QRL_BUILTIN_TABLE(error_builtins, error_rows);
