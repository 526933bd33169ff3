#pragma once

// Byte code to readable text, one instruction per line, for tests and debugging.
//
// Line format: "<position> <NAME> <operands>", position right-aligned in 4 columns:
//      0 CONST8 #0 (2.5)
//      2 STORE x
//      5 JUMP_IF_FALSE -> 12
//      8 CALL f 2
// Variable ids, function ids and constants are rendered through the callbacks, so the text
// shows names and values instead of numbers. Invalid bytes print as "INVALID <n>", an
// instruction cut off by the end of the code as "<NAME> <truncated>".

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DisassemblyNames {
    std::function<std::string(int)> variable;      // variable id -> name
    std::function<std::string(int)> function;      // function id -> name
    std::function<std::string(uint32_t)> constant; // constant index -> value text
};

std::string disassemble(const std::vector<uint8_t>& code, const DisassemblyNames& names = {});
