// Variables, calls and returns through compiled code: stores and the workspace sets, user
// functions (fresh locals, recursion, counts, errors naming the function), built-ins, lookup
// order, the depth limit and stops inside calls.

#include "engine_test_support.h"

#include "argument_list.h"
#include "call_context.h"
#include "item_sets.h"

#include "error_messages.h"
#include "function.h"
#include "function_map.h"
#include "invoke_id_stack.h"
#include "opcodes.h"
#include "output.h"

#include <QThread>

using namespace engine_test;

namespace {

class Calls : public EngineTest
{
protected:
    static bool neverAssigned(const Variable &v) { return !v.hasBlock() || v.isDeclaredOnly(); }
    Function *localFunction(const char *name)
    {
        return script.localFunctions().find(function_id(String(name)));
    }
};

TEST_F(Calls, StoresEnterTheWorkspaceSetOnce)
{
    const int x = id("x");
    assemble(Code().op(OP_DOUBLE_1).op16(OP_STORE, x).op16(OP_STORE, x).op(OP_POP)
                 .op(OP_DOUBLE_2).op16(OP_STORE, x).op(OP_POP));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(updateItemSet, std::set<int>{x});
    EXPECT_EQ(number("x"), 2.0);
}

TEST_F(Calls, TemporariesKeepTheirMarkAndStayOutOfTheWorkspaceSets)
{
    const int t = id("t");
    script.symbolTable().at(t).setTemporary(true);
    assemble(Code().op(OP_DOUBLE_1).op16(OP_STORE, t).op(OP_POP));
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(value("t").isTemporary());
    EXPECT_TRUE(updateItemSet.empty());

    assemble(Code().op16(OP_CLEAR, t));
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(value("t").hasBlock());
    EXPECT_TRUE(removeItemSet.empty());
}

TEST_F(Calls, ClearRemovesAVariableAndTellsTheWorkspace)
{
    const int x = id("x");
    assemble(Code().op(OP_DOUBLE_1).op16(OP_STORE, x).op(OP_POP).op16(OP_CLEAR, x));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(removeItemSet, std::set<int>{x});
    EXPECT_FALSE(value("x").hasBlock());

    // Cleared again: it is no longer assigned.
    assemble(Code().op16(OP_CLEAR, x));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_UNDEFINED_VARIABLE});
    EXPECT_EQ(firstError().text, QString("x"));
}

TEST_F(Calls, LoadingADeclaredVariableNamesIt)
{
    const int y = id("y");
    assemble(Code().op16(OP_LOAD, y));
    EXPECT_EQ(run(), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_UNDEFINED_VARIABLE});
    EXPECT_EQ(firstError().text, QString("y"));
    EXPECT_TRUE(machine.isStackEmpty());
}

TEST_F(Calls, AnUndefinedResultCanBeStoredAndLoaded)
{
    EXPECT_EQ(runText("function none() {\n}\nx = none();\ny = x;\n"), 0);
    EXPECT_TRUE(errorCodes().empty()) << errorCodes().size();
    EXPECT_EQ(value("x").type(), UNDEFINED_TYPE);
    EXPECT_TRUE(value("x").hasBlock());
    EXPECT_EQ(value("y").type(), UNDEFINED_TYPE);
    EXPECT_TRUE(machine.isStackEmpty());
}

TEST_F(Calls, CompoundAssignmentStoresTheResult)
{
    const int x = id("x"), r = id("r");
    assemble(Code().op(OP_DOUBLE_1).op16(OP_STORE, x).op(OP_POP).op(OP_DOUBLE_2)
                 .op16(OP_ADD_ASSIGN, x).op16(OP_STORE, r).op(OP_POP));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(number("x"), 3.0);
    EXPECT_EQ(number("r"), 3.0);
    EXPECT_TRUE(machine.isStackEmpty());
}

TEST_F(Calls, RecursionGivesEveryActivationItsOwnLocals)
{
    const char *text = "function fact(n) {\n"
                       "  if (n < 2) {\n"
                       "    return 1;\n"
                       "  }\n"
                       "  m = n;\n"
                       "  r = n * fact(n - 1);\n"
                       "  return r + m - n;\n"
                       "}\n"
                       "x = fact(6);\n";
    EXPECT_EQ(runText(text), 0);
    EXPECT_TRUE(errorCodes().empty());
    EXPECT_EQ(number("x"), 720.0);
    EXPECT_TRUE(machine.isStackEmpty());
    EXPECT_TRUE(invokeIdStack.empty());
    EXPECT_EQ(machine.callDepth(), 0);

    // After the outermost call the body's table is as the definition left it.
    Function *fact = localFunction("fact");
    ASSERT_NE(fact, nullptr);
    const IndexHash<Variable> &locals = fact->body->symbolTable();
    for (int i = 0; i < locals.size(); ++i)
        EXPECT_TRUE(neverAssigned(locals.valueAt(i))) << locals.nameAt(i).str();
    EXPECT_EQ(machine.script(), &script);
}

TEST_F(Calls, LocalsDoNotSurviveFromOneCallToTheNext)
{
    ASSERT_TRUE(compile("function g(a) {\n  if (a) {\n    t = 5;\n  }\n  return t;\n}\n"
                        "x = g(1);\n"));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(number("x"), 5.0);
    EXPECT_EQ(runText("y = g(0);\n"), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_UNDEFINED_VARIABLE});
    EXPECT_EQ(firstError().text, QString("t"));
    EXPECT_EQ(firstError().functionName, QString("g"));
    EXPECT_TRUE(invokeIdStack.empty());
}

// A call's locals are a table kept for the nesting of the call; whatever ended the call
// before (a return or an error some calls deeper), the next call there finds them undefined
// and holding no string or matrix.
TEST_F(Calls, ACallFindsItsLocalsUndefinedWhateverEndedTheCallsBefore)
{
    ASSERT_TRUE(compile("function d(n, k, a) {\n"
                        "  if (n < 0) {\n"
                        "    return t;\n"
                        "  }\n"
                        "  t = n;\n"
                        "  s = a;\n"
                        "  if (n == k) {\n"
                        "    return fail();\n"
                        "  }\n"
                        "  return d(n - 1, k, a);\n"
                        "}\n"
                        "v = [1, 2, 3];\n"));
    EXPECT_EQ(run(), 0);
    struct Case
    {
        const char *command;
        int result;
        int error;  // ERR_SUCCESS: none
    };
    const Case cases[] = {
        {"x = d(3, 0, v);\n", -1, ERR_USER_ERROR},           // fails four calls deep
        {"x = d(-1, 0, v);\n", -1, ERR_UNDEFINED_VARIABLE},  // t of the first call, unassigned
        {"x = d(2, 9, v);\n", -1, ERR_UNDEFINED_VARIABLE},   // t of the fourth call
        {"x = d(1, 1, v);\n", -1, ERR_USER_ERROR},
        {"x = d(0, 9, v);\n", -1, ERR_UNDEFINED_VARIABLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(runText(c.command), c.result);
        EXPECT_EQ(errorCodes(), std::vector<int>{c.error});
        if (c.error == ERR_UNDEFINED_VARIABLE) {
            EXPECT_EQ(firstError().text, QString("t"));
        }
        EXPECT_TRUE(invokeIdStack.empty());
        EXPECT_EQ(machine.callDepth(), 0);
        EXPECT_EQ(machine.script(), &script);
        // No call holds the matrix any more: writing to it changes it in place.
        Vector &v = script.symbolTable().at(id("v")).getVector();
        const double *elements = v.doubleArray();
        EXPECT_EQ(v.mutableDoubleArray(), elements);
        machine.clearStack();
        consoleOutput.clear();
        invokeIdStack.clear();
    }
}

// Every way of assigning a local inside a body leaves it undefined for the next call (the
// indexed stores, which need the real operators, are a script case of their own).
TEST_F(Calls, EveryKindOfAssignmentIsUndoneForTheNextCall)
{
    const char *const assignments[] = {
        "u = 1;",
        "for (u in 1:2) { }",
        "for (u in [\"a\", \"b\"]) { }",
        "for (q, u in [7, 8]) { }",
        "u = 1; u = u + 1;",
    };
    for (const char *assignment : assignments) {
        SCOPED_TRACE(assignment);
        const QString text = QString("function g(m) {\n  if (m == 0) {\n    return u;\n  }\n  %1\n"
                                     "  return u;\n}\nx = g(1);\n")
                                 .arg(assignment);
        EXPECT_EQ(runText(text), 0);
        EXPECT_TRUE(errorCodes().empty());
        EXPECT_EQ(runText("y = g(0);\n"), -1);
        EXPECT_EQ(errorCodes(), std::vector<int>{ERR_UNDEFINED_VARIABLE});
        EXPECT_EQ(firstError().text, QString("u"));
        machine.clearStack();
        consoleOutput.clear();
        invokeIdStack.clear();
    }
}

TEST_F(Calls, StoresInsideFunctionBodiesStayOutOfTheWorkspaceSet)
{
    EXPECT_EQ(runText("function st() {\n  q = 1;\n  return q;\n}\nv = st();\n"), 0);
    EXPECT_EQ(updateItemSet, std::set<int>{id("v")});
}

TEST_F(Calls, TemporariesOfIndexedExpressionsReachNeitherWorkspaceSet)
{
    EXPECT_EQ(runText("y = [4, 5, 6][2];\n"), 0);
    EXPECT_EQ(number("y"), 6.0);
    EXPECT_EQ(updateItemSet, std::set<int>{id("y")});
    EXPECT_TRUE(removeItemSet.empty());

    // Inside a function body the temporaries come from the function's template; their
    // identifiers belong to the body's table and must not remove workspace variables.
    updateItemSet.clear();
    EXPECT_EQ(runText("function pick() {\n  return [4, 5, 6][1];\n}\nx = pick();\n"), 0);
    EXPECT_EQ(number("x"), 5.0);
    EXPECT_EQ(updateItemSet, std::set<int>{id("x")});
    EXPECT_TRUE(removeItemSet.empty());
}

TEST_F(Calls, WrongArgumentCountOfAUserFunction)
{
    script.setFileName("/work/scripts/counts.l");
    machine.setScript(&script);
    EXPECT_EQ(runText("function h(a, b) {\n  return a;\n}\nx = h(1);\n"), -1);
    ASSERT_EQ(errorCodes(), std::vector<int>{ERR_WRONG_PARAMETER_COUNT});
    const ErrorRecord &error = firstError();
    EXPECT_EQ(error.text, QString("h"));
    EXPECT_EQ(error.row, 1);
    EXPECT_EQ(error.column, 2);
    EXPECT_EQ(error.line, 4);
    EXPECT_EQ(error.fileName, QString("/work/scripts/counts.l"));
    EXPECT_TRUE(invokeIdStack.empty());
}

TEST_F(Calls, BuiltInsCheckTheirOwnCounts)
{
    EXPECT_EQ(runText("n = count(1, 2, 3);\nz = count();\n"), 0);
    EXPECT_EQ(number("n"), 3.0);
    EXPECT_EQ(number("z"), 0.0);
    EXPECT_TRUE(machine.isStackEmpty());

    EXPECT_EQ(runText("p = plus1(1, 2);\n"), -1);
    ASSERT_EQ(errorCodes(), std::vector<int>{ERR_WRONG_PARAMETER_COUNT});
    EXPECT_EQ(firstError().text, QString("plus1"));
    EXPECT_TRUE(invokeIdStack.empty());
}

TEST_F(Calls, BadArgumentOfABuiltInNamesItInsideAUserFunction)
{
    EXPECT_EQ(runText("function w(a) {\n  return plus1(a);\n}\nx = w(\"text\");\n"), -1);
    ASSERT_EQ(errorCodes(), std::vector<int>{ERR_BAD_ARGUMENT});
    EXPECT_EQ(firstError().text, QString("plus1"));
    EXPECT_EQ(firstError().functionName, QString("plus1"));
    EXPECT_EQ(firstError().line, 2);
}

TEST_F(Calls, ErrorsDeepInsideCallsUnwindEveryCall)
{
    const char *text = "function a1() {\n  return a2();\n}\n"
                       "function a2() {\n  return a3();\n}\n"
                       "function a3() {\n  k = 1;\n  return fail();\n}\n"
                       "x = a1();\n";
    EXPECT_EQ(runText(text), -1);
    ASSERT_EQ(errorCodes(), std::vector<int>{ERR_USER_ERROR});
    EXPECT_EQ(firstError().functionName, QString("fail"));
    EXPECT_EQ(firstError().line, 9);
    EXPECT_TRUE(invokeIdStack.empty());
    EXPECT_EQ(machine.callDepth(), 0);
    EXPECT_EQ(machine.script(), &script);
    EXPECT_EQ(machine.line(), 11);
    for (const char *name : {"a1", "a2", "a3"}) {
        const IndexHash<Variable> &locals = localFunction(name)->body->symbolTable();
        for (int i = 0; i < locals.size(); ++i)
            EXPECT_TRUE(neverAssigned(locals.valueAt(i))) << name;
    }
}

// A built-in's call has a frame as a user function's has, for as long as it runs, and it goes
// with the call whether the built-in succeeded or failed.
TEST_F(Calls, BuiltInsRunInAFrameOfTheirOwn)
{
    EXPECT_EQ(runText("function f(a) {\n  return depth() * 10 + calls() + a;\n}\n"
                      "x = f(1);\ny = depth();\n"),
              0);
    EXPECT_EQ(number("x"), 23.0);
    EXPECT_EQ(number("y"), 1.0);
    EXPECT_EQ(machine.callDepth(), 0);
    EXPECT_TRUE(invokeIdStack.empty());
    EXPECT_EQ(runText("function g(a) {\n  return fail() + a;\n}\nz = g(1);\n"), -1);
    EXPECT_EQ(firstError().functionName, QString("fail"));
    EXPECT_EQ(machine.callDepth(), 0);
    EXPECT_TRUE(invokeIdStack.empty());
}

// A built-in called on a variable is called from the step that loads it: it leaves the stack as
// the load and the call would, in a body and at the top, before a return of x OP K on its line,
// and its errors name it.
TEST_F(Calls, BuiltInOfAVariableLeavesTheStackAsTheLoadAndTheCallWould)
{
    EXPECT_EQ(runText("function d(a) {\n  plus1(a); return a + 1;\n}\n"
                      "function e(a) {\n  return plus1(a);\n}\n"
                      "x = d(2);\ny = d(2) + d(3);\nz = e(4);\nv = 5;\nw = plus1(v) + e(v);\n"),
              0);
    EXPECT_EQ(number("x"), 3.0);
    EXPECT_EQ(number("y"), 7.0);
    EXPECT_EQ(number("z"), 5.0);
    EXPECT_EQ(number("w"), 12.0);
    EXPECT_TRUE(machine.isStackEmpty());
    EXPECT_EQ(machine.callDepth(), 0);

    EXPECT_EQ(runText("s = \"text\";\nq = e(s);\n"), -1);
    ASSERT_EQ(errorCodes(), std::vector<int>{ERR_BAD_ARGUMENT});
    EXPECT_EQ(firstError().functionName, QString("plus1"));
    EXPECT_EQ(machine.callDepth(), 0);
    EXPECT_TRUE(invokeIdStack.empty());
}

TEST_F(Calls, UnknownFunctionLeavesItsIdentifierAndArguments)
{
    EXPECT_EQ(runText("x = no_such_function(1, 2);\n"), -1);
    ASSERT_EQ(errorCodes(), std::vector<int>{ERR_FUNCTION_NOT_FOUND});
    EXPECT_EQ(firstError().text, QString("no_such_function"));
    EXPECT_EQ(invokeIdStack.size(), 1u);
    EXPECT_EQ(machine.stackDepth(), 2);
}

TEST_F(Calls, LocalFunctionsShadowBuiltIns)
{
    EXPECT_EQ(runText("function count(a) {\n  return 99;\n}\nn = count(5);\n"), 0);
    EXPECT_EQ(number("n"), 99.0);
}

TEST_F(Calls, ReturnLeavesExactlyOneValue)
{
    EXPECT_EQ(runText("function two() {\n  return 2;\n}\n"
                      "function none() {\n  q = 1;\n}\n"
                      "x = two() + two();\ny = none();\n"),
              0);
    EXPECT_EQ(number("x"), 4.0);
    EXPECT_EQ(value("y").type(), UNDEFINED_TYPE);
    EXPECT_TRUE(machine.isStackEmpty());
}

TEST_F(Calls, RecursionBeyondTheDepthLimitFailsWithARecord)
{
    ASSERT_TRUE(compile("function deep(n) {\n  return deep(n + 1);\n}\nx = deep(0);\n"));
    int result = 0;
    // Run on a thread with a stack as generous as the worker's.
    QThread *thread = QThread::create([&] { result = run(); });
    thread->setStackSize(64u * 1024 * 1024);
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_EQ(result, -1);
    ASSERT_EQ(errorCodes(), std::vector<int>{ERR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(firstError().functionName, QString("deep"));
    EXPECT_TRUE(invokeIdStack.empty());
    EXPECT_EQ(machine.callDepth(), 0);
    EXPECT_EQ(machine.script(), &script);
}

TEST_F(Calls, StopInsideAFunctionEndsEveryRun)
{
    EXPECT_EQ(runText("function s() {\n  stop();\n  return 1;\n}\nx = s();\ny = 1;\n"), -1);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_PROCESS_TERMINATED});
    EXPECT_NE(value("y").type(), DOUBLE_TYPE);
    EXPECT_TRUE(invokeIdStack.empty());
}

// A built-in that runs another Script on the machine while a stop is pending, as a script
// file run by a command does.
Script *nestedScript = nullptr;
int nestedResult = 0;
bool builtin_nested(CallContext *c)
{
    ArgumentList args(c);
    Machine *machine = c->machine;
    Script *caller = machine->script();
    machine->terminate();
    nestedResult = machine->run(nestedScript);
    machine->setScript(caller);
    args.result.setBoolean(nestedResult == 0);
    return nestedResult == 0;
}

TEST_F(Calls, NestedRunsDoNotClearAPendingStop)
{
    static bool registered = false;
    if (!registered) {
        set_builtin_function("nested", Function::createNative(&builtin_nested));
        registered = true;
    }
    Script inner;
    const int z = inner.symbolTable().insert(String("z"), Variable());
    inner.emitByte(OP_DOUBLE_1);
    inner.emitByte(OP_STORE);
    inner.emitInt16(z);
    nestedScript = &inner;

    EXPECT_EQ(runText("nested();\n"), -1);
    EXPECT_EQ(nestedResult, -1);
    EXPECT_NE(inner.symbolTable().at(z).type(), DOUBLE_TYPE);
    EXPECT_EQ(errorCodes(), std::vector<int>{ERR_PROCESS_TERMINATED});
    EXPECT_FALSE(machine.isRunning());
    nestedScript = nullptr;
}

} // namespace
