// The argument readers: ArgumentList reads the arguments from the value stack, checks their
// count and types with the error records, and leaves the result in place of the arguments;
// StackArguments makes the first argument's cell the result.

#include "argument_list.h"
#include "call_context.h"
#include "machine.h"

#include "error_messages.h"
#include "output.h"

#include <gtest/gtest.h>

namespace {

// Fixture with a new machine for each test. The console output is shared by the whole program, so
// it is cleared before and after, or an error recorded by one test would be found by the next.
class ArgumentListTest : public ::testing::Test
{
protected:
    void SetUp() override { consoleOutput.clear(); }
    void TearDown() override { consoleOutput.clear(); }

    // Sets only the argument count. The test must already have pushed that many values, because
    // the readers take them from the top of the stack.
    CallContext *call(int argc)
    {
        machine.context()->argc = argc;
        return machine.context();
    }
    const ErrorRecord *lastError() const
    {
        // Walks backwards to find the newest error and skips records of other kinds. The pointer
        // refers into the console output, so it must not be used after a clear().
        for (auto it = consoleOutput.items().rbegin(); it != consoleOutput.items().rend(); ++it)
            if (it->kind() == OutputRecord::ERROR_ITEM)
                return &it->error();
        return nullptr;
    }

    Machine machine;
};

TEST_F(ArgumentListTest, ArgumentsAreInCallOrderWithTheTopLast)
{
    List<Variable> &stack = machine.stack();
    stack.push(Variable(9.0));  // below the call
    stack.push(Variable(1.0));
    stack.push(Variable("two"));
    stack.push(Variable(true));
    ArgumentList args(call(3));
    ASSERT_EQ(args.count, 3u);
    EXPECT_EQ(args.doubleAt(0), 1.0);
    EXPECT_EQ(args.stringAt(1), QString("two"));
    EXPECT_TRUE(args.args[2]->getBoolean());
    // The entries point at the stack cells themselves and are not copies. With 3 arguments on a
    // stack of 4, the last entry is the top cell and the 9.0 below the call is left out.
    EXPECT_EQ(args.args[2], &stack.current());
}

TEST_F(ArgumentListTest, NoArgumentsPushesTheResult)
{
    List<Variable> &stack = machine.stack();
    stack.push(Variable(9.0));
    {
        // The inner scope matters: the result reaches the stack when args is destroyed, so the
        // stack is inspected after the closing brace.
        ArgumentList args(call(0));
        args.result.setDouble(2.0);
    }
    // There is no argument to replace, so the depth grows from 1 to 2.
    EXPECT_EQ(machine.stackDepth(), 2);
    EXPECT_EQ(stack.current().getDouble(), 2.0);
}

TEST_F(ArgumentListTest, ResultReplacesAllArgumentsAndDefaultsToFalse)
{
    List<Variable> &stack = machine.stack();
    stack.push(Variable(9.0));
    stack.push(Variable(1.0));
    stack.push(Variable("s"));
    stack.push(Variable(3.0));
    { ArgumentList args(call(3)); }
    // Three arguments go and one result comes, so a depth of 4 becomes 2. The result was not set,
    // and it arrives as false.
    EXPECT_EQ(machine.stackDepth(), 2);
    EXPECT_EQ(stack.current().type(), BOOLEAN_TYPE);
    EXPECT_FALSE(stack.current().getBoolean());
    stack.next();
    EXPECT_EQ(stack.current().getDouble(), 9.0);
}

TEST_F(ArgumentListTest, WithoutPopArgumentsOnlyTheTopIsReplaced)
{
    List<Variable> &stack = machine.stack();
    stack.push(Variable(1.0));
    stack.push(Variable(2.0));
    {
        ArgumentList args(call(2));
        // Must be set before args goes out of scope, as the destructor acts on it. The depth stays
        // at 2 because one cell is replaced and the other argument is left in place.
        args.popArguments = false;
        args.result.setDouble(7.0);
    }
    EXPECT_EQ(machine.stackDepth(), 2);
    EXPECT_EQ(stack.current().getDouble(), 7.0);
}

TEST_F(ArgumentListTest, ResultSharesAStringWithTheStack)
{
    List<Variable> &stack = machine.stack();
    stack.push(Variable(1.0));
    String text("shared");
    {
        ArgumentList args(call(1));
        args.result.setString(text);
    }
    // The string is handed to the stack by sharing its storage, so a long text is not copied.
    EXPECT_TRUE(stack.current().getString().sharesWith(text));
}

// The result's block is kept between calls: each call's result still starts as the false of a
// new block (fresh, not temporary, no bytes of the last value), whatever the last call left in
// it (a temporary matrix, a string, nothing at all), also while an inner call runs.
TEST_F(ArgumentListTest, EveryResultStartsAsANewFalse)
{
    List<Variable> &stack = machine.stack();
    const auto expectNewFalse = [](const Variable &result) {
        EXPECT_EQ(result.type(), BOOLEAN_TYPE);
        EXPECT_FALSE(result.getBoolean());
        EXPECT_EQ(result.flags(), uint8_t(VariableData::FRESH | BOOLEAN_TYPE));
        // Reads the value's bytes as a double although the type is boolean, so leftovers of an
        // earlier, wider value would show up here.
        EXPECT_EQ(result.doubleInBlock(), 0.0);  // the whole value's bytes cleared
    };
    String text("kept");
    stack.push(Variable(1.0));
    {
        ArgumentList args(call(1));
        args.result.setVector(Vector(DOUBLE_TYPE));
        args.result.setTemporary(true);
    }
    EXPECT_EQ(stack.current().type(), VECTOR_TYPE);
    // The temporary bit set on the result does not reach the stack cell.
    EXPECT_FALSE(stack.current().isTemporary());
    {
        ArgumentList outer(call(1));
        expectNewFalse(outer.result);
        outer.result.setDouble(-1.5);
        // The argument of the inner call goes on top of the outer call's argument, as when a
        // built-in calls another one.
        stack.push(Variable(2.0));
        {
            ArgumentList inner(call(1));  // a built-in that the outer one's call runs
            // The outer result holds -1.5 at this moment. The inner one must still start as false,
            // and its string must not overwrite the outer value, so the two cannot use the same
            // block.
            expectNewFalse(inner.result);
            inner.result.setString(text);
        }
        EXPECT_TRUE(stack.current().getString().sharesWith(text));
        // Drops the inner result, so that the outer call's argument is on top again when the outer
        // result replaces it.
        stack.next();
    }
    EXPECT_EQ(stack.current().getDouble(), -1.5);
    // The first turn leaves the result without a block, and the second shows that the next call
    // copes with that and starts from a new false.
    for (int turn = 0; turn < 2; ++turn) {
        ArgumentList args(call(1));
        expectNewFalse(args.result);
        args.result = Variable();  // gives its block up
    }
    // A result without a block arrives on the stack as an undefined value, not as the default
    // false.
    EXPECT_EQ(stack.current().type(), UNDEFINED_TYPE);
    {
        ArgumentList args(call(1));
        expectNewFalse(args.result);
    }
    EXPECT_FALSE(stack.current().getBoolean());
}

// Each bound at N and N + 1 (and N - 1): inside the range nothing is recorded, outside it the
// wrong count is, and the check gives false.
TEST_F(ArgumentListTest, CheckCountAcceptsItsRangeAndRecordsTheWrongCount)
{
    const struct {
        unsigned least, most;
        int argc;
        bool accepted;
    } cases[] = {
        {0, 0, 0, true},  {0, 0, 1, false}, {1, 1, 0, false}, {1, 1, 1, true},  {1, 1, 2, false},
        {1, 2, 2, true},  {1, 2, 3, false}, {2, 3, 1, false}, {2, 3, 3, true},  {2, 3, 4, false},
        {1, ArgumentList::unlimited, 0, false}, {1, ArgumentList::unlimited, 40, true},
    };
    for (const auto &c : cases) {
        consoleOutput.clear();
        // Removes the arguments and the result of the previous row, so that the stack holds just
        // this row's values.
        machine.clearStack();
        for (int i = 0; i < c.argc; ++i)
            machine.stack().push(Variable(double(i)));
        ArgumentList args(call(c.argc));
        // Rows with equal bounds go through the form with one parameter, so both forms of
        // checkCount() are covered.
        const bool accepted = c.least == c.most ? args.checkCount(c.least) : args.checkCount(c.least, c.most);
        EXPECT_EQ(accepted, c.accepted) << c.least << ".." << c.most << " " << c.argc;
        const ErrorRecord *error = lastError();
        if (c.accepted) {
            EXPECT_EQ(error, nullptr) << c.argc;
        } else {
            ASSERT_NE(error, nullptr) << c.argc;
            EXPECT_EQ(error->code, ERR_WRONG_PARAMETER_COUNT) << c.argc;
        }
    }
}

// A failure records its code, with a text when one is given, and gives false.
TEST_F(ArgumentListTest, FailRecordsTheCodeAndGivesFalse)
{
    machine.stack().push(Variable(1.0));
    ArgumentList args(call(1));
    EXPECT_FALSE(args.fail(ERR_BAD_DIAG_ARG));
    // Stops the test before the pointer is used, since lastError() returns null when nothing was
    // recorded.
    ASSERT_NE(lastError(), nullptr);
    EXPECT_EQ(lastError()->code, ERR_BAD_DIAG_ARG);
    EXPECT_FALSE(args.fail(ERR_NOT_A_DIRECTORY, QString("/some/where")));
    EXPECT_EQ(lastError()->code, ERR_NOT_A_DIRECTORY);
    EXPECT_EQ(lastError()->text, QString("/some/where"));
    // The text may be given as a String or a QString. The record holds it in a form that compares
    // equal to a QString either way.
    EXPECT_FALSE(args.fail(ERR_UNDEFINED_VARIABLE, String("nothing")));
    EXPECT_EQ(lastError()->code, ERR_UNDEFINED_VARIABLE);
    EXPECT_EQ(lastError()->text, QString("nothing"));
}

// The first argument's cell takes the result; the cells above it go, and a call without
// arguments pushes its result.
TEST_F(ArgumentListTest, StackArgumentsLeaveTheFirstCellAsTheResult)
{
    List<Variable> &stack = machine.stack();
    stack.push(Variable(9.0));
    stack.push(Variable(1.0));
    stack.push(Variable("s"));
    {
        StackArguments arguments(call(2));
        ASSERT_TRUE(arguments.checkCount(2));
        EXPECT_EQ(arguments[1].getString(), String("s"));
        // With two arguments the first one lies one cell below the top. The result slot is that
        // very cell, so setting the result overwrites argument 0, and a caller has to read it
        // before that.
        EXPECT_EQ(&arguments.resultSlot(), &stack.below(1));
        arguments.resultSlot().setDouble(5.0);
    }
    // The cell above the first argument is gone, so a depth of 3 becomes 2, with the 9.0 still at
    // the bottom.
    EXPECT_EQ(machine.stackDepth(), 2);
    EXPECT_EQ(stack.current().getDouble(), 5.0);
    {
        StackArguments arguments(call(0));
        // Without arguments there is no cell to reuse, so the result is pushed and the depth grows
        // to 3.
        arguments.pushResult(Variable(true));
    }
    EXPECT_EQ(machine.stackDepth(), 3);
    EXPECT_TRUE(stack.current().getBoolean());
}

struct CheckCase
{
    const char *name;
    Variable argument;
    VariableType expected;
    // When set, a matrix is judged by the type of its elements, so a matrix of doubles passes as
    // double. Otherwise it counts as a matrix and is refused.
    bool element;
    bool accepted;
    // The type that the error should report as given. Accepted rows record no error, so their 0 is
    // not read.
    int given;
};

TEST_F(ArgumentListTest, CheckTypeReportsTheGivenTypeOfABadArgument)
{
    Vector doubles(DOUBLE_TYPE);
    doubles.appendDouble(1.0);
    doubles.setSize(1, 1);
    const CheckCase cases[] = {
        {"double", Variable(1.0), DOUBLE_TYPE, false, true, 0},
        {"matrix by element", Variable(doubles), DOUBLE_TYPE, true, true, 0},
        {"matrix as a whole", Variable(doubles), DOUBLE_TYPE, false, false, VECTOR_TYPE},
        {"string for double", Variable("x"), DOUBLE_TYPE, false, false, STRING_TYPE},
        {"no block", Variable(), STRING_TYPE, false, false, UNDEFINED_TYPE},
        {"no block expected undefined", Variable(), UNDEFINED_TYPE, false, true, 0},
    };
    for (const CheckCase &c : cases) {
        consoleOutput.clear();
        machine.clearStack();
        // Fills argument 0, so that the checked one has index 1 and the row in the error record
        // can be seen to be the argument's index.
        machine.stack().push(Variable(0.0));
        machine.stack().push(c.argument);
        ArgumentList args(call(2));
        EXPECT_EQ(args.checkType(c.expected, 1, c.element), c.accepted) << c.name;
        const ErrorRecord *error = lastError();
        if (c.accepted) {
            EXPECT_EQ(error, nullptr) << c.name;
            // An accepted row has no error record, and the checks below would read through a null
            // pointer.
            continue;
        }
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(error->code, ERR_BAD_ARGUMENT) << c.name;
        EXPECT_EQ(error->row, 1) << c.name;
        // The record reuses its column for the type that was given, while its type field holds the
        // expected one.
        EXPECT_EQ(error->column, c.given) << c.name;
        EXPECT_EQ(error->type, int(c.expected)) << c.name;
    }
}

TEST_F(ArgumentListTest, EmptyStringAndMissingDouble)
{
    machine.stack().push(Variable(String()));
    // An argument without a block is read as 0.0 instead of stopping the program, and a null
    // string comes back as an empty text.
    machine.stack().push(Variable());
    ArgumentList args(call(2));
    EXPECT_TRUE(args.stringAt(0).isEmpty());
    EXPECT_EQ(args.doubleAt(1), 0.0);
}

} // namespace
