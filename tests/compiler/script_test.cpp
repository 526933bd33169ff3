// The compilation unit and its compile state around the parse: failed definitions, the local
// function table, the call-time table swap, reset, and the scanner's input routine.

#include "compile_helper.h"

#include "error_messages.h"
#include "function.h"
#include "output.h"
#include "parser_interface.h"

#include <gtest/gtest.h>

namespace {

int idOf(const char* name)
{
    return function_id(String(name));
}

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const ErrorMessages registry;
        consoleOutput.clear();
    }
    void TearDown() override { consoleOutput.clear(); }

    // Compiles into `script` with a fresh compile state, which then tells how the parse ended.
    int compile(const std::string& source, bool file = false)
    {
        CompileOptions options;
        options.file = file;
        state = std::make_unique<CompileState>(script);
        return compile_text(*state, source, options);
    }

    Script script;
    std::unique_ptr<CompileState> state;
};

} // namespace

// An open definition at the end of a console command leaves no record without a body and
// frees the body (the sanitizer build checks the freeing); the command asks for more lines.
TEST_F(ScriptTest, OpenDefinitionLeavesNoRecordBehind)
{
    EXPECT_EQ(compile("function fresh_open(a) {\n if (a) {"), 1);
    EXPECT_TRUE(state->isOk());
    EXPECT_EQ(state->openStatement(), COMPOUND_STATEMENT);
    EXPECT_EQ(&state->unit(), &script);
    EXPECT_EQ(script.localFunctions().find(idOf("fresh_open")), nullptr);
    EXPECT_TRUE(script.definedFunctions().empty());

    // The console resubmits the whole statement once it is complete.
    script.reset();
    EXPECT_EQ(compile("function fresh_open(a) {\n if (a) { return 1; } }"), 0);
    const Function* record = script.localFunctions().find(idOf("fresh_open"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ownsBody, 1);
    EXPECT_NE(record->body, nullptr);
    EXPECT_EQ(record->paramCount, 1);
}

TEST_F(ScriptTest, BodyWithACompileErrorLeavesNoRecord)
{
    EXPECT_EQ(compile("function broken() { case 1: }"), 1);
    EXPECT_FALSE(state->isOk());
    EXPECT_EQ(&state->unit(), &script);
    EXPECT_EQ(script.localFunctions().find(idOf("broken")), nullptr);
    ASSERT_EQ(consoleOutput.itemCount(), 1u);
    EXPECT_EQ(consoleOutput.items().front().error().text.toStdString(), "case without switch");
}

TEST_F(ScriptTest, FailedRedefinitionKeepsTheEarlierBody)
{
    ASSERT_EQ(compile("function kept() { return 1; }"), 0);
    const Function* record = script.localFunctions().find(idOf("kept"));
    ASSERT_NE(record, nullptr);
    Script* body = record->body;
    script.reset();
    EXPECT_EQ(compile("function kept() { return 2"), 1);
    ASSERT_EQ(script.localFunctions().find(idOf("kept")), record);
    EXPECT_EQ(record->body, body);
    EXPECT_EQ(record->ownsBody, 1);
}

// A definition inside a definition opens a second body frame. A failed parse drops both
// bodies (the sanitizer build checks the freeing) and both new records, and the state ends on
// the unit it began with, at the inner body's line; the console can go on with that unit.
TEST_F(ScriptTest, FailedNestedDefinitionClosesEveryOpenBody)
{
    EXPECT_EQ(compile("x = 1;\nfunction outer() {\n function inner() {\n y = )\n }\n}"), 1);
    EXPECT_FALSE(state->isOk());
    EXPECT_EQ(&state->unit(), &script);
    EXPECT_EQ(state->currentLine(), 4u);
    EXPECT_EQ(state->sourceLine().toStdString(), ")");
    ASSERT_EQ(consoleOutput.itemCount(), 1u);
    EXPECT_EQ(consoleOutput.items().front().error().line, 4);
    EXPECT_EQ(script.localFunctions().find(idOf("outer")), nullptr);
    EXPECT_EQ(script.localFunctions().find(idOf("inner")), nullptr);
    consoleOutput.clear();

    // Open at the end of the text: a continuation showing the innermost open statement.
    script.reset();
    EXPECT_EQ(compile("function outer() {\n function inner(a) {\n  while (a) {"), 1);
    EXPECT_TRUE(state->isOk());
    EXPECT_EQ(&state->unit(), &script);
    EXPECT_EQ(state->openStatement(), COMPOUND_STATEMENT); // the while loop's block
    EXPECT_EQ(state->currentLine(), 3u);
    EXPECT_EQ(script.localFunctions().find(idOf("outer")), nullptr);
    EXPECT_EQ(consoleOutput.itemCount(), 0u);

    // Whole, the inner record lands in the outer body's table, not in the unit's.
    script.reset();
    ASSERT_EQ(compile("function outer() {\n function inner(a) {\n  while (a) { a = 0; }\n }\n}"), 0);
    const Function* outer = script.localFunctions().find(idOf("outer"));
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(outer->body, nullptr);
    EXPECT_EQ(script.localFunctions().find(idOf("inner")), nullptr);
    const Function* inner = outer->body->localFunctions().find(idOf("inner"));
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(inner->body, nullptr);
    EXPECT_EQ(inner->body->parent(), outer->body);
    EXPECT_EQ(outer->body->parent(), &script);
    EXPECT_EQ(inner->body->startLine(), 2u);
    EXPECT_EQ(state->currentLine(), 6u); // after the newline that ends the command
}

TEST_F(ScriptTest, SyntaxErrorInABodyReportsTheBodyLine)
{
    EXPECT_EQ(compile("function f() {\n x = 1\n y = )\n}"), 1);
    EXPECT_FALSE(state->isOk());
    ASSERT_EQ(consoleOutput.itemCount(), 1u);
    const ErrorRecord& e = consoleOutput.items().front().error();
    EXPECT_EQ(e.code, 0x312);
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.token.toStdString(), ")");
}

TEST_F(ScriptTest, EscapeWarningDoesNotFailTheUnit)
{
    EXPECT_EQ(compile("s = \"\\q\";\nt = 1;\nu = ("), 1);
    EXPECT_FALSE(state->isOk());
    ASSERT_EQ(consoleOutput.itemCount(), 2u);
    EXPECT_EQ(consoleOutput.items().front().error().code, 0xe0b);
    EXPECT_EQ(consoleOutput.items().front().error().line, 1);
    // Lines went on counting after the warning.
    EXPECT_EQ(consoleOutput.items().back().error().line, 3);
}

TEST_F(ScriptTest, LocalFunctionsCanBeRemoved)
{
    ASSERT_EQ(compile("function one() { }\nfunction two() { }\nfunction one() { }"), 0);
    EXPECT_EQ(script.definedFunctions(), (std::vector<int>{idOf("one"), idOf("two")}));
    EXPECT_TRUE(script.hasLocalFunction(QStringLiteral("one")));
    script.removeLocalFunction(QStringLiteral("never_defined"));
    EXPECT_EQ(script.definedFunctions().size(), 2u);
    script.removeLocalFunction(QStringLiteral("one"));
    EXPECT_FALSE(script.hasLocalFunction(QStringLiteral("one")));
    EXPECT_EQ(script.definedFunctions(), (std::vector<int>{idOf("two")}));
}

// Every call starts from the template; the caller's table comes back on return.
TEST_F(ScriptTest, SymbolTableSwapAroundACall)
{
    ASSERT_EQ(compile("function f(a) { b = a; }"), 0);
    Function* record = script.localFunctions().find(idOf("f"));
    ASSERT_NE(record, nullptr);
    Script* body = record->body;
    EXPECT_EQ(record->firstParamId, 0);
    EXPECT_EQ(record->reserved, 2);
    EXPECT_EQ(body->startLine(), 1u);

    body->pushSymbolTable(record->variables);
    body->symbolTable().at(1) = Variable(5.0);
    body->pushSymbolTable(record->variables); // a recursive call
    EXPECT_FALSE(body->symbolTable().at(1).hasBlock());
    body->popSymbolTable();
    EXPECT_EQ(body->symbolTable().at(1).getDouble(), 5.0);
    body->popSymbolTable();
    EXPECT_FALSE(body->symbolTable().at(1).hasBlock());
}

TEST_F(ScriptTest, ResetKeepsVariablesAndFunctionsAndStartsAtLineOne)
{
    script.registerReservedNames();
    EXPECT_EQ(script.symbolTable().indexOf(String("clear")), 0);
    EXPECT_EQ(script.symbolTable().indexOf(String("quit")), 1);
    ASSERT_EQ(compile("x = 1.5\ny = 2.5\nfunction g() { }"), 0);
    EXPECT_EQ(state->currentLine(), 4u);
    script.reset();
    script.releaseConstants();
    EXPECT_TRUE(script.code().empty());
    EXPECT_EQ(script.constantCount(), 0);
    EXPECT_EQ(script.symbolTable().indexOf(String("y")), 3);
    EXPECT_TRUE(script.hasLocalFunction(QStringLiteral("g")));
    ASSERT_EQ(compile("z = y"), 0);
    EXPECT_EQ(state->currentLine(), 2u); // the next command counts from line 1 again
    EXPECT_EQ(render_unit(script), "   0 LOAD y\n   3 STORE z\n   6 LINE_INC1\n   7 SHOW z\n  10 POP\n"
                                   "function g params 0 first 0 variables 0\n     0 LINE16 3\n");
}

// A syntax error whose captured token is empty (the end of the text) is reported one line up.
TEST_F(ScriptTest, EmptyTokenMovesTheReportedLineUp)
{
    EXPECT_EQ(compile("x = 1;\nif (a"), 1);
    EXPECT_TRUE(state->isOk());
    EXPECT_FALSE(state->statementOpen());
    EXPECT_EQ(state->currentLine(), 2u);
    EXPECT_TRUE(state->sourceLine().isEmpty());
}

TEST(ScannerInput, LongCommandIsHandedOverOnceInTwoCalls)
{
    for (int length : {8189, 8194}) {
        ScannerInput::setInteractive(true);
        ScannerInput::setCommand(QByteArray(length, 'a'));
        std::vector<char> buffer(8192);
        const int first = read_scanner_input(buffer.data(), 8192);
        const int second = read_scanner_input(buffer.data(), 8192);
        EXPECT_EQ(first, std::min(8192, length + 4)) << length;
        EXPECT_EQ(first + second, length + 4) << length;
        EXPECT_EQ(read_scanner_input(buffer.data(), 8192), 0) << length;
    }
}

TEST(ScannerInput, FileEndsWithANewlineAndLosesCarriageReturnsBeforeLineFeeds)
{
    struct Case {
        std::string content;
        std::string read;
    } cases[] = {
        {"a\nb", "a\nb\n"},
        {"a\nb\n", "a\nb\n"},
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\r", "a\rb\n"},
        {"", ""},
    };
    // The scanner asks for as little as one byte when a long token has filled its buffer: every
    // size of request gets the same bytes, and nothing is taken for the end before it.
    for (Case& c : cases) {
        for (int room : {8192, 2, 1}) {
            FILE* file = fmemopen(c.content.data(), c.content.size(), "r");
            if (c.content.empty())
                file = fopen("/dev/null", "r");
            ASSERT_NE(file, nullptr);
            drop_scanner_input();
            yyin = file;
            ScannerInput::setInteractive(false);
            std::string read;
            char buffer[8192];
            for (int n; (n = read_scanner_input(buffer, room)) > 0;) {
                EXPECT_LE(n, room);
                read.append(buffer, size_t(n));
            }
            ScannerInput::setInteractive(true);
            yyin = nullptr;
            fclose(file);
            EXPECT_EQ(read, c.read) << c.content << " in requests of " << room;
        }
    }
}

// The process locale does not change how numbers are read.
TEST_F(ScriptTest, NumbersIgnoreTheProcessLocale)
{
    const char* previous = setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    ASSERT_EQ(compile("x = 2.5;"), 0);
    setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(script.constantCount(), 1);
    EXPECT_EQ(script.constant(0).getDouble(), 2.5);
}

TEST(FunctionMap, OwningMapFreesRecordsAndBodiesTheGlobalMapDoesNot)
{
    Function* native = Function::createNative([](CallContext*) { return true; });
    EXPECT_EQ(native->paramCount, -1);
    EXPECT_EQ(native->ownsBody, 0);
    const int id = set_builtin_function(QStringLiteral("registry_test_builtin"), native);
    EXPECT_EQ(globalFunctionMap.find(id), native);
    globalFunctionMap.remove(id); // leaves the record to its owner
    EXPECT_EQ(globalFunctionMap.find(id), nullptr);
    EXPECT_EQ(native->paramCount, -1);

    FunctionMap local(false);
    Function* user = new Function;
    user->ownsBody = 1;
    user->body = new Script;
    local.set(7, user);
    EXPECT_EQ(local.size(), 1);
    local.remove(8);
    EXPECT_EQ(local.size(), 1);
    local.remove(7); // frees the record and its body (checked by the sanitizer build)
    EXPECT_EQ(local.find(7), nullptr);
    Function* other = new Function;
    other->ownsBody = 1;
    other->body = new Script;
    local.set(9, other); // freed by the map's destructor
}
