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

} // namespace

OperatorTable operatorTable = defaultOperatorTable;
OperatorTable inlineScalarOperators = {};

void reset_operator_table()
{
    operatorTable = defaultOperatorTable;
}
