// Indexing through the whole engine: commands compiled to byte code and run by the
// interpreter, which hands the indexing functions their operands through the operator table.

#include "engine/engine_test_support.h"
#include "install_operators.h"
#include "value_text.h"

#include <QString>

namespace {

// A command, a variable and the variable's text afterwards; `error` is the one code the run
// must record (0: none, and the run must succeed).
struct ProgramCase
{
    const char *command;
    const char *variable;
    const char *expected;
    int error;
};

class IndexingProgram : public engine_test::EngineTest,
                        public ::testing::WithParamInterface<ProgramCase>
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        install_operators();
    }
};

TEST_P(IndexingProgram, Runs)
{
    const ProgramCase &c = GetParam();
    const int result = runText(QString::fromUtf8(c.command));
    if (c.error == 0) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(errorCodes().empty());
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(errorCodes(), std::vector<int>{c.error});
    }
    EXPECT_EQ(value_text(value(c.variable)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Commands, IndexingProgram, ::testing::ValuesIn(std::vector<ProgramCase>{
        {"v = []; for (i = 0; i < 5; i += 1) { v[end + 1] = i * i; }", "v", "[0, 1, 4, 9, 16]", 0},
        {"u[2] = 1;", "u", "[0, 0, 1]", 0},
        {"m = [1, 2, 3; 4, 5, 6]; r = m[*, 1];", "r", "[2; 5]", 0},
        {"m = [1, 2, 3; 4, 5, 6]; r = m[1, end];", "r", "6", 0},
        {"v = [10, 20, 30]; x = v[end];", "x", "30", 0},
        {"v = [1, 2, 3]; w = v; v[0] = 9;", "w", "[1, 2, 3]", 0},
        {"v = [1, 2, 3]; w = v; v[0] = 9;", "v", "[9, 2, 3]", 0},
        {"v = [1, 2, 3]; v[v > 1] = 0;", "v", "[1, 0, 0]", 0},
        {"v = [1, 2, 3]; v[1] += 10;", "v", "[1, 12, 3]", 0},
        {"m = [1, 2; 3, 4]; m[1, 0] *= 2;", "m", "[1, 2; 6, 4]", 0},
        {"m = [1, 2; 3, 4]; m[0, *] = [];", "m", "[3, 4]", 0},
        {"v = [1, 2, 3, 4]; v[[2, 0, 2]] = [];", "v", "[2, 4]", 0},
        {"v = [1, 2, 3]; ++v[1]; --v[[true, false, true]];", "v", "[0, 3, 2]", 0},
        {"m = [1, 2; 3, 4]; ++m[0.5, 1];", "m", "[1, 3; 3, 4]", 0},
        {"m = [1, 2, 3; 4, 5, 6]; m[0, [false, false, false]] = 9;", "m", "[1, 2, 3; 4, 5, 6]", 0},
        {"s = 5; s[0] = 1;", "s", "5", 0x800},
        {"v = [1, 2, 3]; v[3] = [];", "v", "[1, 2, 3]", 0x801},
        {"m = [1, 2; 3, 4]; m[4] = 9;", "m", "[1, 2; 3, 4]", 0x802},
        {"m = [1, 2; 3, 4]; m[70000, 70000] = 1;", "m", "[1, 2; 3, 4]", 0x306},
}));

} // namespace
