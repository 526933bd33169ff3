// The compiler's limits, each at N and N + 1 with its exact error.

#include "compile_helper.h"

#include "error_messages.h"
#include "output.h"

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int result;
    bool ok;
    std::vector<ErrorRecord> errors;
    std::string code; // disassembly of the unit
};

// Compiles into a fresh unit, or into `into` (its variable table kept, as the console's unit
// keeps it from command to command).
Outcome compile(const std::string& source, bool file = false, Script* into = nullptr)
{
    static const ErrorMessages registry;
    consoleOutput.clear();
    Script fresh;
    Script& script = into ? *into : fresh;
    script.reset();
    CompileOptions options;
    options.file = file;
    Outcome outcome;
    CompileState state(script);
    outcome.result = compile_text(state, source, options);
    outcome.ok = state.isOk();
    for (const OutputRecord& item : consoleOutput.items())
        outcome.errors.push_back(item.error());
    consoleOutput.clear();
    outcome.code = render_unit(script);
    return outcome;
}

std::string repeat(const std::string& text, int count, const std::string& separator = "")
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i ? separator : "") + text;
    return out;
}

// One "Syntax error" record with the message of `code`.
void expectCompileError(const Outcome& outcome, int code, const char* message)
{
    EXPECT_EQ(outcome.result, 1);
    EXPECT_FALSE(outcome.ok);
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0].code, 0x312);
    EXPECT_EQ(outcome.errors[0].text.toStdString(), message);
    EXPECT_EQ(ErrorMessages::message(code).toStdString(), message);
}

void expectCompiles(const Outcome& outcome)
{
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.errors.empty());
}

} // namespace

TEST(CompilerLimits, NameOf80CharactersAnd81)
{
    expectCompiles(compile(std::string(80, 'n') + " = 1;"));
    expectCompileError(compile(std::string(81, 'n') + " = 1;"), 0xe0e,
                       "identificator name is too long, max 80 symbols");
}

TEST(CompilerLimits, CallWith255ArgumentsAnd256)
{
    const Outcome ok = compile("f(" + repeat("1", 255, ",") + ");");
    expectCompiles(ok);
    EXPECT_NE(ok.code.find("CALL f 255"), std::string::npos);
    expectCompileError(compile("f(" + repeat("1", 256, ",") + ");"), 0xe05,
                       "param count limit exceed, max 255");
}

TEST(CompilerLimits, DefinitionWith255ParametersAnd256)
{
    auto definition = [](int count) {
        std::string params;
        for (int i = 0; i < count; ++i)
            params += (i ? "," : "") + std::string("p") + std::to_string(i);
        return "function f(" + params + ") { }";
    };
    expectCompiles(compile(definition(255)));
    expectCompileError(compile(definition(256)), 0xe05, "param count limit exceed, max 255");
}

TEST(CompilerLimits, StringOf4095CharactersAnd4096)
{
    expectCompiles(compile("s = \"" + std::string(4095, 'c') + "\";"));
    expectCompileError(compile("s = \"" + std::string(4096, 'c') + "\";"), 0xe09, "string is too big");
    // An escape counts as the one character it stands for.
    expectCompiles(compile("s = \"" + std::string(4094, 'c') + "\\n\";"));
    expectCompileError(compile("s = \"" + std::string(4095, 'c') + "\\n\";"), 0xe09, "string is too big");
}

// A jump whose offset leaves -32767..32766 makes the unit fail instead of jumping wrong. The
// loop's backward jump from the end of a body of B bytes carries -(B + 11).
TEST(CompilerLimits, JumpOffsetAtTheEdgeOfItsRange)
{
    const auto loop = [](int statements) { return "while (a) { " + repeat("x;", statements) + " }"; };
    const Outcome ok = compile(loop(8189), true); // body of 32756 bytes: offset -32767
    expectCompiles(ok);
    EXPECT_NE(ok.code.find("JUMP -> 0\n"), std::string::npos);
    expectCompileError(compile(loop(8190), true), 0xe0c, "command too long");
}

// The forward jump of an `if` (at position 3) passes a body of B bytes and the one-byte line
// step after it: offset B + 2. "x;" takes 4 bytes and "x = 1;" 5, so trading one for the other
// moves the offset by one.
TEST(CompilerLimits, ForwardJumpOffsetAtTheEdgeOfItsRange)
{
    const auto branch = [](int shortStatements, int longStatements) {
        return "if (a) { " + repeat("x;", shortStatements) + repeat("x = 1;", longStatements) + " }";
    };
    const Outcome ok = compile(branch(8191, 0), true); // body of 32764 bytes: offset 32766
    expectCompiles(ok);
    EXPECT_NE(ok.code.find("   3 JUMP_IF_FALSE -> 32771\n"), std::string::npos);
    expectCompileError(compile(branch(8190, 1), true), 0xe0c, "command too long");
}

TEST(CompilerLimits, MatrixLiteralOf65534ElementsAnd65535)
{
    const Outcome ok = compile("m = [" + repeat("0", 65534, ",") + "];", true);
    expectCompiles(ok);
    EXPECT_NE(ok.code.find("MAKE_ROW 65534"), std::string::npos);
    expectCompileError(compile("m = [" + repeat("0", 65535, ",") + "];", true), 0xe0c,
                       "command too long");
    expectCompileError(compile("m = [" + repeat("0", 65535, ";") + "];", true), 0xe0c,
                       "command too long");
}

// A variable table holds 65535 names (indexes 0..65534, coded in 16 bits). The last free
// index goes to whatever needs it, here the temporary of an indexed value; after that no path
// enters a name: a new name, the "ans" of a shown value and a second temporary each fail the
// statement with ERR_IDENTIFIER_COUNT_LIMIT, and the refused name is not entered either.
TEST(CompilerLimits, VariableTableOf65535Names)
{
    Script unit;
    std::string names;
    for (int i = 0; i < 65534; ++i)
        names += "n" + std::to_string(i) + ";";
    expectCompiles(compile(names, true, &unit));
    ASSERT_EQ(unit.symbolTable().size(), 65534);

    const Outcome last = compile("[7, 8][1];", false, &unit);
    expectCompiles(last);
    EXPECT_NE(last.code.find("STORE *-tmp-_0"), std::string::npos) << last.code;
    EXPECT_EQ(unit.symbolTable().indexOf(String("*-tmp-_0")), 65534);

    for (const char* refused : {"d = 4\n", "10 + 5\n", "n0 + 1\n", "[7, 8][[1, 2][1]];", "n1[1]\n"}) {
        SCOPED_TRACE(refused);
        expectCompileError(compile(refused, false, &unit), 0xe06,
                           "identificator count limit exceeded, max 65535");
        EXPECT_EQ(unit.symbolTable().size(), 65535);
    }
    EXPECT_LT(unit.symbolTable().indexOf(String("d")), 0);
    EXPECT_LT(unit.symbolTable().indexOf(String("ans")), 0);
    // The refused "ans" is reported on the line of its statement, not the next one.
    const Outcome second = compile("n0;\n10 + 5\nn1;\n", false, &unit);
    ASSERT_EQ(second.errors.size(), 1u);
    EXPECT_EQ(second.errors[0].line, 2);
    // Names already in the table still compile.
    expectCompiles(compile("n0 = n65533 + 1;\n[7, 8][1];\nn1\n", false, &unit));
    EXPECT_EQ(unit.symbolTable().size(), 65535);
}

// Constant 255 is pushed with one index byte, constant 256 with two.
TEST(CompilerLimits, ConstantIndexWidths)
{
    std::string numbers;
    for (int i = 0; i < 257; ++i)
        numbers += (i ? "," : "") + std::to_string(i + 3);
    const Outcome outcome = compile("m = [" + numbers + "];");
    expectCompiles(outcome);
    EXPECT_NE(outcome.code.find("CONST8 #255 (258)"), std::string::npos);
    EXPECT_NE(outcome.code.find("CONST16 #256 (259)"), std::string::npos);
}

// Nesting deeper than the parser stack is a syntax error, never an open statement.
TEST(CompilerLimits, FullParserStackIsASyntaxError)
{
    expectCompiles(compile("x = " + std::string(100, '(') + "1" + std::string(100, ')') + ";"));
    const Outcome deep = compile("x = " + std::string(600, '(') + "1" + std::string(600, ')') + ";");
    EXPECT_EQ(deep.result, 1);
    EXPECT_FALSE(deep.ok);
    ASSERT_EQ(deep.errors.size(), 1u);
    EXPECT_EQ(deep.errors[0].code, 0x312);
    EXPECT_TRUE(deep.errors[0].text.isEmpty());
}

// Lines up to 65534 get a 16-bit record; a record advanced in place to 65535 stays one; past
// that the record is rewritten as a 32-bit one.
TEST(CompilerLimits, LineRecordsAroundLine65535)
{
    const Outcome inPlace = compile(std::string(65533, '\n') + "function f() { }\n\nx;", true);
    expectCompiles(inPlace);
    EXPECT_NE(inPlace.code.find("LINE32 65536\n"), std::string::npos);
    EXPECT_EQ(inPlace.code.find("LINE16 65535"), std::string::npos);

    const Outcome stays = compile(std::string(65533, '\n') + "function f() { }\nx;", true);
    EXPECT_NE(stays.code.find("LINE16 65535\n"), std::string::npos);

    const Outcome appended = compile(std::string(65534, '\n') + "function f() { }\nx;", true);
    EXPECT_NE(appended.code.find("LINE32 65535\n"), std::string::npos);
}
