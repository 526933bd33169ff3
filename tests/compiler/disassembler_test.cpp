#include "disassembler.h"
#include "opcodes.h"

#include <gtest/gtest.h>

TEST(Disassembler, Placeholder) { EXPECT_EQ(disassemble({OP_POP}), "   0 POP\n"); }
