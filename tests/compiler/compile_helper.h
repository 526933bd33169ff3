#pragma once

// Compiles source text the way the host does (console command or script file) and renders the
// outcome as text: the disassembly of the unit and of its function bodies, the queued error
// records, the parse result and the open statement.

#include "compile_state.h"
#include "script.h"

#include <string>

struct CompileOptions {
    bool file = false;         // compile as a script file instead of a console command
    bool commandWords = false; // register the command words for this compile
};

// The parse result of compiling `source` into the unit of `state`.
int compile_text(CompileState& state, const std::string& source, const CompileOptions& options = {});

// Disassembly of the unit, then of every function body it defines (nested bodies indented).
std::string render_unit(const Script& script, int indent = 0);

// A fresh unit: compile, then render code, errors ("error 0x312 line 1 text \"...\" token
// \"...\""), "result N" when the parse failed and "open NAME" for an open statement.
std::string compile_and_render(const std::string& source, const CompileOptions& options = {});

const char* statement_type_name(StatementType type);

// Fills and empties the command-word sets with the words the built-ins register.
void register_command_words();
void clear_command_words();
