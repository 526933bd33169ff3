// Random token soup must only ever produce results and error records: no internal check of
// the compiler may be reachable from input text.

#include "compile_helper.h"

#include "output.h"

#include <gtest/gtest.h>
#include <random>

// Builds 4000 short token sequences, compiles each into a fresh unit, and checks the result code
// and the state left behind; the source text is printed with a failed check.
TEST(CompilerRobustness, RandomTokenSequencesCompileOrFailCleanly)
{
    static const char* const vocabulary[] = {
        "x", "v", "f", "ls", "cd", "clc", "pi", "end", "if", "else", "while", "do", "for", "in",
        "switch", "case", "default", "break", "continue", "return", "function", "true", "false",
        "(", ")", "[", "]", "{", "}", ",", ";", ":", "\n", "=", "+=", ".^=", "++", "--", "+", "-",
        "*", "'", "^", "|", "&", "~", "#", "!", "==", "$", "1", "2.5", "\"s\"", "\"a\\q\"", "@",
        " ", "//c\n", "/**/", "\"unterminated",
    };
    const int size = int(sizeof vocabulary / sizeof vocabulary[0]);
    // The fixed seed repeats the same sequences on every run, so a failing round can be
    // reproduced.
    std::mt19937 random(20261212);
    for (int round = 0; round < 4000; ++round) {
        std::string source;
        const int length = 1 + int(random() % 24);
        for (int i = 0; i < length; ++i) {
            source += vocabulary[random() % unsigned(size)];
            // The space keeps neighbours apart: "+" followed by "+" stays two tokens instead of
            // becoming "++".
            source += ' ';
        }
        CompileOptions options;
        // Periods 2 and 3 give all four option pairs within six rounds: round 0 sets both, round 1
        // neither.
        options.commandWords = round % 2 == 0;
        options.file = round % 3 == 0;
        Script script;
        CompileState state(script);
        const int result = compile_text(state, source, options);
        ASSERT_TRUE(result == 0 || result == 1) << source;
        // Must hold after a failure inside a function body too, where the state had moved to the
        // body's unit.
        ASSERT_EQ(&state.unit(), &script) << source;
        if (result == 0) {
            EXPECT_FALSE(state.statementOpen()) << source;
            EXPECT_TRUE(state.isOk()) << source;
            // A finished unit holds no index placeholder.
            EXPECT_EQ(render_unit(script).find("PLACEHOLDER"), std::string::npos) << source;
        }
        consoleOutput.clear();
    }
}
