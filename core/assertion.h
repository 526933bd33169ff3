#pragma once

// Internal consistency checks. A failed check prints
//   "\nASSERTION FAILED: File: <source file>; Line: <line>; Expression: (<expression>)"
// to the error stream and stops the program. The checks guard invariants of the program
// itself, never conditions that script input can reach.

[[noreturn]] void assertion_failed(const char *file, int line, const char *expression);

#define QRL_ASSERT(expression) \
    (__builtin_expect(static_cast<bool>(expression), 1) \
         ? static_cast<void>(0) \
         : assertion_failed(__FILE__, __LINE__, #expression))
