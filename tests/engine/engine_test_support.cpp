#include "engine_test_support.h"

#include "argument_list.h"
#include "call_context.h"
#include "item_sets.h"
#include "operator_table.h"

#include "error_messages.h"
#include "function_map.h"
#include "invoke_id_stack.h"
#include "output.h"
#include "compile_state.h"
#include "parser_interface.h"

#include <cmath>

namespace engine_test {

namespace {

// The stack slot that most operators overwrite with their result.
Variable &top(CallContext *c) { return c->stack->current(); }

// Scalar doubles only; anything else is "Operation not supported", undefined operands
// ERR_UNDEFINED_VARIABLE.
bool doubles(CallContext *c, double &a, double &b)
{
    // Tested before the type check, so an undefined operand beside a string is reported as
    // undefined, not as unsupported.
    if (c->left->type() == UNDEFINED_TYPE || c->right->type() == UNDEFINED_TYPE) {
        c->machine->setError(ERR_UNDEFINED_VARIABLE, -1);
        return false;
    }
    if (c->left->type() != DOUBLE_TYPE || c->right->type() != DOUBLE_TYPE) {
        c->machine->setError(ERR_OPERATION_NOT_SUPPORTED, -1);
        return false;
    }
    // Both operands are copied out before the caller writes its result to the top of the stack.
    a = c->left->getDouble();
    b = c->right->getDouble();
    return true;
}

// The expression is written in terms of a and b, the locals of the generated function.
#define TEST_ARITHMETIC(name, expression)            \
    bool name(CallContext *c)                         \
    {                                                 \
        double a, b;                                  \
        if (!doubles(c, a, b))                        \
            return false;                             \
        top(c).setDouble(expression);                 \
        return true;                                  \
    }
// As above, but the result is a boolean, so 1 < 2 leaves true and not 1.0.
#define TEST_COMPARISON(name, expression)            \
    bool name(CallContext *c)                         \
    {                                                 \
        double a, b;                                  \
        if (!doubles(c, a, b))                        \
            return false;                             \
        top(c).setBoolean(expression);                \
        return true;                                  \
    }
TEST_ARITHMETIC(add, a + b)
TEST_ARITHMETIC(subtract, a - b)
TEST_ARITHMETIC(multiply, a * b)
TEST_COMPARISON(less, a < b)
TEST_COMPARISON(greater, a > b)
TEST_COMPARISON(equal, a == b)
TEST_COMPARISON(not_equal, a != b)

bool negate(CallContext *c)
{
    if (c->left->type() != DOUBLE_TYPE) {
        c->machine->setError(c->left->type() == UNDEFINED_TYPE ? ERR_UNDEFINED_VARIABLE
                                                               : ERR_OPERATION_NOT_SUPPORTED,
                             -1);
        return false;
    }
    top(c).setDouble(-c->left->getDouble());
    return true;
}

// Reduces a value of any supported type to one boolean on top of the stack.
bool condition(CallContext *c)
{
    const Variable &v = *c->left;
    bool result = false;
    switch (v.type()) {
    case BOOLEAN_TYPE: result = v.getBoolean(); break;
    case DOUBLE_TYPE: result = v.getDouble() != 0.0; break;
    case STRING_TYPE: result = !v.getString().isEmpty(); break;
    // A vector is true when it has elements and none is zero, false or an empty string: [1, 0, 2]
    // stops at the second element with false, and an empty vector is false.
    case VECTOR_TYPE: {
        const Vector &m = v.getVector();
        result = m.count() != 0;
        for (unsigned i = 0; result && i < m.count(); ++i)
            result = m.type() == DOUBLE_TYPE ? m.getDouble(i) != 0.0
                     : m.type() == BOOLEAN_TYPE ? m.getBoolean(i)
                                                : !m.getString(i).isEmpty();
        break;
    }
    case UNDEFINED_TYPE:
        c->machine->setError(ERR_UNDEFINED_VARIABLE, -1);
        return false;
    default:
        c->machine->setError(ERR_OPERATION_NOT_SUPPORTED, -1);
        return false;
    }
    top(c).setBoolean(result);
    return true;
}

// a:b over doubles, as a row.
bool range(CallContext *c)
{
    double a, b;
    if (!doubles(c, a, b))
        return false;
    // The upper bound is included when a step lands on it: 2:4 gives 2, 3, 4, while 1:2.5 gives 1,
    // 2.
    Vector row(DOUBLE_TYPE);
    for (double x = a; x <= b; x += 1.0)
        row.appendDouble(x);
    // A range such as 3:1 has no elements and becomes a default Vector, not a row of length zero.
    if (row.count() == 0) {
        top(c).setVector(Vector());
        return true;
    }
    row.setSize(1, row.count());
    top(c).setVector(std::move(row));
    return true;
}

// Element i (0-based, a double) of a double vector.
bool element_index(CallContext *c, const Variable &target, const Variable &index, unsigned &i)
{
    // The type is tested first, because getVector may be asked for only on a vector.
    if (target.type() != VECTOR_TYPE || target.getVector().type() != DOUBLE_TYPE) {
        c->machine->setError(0x800, -1);
        return false;
    }
    const double x = index.getDouble();
    if (index.type() != DOUBLE_TYPE || x < 0 || x >= target.getVector().count()) {
        c->machine->setError(0x801, -1);
        return false;
    }
    // A fraction is cut off: with three elements 2.7 selects the last one, and 3 has already been
    // refused.
    i = unsigned(x);
    return true;
}

// The vector is on top of the stack and the index is the left operand; the element replaces the
// vector.
bool read1(CallContext *c)
{
    unsigned i;
    if (!element_index(c, top(c), *c->left, i))
        return false;
    // Taken out first, since setDouble replaces the vector that holds the element.
    const double x = top(c).getVector().getDouble(i);
    top(c).setDouble(x);
    return true;
}

// Writes into the variable itself, found by its identifier; the index is on top of the stack. The
// assigned value then replaces the index, as the result of the assignment.
bool assign1(CallContext *c)
{
    Variable &target = c->variables->at(c->id);
    unsigned i;
    if (!element_index(c, target, top(c), i))
        return false;
    target.getVector().setDouble(i, c->right->getDouble());
    top(c) = *c->right;
    return true;
}

// Rebuilds the variable without element i: [4, 5, 6] with index 1 becomes [4, 6], which also
// replaces the index on the stack.
bool delete1(CallContext *c)
{
    Variable &target = c->variables->at(c->id);
    unsigned i;
    if (!element_index(c, target, top(c), i))
        return false;
    // This refers into the variable, so the variable must not be set until the copying is done.
    const Vector &old = target.getVector();
    Vector shorter(DOUBLE_TYPE);
    for (unsigned k = 0; k < old.count(); ++k)
        if (k != i)
            shorter.appendDouble(old.getDouble(k));
    if (shorter.count() == 0)
        target.setVector(Vector());
    else {
        shorter.setSize(1, shorter.count());
        target.setVector(std::move(shorter));
    }
    top(c) = target;
    return true;
}

// Changes the variable and pushes its new value: 4 stepped by 1.0 leaves 5 in both places. No
// operand is on the stack to overwrite, hence the push. An undefined variable gets the unsupported
// error here.
bool step(CallContext *c, double delta)
{
    Variable &target = c->variables->at(c->id);
    if (target.type() != DOUBLE_TYPE) {
        c->machine->setError(ERR_OPERATION_NOT_SUPPORTED, -1);
        return false;
    }
    target.setDouble(target.getDouble() + delta);
    c->stack->push(target);
    return true;
}
bool increment(CallContext *c) { return step(c, 1.0); }
bool decrement(CallContext *c) { return step(c, -1.0); }

// The new element value replaces the index on the stack: index 2 of [4, 5, 6] stores 7 and leaves
// 7.
bool index_increment(CallContext *c)
{
    Variable &target = c->variables->at(c->id);
    unsigned i;
    if (!element_index(c, target, top(c), i))
        return false;
    Vector &m = target.getVector();
    m.setDouble(i, m.getDouble(i) + 1.0);
    top(c).setDouble(m.getDouble(i));
    return true;
}

// ---- Built-ins ----------------------------------------------------------------------------

bool builtin_count(CallContext *c)
{
    ArgumentList args(c);
    args.result.setDouble(args.count);
    return true;
}

bool builtin_loops(CallContext *c)
{
    ArgumentList args(c);
    args.result.setDouble(double(c->machine->loopDepth()));
    return true;
}

// Counts its own call too: inside a function called from the top level it gives 2.
bool builtin_calls(CallContext *c)
{
    ArgumentList args(c);
    args.result.setDouble(double(invokeIdStack.size()));
    return true;
}

// The built-in's own frame is included, so a call at the top level gives 1, not 0.
bool builtin_depth(CallContext *c)
{
    ArgumentList args(c);
    args.result.setDouble(double(c->machine->callDepth()));
    return true;
}

// Raises a user error and returns false without setting a result, to test how calls unwind.
bool builtin_fail(CallContext *c)
{
    ArgumentList args(c);
    c->machine->userError("test failure");
    return false;
}

// Only requests the stop and itself succeeds; it is the machine that then ends the run.
bool builtin_stop(CallContext *c)
{
    ArgumentList args(c);
    c->machine->terminate();
    args.result.setBoolean(true);
    return true;
}

// Succeeds with an undefined result, unlike fail.
bool builtin_nothing(CallContext *c)
{
    ArgumentList args(c);
    args.result.clear();
    return true;
}

bool builtin_plus1(CallContext *c)
{
    ArgumentList args(c);
    // The count comes first because the type check needs argument 0 to exist.
    if (args.count != 1) {
        c->machine->setError(ERR_WRONG_PARAMETER_COUNT, -1);
        return false;
    }
    // checkType has queued the error itself by the time it returns false.
    if (!args.checkType(DOUBLE_TYPE, 0))
        return false;
    args.result.setDouble(args.doubleAt(0) + 1.0);
    return true;
}

} // namespace

// Fills only the entries the tests need; the others stay as reset_operator_table left them, so
// SetUp resets before it calls this.
void install_test_operators()
{
    operatorTable.op_add = &add;
    operatorTable.op_subtract = &subtract;
    operatorTable.op_multiply = &multiply;
    operatorTable.op_less = &less;
    operatorTable.op_greater = &greater;
    operatorTable.op_equal = &equal;
    operatorTable.op_not_equal = &not_equal;
    operatorTable.op_negate = &negate;
    operatorTable.condition_value = &condition;
    operatorTable.make_range = &range;
    operatorTable.index_read1 = &read1;
    operatorTable.index_assign1 = &assign1;
    operatorTable.index_delete1 = &delete1;
    operatorTable.op_increment = &increment;
    operatorTable.op_decrement = &decrement;
    operatorTable.index_increment1 = &index_increment;
}

void register_test_builtins()
{
    // The function map is global and outlives each fixture, so the built-ins are registered once
    // per process and TearDown leaves them in place.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    set_builtin_function("count", Function::createNative(&builtin_count));
    set_builtin_function("loops", Function::createNative(&builtin_loops));
    set_builtin_function("calls", Function::createNative(&builtin_calls));
    set_builtin_function("depth", Function::createNative(&builtin_depth));
    set_builtin_function("fail", Function::createNative(&builtin_fail));
    set_builtin_function("stop", Function::createNative(&builtin_stop));
    set_builtin_function("nothing", Function::createNative(&builtin_nothing));
    set_builtin_function("plus1", Function::createNative(&builtin_plus1));
}

void EngineTest::SetUp()
{
    reset_operator_table();
    install_test_operators();
    register_test_builtins();
    consoleOutput.clear();
    updateItemSet.clear();
    removeItemSet.clear();
    invokeIdStack.clear();
    ScannerInput::setInteractive(true);
    // Compiler and machine must work on the same script, or compiled names and run-time variables
    // would belong to different tables.
    set_current_script(&script);
    machine.setScript(&script);
}

void EngineTest::TearDown()
{
    machine.clearStack();
    machine.releaseOperands();
    consoleOutput.clear();
    updateItemSet.clear();
    removeItemSet.clear();
    invokeIdStack.clear();
    // The script is a member of the fixture and dies with it, so the global pointer to it must go
    // first.
    set_current_script(nullptr);
    reset_operator_table();
}

// Gives the index that bytecode uses as an operand. A name already in the table keeps its value; a
// new one is entered as declared but unassigned, so loading it is an error.
int EngineTest::id(const char *name)
{
    IndexHash<Variable> &table = script.symbolTable();
    const int index = table.indexOf(String(name));
    if (index >= 0)
        return index;
    Variable declared;
    declared.setFlag(true);
    return table.insert(String(name), declared);
}

int EngineTest::assemble(const Code &code)
{
    // Drops the earlier code, which the new bytes would otherwise follow. Identifiers taken
    // beforehand stay valid.
    script.reset();
    for (uint8_t byte : code.bytes)
        script.emitByte(byte);
    return int(script.code().size());
}

int EngineTest::run()
{
    machine.setLine(1);
    // A stop left from an earlier run would end this one at once. Nested runs call machine.run
    // directly and so keep a pending stop.
    machine.clearStop();
    return machine.run(&script);
}

bool EngineTest::compile(const QString &text)
{
    script.reset();
    script.releaseConstants();
    set_current_script(&script);
    ScannerInput::setCommand(text.toLatin1());
    // Scanner and parser state are global, and a parse that failed halfway may have left some
    // behind.
    reset_scanner();
    clear_state_stack();
    CompileState compilation(script);
    return compilation.parse() == 0 && compilation.isOk();
}

// Returns -2 when the text does not compile, to keep that apart from the -1 of a failed run.
int EngineTest::runText(const QString &text)
{
    const bool compiled = compile(text);
    EXPECT_TRUE(compiled) << text.toStdString();
    if (!compiled)
        return -2;
    return run();
}

// Unlike id, this never adds a name: an unknown one fails the test.
const Variable &EngineTest::value(const char *name)
{
    const int index = script.symbolTable().indexOf(String(name));
    EXPECT_GE(index, 0) << name;
    return script.symbolTable().at(index < 0 ? 0 : index);
}

double EngineTest::number(const char *name)
{
    const Variable &v = value(name);
    EXPECT_EQ(v.type(), DOUBLE_TYPE) << name;
    return v.type() == DOUBLE_TYPE ? v.getDouble() : std::nan("");
}

// Codes come in the order they were queued, since consoleOutput was last cleared. Comparing with a
// one-element vector therefore also proves that no second error followed.
std::vector<int> EngineTest::errorCodes() const
{
    std::vector<int> codes;
    for (const OutputRecord &item : consoleOutput.items())
        if (item.kind() == OutputRecord::ERROR_ITEM)
            codes.push_back(item.error().code);
    return codes;
}

const ErrorRecord &EngineTest::firstError() const
{
    for (const OutputRecord &item : consoleOutput.items())
        if (item.kind() == OutputRecord::ERROR_ITEM)
            return item.error();
    ADD_FAILURE() << "no error queued";
    // Static, because the caller gets a reference that must outlive this call.
    static const ErrorRecord none(0, 0);
    return none;
}

int EngineTest::shownValues() const
{
    int count = 0;
    // The comparison adds 1 for a named value and 0 for any other record.
    for (const OutputRecord &item : consoleOutput.items())
        count += item.kind() == OutputRecord::NAMED_VALUE_ITEM;
    return count;
}

} // namespace engine_test
