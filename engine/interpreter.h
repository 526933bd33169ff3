#pragma once

#include <cstdint>

class Machine;

// Executes `length` bytes of byte code on the machine: 0 when the code ran to its end or met
// a return, -1 when an error (already recorded) or a stop request ended it. Entered through
// Machine::run, once per run; the user functions it calls run inside the same activation.
int run_code(Machine *machine, const uint8_t *code, int length);
