#pragma once

// A machine bound to a console Script, with byte code assembled by hand or compiled from
// text, small operators and built-ins that follow the engine's calling protocols, and readers
// of what a run queued.

#include "machine.h"
#include "script.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

struct ErrorRecord;

namespace engine_test {

// Byte code under construction; operands big-endian.
class Code
{
public:
    Code &op(int opcode) { bytes.push_back(uint8_t(opcode)); return *this; }
    Code &u8(int value) { bytes.push_back(uint8_t(value)); return *this; }
    Code &u16(int value)
    {
        bytes.push_back(uint8_t((value >> 8) & 0xff));
        bytes.push_back(uint8_t(value & 0xff));
        return *this;
    }
    Code &u32(uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t((value >> shift) & 0xff));
        return *this;
    }
    // An instruction with a 16-bit operand.
    Code &op16(int opcode, int operand) { return op(opcode).u16(operand); }
    int size() const { return int(bytes.size()); }

    std::vector<uint8_t> bytes;
};

// Installs the test operators into the operator table (only the slots the tests use; the
// others keep their "Operation not supported" bodies).
void install_test_operators();

// Registers the test built-ins once (global function map):
//   count()          pushes the number of its arguments as a double (ArgumentList)
//   loops()          pushes the machine's for-loop depth
//   calls()          pushes the number of entries of invokeIdStack
//   fail()           records ERR_USER_ERROR "User error" and fails
//   stop()           asks the machine to stop and returns true
//   nothing()        leaves an undefined value
//   plus1(x)         adds 1 to a double (checkType for the argument)
void register_test_builtins();

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The identifier of a name in the console table (entered, declared only, when new).
    int id(const char *name);
    // Replaces the console Script's code by `code`; returns the code size.
    int assemble(const Code &code);
    // Runs the console Script's code as the host starts a command (line 1, stop cleared).
    int run();
    // Compiles `text` as one console command (EXPECTs the parse to succeed) and runs it.
    int runText(const QString &text);
    // Compiles only; true when the parse succeeded.
    bool compile(const QString &text);

    // The value of a console variable.
    const Variable &value(const char *name);
    double number(const char *name);
    // Error codes queued so far, in order.
    std::vector<int> errorCodes() const;
    // The first queued error record (EXPECTs there is one).
    const ErrorRecord &firstError() const;
    // Number of named values queued.
    int shownValues() const;

    Machine machine;
    Script script;
};

} // namespace engine_test
