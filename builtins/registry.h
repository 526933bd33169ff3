#pragma once

// The built-in names of the language. register_builtin_functions gives the 183 names the
// function identifiers 0 to 182 and fills the scanner's command-word sets; it must run before
// any other name gets an identifier, once per program.

constexpr int BUILTIN_NAME_COUNT = 183;
constexpr int COMMAND_WORD_COUNT = 39;
constexpr int FUNCTION_COMMAND_WORD_COUNT = 16;

void register_builtin_functions();
// True once the registration ran.
bool builtins_registered();
