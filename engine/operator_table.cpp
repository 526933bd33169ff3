#include "operator_table.h"

#include "call_context.h"
#include "machine.h"

#include "error_messages.h"

namespace {

// One default body per slot, so a missing operator still fails the run with a record.
#define QRL_OPERATOR_DEFAULT(name)                                   \
    bool default_##name(CallContext *context)                        \
    {                                                                \
        context->machine->setError(ERR_OPERATION_NOT_SUPPORTED, -1); \
        return false;                                                \
    }
QRL_OPERATOR_SLOTS(QRL_OPERATOR_DEFAULT)
#undef QRL_OPERATOR_DEFAULT

// Constant-initialised, so the table is complete before any static constructor runs.
#define QRL_OPERATOR_DEFAULT_ENTRY(name) &default_##name,
constexpr OperatorTable defaultOperatorTable = {QRL_OPERATOR_SLOTS(QRL_OPERATOR_DEFAULT_ENTRY)};
#undef QRL_OPERATOR_DEFAULT_ENTRY

// What the slots held before call_every_operator, which the calling functions call.
OperatorTable calledOperators = {};
bool everyOperatorCalled = false;

#define QRL_OPERATOR_CALLING(name)                                   \
    bool calling_##name(CallContext *context)                        \
    {                                                                \
        return calledOperators.name(context);                        \
    }
QRL_OPERATOR_SLOTS(QRL_OPERATOR_CALLING)
#undef QRL_OPERATOR_CALLING

#define QRL_OPERATOR_CALLING_ENTRY(name) &calling_##name,
constexpr OperatorTable callingOperatorTable = {QRL_OPERATOR_SLOTS(QRL_OPERATOR_CALLING_ENTRY)};
#undef QRL_OPERATOR_CALLING_ENTRY

} // namespace

OperatorTable operatorTable = defaultOperatorTable;
OperatorTable inlineScalarOperators = {};

void reset_operator_table()
{
    operatorTable = defaultOperatorTable;
}

void call_every_operator(bool on)
{
    if (on == everyOperatorCalled)
        return;
    everyOperatorCalled = on;
    if (on) {
        calledOperators = operatorTable;
        operatorTable = callingOperatorTable;
    } else {
        operatorTable = calledOperators;
    }
}
