#pragma once

// Calls a registered built-in by name on a machine of its own, the way the interpreter does:
// the arguments pushed in call order, the count in the call block, the result read from the
// top of the value stack afterwards.

#include "builtin_test_support.h"

#include "call_context.h"
#include "error_record.h"
#include "function.h"
#include "function_map.h"
#include "list.h"
#include "machine.h"
#include "output.h"
#include "variable.h"

#include <gtest/gtest.h>

#include <initializer_list>

struct BuiltinCall
{
    bool ok = false;
    Variable result;        // the top of the stack after the call
    int stackDepth = 0;     // values left on the stack
    int errorCode = 0;      // code of the one recorded error, 0 when none
    int errorCount = 0;
    ErrorRecord error{0, 0};
};

inline BuiltinCall call_builtin(const char *name, std::initializer_list<Variable> arguments)
{
    start_builtins_once();
    BuiltinCall call;
    const int id = find_function_id(String(name));
    EXPECT_GE(id, 0) << name;
    const Function *record = globalFunctionMap.find(id);
    EXPECT_NE(record, nullptr) << name;
    if (!record)
        return call;
    Machine machine;
    List<Variable> &stack = machine.stack();
    for (const Variable &argument : arguments)
        stack.push(argument);
    CallContext *context = machine.context();
    context->argc = int(arguments.size());
    consoleOutput.clear();
    call.ok = record->native(context);
    call.stackDepth = stack.currentIndex();
    if (call.stackDepth > 0)
        call.result = stack.current();
    for (const OutputRecord &item : consoleOutput.items()) {
        if (item.kind() == OutputRecord::ERROR_ITEM) {
            ++call.errorCount;
            call.error = item.error();
            call.errorCode = item.error().code;
        }
    }
    consoleOutput.clear();
    machine.clearStack();
    return call;
}

// The double result of a one-argument call that must succeed.
inline double call_double(const char *name, double x)
{
    const BuiltinCall call = call_builtin(name, {Variable(x)});
    EXPECT_TRUE(call.ok) << name << "(" << x << ")";
    if (call.result.type() != DOUBLE_TYPE) {
        ADD_FAILURE() << name << "(" << x << ") gave no double";
        return 0.0;
    }
    return call.result.getDouble();
}
