/*
 * Checks how a raised error becomes a queued record: the sink supplies its line and file name,
 * some codes get a text looked up from a variable or function, and the innermost call gives the
 * function name. Tests raise errors through the fixture's sink and read them back from
 * consoleOutput. That queue and invokeIdStack are shared by the whole program, so the fixture
 * clears both before and after each test.
 */
#include "error_messages.h"
#include "error_sink.h"
#include "function.h"
#include "invoke_id_stack.h"
#include "output.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class ErrorSinkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        consoleOutput.clear();
        invokeIdStack.clear();
        sink.setLine(7);
        variables.insert(String("alpha"), Variable());
        variables.insert(String("beta"), Variable(2.0));
    }
    void TearDown() override
    {
        consoleOutput.clear();
        invokeIdStack.clear();
    }

    // The records queued so far, in order.
    std::vector<ErrorRecord> records() const
    {
        std::vector<ErrorRecord> result;
        for (const OutputRecord &item : consoleOutput.items()) {
            // An EXPECT is used because gtest's ASSERT macros return without a value and so can't
            // stand in a function that returns one.
            EXPECT_EQ(item.kind(), OutputRecord::ERROR_ITEM);
            result.push_back(item.error());
        }
        return result;
    }
    ErrorRecord only() const
    {
        const std::vector<ErrorRecord> all = records();
        EXPECT_EQ(all.size(), 1u);
        // A failed size check doesn't stop the function, so an empty queue yields a record with
        // impossible numbers instead of calling front() on an empty vector.
        return all.empty() ? ErrorRecord(-100, -100) : all.front();
    }

    // A sink bound to a variable table, as the machine is while it runs a script.
    struct BoundSink : ErrorSink
    {
        // Only the address is stored, so the table has to stay alive for as long as the sink
        // raises errors.
        void bind(IndexHash<Variable> *table) { _variables = table; }
    } sink;
    IndexHash<Variable> variables;
};

TEST_F(ErrorSinkTest, ModesDefaultToFailAndTheDefaultsRecordAndGoOn)
{
    // A code that was never given a mode answers 3. The defaults move the seven codes below to 2
    // and leave the others tested at 3; a later setErrorMode on one code replaces its default.
    EXPECT_EQ(sink.errorMode(0x305), 3);
    EXPECT_EQ(sink.errorMode(0x312), 3);
    sink.setDefaultErrorModes();
    for (int code : {0x308, 0x309, 0x305, 0xa03, 0xa04, 0xe0b, 0x503})
        EXPECT_EQ(sink.errorMode(code), 2) << code;
    for (int code : {0x300, 0x312, 0x500, 0x501, 0xa05, 0})
        EXPECT_EQ(sink.errorMode(code), 3) << code;
    sink.setErrorMode(0x305, 1);
    EXPECT_EQ(sink.errorMode(0x305), 1);
    sink.setErrorMode(0x305, 4);
    EXPECT_EQ(sink.errorMode(0x305), 4);
}

TEST_F(ErrorSinkTest, UnsetNumbersStartAtMinusOne)
{
    const ErrorRecord e(0x303, 4);
    EXPECT_EQ(e.code, 0x303);
    EXPECT_EQ(e.line, 4);
    // Minus one marks a number as not given, since 0 is a value that callers do pass, as
    // BadArgumentNamesTheRunningBuiltin does.
    EXPECT_EQ(e.row, -1);
    EXPECT_EQ(e.column, -1);
    EXPECT_EQ(e.type, -1);
    EXPECT_TRUE(e.text.isEmpty() && e.text2.isEmpty() && e.fileName.isEmpty()
                && e.functionName.isEmpty() && e.token.isEmpty());
}

TEST_F(ErrorSinkTest, RaisersFillTheFieldsOfTheirKind)
{
    sink.setFileName("/scripts/s.l");
    // The raisers order their numbers differently: badArgument takes type, column, row, while
    // cantConvert takes type, row, column. Here the record gets type DOUBLE_TYPE, column
    // STRING_TYPE and row 1; the next call gives type 9, row 2, column 3.
    sink.badArgument(DOUBLE_TYPE, STRING_TYPE, 1);
    sink.cantConvert(9, 2, 3);
    sink.differentRowSize(4);
    sink.assertionFailed("must hold");
    sink.userWarning("careful");
    sink.userError("stop here");
    sink.setErrorText(0x604, "missing.txt");
    sink.setErrorString(0x60b, String("old.txt"));
    // A default-built String has to be accepted and give an empty text.
    sink.setErrorString(0x60b, String());

    const std::vector<ErrorRecord> r = records();
    ASSERT_EQ(r.size(), 9u);
    for (const ErrorRecord &e : r) {
        EXPECT_EQ(e.line, 7);
        EXPECT_EQ(e.fileName, "/scripts/s.l");
        // No call is on the stack in this test, so there is no function to name.
        EXPECT_TRUE(e.functionName.isEmpty());
    }
    EXPECT_EQ(r[0].code, 0x20d);
    EXPECT_EQ(r[0].type, int(DOUBLE_TYPE));
    EXPECT_EQ(r[0].column, int(STRING_TYPE));
    EXPECT_EQ(r[0].row, 1);
    EXPECT_EQ(r[1].code, 0x30f);
    EXPECT_EQ(r[1].type, 9);
    EXPECT_EQ(r[1].row, 2);
    EXPECT_EQ(r[1].column, 3);
    EXPECT_EQ(r[2].code, 0xb03);
    EXPECT_EQ(r[2].row, 4);
    EXPECT_EQ(r[2].column, -1);
    EXPECT_EQ(r[3].code, 0x501);
    EXPECT_EQ(r[3].text, "must hold");
    EXPECT_EQ(r[4].code, 0x503);
    EXPECT_EQ(r[4].text, "careful");
    EXPECT_EQ(r[5].code, 0x500);
    EXPECT_EQ(r[5].text, "stop here");
    EXPECT_EQ(r[6].code, 0x604);
    EXPECT_EQ(r[6].text, "missing.txt");
    EXPECT_EQ(r[7].text, "old.txt");
    EXPECT_TRUE(r[8].text.isEmpty());
}

TEST_F(ErrorSinkTest, UndefinedVariableNamesTheVariableOfTheBoundTable)
{
    sink.bind(&variables);
    sink.setError(0x300, variables.indexOf(String("beta")));
    // Without an index there is no variable to name, and the number given with 0x303 below is not
    // looked up in the table at all.
    sink.setError(0x300);
    sink.setError(0x303, 0);
    const std::vector<ErrorRecord> r = records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].text, "beta");
    EXPECT_TRUE(r[1].text.isEmpty());
    EXPECT_TRUE(r[2].text.isEmpty());
    EXPECT_TRUE(r[0].fileName.isEmpty());
}

TEST_F(ErrorSinkTest, OnlyInteractiveNamesTheGivenFunction)
{
    const int id = function_id(String("edit_only_here"));
    // The stack is empty here, so the name can only come from the id passed in.
    sink.setError(0x205, id);
    EXPECT_EQ(only().text, "edit_only_here");
}

TEST_F(ErrorSinkTest, CallErrorsNameTheInnermostFunction)
{
    const int outer = function_id(String("outer_fn"));
    const int inner = function_id(String("inner_fn"));
    invokeIdStack.push_back(outer);
    invokeIdStack.push_back(inner);

    sink.setError(0x30d);
    // For 0x30d and 0x30e the innermost function's name replaces whatever text the caller gave,
    // both here and in the ready-made record below, whose line, row and column survive.
    sink.setErrorText(0x30e, "ignored");
    ErrorRecord made(0x30e, 12);
    made.row = 2;
    made.column = 3;
    made.text = "replaced";
    sink.raiseError(made);
    ErrorRecord other(0xa05, 40);
    other.text = "local";
    other.fileName = "/lib/x.l";
    sink.raiseError(other);
    sink.setError(0x303);

    const std::vector<ErrorRecord> r = records();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].text, "inner_fn");
    EXPECT_EQ(r[1].text, "inner_fn");
    EXPECT_EQ(r[2].text, "inner_fn");
    EXPECT_EQ(r[2].line, 12);
    EXPECT_EQ(r[2].row, 2);
    EXPECT_EQ(r[2].column, 3);
    // Other codes keep what their maker put in, line and file included.
    EXPECT_EQ(r[3].text, "local");
    EXPECT_EQ(r[3].line, 40);
    EXPECT_EQ(r[3].fileName, "/lib/x.l");
    for (const ErrorRecord &e : r)
        EXPECT_EQ(e.functionName, "inner_fn");
}

TEST_F(ErrorSinkTest, OutsideCallsTheRecordKeepsItsFunctionName)
{
    ErrorRecord e(0x312, 1);
    e.functionName = "given";
    // With no call running, addError leaves the given name alone. Once a call is on the stack, its
    // name overwrites the given one.
    consoleOutput.addError(e);
    EXPECT_EQ(only().functionName, "given");

    consoleOutput.clear();
    invokeIdStack.push_back(function_id(String("f")));
    consoleOutput.addError(e);
    EXPECT_EQ(only().functionName, "f");
    // The caller's record is completed too.
    EXPECT_EQ(e.functionName, "f");

    consoleOutput.clear();
    // A temporary must be accepted too, and is completed in the same way.
    consoleOutput.addError(ErrorRecord(0x312, 2));
    EXPECT_EQ(only().functionName, "f");
    EXPECT_EQ(only().line, 2);
}

TEST_F(ErrorSinkTest, BadArgumentNamesTheRunningBuiltin)
{
    invokeIdStack.push_back(function_id(String("sqrt_like")));
    sink.badArgument(DOUBLE_TYPE, VECTOR_TYPE, 0);
    const ErrorRecord e = only();
    EXPECT_EQ(e.text, "sqrt_like");
    EXPECT_EQ(e.functionName, "sqrt_like");
}

// User-function calls reach the stack through the engine's view of its frames; the innermost
// call, whichever kind it is, names the function, and the entries left above a frame's start
// belong to calls made inside it.
class StandInUserCalls : public InvokeIdStack::Frames
{
public:
    struct Frame
    {
        int function;
        // How many of the stack's own entries existed when this frame began. Entries beyond that
        // number are calls made from inside the frame.
        size_t entriesBelow;
    };
    std::vector<Frame> frames;
    size_t frameCount() const override { return frames.size(); }
    // Like the method below, this needs at least one frame, because back() on an empty vector is
    // undefined; frameCount() has to be checked first.
    int innermostFunction() const override { return frames.back().function; }
    size_t entriesBelowInnermostFrame() const override { return frames.back().entriesBelow; }
};

TEST_F(ErrorSinkTest, UserCallsAndBuiltInsInterleaveInCallOrder)
{
    const int user = function_id(String("user_fn"));
    const int builtin = function_id(String("builtin_fn"));
    const int nested = function_id(String("nested_user_fn"));
    StandInUserCalls calls;
    // The stack is global and `calls` is local, so the view lent before is kept and handed back at
    // the end; otherwise the stack would go on pointing at a destroyed object.
    const InvokeIdStack::Frames *before = invokeIdStack.lendFrames(&calls);
    EXPECT_EQ(before, nullptr);
    EXPECT_TRUE(invokeIdStack.empty());

    // user_fn calls builtin_fn, which runs code that calls nested_user_fn.
    calls.frames.push_back({user, invokeIdStack.entryCount()});
    EXPECT_EQ(invokeIdStack.size(), 1u);
    EXPECT_EQ(invokeIdStack.back(), user);
    invokeIdStack.push_back(builtin);
    EXPECT_EQ(invokeIdStack.back(), builtin);
    // This frame starts at entry count 1. The one entry is not above that start, so the frame is
    // innermost, and the size is 3: two frames and one entry.
    calls.frames.push_back({nested, invokeIdStack.entryCount()});
    EXPECT_EQ(invokeIdStack.size(), 3u);
    EXPECT_EQ(invokeIdStack.back(), nested);
    sink.setError(0x30d);
    EXPECT_EQ(only().text, "nested_user_fn");
    EXPECT_EQ(only().functionName, "nested_user_fn");

    // Back out: each return uncovers the call around it.
    calls.frames.pop_back();
    // With the nested frame gone, the one entry is again above the start of user_fn's frame, which
    // is 0.
    EXPECT_EQ(invokeIdStack.back(), builtin);
    invokeIdStack.pop_back();
    EXPECT_EQ(invokeIdStack.back(), user);
    calls.frames.pop_back();
    EXPECT_TRUE(invokeIdStack.empty());

    EXPECT_EQ(invokeIdStack.lendFrames(before), &calls);
    EXPECT_TRUE(invokeIdStack.empty());
}

} // namespace
